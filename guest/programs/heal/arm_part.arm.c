/* ARM-state functions of the self-heal guest program. */
#include "heal_compute.h"

__attribute__((noinline)) uint32_t heal_arm_sum(uint32_t n) { return heal_arm_sum_ref(n); }

__attribute__((noinline)) uint32_t heal_arm_scale(uint32_t x) { return heal_scale_ref(x); }
