/* Pure computations shared by the self-heal guest program and the host tests that check its
 * result block. */
#ifndef HEAL_COMPUTE_H
#define HEAL_COMPUTE_H
#include <stdint.h>

enum {
  HEAL_RESULTS = 16,
  HEAL_TIMER_IRQS = 4,
  HEAL_SUM_WORDS = 24,
};

/* Result block:
 *   0 0x600D0000 when main finished
 *   1 heal_mix(0x1234, 40)                    Thumb, called from main
 *   2 heal_arm_sum over the table              ARM, called from Thumb
 *   3 heal_iwram_scale(result 1)               ARM code copied to IWRAM at start-up
 *   4 timer 0 interrupts counted by the IWRAM handler (HEAL_TIMER_IRQS)
 *   5 heal_mix value the interrupt handler left on its first interrupt
 *   6 a value computed across a software interrupt (heal_after_swi)
 *   7 first routine copied into EWRAM: 7 + 5
 *   8 second routine copied over it: 7 - 5
 *   9 heal_chain(5): a Thumb function calling a Thumb and an ARM function
 *  10 heal_mix(result 2, 9)
 */

static inline uint32_t heal_mix_ref(uint32_t seed, uint32_t n) {
  uint32_t h = 2166136261u ^ seed;
  for (uint32_t i = 0; i < n; ++i) {
    h = (h ^ (i * 31u + (seed >> (i & 7)))) * 16777619u;
    h ^= h >> 13;
  }
  return h;
}

static inline uint32_t heal_table_ref(uint32_t i) { return (i * 2654435761u) ^ (i << 9) ^ 0x5A5A1234u; }

static inline uint32_t heal_arm_sum_ref(uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = heal_table_ref(i);
    s = ((s << 5) | (s >> 27)) + v;
    if (v & 1) s ^= 0x00FF00FFu;
  }
  return s;
}

static inline uint32_t heal_scale_ref(uint32_t x) {
  uint64_t wide = (uint64_t)x * 0x9E3779B9u;
  return (uint32_t)(wide >> 32) ^ (uint32_t)wide;
}

static inline uint32_t heal_after_swi_ref(uint32_t x) { return x * 3u + 0x77u; }

static inline uint32_t heal_chain_ref(uint32_t x) {
  return heal_mix_ref(x, 3) + heal_scale_ref(x + 1);
}

#endif
