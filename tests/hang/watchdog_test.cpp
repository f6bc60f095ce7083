// Hang watchdog: when it fires, what counts as progress, and the report's three files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "gba/bus/gba_bus.h"
#include "hang/hang_support.h"
#include "runtime/core/clock.h"
#include "runtime/core/exec_profile.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/yield.h"

namespace gba {
// Weak, so the test links without a definition; the function's address is then null and must be
// checked before a call.
void mp2k_dump_live(GbaBus& bus, std::string& out) __attribute__((weak));
}

namespace {

using halvern::HangWatchdog;
using namespace std::chrono_literals;

// The watchdog looks at the elapsed time once per 2^20 checks, so tests need at least this many
// calls to reach a decision.
constexpr u64 kEvery = 1ull << 20;

HangWatchdog::Clock::time_point g_now;
u64 g_clock_reads;
// Stands in for the real clock: time moves when a test changes g_now, and the counter shows how
// often the watchdog asked.
HangWatchdog::Clock::time_point fake_now() {
  ++g_clock_reads;
  return g_now;
}

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also called inside loops by some tests, to start each case from the same time and zeroed
    // progress counters.
    g_now = HangWatchdog::Clock::time_point{} + 1000s;
    g_clock_reads = 0;
    g_vcount_spin_progress = 0;
    g_runtime_vblank_starts = 0;
  }

  // Stuck checks; how many of them reported.
  static int stuck(HangWatchdog& w, u64 n) {
    int reports = 0;
    // Passing false means the guest has not halted; a true result means this very check made the
    // report.
    for (u64 i = 0; i < n; ++i) reports += w.check(false) ? 1 : 0;
    return reports;
  }
};

TEST_F(Watchdog, ReportsOnceAtTheFirstEvaluationPastTheTimeout) {
  // The first check starts the timing and counts as number 1, so evaluations fall on counts 2^20
  // and 2^21. At the first, 3999 ms is cut to 3 seconds and stays under the limit of 4. At the
  // second, a full 4 seconds have passed and the report comes.
  HangWatchdog w(4, fake_now);
  const auto t0 = g_now;
  EXPECT_FALSE(w.check(false));  // arms at t0, count 1
  g_now = t0 + 3999ms;           // truncated to 3 whole seconds
  EXPECT_EQ(stuck(w, kEvery), 0);
  g_now = t0 + 4s;
  EXPECT_EQ(stuck(w, kEvery - 2), 0);  // count 2^21 - 1
  EXPECT_EQ(stuck(w, 1), 1);           // count 2^21
  EXPECT_TRUE(w.tripped());
  g_now = t0 + 100s;
  // Four more evaluations far past the limit stay quiet, because a watchdog reports once and then
  // stays tripped.
  EXPECT_EQ(stuck(w, 4 * kEvery), 0);
}

TEST_F(Watchdog, ReadsTheClockOnlyOnEvaluationsWhileStuck) {
  HangWatchdog w(4, fake_now);
  EXPECT_EQ(stuck(w, 3 * kEvery), 0);
  EXPECT_EQ(g_clock_reads, 1u + 3u);  // arming, then one per 2^20 checks
}

TEST_F(Watchdog, HaltingWithinEachTimeoutKeepsItQuiet) {
  for (const bool halts : {true, false}) {
    SCOPED_TRACE(halts ? "halts" : "never halts");
    SetUp();
    HangWatchdog w(4, fake_now);
    int reports = 0;
    // With halts, at most 3 seconds pass between a halt and the next evaluation. Without them the
    // timing starts in period 0, after the clock has moved; the evaluations then see 0, 3 and 6
    // seconds, so period 2 reports and the later ones are silenced by the trip.
    for (int period = 0; period < 5; ++period) {
      if (halts) reports += w.check(true) ? 1 : 0;
      g_now += 3s;
      reports += stuck(w, kEvery);
    }
    EXPECT_EQ(reports, halts ? 0 : 1);
  }
}

