/* Thumb half of the translated-code test program. */
#include "guest.h"
#include "mix.h"

/* Words 0 to 24 are filled in sequence through r, 40 to 43 by fixed index and 47 last; main leaves
   the others alone. */
GUEST_RESULTS(MIX_RESULTS);

static const uint8_t kBytes[19] = {3, 141, 59, 26, 5, 35, 89, 79, 32, 38, 46, 26, 43, 38, 32, 79, 50, 28, 200};
static const int16_t kHalves[5] = {-3, 1200, -32768, 77, 32767};
static const int8_t kSigned[5] = {-1, 100, -128, 7, 127};

/* main passes k from 0 to 7, so each case runs once and 7 takes the default, giving 0xDEAD0007. */
__attribute__((noinline)) static uint32_t pick(uint32_t k, uint32_t x) {
  switch (k) {
    case 0: return x + 11;
    case 1: return x * 3;
    case 2: return x ^ 0xA5A5u;
    case 3: return x >> 2;
    case 4: return ~x;
    case 5: return x - 1000;
    case 6: return x | 0x80000000u;
    default: return 0xDEAD0000u | k;
  }
}

typedef uint32_t (*Op)(uint32_t);
static uint32_t op_double(uint32_t x) { return x * 2; }
static uint32_t op_negate(uint32_t x) { return 0u - x; }
static uint32_t op_square(uint32_t x) { return x * x; }
static Op ops[3] = {op_double, op_negate, op_square};

__attribute__((noinline)) static int32_t divide(int32_t a, int32_t b) { return a / b; }
__attribute__((noinline)) static uint32_t modulo(uint32_t a, uint32_t b) { return a % b; }

int main(void) {
  uint32_t r = 0;
  guest_results[r++] = 0xC0DE0001u;
  guest_results[r++] = arm_checksum(kBytes, sizeof kBytes);
  for (uint32_t k = 0; k < 8; ++k) guest_results[r++] = pick(k, 1000 + k);
  /* Indirect calls through the table: 7 doubles to 14, 8 negates to 0xFFFFFFF8, 9 squares to 81. */
  for (uint32_t k = 0; k < 3; ++k) guest_results[r++] = ops[k](7 + k);
  uint64_t lm = arm_long_math(0xFEDCBA98u, 0x13579BDFu, -123456);
  guest_results[r++] = (uint32_t)lm;
  guest_results[r++] = (uint32_t)(lm >> 32);
  /* C division truncates towards zero, so this stores -3076, not -3077. */
  guest_results[r++] = (uint32_t)divide(-987654, 321);
  guest_results[r++] = modulo(0xFFFFFFF0u, 12345);
  struct Blob a = {{1, 2, 3, 4, 5, 6}}, b;
  arm_copy_blob(&b, &a);
  for (int i = 0; i < 6; ++i) guest_results[r++] = b.w[i] * 0x01010101u;
  guest_results[r++] = iwram_rotate_mix(0x12345678u, 40);
  int32_t s = 0;
  /* Both tables must be sign-extended on load: s runs -4, 1288, -29032, -87012, -228142. */
  for (int i = 0; i < 5; ++i) s = s * 3 + kHalves[i] + kSigned[i];
  guest_results[r++] = (uint32_t)s;
  /* Byte stores into words 40 and 41; little-endian, so word 40 reads back as 0x31211101. */
  volatile uint8_t* bytes = (volatile uint8_t*)&guest_results[40];
  for (int i = 0; i < 8; ++i) bytes[i] = (uint8_t)(0x10 * i + 1);
  volatile uint16_t* halves = (volatile uint16_t*)&guest_results[42];
  halves[0] = 0xBEEF;
  /* Reads back the halfword just stored, giving 0x0BEE. */
  halves[1] = (uint16_t)(halves[0] >> 4);
  /* r is 25 here, the number of words appended in sequence. */
  guest_results[43] = r;
  guest_results[MIX_RESULTS - 1] = 0x600DF00Du;
  return 0;
}
