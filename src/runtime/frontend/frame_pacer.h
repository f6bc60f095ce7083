// Holds presented frames to the console's rate: timer sleep, short spin, no backlog bursts.
#pragma once
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

// The pacer's view of time; tests drive a fake one.
class PacerClock {
 public:
  virtual ~PacerClock() = default;
  virtual s64 now_ns() = 0;
  // Coarse sleep for a relative time; false when the timer could not be armed.
  virtual bool timer_sleep_ns(s64 ns) = 0;
  // Plain thread sleep, the fallback when the timer is not available.
  virtual void thread_sleep_ns(s64 ns) = 0;
  // Leave the processor to another ready thread.
  virtual void yield() = 0;
};

// CLOCK_MONOTONIC with clock_nanosleep.
PacerClock& monotonic_clock();

class FramePacer {
 public:
  static constexpr s64 kConsoleFramePeriodNs = 16742706;
  static constexpr s64 kLateRestartNs = 1500000;

  explicit FramePacer(double rate_hz, PacerClock& clock = monotonic_clock());
  ~FramePacer() = default;
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  void reset();
  void wait_for_next_frame();

  s64 period_ns() const { return period_ns_; }
  s64 next_deadline_ns() const { return next_deadline_ns_; }

 private:
  s64 period_ns_;
  s64 next_deadline_ns_;
  PacerClock* clock_;
};

// Whole-file readers of regular files up to kMaxReadBytes (a ROM may be 64 MiB; anything larger
// is refused unread). The run set-up's form: error must be given.
inline constexpr u64 kMaxReadBytes = u64{128} << 20;
bool read_file(const std::string& path, std::vector<u8>* bytes, std::string* error);
// Asset resolution's form: no bytes on failure ("open failed: ", "ftell failed: ", "short read: ");
// error may be null.
std::vector<u8> read_file(const std::string& path, std::string* error);

}  // namespace halvern
