#include "runtime/frontend/frame_pacer.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "common/file_io.h"

namespace halvern {

namespace {

timespec to_timespec(s64 ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

class MonotonicClock final : public PacerClock {
 public:
  s64 now_ns() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return s64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  bool timer_sleep_ns(s64 ns) override {
    timespec ts = to_timespec(ns);
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts)) == EINTR) {
    }
    return rc == 0;
  }
  void thread_sleep_ns(s64 ns) override {
    timespec ts = to_timespec(ns);
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  void yield() override { sched_yield(); }
};

// A directory opens like a file here but reports a meaningless size; treat it as unopenable.
}  // namespace

PacerClock& monotonic_clock() {
  static MonotonicClock clock;
  return clock;
}

FramePacer::FramePacer(double rate_hz, PacerClock& clock)
    : period_ns_(rate_hz <= 0.0 ? kConsoleFramePeriodNs : static_cast<s64>(1e9 / rate_hz + 0.5)),
      next_deadline_ns_(0),
      clock_(&clock) {
  next_deadline_ns_ = clock_->now_ns() + period_ns_;
}

void FramePacer::reset() { next_deadline_ns_ = clock_->now_ns() + period_ns_; }

void FramePacer::wait_for_next_frame() {
  s64 now = clock_->now_ns();
  // More than a whole period behind: drop the backlog instead of catching up.
  if (next_deadline_ns_ + period_ns_ < now) {
    next_deadline_ns_ = now + period_ns_;
    return;
  }
  if (now < next_deadline_ns_) {
    s64 remaining = next_deadline_ns_ - now;
    // The timer counts in 100 ns units; a remainder below one unit still waits one.
    s64 units = remaining / 100;
    s64 timer_ns = units > 0 ? units * 100 : 100;
    if (!clock_->timer_sleep_ns(timer_ns)) {
      s64 again = next_deadline_ns_ - clock_->now_ns();
      if (again > 0) clock_->thread_sleep_ns(again);
    }
  }
  while (clock_->now_ns() < next_deadline_ns_) clock_->yield();
  now = clock_->now_ns();
  // Small lateness stays on the ideal grid; more than 1.5 ms restarts the cadence from now.
  if (now > next_deadline_ns_ + kLateRestartNs) next_deadline_ns_ = now + period_ns_;
  else next_deadline_ns_ += period_ns_;
}

namespace {

// Nothing there, or nothing that is a file: the short message; other failures say why.
bool not_openable(FileRead r, const std::string& why) {
  return r == FileRead::Missing || why.find(": cannot open") != std::string::npos ||
         why.find(": not a regular file") != std::string::npos;
}

}  // namespace

bool read_file(const std::string& path, std::vector<u8>* bytes, std::string* error) {
  std::string why;
  const FileRead r = read_regular_file(path, kMaxReadBytes, *bytes, &why);
  if (r == FileRead::Ok) return true;
  *error = not_openable(r, why) ? "could not open " + path : why;
  return false;
}

std::vector<u8> read_file(const std::string& path, std::string* error) {
  std::vector<u8> bytes;
  std::string why;
  const FileRead r = read_regular_file(path, kMaxReadBytes, bytes, &why);
  if (r == FileRead::Ok) return bytes;
  if (error) *error = not_openable(r, why) ? "open failed: " + path : why;
  return {};
}

}  // namespace halvern
