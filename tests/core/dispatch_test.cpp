/*
 * Sends chosen targets, CPU states and hooks through the dispatcher and checks which fake function
 * was entered, which outside calls were made and what CPU state was left. The first two tests give
 * small local tables to dispatch_lookup; the others work on the shared fake core through the
 * runtime's own calls. Results collect in g_entered and g_outside, so a test that dispatches
 * several times either clears them in between or expects the whole sequence. Hooks, flags and the
 * context pointer are globals that must be set before the dispatch they are to affect, and the
 * fixture resets the core around each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core_fakes.h"

namespace {

using core_test::Entered;
using core_test::g_entered;
using core_test::g_outside;
using core_test::OutsideCall;

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { core_test::reset_core(); }
  void TearDown() override { core_test::reset_core(); }

  // 0x1F is System mode with the T bit (0x20) clear, and 0x3F is the same mode with it set. A
  // plain dispatch takes the instruction set from this bit.
  static void arm() { g_cpu.cpsr = 0x1F; }
  static void thumb() { g_cpu.cpsr = 0x3F; }
};

// Fills the function field only; the lookup tests compare rows and do not call it.
void noop() {}

// ---- Lookup in one table --------------------------------------------------------

TEST_F(DispatchTest, LookupPrefersTheEntryThenTheLowestContainingFunction) {
  // 0x110 starts a function and lies inside two others, in both instruction sets.
  const DispatchEntry rows[] = {
      {0x100, 0, 0, noop}, {0x110, 0, 0, noop}, {0x110, 0, 1, noop}, {0x110, 0, 1, noop},
      {0x110, 1, 1, noop}, {0x110, 1, 1, noop}, {0x114, 0, 1, noop}, {0x120, 1, 0, noop},
  };
  struct Case {
    u32 pc;
    int thumb;
    int want;  // row index, -1 none
  };
  // A row holds address, Thumb flag, mid-function flag and function. For 0x110 in ARM state row 1
  // has the mid flag clear and beats rows 2 and 3; in Thumb state there is no entry row, so row 4,
  // the first of two mid rows, wins. 0x112 lies between rows and finds nothing, because the
  // address must match exactly.
  const Case cases[] = {
      {0x110, 0, 1}, {0x110, 1, 4}, {0x100, 0, 0}, {0x100, 1, -1}, {0x114, 0, 6},
      {0x114, 1, -1}, {0x120, 1, 7}, {0x0FF, 0, -1}, {0x124, 1, -1}, {0x112, 0, -1},
  };
  for (int pass = 0; pass < 2; ++pass) {  // second pass answers from the cache
    for (const Case& k : cases) {
      const DispatchEntry* got = halvern::dispatch_lookup(rows, std::size(rows), k.pc, k.thumb);
      const DispatchEntry* want = k.want < 0 ? nullptr : &rows[k.want];
      // Pointers are compared because rows 4 and 5 have the same content, and only the address
      // tells which one was chosen.
      EXPECT_EQ(got, want) << std::hex << k.pc << (k.thumb ? " Thumb" : " ARM") << " pass " << pass;
    }
  }
}

TEST_F(DispatchTest, CacheSlotCollisionsAndMisses) {
  // 0x08000000 and 0x08002004 share a slot in ARM state.
  constexpr u32 a = 0x08000000, b = 0x08002004, c = 0x08004008;
  // These checks guard the test itself: if the index function changed and the addresses no longer
  // collided, the steps below would pass without testing a collision. c shares the slot as well
  // but has no row, which makes it the miss.
  const u32 slot = halvern::dispatch_cache_index(a, 0);
  ASSERT_EQ(halvern::dispatch_cache_index(b, 0), slot);
  ASSERT_EQ(halvern::dispatch_cache_index(c, 0), slot);
  ASSERT_NE(halvern::dispatch_cache_index(a, 1), slot);
  const DispatchEntry rows[] = {{a, 0, 0, noop}, {a, 1, 0, noop}, {b, 0, 0, noop}};
  // A reference, not a copy, so s shows what the slot holds after each lookup.
  const halvern::DispatchCacheSlot& s = halvern::dispatch_cache_slot(slot);

  // Each lookup evicts the other address from the slot, and the later rounds show that an evicted
  // row is found again through the table.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(halvern::dispatch_lookup(rows, 3, a, 0), &rows[0]);
    EXPECT_EQ(s.row, &rows[0]);
    EXPECT_EQ(halvern::dispatch_lookup(rows, 3, b, 0), &rows[2]);
    EXPECT_EQ(s.row, &rows[2]);
  }
  // A miss in the same slot leaves it as it was.
  EXPECT_EQ(halvern::dispatch_lookup(rows, 3, c, 0), nullptr);
  EXPECT_EQ(s.row, &rows[2]);
  EXPECT_EQ(s.table, rows);
  // The Thumb row at the same address has a slot of its own and is never confused.
  EXPECT_EQ(halvern::dispatch_lookup(rows, 3, a, 1), &rows[1]);
  EXPECT_EQ(s.row, &rows[2]);
  EXPECT_EQ(halvern::dispatch_lookup(rows, 3, a, 0), &rows[0]);

  // A slot filled from another table does not answer for this one.
  const DispatchEntry other[] = {{a, 0, 1, noop}};
  // Address, instruction set and slot are the same as in the lookup before, so only the table
  // pointer kept in the slot can prevent a wrong answer of &rows[0].
  EXPECT_EQ(halvern::dispatch_lookup(other, 1, a, 0), &other[0]);
  EXPECT_EQ(halvern::dispatch_lookup(rows, 3, a, 0), &rows[0]);
  // A count of 0 gives null even though b stands in the array, so the count passed in is what
  // limits the search.
  EXPECT_EQ(halvern::dispatch_lookup(rows, 0, b, 0), nullptr);
}

// ---- The dispatcher over the test tables ----------------------------------------

struct DispatchCase {
  const char* what;
  u32 cpsr;
  u32 target;
  bool exchange;
  // Number of the fake function with the resume address it saw, where 0 means it started at its
  // beginning. An empty list means that nothing was entered.
  std::vector<Entered> entered;
  // Calls that left the dispatcher, in order. The overlay gets the address with bit 0 cleared and
  // the instruction set, the miss gets the target as passed: 0x08000003 in ARM state gives
  // 0x08000002 with 0, then 0x08000003.
  std::vector<OutsideCall> outside;
  u32 cpsr_after;
};

TEST_F(DispatchTest, TargetsReachTheRightRow) {
  // The BIOS table ends below 0x4000: 0x3FFF in Thumb state still reaches function 30, while
  // 0x4000 reaches function 40 in the game table. A plain dispatch leaves cpsr alone, but an
  // exchange takes the set from bit 0 of the target and writes it to cpsr, even when the target is
  // then missed, as in the last case.
  const DispatchCase cases[] = {
      {"ARM entry", 0x1F, 0x08000000, false, {{10, 0}}, {}, 0x1F},
      {"Thumb row at the same address", 0x3F, 0x08000000, false, {{11, 0}}, {}, 0x3F},
      {"bit 0 does not choose the set", 0x1F, 0x08000001, false, {{10, 0}}, {}, 0x1F},
      {"exchange to Thumb", 0x1F, 0x08000001, true, {{11, 0}}, {}, 0x3F},
      {"exchange to ARM", 0x3F, 0x08000000, true, {{10, 0}}, {}, 0x1F},
      {"mid row sets the resume address", 0x1F, 0x08000004, false, {{10, 0x08000004}}, {}, 0x1F},
      {"Thumb mid row", 0x3F, 0x08000003, false, {{11, 0x08000002}}, {}, 0x3F},
      {"0x3FFF is BIOS", 0x3F, 0x00003FFF, false, {{30, 0}}, {}, 0x3F},
      {"0x4000 is the game's", 0x1F, 0x00004000, false, {{40, 0}}, {}, 0x1F},
      {"BIOS entry beats mid rows", 0x1F, 0x00000110, false, {{3, 0}}, {}, 0x1F},
      {"BIOS Thumb mid row", 0x3F, 0x00000110, false, {{6, 0x110}}, {}, 0x3F},
      {"lowest containing BIOS function", 0x1F, 0x00000120, false, {{7, 0x120}}, {}, 0x1F},
      {"RAM address without hook", 0x1F, 0x02000100, false, {{20, 0}}, {}, 0x1F},
      {"miss keeps bit 0", 0x3F, 0x02000001, false, {}, {{"overlay", 0x02000000, 1}, {"miss", 0x02000001}}, 0x3F},
      {"miss in ARM state", 0x1F, 0x08000003, false, {}, {{"overlay", 0x08000002, 0}, {"miss", 0x08000003}}, 0x1F},
      {"I/O addresses use the game table", 0x1F, 0x04000000, false, {}, {{"overlay", 0x04000000, 0}, {"miss", 0x04000000}}, 0x1F},
      {"exchange miss", 0x1F, 0x09000001, true, {}, {{"overlay", 0x09000000, 1}, {"miss", 0x09000001}}, 0x3F},
  };
  for (const DispatchCase& k : cases) {
    core_test::reset_core();
    g_cpu.cpsr = k.cpsr;
    // If a hit on an entry row did not write 0, this marker would turn up as the resume address in
    // g_entered.
    g_runtime_resume_pc = 0xBAD;  // a hit always sets it
    if (k.exchange)
      runtime_dispatch_with_exchange(k.target);
    else
      runtime_dispatch(k.target);
    EXPECT_EQ(g_entered, k.entered) << k.what;
    EXPECT_EQ(g_outside, k.outside) << k.what;
    EXPECT_EQ(g_cpu.cpsr, k.cpsr_after) << k.what;
  }
}

TEST_F(DispatchTest, OverlayThatRunsEndsTheDispatch) {
  core_test::g_overlay_answer = 1;
  thumb();
  runtime_dispatch(0x08123457);
  // The list stops at the overlay: its answer of 1 keeps the miss from being reported.
  EXPECT_EQ(g_outside, (std::vector<OutsideCall>{{"overlay", 0x08123456, 1}}));
}

TEST_F(DispatchTest, StaticEntryQuery) {
  struct Case {
    u32 address;
    int thumb;
    int want;
  };
  // The set comes from the argument, not from cpsr, and mid-function rows count too: 0x08000002
  // has a row for Thumb but none for ARM. Bit 0 of the address is dropped, so 0x08000001 finds the
  // row at 0x08000000.
  const Case cases[] = {
      {0x08000000, 0, 1}, {0x08000001, 1, 1}, {0x08000002, 0, 0}, {0x08000002, 1, 1}, {0x00003FFE, 1, 1},
      {0x00003FFE, 0, 0}, {0x00004000, 0, 1}, {0x00000008, 0, 1}, {0x00000008, 7, 0}, {0x02000000, 0, 0},
  };
  // Tracing is on so that the empty trace below proves something.
  g_runtime_trace_enabled = 1;
  for (const Case& k : cases)
    EXPECT_EQ(runtime_has_static_entry(k.address, k.thumb), k.want) << std::hex << k.address << " " << k.thumb;
  RuntimeTraceEntry out[1];
  EXPECT_EQ(runtime_trace_copy_recent(out, 1), 0u);  // no trace, hooks or overlays
  EXPECT_TRUE(g_outside.empty());
}

// SetUp does not clear what the hook records, so a test that checks the count zeroes it first.
int g_hook_calls;
u32 g_hook_pc;
int g_hook_thumb;
bool g_hook_saw_return_yield;
// Nonzero claims the target, 0 declines it.
int g_hook_answer;

int recording_hook(u32 pc, int thumb) {
  ++g_hook_calls;
  g_hook_pc = pc;
  g_hook_thumb = thumb;
  // Sampled during the call, because the dispatcher puts the flag back before it returns to the
  // test.
  g_hook_saw_return_yield = halvern::g_return_yield;
  return g_hook_answer;
}

int throwing_hook(u32, int) { throw std::runtime_error("hook failed"); }

TEST_F(DispatchTest, ForcedInterpretationRunsTheBridgeFirst) {
  g_hook_calls = 0;
  g_hook_answer = 1;
  g_runtime_force_interp_hook = recording_hook;
  thumb();
  // An answer of 1 hands the target to the bridge and no translated function is entered. Both hook
  // and bridge get the address without bit 0 and the set as a separate argument.
  runtime_dispatch(0x08000001);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_pc, 0x08000000u);
  EXPECT_EQ(g_hook_thumb, 1);
  EXPECT_TRUE(g_entered.empty());
  EXPECT_EQ(g_outside, (std::vector<OutsideCall>{{"bridge", 0x08000000, 1, 0, 0}}));

  // With an answer of 0 the bridge is not called at all and the table row runs as usual.
  g_hook_answer = 0;
  g_outside.clear();
  runtime_dispatch(0x08000000);
  EXPECT_EQ(g_entered, (std::vector<Entered>{{11, 0}}));
  EXPECT_TRUE(g_outside.empty());
}

TEST_F(DispatchTest, RamDispatchHookClaimsOnlyWorkRam) {
  g_runtime_ram_dispatch_hook = recording_hook;
  // Starts as true so that both the clearing before the hook and the restoring after it can be
  // seen.
  halvern::g_return_yield = true;
  arm();
  struct Case {
    u32 target;
    int answer;
    int hook_calls;
    std::vector<Entered> entered;
  };
  // Work RAM runs from 0x02000000 up to, but not including, 0x04000000. Just outside it the answer
  // is 1 and nothing is entered either way, so the call count is what shows that the hook was not
  // asked.
  const Case cases[] = {
      {0x02000100, 1, 1, {}},          // claimed
      {0x02000100, 0, 1, {{20, 0}}},   // declined: game table
      {0x03FFFFFC, 0, 1, {}},          // last IWRAM word, declined and absent
      {0x01FFFFFC, 1, 0, {}},          // below work RAM: never asked
      {0x04000000, 1, 0, {}},          // above: never asked
      {0x08000000, 1, 0, {{10, 0}}},
  };
  for (const Case& k : cases) {
    g_hook_calls = 0;
    g_hook_answer = k.answer;
    g_entered.clear();
    runtime_dispatch(k.target);
    EXPECT_EQ(g_hook_calls, k.hook_calls) << std::hex << k.target;
    EXPECT_EQ(g_entered, k.entered) << std::hex << k.target;
    // When the hook did not run, the sampled flag is left over from an earlier case and says
    // nothing.
    if (k.hook_calls) {
      EXPECT_FALSE(g_hook_saw_return_yield) << "cleared around the hook";
    }
    EXPECT_TRUE(halvern::g_return_yield) << "put back after the hook";
  }

  // The flag must also come back when the hook leaves by an exception; left false, it would make
  // the next suspend request throw instead of return.
  g_runtime_ram_dispatch_hook = throwing_hook;
  EXPECT_THROW(runtime_dispatch(0x02000100), std::runtime_error);
  EXPECT_TRUE(halvern::g_return_yield);
}

TEST_F(DispatchTest, SuspendedDispatchOnlyRestoresTheStopAddress) {
  // The state is set by hand, so this test does not depend on runtime_suspend_dispatch.
  halvern::g_dispatch_suspended = true;
  halvern::g_suspended_pc = 0x08000ABC;
  g_runtime_trace_enabled = 1;
  arm();
  runtime_dispatch(0x08000000);
  EXPECT_EQ(g_cpu.R[15], 0x08000ABCu);
  EXPECT_TRUE(g_entered.empty());
  // Cleared again, so the second check cannot pass on the value restored by the first dispatch.
  g_cpu.R[15] = 0;
  runtime_dispatch_with_exchange(0x08000001);
  EXPECT_EQ(g_cpu.R[15], 0x08000ABCu);
  EXPECT_EQ(g_cpu.cpsr, 0x3Fu);  // T is still updated
  EXPECT_TRUE(g_entered.empty());
  RuntimeTraceEntry out[4];
  // The exchange is still recorded as kind 2 while suspended, but neither call adds a dispatch
  // event of kind 1.
  ASSERT_EQ(runtime_trace_copy_recent(out, 4), 1u);
  EXPECT_EQ(out[0].kind, 2u);
  EXPECT_TRUE(halvern::g_dispatch_suspended);
}

TEST_F(DispatchTest, SuspendRequests) {
  g_cpu.R[15] = 0x08000100;
  halvern::g_return_yield = false;
  // While returning is not allowed, the request unwinds by exception and leaves no suspension
  // behind. With g_return_yield set it returns true and saves R15 instead.
  EXPECT_THROW(halvern::runtime_suspend_dispatch(), halvern::RuntimeDispatchYield);
  EXPECT_FALSE(halvern::g_dispatch_suspended);
  EXPECT_FALSE(halvern::runtime_dispatch_suspended());

  halvern::g_return_yield = true;
  EXPECT_TRUE(halvern::runtime_suspend_dispatch());
  EXPECT_EQ(halvern::g_suspended_pc, 0x08000100u);
  g_cpu.R[15] = 0x08000200;
  // The question has a side effect: while suspended it puts R15 back to the saved address, here
  // from 0x08000200 to 0x08000100.
  EXPECT_TRUE(halvern::runtime_dispatch_suspended());
  EXPECT_EQ(g_cpu.R[15], 0x08000100u);
  EXPECT_TRUE(halvern::g_dispatch_suspended);  // asking does not clear it
}

TEST_F(DispatchTest, ResumableContextChangesDispatch) {
  halvern::RuntimeArmContext ctx;
  halvern::g_resumable_context = &ctx;
  arm();

  // The override is asked first; nonzero ends the dispatch.
  std::vector<u32> overridden;
  // The override sees the address without bit 0: 0x08000001 arrives as 0x08000000 and is claimed,
  // while 0x08000004 is declined and goes on to the table.
  ctx.dispatch_override = [&](u32 pc, int) {
    overridden.push_back(pc);
    return pc == 0x08000000 ? 1 : 0;
  };
  runtime_dispatch(0x08000001);
  EXPECT_EQ(overridden, (std::vector<u32>{0x08000000}));
  EXPECT_TRUE(g_entered.empty());
  runtime_dispatch(0x08000004);
  EXPECT_EQ(g_entered, (std::vector<Entered>{{10, 0x08000004}}));
  ctx.dispatch_override = nullptr;

  // A final miss and forced interpretation are refused.
  thumb();
  // Caught by hand because the text matters too: it gives the address without bit 0, as eight hex
  // digits, and names the instruction set.
  try {
    runtime_dispatch(0x08000ABD);
    FAIL() << "missing entry accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "multiplayer native dispatch entry is missing: 08000abc (Thumb)");
  }
  // The overlay is still asked before the refusal, and the exception takes the place of the usual
  // miss call.
  EXPECT_EQ(g_outside, (std::vector<OutsideCall>{{"overlay", 0x08000ABC, 1}}));
  g_hook_answer = 1;
  g_runtime_force_interp_hook = recording_hook;
  try {
    runtime_dispatch(0x08000000);
    FAIL() << "forced interpretation accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "multiplayer requires native dispatch coverage");
  }
  // It shares recording_hook with the RAM part below, where its calls would be mixed into the
  // count.
  g_runtime_force_interp_hook = nullptr;

  // RAM dispatch: the context may skip the hook, or is told before it runs.
  arm();
  g_runtime_ram_dispatch_hook = recording_hook;
  g_hook_calls = 0;
  g_hook_answer = 1;
  std::vector<u32> told;
  // 0 keeps the hook from being asked. The hook would claim 0x02000100 with its answer of 1, so
  // entering function 20 shows that it was skipped; 0x03000000 is allowed and reaches it.
  ctx.allow_ram_dispatch = [](u32 pc, int) { return pc == 0x02000100 ? 0 : 1; };
  ctx.on_ram_dispatch = [&](u32 pc) { told.push_back(pc); };
  g_entered.clear();
  runtime_dispatch(0x02000100);
  EXPECT_EQ(g_hook_calls, 0);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(g_entered, (std::vector<Entered>{{20, 0}}));
  runtime_dispatch(0x03000000);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(told, (std::vector<u32>{0x03000000}));
}

TEST_F(DispatchTest, DispatchAndExchangeEvents) {
  g_runtime_trace_enabled = 1;
  arm();
  runtime_dispatch(0x08000001);
  runtime_dispatch_with_exchange(0x08000003);
  // One place more than expected, so a surplus event would show in the count.
  RuntimeTraceEntry out[4];
  ASSERT_EQ(runtime_trace_copy_recent(out, 4), 3u);
  // Columns are kind, pc, addr, value and aux; pc is the target without bit 0 and addr the target
  // as passed. The exchange to 0x08000003 leaves two events, kind 2 and then kind 1, both with pc
  // 0x08000002.
  const u32 want[3][5] = {
      {1, 0x08000000, 0x08000001, 0, 0},
      {2, 0x08000002, 0x08000003, 0, 0},
      {1, 0x08000002, 0x08000003, 0, 0},
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].kind, want[i][0]) << i;
    EXPECT_EQ(out[i].pc, want[i][1]) << i;
    EXPECT_EQ(out[i].addr, want[i][2]) << i;
    EXPECT_EQ(out[i].value, want[i][3]) << i;
    EXPECT_EQ(out[i].aux, want[i][4]) << i;
  }
  EXPECT_EQ(out[2].cpsr & CPSR_T_BIT, CPSR_T_BIT);  // recorded after the switch
}

}  // namespace
