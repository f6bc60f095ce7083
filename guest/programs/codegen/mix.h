/*
 * Shares the result count, a six-word struct and the prototypes that let the two C halves link.
 */
#ifndef CODEGEN_MIX_H
#define CODEGEN_MIX_H
#include <stdint.h>

#define MIX_RESULTS 48

struct Blob {
  uint32_t w[6];
};

uint32_t arm_checksum(const uint8_t* p, uint32_t n);
uint64_t arm_long_math(uint32_t a, uint32_t b, int32_t c);
void arm_copy_blob(struct Blob* dst, const struct Blob* src);
uint32_t iwram_rotate_mix(uint32_t x, uint32_t n);
#endif
