/*
 * Exercises the core's stack of call-return addresses: matching a return, cancelling a call,
 * restoring a saved stack, making room when full, and the trace this leaves. Most tests fill the
 * stack, do one operation and check the depth and the entries left. Two globals steer the results:
 * g_call_return_floor hides the entries below it, and g_call_return_hostless counts the oldest
 * entries that came from a restore and not from a push. As all of this is global, the fixture
 * resets the core before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fakes.h"

namespace {

class CallReturnTest : public ::testing::Test {
 protected:
  void SetUp() override { core_test::reset_core(); }
  void TearDown() override { core_test::reset_core(); }

  // Addresses lie four apart, so index i holds first + 4 * i and the expected depths can be worked
  // out from an address.
  static void push_range(u32 first, u32 count) {
    for (u32 i = 0; i < count; ++i) runtime_call_push_return(first + 4 * i);
  }
  // Copies the live entries, oldest first, so the result stays valid when the stack changes
  // afterwards.
  static std::vector<u32> entries() {
    return {runtime_call_stack_data(), runtime_call_stack_data() + runtime_call_stack_depth()};
  }
};

// A match removes the matching entry and everything above it, while a miss leaves the stack alone.
// Target 0x110 is at index 4, so 8 entries become 4. With a floor of 3, index 3 (0x10C) can still
// be found but index 1 (0x104) cannot.
TEST_F(CallReturnTest, ShouldReturnUnwindsToTheMatchingEntry) {
  struct Case {
    const char* what;
    u32 floor;
    u32 target;
    int want;
    u32 depth_after;
  };
  // Stack holds 0x100, 0x104, ..., 0x11C (8 entries).
  const Case cases[] = {
      {"top entry", 0, 0x11C, 1, 7},
      {"three below the top", 0, 0x110, 1, 4},
      {"odd address matches the even entry", 0, 0x111, 1, 4},
      {"oldest entry", 0, 0x100, 1, 0},
      {"not on the stack", 0, 0x200, 0, 8},
      {"below the IRQ floor", 3, 0x104, 0, 8},
      {"just above the floor", 3, 0x10C, 1, 3},
      {"floor at depth hides everything", 8, 0x11C, 0, 8},
  };
  for (const Case& k : cases) {
    // A match shortens the stack, so every row starts from a fresh one.
    core_test::reset_core();
    push_range(0x100, 8);
    g_call_return_floor = k.floor;
    EXPECT_EQ(runtime_call_should_return(k.target), k.want) << k.what;
    EXPECT_EQ(runtime_call_stack_depth(), k.depth_after) << k.what;
  }
}

TEST_F(CallReturnTest, CancelDropsOnlyTheCallersOwnTopEntry) {
  push_range(0x100, 4);
  runtime_call_cancel_return(0x104);  // not on top
  EXPECT_EQ(runtime_call_stack_depth(), 4u);
  runtime_call_cancel_return(0x10D);  // top, bit 0 ignored
  EXPECT_EQ(runtime_call_stack_depth(), 3u);
  // The top entry is now 0x108, so the address matches and only the floor prevents the cancel.
  g_call_return_floor = 3;
  runtime_call_cancel_return(0x108);  // depth equals the floor
  EXPECT_EQ(runtime_call_stack_depth(), 3u);

  // While dispatch is suspended a cancel only restores the stop address.
  g_call_return_floor = 0;
  // The floor is 0 and 0x108 is on top, so without the suspension this cancel would remove an
  // entry.
  halvern::g_dispatch_suspended = true;
  halvern::g_suspended_pc = 0x08001000;
  runtime_call_cancel_return(0x108);
  EXPECT_EQ(runtime_call_stack_depth(), 3u);
  EXPECT_EQ(g_cpu.R[15], 0x08001000u);
}

// A restore keeps the first 1024 of the 1500 entries, that is the oldest ones, and counts all of
// them as host-less.
TEST_F(CallReturnTest, RestoreMarksEntriesHostlessAndTruncates) {
  std::vector<u32> many(1500);
  for (u32 i = 0; i < many.size(); ++i) many[i] = 0x08000000 + 2 * i;
  g_call_return_floor = 0;
  runtime_call_stack_restore(many.data(), 1500);
  EXPECT_EQ(runtime_call_stack_depth(), 1024u);
  EXPECT_EQ(g_call_return_hostless, 1024u);
  EXPECT_EQ(entries(), std::vector<u32>(many.begin(), many.begin() + 1024));

  // Returning into the restored entries lowers the watermark with the depth.
  EXPECT_EQ(runtime_call_should_return(many[600]), 1);
  EXPECT_EQ(g_call_return_hostless, 600u);
  // A push above the watermark and its cancel leave the watermark at 600. The next cancel removes
  // index 599, a restored entry, and so lowers it.
  runtime_call_push_return(0x09000000);
  runtime_call_cancel_return(0x09000000);
  EXPECT_EQ(g_call_return_hostless, 600u);
  runtime_call_cancel_return(many[599]);
  EXPECT_EQ(g_call_return_hostless, 599u);

  runtime_call_stack_restore(many.data(), 0);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_EQ(g_call_return_hostless, 0u);
}

// When a push finds the stack full, half of the host-less entries are dropped to make room. First
// 512 of 1024 go, and with the new entry the depth is 513. The refill adds pushed entries, which
// don't count as host-less, so the next eviction takes 256 of the remaining 512 and the depth
// becomes 1024 - 256 + 1 = 769.
TEST_F(CallReturnTest, FullStackEvictsHalfTheHostlessEntriesWithMessagesAtPowersOfTwo) {
  std::vector<u32> restored(1024);
  for (u32 i = 0; i < 1024; ++i) restored[i] = 0x02000000 + 4 * i;
  runtime_call_stack_restore(restored.data(), 1024);

  struct Step {
    u32 evicted;
    u32 depth_after_push;
    bool message;
  };
  // Each eviction halves the host-less part; fill the stack again between them.
  const Step steps[] = {{512, 513, true}, {256, 769, true}, {128, 897, false}, {64, 961, true},
                        {32, 993, false}, {16, 1009, false}, {8, 1017, false}, {4, 1021, true}};
  u64 count = 0;
  for (const Step& s : steps) {
    while (runtime_call_stack_depth() < 1024) runtime_call_push_return(0x08000000);
    // Read before the push, because this entry must have moved to index 0 afterwards.
    const u32 oldest_kept = g_call_return_stack[s.evicted];
    ::testing::internal::CaptureStderr();
    runtime_call_push_return(0x08001234);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ++count;
    EXPECT_EQ(runtime_call_stack_depth(), s.depth_after_push) << "eviction " << count;
    EXPECT_EQ(g_call_return_stack[0], oldest_kept) << "the oldest entries go first";
    EXPECT_EQ(g_call_return_stack[s.depth_after_push - 1], 0x08001234u);
    EXPECT_EQ(g_runtime_call_return_evictions, count);
    // A message appears for evictions 1, 2, 4 and 8; for the others stderr must stay empty, though
    // the counter still rises.
    const std::string want = "runtime_arm: evicted " + std::to_string(s.evicted) +
                             " host-less call-return entries at return_pc=0x08001234 (eviction #" +
                             std::to_string(count) + ")\n";
    EXPECT_EQ(err, s.message ? want : std::string()) << "eviction " << count;
  }
}

TEST_F(CallReturnTest, EvictionStartsAtTheIrqFloor) {
  std::vector<u32> restored(1024);
  for (u32 i = 0; i < 1024; ++i) restored[i] = 4 * i;
  // Only the first 20 entries are restored; the rest are pushed, so they may not be evicted.
  runtime_call_stack_restore(restored.data(), 20);  // entries 0..19 host-less
  for (u32 i = 20; i < 1024; ++i) runtime_call_push_return(restored[i]);
  g_call_return_floor = 10;
  ::testing::internal::CaptureStderr();
  runtime_call_push_return(0xABCD0);
  ::testing::internal::GetCapturedStderr();
  // (20 - 10 + 1) / 2 = 5 entries from index 10 on are gone.
  EXPECT_EQ(runtime_call_stack_depth(), 1020u);
  // Of the 20 host-less entries 15 remain. Those below the floor keep their places, and the ones
  // above the gap move down by five: index 15 to 10 and index 1023 to 1018.
  EXPECT_EQ(g_call_return_hostless, 15u);
  EXPECT_EQ(g_call_return_stack[9], restored[9]);
  EXPECT_EQ(g_call_return_stack[10], restored[15]);
  EXPECT_EQ(g_call_return_stack[1018], restored[1023]);
  EXPECT_EQ(g_call_return_stack[1019], 0xABCD0u);
}

// Pushed entries still have a host call waiting on them, so with none host-less there is nothing
// to drop and the push aborts. The death test runs the push in a child process and matches its
// stderr as a regular expression, hence the escaped parentheses.
TEST_F(CallReturnTest, OverflowWithoutHostlessEntriesAborts) {
  push_range(0x100, 1024);
  EXPECT_EQ(runtime_call_stack_depth(), 1024u);
  EXPECT_DEATH(runtime_call_push_return(0x08000ABC),
               "runtime_arm: generated call-return stack overflow at return_pc=0x08000ABC\n"
               "runtime_trace: last 0 event\\(s\\)");
}

TEST_F(CallReturnTest, OperationsLeaveCallTraceEvents) {
  g_runtime_trace_enabled = 1;
  runtime_call_push_return(0x08000101);
  runtime_call_push_return(0x08000200);
  EXPECT_EQ(runtime_call_should_return(0x08000100), 1);  // discards the entry above it
  EXPECT_EQ(runtime_call_should_return(0x08000300), 0);  // empty stack
  runtime_call_push_return(0x08000400);
  runtime_call_push_return(0x08000500);
  EXPECT_EQ(runtime_call_should_return(0x08000500), 1);
  EXPECT_EQ(runtime_call_should_return(0x08000600), 0);
  runtime_call_cancel_return(0x08000400);

  struct Want {
    u32 pc, addr, value, aux;
  };
  // The last field tells the operation: 1 push, 2 match on top, 3 no match, 4 cancel, 5 match that
  // discards entries above it. The value is the depth after a push, but before a match or cancel.
  // On a miss the address is the top entry, or 0xFFFFFFFF when the stack is empty. Bit 0 is
  // cleared, so 0x08000101 is logged as 0x08000100.
  const Want want[] = {
      {0x08000100, 0x08000100, 1, 1}, {0x08000200, 0x08000200, 2, 1}, {0x08000100, 0x08000100, 2, 5},
      {0x08000300, 0xFFFFFFFF, 0, 3}, {0x08000400, 0x08000400, 1, 1}, {0x08000500, 0x08000500, 2, 1},
      {0x08000500, 0x08000500, 2, 2}, {0x08000600, 0x08000400, 1, 3}, {0x08000400, 0x08000400, 1, 4},
  };
  RuntimeTraceEntry got[16];
  ASSERT_EQ(runtime_trace_copy_recent(got, 16), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(got[i].kind, 7u) << i;
    EXPECT_EQ(got[i].pc, want[i].pc) << i;
    EXPECT_EQ(got[i].addr, want[i].addr) << i;
    EXPECT_EQ(got[i].value, want[i].value) << i;
    EXPECT_EQ(got[i].aux, want[i].aux) << i;
  }
}

TEST_F(CallReturnTest, InitAndShutdownEmptyTheStack) {
  int bus = 0;
  push_range(0x100, 3);
  // Restoring the stack onto itself turns the pushed entries host-less, so that init has a nonzero
  // watermark to clear.
  runtime_call_stack_restore(entries().data(), 3);
  runtime_init(&bus);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_EQ(g_call_return_hostless, 0u);
  EXPECT_EQ(halvern::runtime_arm::g_bus_handle, &bus);
  push_range(0x100, 3);
  runtime_shutdown();
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_EQ(halvern::runtime_arm::g_bus_handle, nullptr);
}

}  // namespace
