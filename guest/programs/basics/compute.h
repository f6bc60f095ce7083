/* Pure computations shared by the guest program and the host test that checks it. */
#ifndef BASICS_COMPUTE_H
#define BASICS_COMPUTE_H
#include <stdint.h>

enum { BASICS_RESULTS = 8 };
void basics_arm_part(volatile uint32_t* out);   /* ARM code */
void basics_thumb_part(volatile uint32_t* out); /* Thumb code */

static inline uint32_t basics_mix(uint32_t x, uint32_t y) {
  x ^= y << 7;
  x += (x >> 3) * 2654435761u;
  return x ^ (y >> 5);
}
#endif
