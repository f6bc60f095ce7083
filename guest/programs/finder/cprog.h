/* Shared declarations of the finder's C test program. */
#ifndef FINDER_CPROG_H
#define FINDER_CPROG_H
#include "guest.h"

#define NOINLINE __attribute__((noinline))

typedef int (*cprog_op)(int);

/* ARM half (cprog_arm.arm.c). */
int cprog_arm_sum(const int* v, int n);
int cprog_iwram_mix(int a, int b);
int cprog_arm_apply(cprog_op op, int x);
unsigned cprog_arm_divide(unsigned a, unsigned b);

/* Thumb half (cprog_main.c). */
int cprog_thumb_twice(int x);
int cprog_thumb_square(int x);
#endif
