// Guest code written by hand in the translated-function form, and where it lives.
#pragma once

#include "runtime/core/runtime_api.h"

namespace sched_test {

// A Thumb loop that never ends on its own: adds r1, r1, #1; b back (4 cycles a turn).
inline constexpr u32 kSpinLoop = 0x08100000;
// An ARM IRQ handler: acknowledges what IF shows, counts its runs in r9 and returns with BX LR.
inline constexpr u32 kAckHandler = 0x08100100;

}  // namespace sched_test

extern "C" {
void afunc_00000018(void);
void afunc_000000C0(void);
void gf_tfunc_08100000(void);
void gf_afunc_08100100(void);
}
