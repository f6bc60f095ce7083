/* ARM half of the translated-code test program. */
#include "guest.h"
#include "mix.h"

/* Adler-32: both sums are reduced on every byte, so each fits 16 bits; n of 0 gives 1. */
uint32_t arm_checksum(const uint8_t* p, uint32_t n) {
  uint32_t a = 1, b = 0;
  for (uint32_t i = 0; i < n; ++i) {
    a = (a + p[i]) % 65521u;
    b = (b + a) % 65521u;
  }
  return (b << 16) | a;
}

uint64_t arm_long_math(uint32_t a, uint32_t b, int32_t c) {
  uint64_t u = (uint64_t)a * b;
  int64_t s = (int64_t)c * (int32_t)a;
  u += (uint64_t)b * 0x12345u;
  return u ^ (uint64_t)s;
}

void arm_copy_blob(struct Blob* dst, const struct Blob* src) { *dst = *src; }

IWRAM_CODE uint32_t iwram_rotate_mix(uint32_t x, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    /* Rotates right; masking the left count turns 32 into 0, so i = 0 never shifts by 32. */
    x = (x >> (i & 31)) | (x << ((32 - (i & 31)) & 31));
    x ^= 0x9E3779B9u + i;
  }
  return x;
}
