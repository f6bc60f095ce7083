#include "runtime/frontend/frame_pacer.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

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
bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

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

bool read_file(const std::string& path, std::vector<u8>* bytes, std::string* error) {
  std::ifstream in;
  if (!is_directory(path)) in.open(path, std::ios::binary | std::ios::ate);
  if (!in.is_open() || !in) {
    *error = "could not open " + path;
    return false;
  }
  std::streamoff size = in.tellg();
  if (size < 0) {
    *error = "could not stat " + path;
    return false;
  }
  bytes->assign(static_cast<size_t>(size), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes->data()), size);
  if (!in) {
    *error = "could not read " + path;
    return false;
  }
  return true;
}

std::vector<u8> read_file(const std::string& path, std::string* error) {
  std::FILE* f = is_directory(path) ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "open failed: " + path;
    return {};
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size < 0) {
    if (error) *error = "ftell failed: " + path;
    std::fclose(f);
    return {};
  }
  std::vector<u8> bytes(static_cast<size_t>(size));
  size_t got = size > 0 ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
  std::fclose(f);
  if (got < bytes.size()) {
    if (error) *error = "short read: " + path;
    return {};
  }
  return bytes;
}

}  // namespace halvern
