/* The first guest program: ARM and Thumb code calling each other, results in EWRAM. */
#include "guest.h"
#include "compute.h"

GUEST_RESULTS(BASICS_RESULTS);

void basics_thumb_part(volatile uint32_t* out) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < 64; ++i) h = (h ^ (i & 0xFF)) * 16777619u;
  out[0] = h;
  out[1] = 0xC0FFEE00u | 0x42u;
}

int main(void) {
  basics_arm_part(guest_results);
  basics_thumb_part(guest_results + 4);
  guest_results[7] = 0x600DF00Du;
  return 0;
}
