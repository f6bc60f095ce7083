/* The finder's C test program: calls within Thumb code and across to ARM code, recursion,
   loops, and function pointers that only a literal pool names. */
#include "cprog.h"

GUEST_RESULTS(8);

static const int kValues[6] = {3, 1, 4, 1, 5, 9};

NOINLINE int cprog_thumb_twice(int x) { return x * 2; }

NOINLINE int cprog_thumb_square(int x) { return x * x; }

NOINLINE static int cprog_fib(int n) { return n < 2 ? n : cprog_fib(n - 1) + cprog_fib(n - 2); }

NOINLINE static int cprog_count_bits(unsigned v) {
  int n = 0;
  while (v) {
    n += (int)(v & 1u);
    v >>= 1;
  }
  return n;
}

NOINLINE static cprog_op cprog_pick(int which) {
  return which ? cprog_thumb_square : cprog_thumb_twice;
}

NOINLINE static int cprog_clamp(int x, int lo, int hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

int main(void) {
  guest_results[0] = (uint32_t)cprog_fib(10);
  guest_results[1] = (uint32_t)cprog_count_bits(0xF0F0u);
  guest_results[2] = (uint32_t)cprog_arm_sum(kValues, 6);
  guest_results[3] = (uint32_t)cprog_arm_apply(cprog_pick((int)guest_results[1] & 1), 7);
  guest_results[4] = (uint32_t)cprog_pick(1)(5);
  guest_results[5] = (uint32_t)cprog_clamp((int)guest_results[0], 0, 40);
  guest_results[6] = cprog_arm_divide(guest_results[0] * 1000u, 7u);
  return 0;
}
