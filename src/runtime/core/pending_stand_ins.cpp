// Weak stand-ins for the cycle clock and the yield test until they exist in this
// library; delete each one when its real definition lands (inside one static
// library a weak copy can shadow the real one).
#include "runtime/core/runtime_api.h"

extern "C" {

// Count cycles, never yield.
__attribute__((weak)) void runtime_tick(u32 cycles) { g_runtime_cycles += cycles; }

__attribute__((weak)) bool runtime_should_yield(void) { return false; }

// The BIOS call hook that the SWI entry consults; the emulated BIOS calls install it.
__attribute__((weak)) int (*g_bios_hle_hook)(u32 number, u32 comment) = nullptr;

}  // extern "C"
