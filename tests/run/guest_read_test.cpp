// A debug server's read of guest state, run where no guest code runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/frontend/guest_read.h"

namespace halvern {
namespace {

using namespace std::chrono_literals;

struct Owner {
  std::mutex mutex;
  std::condition_variable cv;
  GuestReadRequest read;
  bool still = false;
  bool quitting = false;

  bool ask(const std::function<void()>& run, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return read.ask(lock, cv, run, limit, [&] { return still; }, [&] { return quitting; });
  }
};

TEST(GuestRead, RunsOnTheGuestThreadOrAtOnceWhileTheGuestStandsStill) {
  Owner o;
  std::thread::id ran_on;
  const std::function<void()> note = [&] { ran_on = std::this_thread::get_id(); };
  o.still = true;
  EXPECT_TRUE(o.ask(note, 10ms));
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // Running: the guest thread serves it between its steps.
  o.still = false;
  std::atomic<bool> stop{false};
  std::thread guest([&] {
    while (!stop.load()) {
      if (o.read.asked()) {
        std::lock_guard<std::mutex> lock(o.mutex);
        o.read.serve(o.cv);
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(o.ask(note, 5000ms));
  EXPECT_EQ(ran_on, guest.get_id());
  stop = true;
  guest.join();

  // The guest parks while the read waits: the asking thread runs it.
  std::thread parker([&] {
    std::this_thread::sleep_for(20ms);
    std::lock_guard<std::mutex> lock(o.mutex);
    o.still = true;
    o.cv.notify_all();
  });
  EXPECT_TRUE(o.ask(note, 5000ms));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  parker.join();
}

// A guest that never reaches a serving point cannot hold the server: the read is refused and
// withdrawn, so a later serving point does not run it.
TEST(GuestRead, NoServingPointInTimeRefusesAndWithdraws) {
  Owner o;
  int runs = 0;
  const std::function<void()> count = [&] { ++runs; };
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(o.ask(count, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
  EXPECT_FALSE(o.read.asked());
  {
    std::lock_guard<std::mutex> lock(o.mutex);
    o.read.serve(o.cv);
  }
  EXPECT_EQ(runs, 0);

  // Quitting gives up at once.
  o.quitting = true;
  EXPECT_FALSE(o.ask(count, 5000ms));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace halvern
