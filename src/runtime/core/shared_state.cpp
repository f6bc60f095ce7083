// Clock counters that the trace, the fingerprints and the stop probes read (the cycle clock
// advances them), and the fast-path state that translated code reads.
#include "runtime/core/runtime_api.h"

extern "C" {
u64 g_runtime_cycles;
u64 g_runtime_vblank_starts;
// Both start raised, so the first calls take the full paths and work them out.
u32 g_runtime_yield_attention = 1;
u32 g_runtime_tick_attention = 1;
u32 g_runtime_fast_attention = RUNTIME_FAST_YIELD | (1u << RUNTIME_FAST_TICK_SHIFT);
u32 g_runtime_idle_attention = 1;
RuntimeFastMemory g_runtime_fast_memory;
RuntimeFastRom g_runtime_fast_rom;
u32 g_runtime_dispatch_attention = RUNTIME_DISPATCH_FULL;
// Above the 0 of a site never filled.
u32 g_runtime_dispatch_epoch = 1;
// Raised by the yield points whenever they clear their idle-site table.
u64 g_idle_sites_epoch;
}

namespace halvern {
// With the clock and the yield points; weak, so that builds with stand-ins of their own link
// without them (their attention then stays raised and every call takes the full path).
void runtime_refresh_tick_attention() __attribute__((weak));
void runtime_refresh_yield_attention() __attribute__((weak));
void runtime_refresh_dispatch_attention() __attribute__((weak));
void runtime_refresh_fast_rom() __attribute__((weak));
}  // namespace halvern

extern "C" void runtime_refresh_clock_attention(void) {
  if (halvern::runtime_refresh_tick_attention) halvern::runtime_refresh_tick_attention();
  if (halvern::runtime_refresh_yield_attention) halvern::runtime_refresh_yield_attention();
}

extern "C" void runtime_refresh_fast_paths(void) {
  runtime_refresh_clock_attention();
  if (halvern::runtime_refresh_dispatch_attention) halvern::runtime_refresh_dispatch_attention();
  if (halvern::runtime_refresh_fast_rom) halvern::runtime_refresh_fast_rom();
}
