/* Shared helpers of the guest test programs. */
#ifndef HALVERN_GUEST_H
#define HALVERN_GUEST_H
#include <stdint.h>

#define REG8(a) (*(volatile uint8_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))

/* Result block that tests read back: placed first in EWRAM so its address is fixed. */
#define GUEST_RESULTS(n) __attribute__((section(".ewram.results"), used)) volatile uint32_t guest_results[n]

#define IWRAM_CODE __attribute__((section(".iwram"), long_call, noinline))
#define ARM_CODE __attribute__((target("arm")))
#define THUMB_CODE __attribute__((target("thumb")))

#endif
