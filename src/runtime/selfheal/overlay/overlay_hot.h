// The core's globals that the overlays' table members touch at nearly every guest instruction,
// declared again as bound inside the program. The library is built as position-independent
// code, so without this every access first loads the variable's address (a relaxed GOT load)
// and only then the variable; with it each is one direct access, as in the translated code of
// the executables. Nothing outside the program links against them, so the narrower visibility
// changes nothing else. A type that drifts from the core's declaration stops the build.
#pragma once

#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"

#define OVERLAY_HOT __attribute__((visibility("hidden")))

extern "C" {
extern ArmCpuState g_cpu OVERLAY_HOT;
extern u64 g_runtime_cycles OVERLAY_HOT;
extern s64 g_event_budget OVERLAY_HOT;
extern u64 g_pending_cycles OVERLAY_HOT;
extern u32 g_runtime_fast_attention OVERLAY_HOT;
extern RuntimeFastMemory g_runtime_fast_memory OVERLAY_HOT;
extern RuntimeFastRom g_runtime_fast_rom OVERLAY_HOT;
extern u32 g_runtime_dispatch_attention OVERLAY_HOT;
extern u64 g_idle_disturb_epoch OVERLAY_HOT;
extern RuntimeBusReadOverride g_runtime_bus_read_override OVERLAY_HOT;
extern int (*g_rom_read32_override)(u32 address, u32 value, u32* replacement) OVERLAY_HOT;
extern int (*g_rom_read16_override)(u32 address, u16 value, u16* replacement) OVERLAY_HOT;
extern u32 g_call_return_stack[RUNTIME_CALL_RETURN_CAPACITY] OVERLAY_HOT;
extern u32 g_call_return_depth OVERLAY_HOT;
extern u32 g_call_return_floor OVERLAY_HOT;
extern u32 g_call_return_hostless OVERLAY_HOT;
extern int g_runtime_trace_enabled OVERLAY_HOT;
extern u32 g_irq_nest_depth OVERLAY_HOT;
}

#undef OVERLAY_HOT
