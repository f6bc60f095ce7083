/*
 * Checks the runtime trace, a ring of 4096 entries that runtime_trace_event fills,
 * runtime_trace_copy_recent reads back oldest first and runtime_trace_dump_recent prints to
 * stderr. Recording depends on g_runtime_trace_enabled, and an entry takes its registers, cpsr and
 * cycle count from the globals at the time of the call. The probe tests set environment variables,
 * then reset the trace to arm it. They do so in death-test child processes, so neither the
 * variables nor an abort reach the parent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core_fakes.h"

namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { core_test::reset_core(); }
  void TearDown() override { core_test::reset_core(); }
};

TEST_F(TraceTest, NothingIsRecordedWhileTracingIsOff) {
  runtime_trace_event(5, 1, 2, 3, 4);
  RuntimeTraceEntry out[4];
  EXPECT_EQ(runtime_trace_copy_recent(out, 4), 0u);
  ::testing::internal::CaptureStderr();
  runtime_trace_dump_recent(10);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "runtime_trace: last 0 event(s)\n");
}

TEST_F(TraceTest, EventsCarryTheStateWhenRecorded) {
  g_runtime_trace_enabled = 1;
  // Each register gets its own value, so a field filled from the wrong one shows: r12 must be
  // 0x100C, sp (R13) 0x100D and lr (R14) 0x100E.
  for (u32 i = 0; i < 16; ++i) g_cpu.R[i] = 0x1000 + i;
  g_cpu.cpsr = 0x6000003F;
  // Needs more than 32 bits, so a truncated cycle count would fail below.
  g_runtime_cycles = 123456789012ull;
  runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000010, 0x03000000, 0xBEEF, 2);
  RuntimeTraceEntry e{};
  ASSERT_EQ(runtime_trace_copy_recent(&e, 1), 1u);
  EXPECT_EQ(e.seq, 1u);
  EXPECT_EQ(e.cycles, 123456789012ull);
  EXPECT_EQ(e.kind, 4u);
  EXPECT_EQ(e.pc, 0x08000010u);
  EXPECT_EQ(e.cpsr, 0x6000003Fu);
  EXPECT_EQ(e.addr, 0x03000000u);
  EXPECT_EQ(e.value, 0xBEEFu);
  EXPECT_EQ(e.aux, 2u);
  const u32 regs[] = {e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr};
  const u32 want[] = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x100C, 0x100D, 0x100E};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(regs[i], want[i]) << i;
}

TEST_F(TraceTest, RingWrapsAndDumpsTheMostRecentOldestFirst) {
  g_runtime_trace_enabled = 1;
  // One event more than the ring holds: seq 1 is overwritten and 2 to 4097 remain. The pc equals
  // the sequence number, which exposes a misplaced entry in the loop below.
  for (u32 i = 1; i <= 4097; ++i) runtime_trace_event(1 + i % 9, i, 0, 0, 0);

  // Larger than the ring, so the count of 4096 comes from the ring and not from the buffer's
  // limit.
  static RuntimeTraceEntry all[5000];
  ASSERT_EQ(runtime_trace_copy_recent(all, 5000), 4096u);
  EXPECT_EQ(all[0].seq, 2u);
  EXPECT_EQ(all[4095].seq, 4097u);
  for (u32 i = 0; i < 4096; ++i) ASSERT_EQ(all[i].pc, i + 2) << i;
  RuntimeTraceEntry three[3];
  // A short copy picks the newest entries but still hands them over oldest first.
  ASSERT_EQ(runtime_trace_copy_recent(three, 3), 3u);
  EXPECT_EQ(three[0].seq, 4095u);
  EXPECT_EQ(three[2].seq, 4097u);

  ::testing::internal::CaptureStderr();
  runtime_trace_dump_recent(10);
  const std::string dump = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dump.rfind("runtime_trace: last 10 event(s)\n", 0), 0u);
  // The last ten of 4097 start at 4097 - 10 + 1 = 4088, so 4087 must be absent.
  EXPECT_NE(dump.find("  #4088 "), std::string::npos);
  EXPECT_EQ(dump.find("  #4087 "), std::string::npos);
  EXPECT_LT(dump.find("  #4088 "), dump.find("  #4097 "));

  // A reset starts again at seq 1 and zeroes the clock.
  g_runtime_cycles = 99;
  runtime_trace_reset();
  EXPECT_EQ(g_runtime_cycles, 0u);
  // A reset can set this flag from the environment, so the test does not rely on its earlier
  // value.
  g_runtime_trace_enabled = 1;
  runtime_trace_event(2, 0, 0, 0, 0);
  ASSERT_EQ(runtime_trace_copy_recent(all, 5000), 1u);
  EXPECT_EQ(all[0].seq, 1u);
}

TEST_F(TraceTest, DumpLineNamesEveryKindAndTheSymbol) {
  static const GbaSymbolEntry map[] = {{0x08000100, 0, "gf_tfunc_08000100"}};
  gba_symbol_register_cart(map, 1);
  g_runtime_trace_enabled = 1;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[0] = 0xA0;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = 0x08000123;
  // Indexed by kind. Kinds 0 and 9 lie outside the named range 1 to 8 and both print as unknown.
  const char* names[] = {"unknown", "dispatch", "exchange", "swi", "mem_w", "branch", "irq", "call", "mem_r", "unknown"};
  for (u32 kind = 0; kind <= 9; ++kind) runtime_trace_event(kind, 0x08000110, 0x03000000, 0x55, kind);
  ::testing::internal::CaptureStderr();
  runtime_trace_dump_recent(100);
  const std::string dump = ::testing::internal::GetCapturedStderr();
  for (u32 kind = 0; kind <= 9; ++kind) {
    char line[512];
    // Kind 0 is the first event recorded, hence sequence number kind + 1. The symbol offset is
    // 0x08000110 - 0x08000100 = 0x10.
    std::snprintf(line, sizeof line,
                  "  #%u %-8s pc=0x08000110 <gf_tfunc_08000100+0x10> cpsr=0x0000001F addr=0x03000000 value=0x00000055 "
                  "aux=0x%X r0=0x000000A0 r1=0x00000000 r2=0x00000000 r3=0x00000000 r4=0x00000000 r5=0x00000000 "
                  "r12=0x00000000 sp=0x03007F00 lr=0x08000123\n",
                  kind + 1, names[kind], kind);
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\nin\n" << dump;
  }
}

// The stop probes read the environment once per process, so each runs in a fresh one.
class TraceProbeTest : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // The threadsafe style runs the test binary again for each death test instead of only forking,
    // so settings cached by the parent do not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  // Call this inside the death-test statement. The variable has to be set before the reset that
  // picks it up, so a test that needs several variables sets the others first and calls arm last.
  static void arm(const char* name, const char* value) {
    setenv(name, value, 1);
    runtime_trace_reset();
  }
  // Each call starts over at pc 0x08000010 and adds 2 per branch, so the third branch of a call
  // has pc 0x08000014.
  static void branches(int n) {
    for (int i = 0; i < n; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000010 + 2 * i, 0x08000000, 0, 0);
  }
};

// Being set, even to an empty string, arms this probe. The dump counts three events, which shows
// that arming also turns recording on and that the fatal write is recorded before the abort.
TEST_F(TraceProbeTest, BiosWriteProbeStopsAtTheLastBiosByte) {
  EXPECT_DEATH(
      {
        arm("HALVERN_ABORT_ON_BIOS_WRITE", "");
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000000, 0x4000, 1, 4);
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000000, 0x3FFF, 1, 1);
        std::fprintf(stderr, "passed 0x4000\n");
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000004, 0x3FFF, 0xAB, 1);
      },
      "passed 0x4000\nruntime_trace: generated BIOS-region write pc=0x08000004 addr=0x00003FFF value=0x000000AB "
      "width=1\nruntime_trace: last 3 event");
}

// A read one byte below 0x0E000000 and a write at that address both pass. The printed marker
// proves that the last read is the one that aborts.
TEST_F(TraceProbeTest, HighReadProbeStopsFromCartridgeSaveSpaceOn) {
  EXPECT_DEATH(
      {
        arm("HALVERN_ABORT_ON_MEM_READ_HIGH", "1");
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000000, 0x0DFFFFFF, 1, 1);
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000000, 0x0E000000, 1, 1);
        std::fprintf(stderr, "passed\n");
        runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x08000002, 0x0E000000, 7, 1);
      },
      "passed\nruntime_trace: high mem-read abort pc=0x08000002 addr=0x0E000000 value=0x00000007 width=1\n");
}

TEST_F(TraceProbeTest, BranchCountProbeStopsAtBranchNPlusOne) {
  struct Case {
    const char* value;
    int passes;
  };
  // The value is the number of branches let through: "0" stops the first and "2" the third. The
  // reported pc is 0x08000010 in both cases because the last branches(1) call starts over.
  for (const Case k : {Case{"0", 0}, Case{"2", 2}}) {
    EXPECT_DEATH(
        {
          arm("HALVERN_ABORT_AFTER_BRANCHES", k.value);
          branches(k.passes);
          std::fprintf(stderr, "ran %d\n", k.passes);
          branches(1);
        },
        "ran " + std::to_string(k.passes) + "\nruntime_trace: branch abort at pc=0x08000010 target=0x08000000\n")
        << k.value;
  }
  // With -1 the probe stays off, so the child gets through 1000 branches and ends with its own
  // exit code.
  EXPECT_EXIT(
      {
        arm("HALVERN_ABORT_AFTER_BRANCHES", "-1");
        branches(1000);
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// The probe matches the pc of the branch, not its target. The first call reaches only 0x08000010
// and 0x08000012; the second gets to 0x08000014 with its third branch.
TEST_F(TraceProbeTest, BranchPcProbe) {
  EXPECT_DEATH(
      {
        arm("HALVERN_ABORT_ON_BRANCH_PC", "0x08000014");
        branches(2);
        std::fprintf(stderr, "two\n");
        branches(3);
      },
      "two\nruntime_trace: branch-pc abort at pc=0x08000014 target=0x08000000\n");
}

TEST_F(TraceProbeTest, MemWriteProbeWaitsForItsFrameAndValue) {
  static const GbaSymbolEntry map[] = {{0x08000000, 0, "gf_start"}};
  // Address, value and frame must all match. Each of the first three writes misses exactly one of
  // them and the fourth meets all. The dump depth of 2 cuts the four recorded events to the last
  // two. The expected text is a regular expression, so its plus sign and parentheses are escaped.
  EXPECT_DEATH(
      {
        gba_symbol_register_cart(map, 1);
        setenv("HALVERN_ABORT_ON_MEM_WRITE_VALUE", "0x22", 1);
        setenv("HALVERN_ABORT_ON_MEM_WRITE_MIN_FRAME", "10", 1);
        setenv("HALVERN_TRACE_DUMP_DEPTH", "2", 1);
        arm("HALVERN_ABORT_ON_MEM_WRITE_ADDR", "0x03001000");
        g_runtime_vblank_starts = 9;
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000008, 0x03001000, 0x22, 4);  // too early
        g_runtime_vblank_starts = 10;
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000008, 0x03001000, 0x23, 4);  // other value
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000008, 0x03001004, 0x22, 4);  // other address
        std::fprintf(stderr, "still running\n");
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0800000C, 0x03001000, 0x22, 4);
      },
      "still running\nruntime_trace: mem-write-addr abort pc=0x0800000C <gf_start\\+0xC> addr=0x03001000 "
      "value=0x00000022 width=4 \\(vblanks=10\\)\nruntime_trace: last 2 event");
  // A value of -1 matches whatever is written.
  EXPECT_DEATH(
      {
        setenv("HALVERN_ABORT_ON_MEM_WRITE_VALUE", "-1", 1);
        arm("HALVERN_ABORT_ON_MEM_WRITE_ADDR", "0x03001000");
        runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000008, 0x03001000, 0x12345678, 4);
      },
      "mem-write-addr abort .* value=0x12345678 ");
}

TEST_F(TraceProbeTest, EnvironmentTurnsTracingOn) {
  struct Case {
    const char* name;
    const char* value;
    int want;
  };
  // HALVERN_RUNTIME_TRACE is off when empty or "0". The miss and abort variables turn tracing on
  // just by being set, here even to an empty string or "0". HALVERN_INSN_TRACE leaves this flag
  // alone.
  const Case cases[] = {
      {"HALVERN_RUNTIME_TRACE", "1", 1},          {"HALVERN_RUNTIME_TRACE", "0", 0},
      {"HALVERN_RUNTIME_TRACE", "", 0},           {"HALVERN_RUNTIME_TRACE", "yes", 1},
      {"HALVERN_TRACE_ON_DISPATCH_MISS", "", 1},  {"HALVERN_ABORT_ON_MEM_WRITE_ADDR", "0", 1},
      {"HALVERN_ABORT_ON_BRANCH_PC", "", 1},      {"HALVERN_INSN_TRACE", "1", 0},
  };
  // The child's globals are lost when it ends, so it reports the flag through its exit code: 10
  // for on, 11 for off.
  for (const Case& k : cases) {
    EXPECT_EXIT(
        {
          arm(k.name, k.value);
          std::exit(g_runtime_trace_enabled ? 10 : 11);
        },
        ::testing::ExitedWithCode(k.want ? 10 : 11), "")
        << k.name << "=" << k.value;
  }
  // "01" leaves instruction tracing off and "2" turns it on. Both run in one process, so this
  // variable is read again at each reset.
  EXPECT_EXIT(
      {
        arm("HALVERN_INSN_TRACE", "01");
        const int off = g_runtime_insn_trace;
        arm("HALVERN_INSN_TRACE", "2");
        std::exit(off == 0 && g_runtime_insn_trace ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
