// Yield points, present-in-place and idle-loop skipping: what runtime_should_yield
// and runtime_idle_backedge (runtime_api.h) keep between calls.
#pragma once

#include <unordered_map>

#include "runtime/core/runtime_api.h"

extern "C" {
// VBlank starts count at the last VBlank yield; a VBlank yields at most once.
extern u64 g_runtime_yielded_vblank_start;
// Live DeferHeadlessFrameYield objects.
extern u32 g_headless_frame_yield_defer_depth;
// Break address; 0 means none.
extern u32 g_runtime_break_pc;
// HALVERN_IDLE_ELISION, read at start-up.
extern bool g_idle_elision_on;
extern u64 g_idle_confirmed_sites;
extern u64 g_idle_skipped_iters;
extern u64 g_idle_skipped_cycles;
// Skips taken at loops that poll VCOUNT.
extern u64 g_vcount_spin_progress;
}

namespace halvern {

// Set when the frame-present hook asked to stop; every yield point then answers true
// until the hook is set again.
extern bool g_frame_present_quit;
// VBlank yields that unwound because the call-return stack was too deep.
extern u64 g_present_in_place_forced_unwinds;

// While one lives and no frame-present hook is installed, the VBlank yield waits.
class DeferHeadlessFrameYield {
 public:
  DeferHeadlessFrameYield();
  ~DeferHeadlessFrameYield();
  DeferHeadlessFrameYield(const DeferHeadlessFrameYield&) = delete;
  DeferHeadlessFrameYield& operator=(const DeferHeadlessFrameYield&) = delete;
};

// Call-return depth from which a present-in-place VBlank unwinds instead.
u32 present_in_place_call_depth_limit();

struct IdleSite {
  u32 regs[15];
  u32 cpsr;
  u64 cycles;
  u64 epoch;
  s64 period;
  s32 confirmations;
  bool period_known;
  bool valid;
};

// Back-edge target to what its last visit saw.
extern std::unordered_map<u32, IdleSite> g_idle_sites;
void runtime_forget_idle_sites();
// The site of a back-edge target, or null before its first visit. Weak, so that translated code
// linked with a stand-in yield point of its own does not bring in this one.
IdleSite* runtime_idle_site_of(u32 target) __attribute__((weak));
// Called by the dispatcher before entering pc: when the instruction there is a branch to
// itself, skips its turns up to the next device event.
void runtime_idle_self_branch(u32 pc, int thumb);
// Whether the instruction at pc in the active cartridge image is a branch to itself.
bool runtime_is_idle_self_branch(u32 pc, int thumb);
// Recomputes g_runtime_yield_attention from the conditions it folds.
void runtime_refresh_yield_attention();

// The switch readers, apart so each value can be checked.
// HALVERN_PRESENT_IN_PLACE_CALL_DEPTH: 1..1023 taken, anything else gives 512.
u32 parse_present_in_place_call_depth(const char* value);
// On unless the value is exactly "0" (unset counts as on).
bool env_on_unless_zero(const char* value);
// On when set, non-empty and not starting with '0'.
bool env_on_when_set_nonzero(const char* value);

}  // namespace halvern
