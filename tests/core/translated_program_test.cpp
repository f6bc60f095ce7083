// Runs the hand-written translated program of translated_program.cpp through the
// dispatcher, once straight through and once with a yield in the middle of a loop.
#include <gtest/gtest.h>

#include <vector>

#include "core_fakes.h"
#include "translated_program.h"

namespace {

struct Event {
  u32 kind, pc, addr, value, aux;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << std::hex << "{kind " << e.kind << " pc 0x" << e.pc << " addr 0x" << e.addr << " value 0x" << e.value
            << " aux " << e.aux << "}" << std::dec;
}

std::vector<u32> g_full_entries;
void note_entry(u32 start) { g_full_entries.push_back(start); }

class TranslatedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_test::reset_core();
    g_full_entries.clear();
    g_runtime_fn_entry_hook = note_entry;
    g_runtime_trace_enabled = 1;
    g_cpu.cpsr = 0x3F;  // system mode, Thumb
    g_cpu.R[13] = 0x03007F00;
  }
  void TearDown() override { core_test::reset_core(); }

  static std::vector<Event> trace() {
    static RuntimeTraceEntry raw[4096];
    const u32 n = runtime_trace_copy_recent(raw, 4096);
    std::vector<Event> out;
    for (u32 i = 0; i < n; ++i) out.push_back({raw[i].kind, raw[i].pc, raw[i].addr, raw[i].value, raw[i].aux});
    return out;
  }

  static void expect_finished() {
    EXPECT_EQ(g_cpu.R[0], 10u);  // 4 + 3 + 2 + 1
    EXPECT_EQ(g_cpu.R[1], 0u);
    EXPECT_EQ(g_cpu.R[3], 20u);  // doubled by the ARM function
    EXPECT_EQ(g_cpu.R[14], 0x0800010Du);
    EXPECT_EQ(g_cpu.R[15], 0x08000400u);  // parked in the halt loop
    EXPECT_EQ(g_cpu.cpsr, 0x6000003Fu);   // Thumb again; Z and C from the last subs
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    EXPECT_EQ(g_runtime_cycles, 44u);  // nothing charged twice across the yield
    EXPECT_TRUE(core_test::g_outside.empty());
  }
};

constexpr u32 D = RUNTIME_TRACE_DISPATCH, X = RUNTIME_TRACE_EXCHANGE, B = RUNTIME_TRACE_BRANCH,
              C = RUNTIME_TRACE_CALL;

TEST_F(TranslatedProgramTest, RunsToCompletion) {
  g_runtime_insn_trace = 1;
  runtime_dispatch(0x08000100);
  expect_finished();
  // One fingerprint per executed instruction, taken before it runs.
  EXPECT_EQ(runtime_fp_count(), 24u);
  u64 loop_head[8] = {};
  ASSERT_EQ(runtime_fp_query_pc(0x08000200, 8, loop_head), 4u);
  EXPECT_EQ(std::vector<u64>(loop_head, loop_head + 4), (std::vector<u64>{6, 11, 16, 21}));
  const std::vector<Event> want = {
      {D, 0x08000100, 0x08000100, 0, 0},
      {C, 0x08000108, 0x08000108, 1, 1},  // bl sum
      {D, 0x08000200, 0x08000200, 0, 0},
      {B, 0x08000204, 0x08000200, 0, 0},
      {B, 0x08000204, 0x08000200, 0, 0},
      {B, 0x08000204, 0x08000200, 0, 0},
      {C, 0x08000108, 0x08000108, 1, 2},  // bx lr matched the pushed return
      {C, 0x0800010C, 0x0800010C, 1, 1},  // bl double_veneer
      {D, 0x08000300, 0x08000300, 0, 0},
      {X, 0x08000304, 0x08000304, 0, 0},  // bx pc into ARM
      {D, 0x08000304, 0x08000304, 0, 0},
      {C, 0x0800010C, 0x0800010C, 1, 2},  // ARM bx lr back to Thumb
  };
  EXPECT_EQ(trace(), want);
  EXPECT_EQ(g_full_entries, (std::vector<u32>{0x08000100, 0x08000200, 0x08000300, 0x08000304, 0x08000400}));
}

TEST_F(TranslatedProgramTest, YieldInsideALoopResumesThroughMidRows) {
  core_test::g_yield_at = 0x08000202;
  core_test::g_yield_on_hit = 2;
  runtime_dispatch(0x08000100);
  // Unwound to us at the yielding instruction, with the caller's entry cancelled.
  EXPECT_EQ(g_cpu.R[15], 0x08000202u);
  EXPECT_EQ(g_cpu.R[0], 7u);
  EXPECT_EQ(g_cpu.R[1], 3u);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_EQ(g_runtime_cycles, 6u + 6u);

  runtime_dispatch(g_cpu.R[15]);
  expect_finished();
  const std::vector<Event> want = {
      {D, 0x08000100, 0x08000100, 0, 0},
      {C, 0x08000108, 0x08000108, 1, 1},
      {D, 0x08000200, 0x08000200, 0, 0},
      {B, 0x08000204, 0x08000200, 0, 0},
      {C, 0x08000108, 0x08000108, 1, 4},  // main cancels: R15 is not its return address
      {D, 0x08000202, 0x08000202, 0, 0},  // the loop resumes in the middle of sum
      {B, 0x08000204, 0x08000200, 0, 0},
      {B, 0x08000204, 0x08000200, 0, 0},
      {C, 0x08000108, 0xFFFFFFFF, 0, 3},  // nothing waits for the return any more
      {X, 0x08000108, 0x08000109, 0, 0},  // so bx lr dispatches it
      {D, 0x08000108, 0x08000109, 0, 0},  // main resumes after its first call
      {C, 0x0800010C, 0x0800010C, 1, 1},
      {D, 0x08000300, 0x08000300, 0, 0},
      {X, 0x08000304, 0x08000304, 0, 0},
      {D, 0x08000304, 0x08000304, 0, 0},
      {C, 0x0800010C, 0x0800010C, 1, 2},
  };
  EXPECT_EQ(trace(), want);
  // Resumed functions are not entered afresh.
  EXPECT_EQ(g_full_entries, (std::vector<u32>{0x08000100, 0x08000200, 0x08000300, 0x08000304, 0x08000400}));
}

TEST_F(TranslatedProgramTest, ResumeAddressThatIsNoResumePointStartsAtTheEntry) {
  g_runtime_resume_pc = 0x08000201;  // odd: not one of sum's resume points
  g_cpu.R[0] = 0;
  g_cpu.R[1] = 2;
  g_cpu.R[14] = 0x08000401;
  runtime_call_push_return(0x08000400);
  gf_tfunc_08000200();
  EXPECT_EQ(g_runtime_resume_pc, 0u);
  EXPECT_EQ(g_cpu.R[0], 3u);
  EXPECT_EQ(g_full_entries, (std::vector<u32>{0x08000200}));
  EXPECT_EQ(g_cpu.R[15], 0x08000400u);

  // A function of one instruction neither reads nor clears the resume address.
  g_runtime_resume_pc = 0x08000402;
  gf_tfunc_08000400();
  EXPECT_EQ(g_runtime_resume_pc, 0x08000402u);
}

}  // namespace
