/*
 * Checks that GuestThread runs its body on a stack at least as large as guest_thread_stack_bytes()
 * reports, and that one object accepts one body. The body measures its own thread through pthread
 * attributes, and each result is read after the thread has been joined.
 */
#include "runtime/frontend/guest_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace halvern {
namespace {

std::size_t current_stack_bytes() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(GuestThread, RunsItsBodyOnASixteenMebibyteStack) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(guest_thread_stack_bytes(), std::size_t{64} << 20);
#else
  EXPECT_EQ(guest_thread_stack_bytes(), std::size_t{16} << 20);
#endif
  std::size_t seen = 0;
  GuestThread t;
  ASSERT_TRUE(t.start([&seen] { seen = current_stack_bytes(); }));
  EXPECT_TRUE(t.running());
  t.join();
  EXPECT_FALSE(t.running());
  EXPECT_GE(seen, guest_thread_stack_bytes());
  // The default thread stack (8 MiB here) is what the guest must not get.
  EXPECT_GT(seen, std::size_t{8} << 20);
}

TEST(GuestThread, StartsOnceAndJoinsWhenDestroyed) {
  int runs = 0;
  {
    GuestThread t;
    ASSERT_TRUE(t.start([&runs] { ++runs; }));
    // Refused even if the first body has already finished; otherwise runs would end as 11.
    EXPECT_FALSE(t.start([&runs] { runs += 10; }));
  }
  EXPECT_EQ(runs, 1);
  GuestThread idle;
  idle.join();  // never started: nothing to wait for
}

}  // namespace
}  // namespace halvern
