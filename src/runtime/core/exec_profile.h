// Optional diagnostics of the execution core: the hang watchdog at the yield points, the
// guest PC sampler thread and the exit summaries of idle elision and scanline timing.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>

#include "common/types.h"

namespace halvern {

// ---- Hang watchdog ----------------------------------------------------------------

// HALVERN_HANG_SECONDS: atoll; unset or below 1 gives 4.
u64 parse_hang_seconds(const char* value);

// The reason the yield point's watchdog reports with.
extern const char* const kHangReason;

// Notices when the guest neither halts nor makes visible progress for the timeout.
// The clock is read only on every 2^20th stuck check, so the steady cost is an
// increment and a mask test.
class HangWatchdog {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  HangWatchdog(u64 timeout_seconds, Now now) : timeout_(timeout_seconds), now_(now) {}

  // True at the one check that finds the timeout reached; never again afterwards.
  bool check(bool halted);

  bool tripped() const { return tripped_; }

 private:
  u64 timeout_;
  Now now_;
  bool armed_ = false;
  Clock::time_point last_progress_{};
  u64 last_spin_ = 0;
  u64 last_vblank_ = 0;
  u64 calls_ = 0;
  bool tripped_ = false;
};

// The yield point's check (HALVERN_HANG_WATCHDOG on); reports through dump_hang_state.
void runtime_hang_watchdog_check(bool halted);

// Writes the hang report to standard error and "hang_dump.log", "hang_fp_tail.csv" and
// "hang_trace.csv" in the working directory. Nothing at all without an active bus.
void dump_hang_state(const char* reason);

// ---- PC sampler -------------------------------------------------------------------

// The sampler thread runs while this is true.
extern std::atomic<bool> g_sampling;
extern std::thread g_sampler;
// Guest PC to sample count; touched only by the sampler thread while it runs.
extern std::unordered_map<u32, u64> g_pc_hist;

// HALVERN_SAMPLE_LIVE_SECONDS: atoll; unset or below 1 gives 0 (no live reports).
u64 parse_sample_live_seconds(const char* value);

void sampler_loop();
// The hottest 30 PCs with their share; nothing when no samples were taken.
void dump_sample_hist(const char* label);
// Starts the thread once per process and registers stop_pc_sampler with atexit.
void start_pc_sampler();
// Stops and joins the thread, then prints the "exit" histogram.
void stop_pc_sampler();

// ---- Exit summaries ---------------------------------------------------------------

// "[idle]" line, only when idle elision skipped any cycles.
void print_idle_summary();
// "[phase]" line of scanline render time.
void print_phase_summary();
// Registers the summaries with atexit, the idle one when HALVERN_IDLE_ELISION is on and
// the phase one when HALVERN_PHASE_PROF is on; later calls do nothing.
void register_exit_summaries();

}  // namespace halvern
