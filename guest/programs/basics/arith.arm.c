/*
 * Fills words 0 to 3 with chained mixing, truncating signed division (-156, remainder -372) and a
 * 64-bit product's high half.
 */
#include "compute.h"

void basics_arm_part(volatile uint32_t* out) {
  uint32_t acc = 1;
  for (uint32_t i = 1; i <= 20; ++i) acc = basics_mix(acc, i * 31u);
  out[0] = acc;
  int32_t a = -123456, b = 789;
  out[1] = (uint32_t)(a / b);
  out[2] = (uint32_t)(a % b);
  uint64_t wide = (uint64_t)0xDEADBEEFu * 0x12345u;
  out[3] = (uint32_t)(wide >> 32);
}