TEST_F(Watchdog, ProgressNeedsBothASpinSkipAndANewVblank) {
  struct Case {
    const char* name;
    bool spin;
    bool vblank;
    int reports;
  };
  const Case cases[] = {
      {"both", true, true, 0},
      {"spin skip only", true, false, 1},
      {"vblank only", false, true, 1},
      {"neither", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    HangWatchdog w(4, fake_now);
    EXPECT_FALSE(w.check(false));
    g_now += 5s;
    // The counters move after the arming check, so the evaluation sees them change. Five seconds
    // is past the limit, and a change in just one of them must not hold back the report.
    if (c.spin) ++g_vcount_spin_progress;
    if (c.vblank) ++g_runtime_vblank_starts;
    EXPECT_EQ(stuck(w, kEvery), c.reports);
  }
}

TEST(WatchdogSeconds, ParsesLikeAtollWithFourAsFloor) {
  struct Case {
    const char* value;
    u64 seconds;
  };
  // Four replaces results below one, including text without a leading number. It is no minimum for
  // valid input: "1" stays 1. Leading blanks and trailing letters are accepted, as in " 2" and
  // "7s".
  const Case cases[] = {{nullptr, 4}, {"", 4}, {"0", 4}, {"-3", 4}, {"abc", 4},
                        {"1", 1},     {"10", 10}, {"7s", 7}, {" 2", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(halvern::parse_hang_seconds(c.value), c.seconds) << (c.value ? c.value : "(unset)");
  }
}

// A console with a stuck guest: registers, an object in EWRAM at R0, a few trace
// events and fingerprints.
class HangReport : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    std::memset(&g_cpu, 0, sizeof g_cpu);
    runtime_trace_reset();
    g_runtime_trace_enabled = 1;
    runtime_fp_reset();
    // Each register gets a value that ends in its own number, so a swapped column shows up in the
    // report. R0, R15 and the flags are then replaced with values the report treats specially.
    for (u32 i = 0; i < 16; ++i) g_cpu.R[i] = 0x11110000u + i;
    g_cpu.R[0] = kObj;
    g_cpu.R[15] = 0x08000120;
    g_cpu.cpsr = 0x6000001F;
    // Fills the 0x60 bytes that the report prints from R0. Word 23 sits at offset 0x5C and holds
    // 0xA0000017, the value expected for *(r0+0x5c).
    for (u32 k = 0; k < 24; ++k) bus->write32(kObj + 4 * k, 0xA0000000u + k);
    halvern::set_active_bus(bus.get());
  }
  void TearDown() override {
    // The bus is a fixture member and is freed after this, so it must be unregistered first.
    halvern::set_active_bus(nullptr);
    g_runtime_trace_enabled = 0;
    runtime_trace_reset();
    runtime_fp_reset();
  }

  void add_events() {
    g_runtime_cycles = 1000;
    runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000110, 0x03001000, 0xDEADBEEF, 4);
    g_runtime_cycles = 1010;
    runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000118, 0x08000100, 0, 0x1F);
    g_runtime_cycles = 1020;
    runtime_trace_event(RUNTIME_TRACE_MEM_READ, 0x0800011C, 0x04000006, 0x9F, 2);
    // Five fingerprints at 0x08000100 to 0x08000110, all at cycle 1020. The recorder takes the PC
    // from R15, so it is put back afterwards for the report's own pc line.
    for (u32 i = 0; i < 5; ++i) {
      g_cpu.R[15] = 0x08000100 + 4 * i;
      runtime_insn_fp();
    }
    g_cpu.R[15] = 0x08000120;
  }

  std::string dump() {
    // Captures the banner and the notes about written files; the files themselves land in the
    // fixture's temporary directory.
    hang_test::StderrCapture err;
    halvern::dump_hang_state(halvern::kHangReason);
    return err.text();
  }

  static std::string m4a_text(gba::GbaBus& b) {
    std::string out;
    // Gives an empty string when the weak function is not linked in.
    if (gba::mp2k_dump_live) gba::mp2k_dump_live(b, out);
    return out;
  }

  static constexpr u32 kObj = 0x02000100;
  std::unique_ptr<gba::GbaBus> bus;
  // The report uses bare file names, so each test gets an empty working directory of its own.
  hang_test::TempCwd cwd;
};

TEST_F(HangReport, WritesTheLogTheTraceAndTheFingerprintTail) {
  add_events();
  // Set after the events, so the report shows this count while the trace rows keep the cycles at
  // which they were recorded.
  g_runtime_cycles = 123456789;
  g_runtime_vblank_starts = 42;
  const std::string err = dump();

  std::string regs = "r0=0x02000100 ";
  // Indexing the digit string adds one hex character, so register 10 becomes r10=0x1111000A.
  for (int i = 1; i < 15; ++i) regs += "r" + std::to_string(i) + "=0x1111000" + "0123456789ABCDEF"[i] + " ";
  regs += "r15=0x08000120 ";
  std::string obj = "obj@r0=0x02000100  *(r0+0x5c)=0xA0000017  obj[0x00..0x60]:";
  for (u32 k = 0; k < 24; ++k) {
    char w[16];
    std::snprintf(w, sizeof w, " A00000%02X", k);
    obj += w;
  }
  const std::string reason =
      "guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze (RV-HP-002 class)";
  // Built by the same function on the same bus, so the expectation holds whether or not the weak
  // function is present.
  const std::string m4a = m4a_text(*bus);

  EXPECT_EQ(cwd.read("hang_dump.log"), "reason=" + reason +
                                           "\npc=0x08000120\ncpsr=0x6000001F\ncycles=123456789\nvblank_starts=42\n"
                                           "regs=" +
                                           regs + "\n" + obj + "\nm4a=" + m4a + "\n");

  const std::string banner = "\n[hang-watchdog] " + reason +
                             "\n  pc=0x08000120 cpsr=0x6000001F cycles=123456789 vblank_starts=42\n  " + regs +
                             "\n  " + obj + "\n  m4a=" + m4a + "\n";
  // Compared as an exact prefix; the notes about the CSV files come after it.
  EXPECT_EQ(err.substr(0, banner.size()), banner);
  EXPECT_THAT(err, ::testing::HasSubstr(
                       "[hang-watchdog] wrote hang_fp_tail.csv (5 records); arm HALVERN_INSN_TRACE=1 if 0.\n"));
  EXPECT_THAT(err, ::testing::EndsWith("[hang-watchdog] wrote hang_trace.csv (3 mem-write/branch records "
                                       "\xE2\x80\x94 frozen at spin onset; find the corrupt-value writer here).\n"));

  const auto trace = hang_test::lines_of(cwd.read("hang_trace.csv"));
  // The header and the three events. Only r0 to r5, r12, sp and lr are stored per row, so the last
  // two columns show registers 13 and 14.
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0], "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr");
  EXPECT_EQ(trace[1],
            "1,1000,4,0x08000110,0x03001000,0xDEADBEEF,0x4,0x02000100,0x11110001,0x11110002,0x11110003,0x11110004,"
            "0x11110005,0x1111000C,0x1111000D,0x1111000E");
  EXPECT_THAT(trace[2], ::testing::StartsWith("2,1010,5,0x08000118,0x08000100,0x00000000,0x1F,"));
  EXPECT_THAT(trace[3], ::testing::StartsWith("3,1020,8,0x0800011C,0x04000006,0x0000009F,0x2,"));

  const auto fp = hang_test::lines_of(cwd.read("hang_fp_tail.csv"));
  ASSERT_EQ(fp.size(), 6u);
  EXPECT_EQ(fp[0], "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
  // Index 4 is the newest of the five fingerprints: 0x08000100 + 4 * 4 = 0x08000110.
  EXPECT_THAT(fp[5], ::testing::StartsWith("4,1020,0x08000110,0x6000001F,0x02000100,"));
}

