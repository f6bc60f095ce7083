// C++ side of the cycle clock and the bus bridge: the active console, the host hooks, the
// timing context and the lock-step session switches.
#pragma once

#include <functional>

#include "runtime/core/runtime_api.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

// Host hooks, called on the guest thread. An empty hook is never called.
extern std::function<bool()> g_frame_present_hook;
extern std::function<void()> g_host_service_hook;
extern std::function<void()> g_frame_start_hook;
extern std::function<void()> g_vblank_input_hook;

// Each replaces the previous hook; an empty argument removes it.
void runtime_set_frame_present_hook(std::function<bool()> hook);
void runtime_set_host_service_hook(std::function<void()> hook);
void runtime_set_frame_start_hook(std::function<void()> hook);
void runtime_set_vblank_input_hook(std::function<void()> hook);
// The picture unit's frame count whose start ends the step (~0: none): the end of a run with a
// frame limit, or the next frame whose keys a replay changes. The frame wrap that reaches it
// sets g_runtime_frame_stop_due, and the next yield point, inside an interrupt handler too,
// unwinds to the run loop: translated code stops where the interpreter stops, at the first
// instruction of that frame.
void runtime_set_frame_stop(u64 frame_count);

// Scanline render timing, on when HALVERN_PHASE_PROF is set and not exactly "0".
extern bool g_phase_prof;
extern u64 g_prof_scanline_count;
extern u64 g_prof_scanline_ns;

namespace halvern {

// The run's one bus and picture unit; every guest access and the clock go to these.
void set_active_bus(gba::GbaBus* bus);
void set_active_ppu(gba::GbaPpu* ppu);
gba::GbaBus* active_bus();
gba::GbaPpu* active_ppu();

// Single steps of the bridge's read path.
void sync_bios_access();
bool should_trace_unmapped_read(u32 address);
void trace_unmapped_read(u32 address, u32 value, u32 width);

// Distance to the next device event the budget ends at, at least 1: a timer, serial or
// picture event that does something; every event of any kind while the sound unit's driver
// shadow is armed, the cycle probe is on or g_budget_every_event is set.
u32 next_device_event_distance(gba::GbaBus& bus, gba::GbaPpu& ppu);
// How far a halted processor's wait may go in one clock step, at least 1: to the next timer
// event or picture event that does something (past visible lines that only draw, to the
// VBlank), or to the nearest event of any kind when passing it could move the wake-up. With cycles pending it may lower the budget, so that
// the step reaches the devices where a budget ending at every event would have.
u32 halted_step_distance(gba::GbaBus& bus, gba::GbaPpu& ppu);
// Makes the budget end at every device event, sample events included: the reference the
// shorter plan must match. False unless a test sets it.
extern bool g_budget_every_event;
// Makes a halted wait return at every device step, never running several in one clock step:
// the reference the longer wait must match. False unless a test sets it.
extern bool g_halted_wait_by_steps;
// See runtime_set_frame_stop; the flag is cleared by the yield point that answers it.
extern u64 g_runtime_frame_stop;
extern bool g_runtime_frame_stop_due;

struct RuntimeTimingContext {
  u64 cycles = 0;
  u64 vblank_starts = 0;
  u64 yielded_vblank_start = 0;
  u64 pending_cycles = 0;
  s64 event_budget = 0;
};

void runtime_capture_timing_context(RuntimeTimingContext& ctx);
void runtime_restore_timing_context(const RuntimeTimingContext& ctx);

// Lock-step session mode: the clock only counts and the devices are stepped from outside.
extern bool g_session_execution;
extern bool g_session_slice;
extern bool g_session_instruction_started;
extern bool g_session_slice_stopped;
extern u64 g_session_slice_deadline;

void runtime_session_execution(bool on);
void runtime_session_begin_instruction();
void runtime_session_begin_slice(u64 deadline);
void runtime_session_ram_dispatch_boundary(u32 pc);
void runtime_session_tick_devices(u32 cycles);

}  // namespace halvern
