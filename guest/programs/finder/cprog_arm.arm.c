/* ARM half of the finder's C test program. */
#include "cprog.h"

/* Runs from IWRAM: the start-up code copies it there, so its bytes lie elsewhere in the ROM. */
IWRAM_CODE int cprog_iwram_mix(int a, int b) { return (a * 33) ^ (b >> 1); }

NOINLINE int cprog_arm_sum(const int* v, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s = cprog_iwram_mix(s, v[i]) + v[i];
  return s;
}

/* Calls back into Thumb code through a pointer the caller picked. */
NOINLINE int cprog_arm_apply(cprog_op op, int x) { return op(x) + cprog_thumb_twice(x); }

NOINLINE unsigned cprog_arm_divide(unsigned a, unsigned b) { return a / b + a % b; }