TEST_F(HangReport, WithTracingOffTheTraceHasOnlyItsHeader) {
  // No events are added either. The trace file is still created, so a lone header means nothing
  // was recorded.
  g_runtime_trace_enabled = 0;
  const std::string err = dump();
  EXPECT_EQ(cwd.read("hang_trace.csv"), "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n");
  EXPECT_THAT(err, ::testing::HasSubstr("wrote hang_trace.csv (0 mem-write/branch records"));
  EXPECT_THAT(err, ::testing::HasSubstr("wrote hang_fp_tail.csv (0 records); arm HALVERN_INSN_TRACE=1 if 0.\n"));
  EXPECT_TRUE(cwd.has("hang_dump.log"));
}

TEST_F(HangReport, FilesThatCannotBeOpenedAreSkipped) {
  add_events();
  // A directory that already has the file's name makes opening it for writing fail. The
  // fingerprint file has no such obstacle and must still be written.
  std::filesystem::create_directory(cwd.dir() / "hang_dump.log");
  std::filesystem::create_directory(cwd.dir() / "hang_trace.csv");
  const std::string err = dump();
  EXPECT_THAT(err, ::testing::HasSubstr("[hang-watchdog] guest has not HALTed"));
  EXPECT_THAT(err, ::testing::HasSubstr("wrote hang_fp_tail.csv (5 records)"));
  EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("wrote hang_trace.csv")));
  EXPECT_TRUE(cwd.has("hang_fp_tail.csv"));
}

TEST_F(HangReport, NothingWithoutAnActiveBus) {
  // Events are recorded first, so the empty result comes from the missing bus and not from a lack
  // of data.
  add_events();
  halvern::set_active_bus(nullptr);
  EXPECT_EQ(dump(), "");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.dir()));
}

// The yield point's own watchdog, switched on and given one second through the
// environment; a fresh process, since both are read once.
TEST(WatchdogAtYieldPoint, StuckGuestGetsOneReportAfterTheThreshold) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("HALVERN_HANG_WATCHDOG", "1", 1);
  ::setenv("HALVERN_HANG_SECONDS", "1", 1);
  // Success needs both files and no report within 900 ms, just under the one-second limit; 20
  // seconds bounds the wait if none comes. The report puts the PC on the line after the reason, so
  // the pattern has to match across a line break.
  EXPECT_EXIT(
      {
        hang_test::TempCwd cwd;
        gba::GbaBus bus;
        std::memset(&g_cpu, 0, sizeof g_cpu);
        g_cpu.cpsr = 0x1F;
        g_cpu.R[15] = 0x08000200;
        halvern::set_active_bus(&bus);
        const auto start = std::chrono::steady_clock::now();
        bool early = false;
        while (!cwd.has("hang_dump.log") && std::chrono::steady_clock::now() - start < 20s) {
          // Calls are made in batches, because looking for the file after every single call would
          // slow the loop down.
          for (int i = 0; i < 4096; ++i) runtime_should_yield();
          if (std::chrono::steady_clock::now() - start < 900ms && cwd.has("hang_dump.log")) early = true;
        }
        const bool wrote = cwd.has("hang_dump.log") && cwd.has("hang_trace.csv");
        std::exit(wrote && !early ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[hang-watchdog\\] guest has not HALTed.*pc=0x08000200");
  ::unsetenv("HALVERN_HANG_WATCHDOG");
  ::unsetenv("HALVERN_HANG_SECONDS");
}

}  // namespace
