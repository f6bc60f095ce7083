// The pacer on a fake clock: period, lateness rule, backlog reset; and the two file readers.
#include <gtest/gtest.h>

#include "frontend/test_files.h"
#include "runtime/frontend/frame_pacer.h"

using namespace halvern;
using namespace halvern::test;

namespace {

// Time moves only when the pacer sleeps or yields; the timer may wake early or late.
class FakeClock final : public PacerClock {
 public:
  s64 now = 1000000000;
  s64 timer_error_ns = 0;  // added to every timer sleep
  bool timer_works = true;
  s64 yield_step_ns = 1000;
  std::vector<s64> timer_requests;
  int yields = 0;
  int thread_sleeps = 0;

  s64 now_ns() override { return now; }
  bool timer_sleep_ns(s64 ns) override {
    timer_requests.push_back(ns);
    if (!timer_works) return false;
    now += ns + timer_error_ns;
    return true;
  }
  void thread_sleep_ns(s64 ns) override {
    ++thread_sleeps;
    now += ns;
  }
  void yield() override {
    ++yields;
    now += yield_step_ns;
  }
};

constexpr s64 kPeriod = FramePacer::kConsoleFramePeriodNs;

}  // namespace

TEST(FramePacer, PeriodFromRate) {
  FakeClock clock;
  EXPECT_EQ(FramePacer(59.72750056960583, clock).period_ns(), kPeriod);
  EXPECT_EQ(FramePacer(0.0, clock).period_ns(), kPeriod);
  EXPECT_EQ(FramePacer(-5.0, clock).period_ns(), kPeriod);
  EXPECT_EQ(FramePacer(60.0, clock).period_ns(), 16666667);
  FramePacer p(60.0, clock);
  EXPECT_EQ(p.next_deadline_ns(), clock.now + 16666667);
}

TEST(FramePacer, HoldsItsPeriodOnTheIdealGrid) {
  FakeClock clock;
  clock.timer_error_ns = -40000;  // the timer wakes early; the spin finishes the frame
  const s64 start = clock.now;
  FramePacer pacer(59.72750056960583, clock);
  for (int frame = 1; frame <= 120; ++frame) {
    clock.now += 3000000;  // the frame's own work
    pacer.wait_for_next_frame();
    // Returns no earlier than the deadline and within one spin step of it.
    s64 deadline = start + frame * kPeriod;
    ASSERT_GE(clock.now, deadline);
    ASSERT_LT(clock.now, deadline + clock.yield_step_ns);
    ASSERT_EQ(pacer.next_deadline_ns(), deadline + kPeriod);
  }
  EXPECT_GT(clock.yields, 0);
  // The coarse wait asks for the remainder in whole 100 ns units.
  EXPECT_EQ(clock.timer_requests.front(), (kPeriod - 3000000) / 100 * 100);
}

TEST(FramePacer, LatenessRuleAndBacklog) {
  struct Case {
    const char* name;
    s64 late_by;            // how far past the deadline the frame finishes
    s64 next_after_return;  // expected next deadline relative to the old deadline (or to now)
    bool relative_to_now;
  };
  const Case cases[] = {
      {"0.5 ms late stays on the grid", 500000, kPeriod, false},
      {"1.5 ms late exactly stays on the grid", 1500000, kPeriod, false},
      {"3 ms late restarts from now", 3000000, kPeriod, true},
      {"a whole period late restarts from now", kPeriod, kPeriod, true},
      {"a stall beyond one period drops the backlog", 5 * kPeriod, kPeriod, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FramePacer pacer(0, clock);
    s64 deadline = pacer.next_deadline_ns();
    clock.now = deadline + c.late_by;
    s64 before = clock.now;
    pacer.wait_for_next_frame();
    EXPECT_EQ(clock.now, before) << "no wait when late";
    EXPECT_TRUE(clock.timer_requests.empty());
    EXPECT_EQ(pacer.next_deadline_ns(), (c.relative_to_now ? clock.now : deadline) + c.next_after_return);
  }
}

TEST(FramePacer, NoBurstAfterAStall) {
  FakeClock clock;
  FramePacer pacer(0, clock);
  clock.now += 10 * kPeriod;  // a breakpoint
  pacer.wait_for_next_frame();
  s64 resumed = clock.now;
  pacer.wait_for_next_frame();  // the next frame is paced again
  EXPECT_GE(clock.now, resumed + kPeriod);
}

TEST(FramePacer, ResetWaitsAWholePeriodAndTimerFallback) {
  FakeClock clock;
  FramePacer pacer(0, clock);
  clock.now += 7 * kPeriod;
  pacer.reset();
  s64 at_reset = clock.now;
  pacer.wait_for_next_frame();
  EXPECT_GE(clock.now, at_reset + kPeriod);
  EXPECT_LT(clock.now, at_reset + kPeriod + clock.yield_step_ns);

  clock.timer_works = false;
  s64 deadline = pacer.next_deadline_ns();
  pacer.wait_for_next_frame();
  EXPECT_EQ(clock.thread_sleeps, 1);
  EXPECT_GE(clock.now, deadline);

  // Under 100 ns remaining still arms the timer for one unit.
  clock.timer_works = true;
  clock.timer_requests.clear();
  clock.now = pacer.next_deadline_ns() - 50;
  pacer.wait_for_next_frame();
  ASSERT_EQ(clock.timer_requests.size(), 1u);
  EXPECT_EQ(clock.timer_requests[0], 100);
}

TEST(FramePacer, RealClockWaitsRoughlyOnePeriod) {
  FramePacer pacer(200.0);  // 5 ms
  s64 t0 = monotonic_clock().now_ns();
  pacer.wait_for_next_frame();
  EXPECT_GE(monotonic_clock().now_ns() - t0, 4000000);
}

TEST(ReadFile, Messages) {
  TempDir dir;
  std::string missing = dir.file("missing.bin");
  std::string error;
  EXPECT_TRUE(read_file(missing, &error).empty());
  EXPECT_EQ(error, "open failed: " + missing);
  EXPECT_TRUE(read_file(missing, nullptr).empty());
  error.clear();
  EXPECT_TRUE(read_file(dir.path().string(), &error).empty());
  EXPECT_EQ(error, "open failed: " + dir.path().string());

  std::string empty = dir.write("empty.bin", std::string());
  error.clear();
  EXPECT_TRUE(read_file(empty, &error).empty());
  EXPECT_TRUE(error.empty());
  auto bytes = pattern_bytes(4097);
  EXPECT_EQ(read_file(dir.write("some.bin", bytes), &error), bytes);

  std::vector<u8> out{1, 2, 3};
  EXPECT_TRUE(read_file(empty, &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(read_file(dir.file("some.bin"), &out, &error));
  EXPECT_EQ(out, bytes);
  EXPECT_FALSE(read_file(missing, &out, &error));
  EXPECT_EQ(error, "could not open " + missing);
  EXPECT_FALSE(read_file(dir.path().string(), &out, &error));
  EXPECT_EQ(error, "could not open " + dir.path().string());
}
