// Puts the execution core back to its start-up state between whole-console tests.
#pragma once
#include <cstring>

#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"

namespace halvern::test {

// Zeroes the CPU state and runs runtime_init, then assigns the global counters, flags and hooks
// one by one, so for those the values given here win over whatever runtime_init leaves. Call it
// before a test installs its own hooks or trace settings, since it clears them.
inline void reset_core_state() {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  runtime_init(nullptr);
  g_call_return_floor = 0;
  g_irq_nest_depth = 0;
  g_irq_iret_depth = 0;
  halvern::g_irq_hostless_depth = 0;
  g_runtime_irq_from_halt = 0;
  g_runtime_resume_pc = 0;
  g_runtime_force_interp_hook = nullptr;
  g_runtime_ram_dispatch_hook = nullptr;
  g_runtime_fn_entry_hook = nullptr;
  g_bios_hle_hook = nullptr;
  g_runtime_bus_read_override = nullptr;
  g_runtime_trace_enabled = 0;
  g_runtime_insn_trace = 0;
  halvern::g_dispatch_suspended = false;
  halvern::g_return_yield = false;
  halvern::g_resumable_context = nullptr;
  runtime_trace_reset();
  g_runtime_cycles = 0;
  g_runtime_vblank_starts = 0;
  g_event_budget = 0;
  g_pending_cycles = 0;
  g_runtime_shadow_tick = 0;
  g_runtime_shadow_cycles = 0;
  // Otherwise a hook from an earlier test could still run after the objects it uses are gone.
  runtime_set_frame_present_hook({});
  runtime_set_host_service_hook({});
}

}  // namespace halvern::test
