// PC sampler histogram and thread, and the exit summaries with their order at exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "hang/hang_support.h"
#include "runtime/core/clock.h"
#include "runtime/core/exec_profile.h"
#include "runtime/core/yield.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

class SampleHist : public ::testing::Test {
 protected:
  // The report header prints the PC, flags and cycle count from these globals, so they get fixed
  // values that the expected lines can quote.
  void SetUp() override {
    halvern::g_pc_hist.clear();
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.R[15] = 0x08000104;
    g_cpu.cpsr = 0x6000001F;
    g_runtime_cycles = 5555;
  }
  void TearDown() override {
    halvern::g_pc_hist.clear();
    halvern::set_active_ppu(nullptr);
    // Drops the symbol table, or 0x08000000 would print as main_loop in a later test that expects
    // a bare address.
    gba_symbol_register_cart(nullptr, 0);
  }
  // Standard error is redirected just for the dump; text() puts it back before the lines are
  // split.
  static std::vector<std::string> print(const char* label) {
    hang_test::StderrCapture err;
    halvern::dump_sample_hist(label);
    return hang_test::lines_of(err.text());
  }
};

TEST_F(SampleHist, LinesCarrySymbolShareAndCountHottestFirst) {
  // Static storage keeps the table valid for as long as it stays registered. 0x08000104 falls 4
  // bytes into vsync_wait, and 0x02000010 lies in neither range, so it prints without a name. The
  // shares are of 8 samples: 4 is 50%, 3 is 37.5% and 1 is 12.5%.
  static const GbaSymbolEntry syms[] = {{0x08000000, 0x100, "main_loop"}, {0x08000100, 0x40, "vsync_wait"}};
  gba_symbol_register_cart(syms, 2);
  halvern::g_pc_hist = {{0x02000010, 1}, {0x08000104, 4}, {0x08000004, 3}};
  const auto lines = print("live");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[sample] live samples=8 current_pc=0x08000104 cpsr=0x6000001F cycles=5555");
  EXPECT_EQ(lines[1], "  0x08000104 <vsync_wait+0x4>  50.00%  (4)");
  EXPECT_EQ(lines[2], "  0x08000004 <main_loop+0x4>  37.50%  (3)");
  EXPECT_EQ(lines[3], "  0x02000010  12.50%  (1)");
}

TEST_F(SampleHist, HeaderNamesThePictureUnitWhenOneIsActive) {
  gba::GbaPpu ppu;
  ppu.frame_count = 77;
  ppu.vcount = 161;
  // With an active picture unit the header gains its frame and line; in the test above, without
  // one, it ends at the cycle count.
  halvern::set_active_ppu(&ppu);
  halvern::g_pc_hist = {{0x08000000, 3}};
  const auto lines = print("exit");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "[sample] exit samples=3 current_pc=0x08000104 cpsr=0x6000001F cycles=5555 ppu_frame=77 vcount=161");
  EXPECT_EQ(lines[1], "  0x08000000  100.00%  (3)");
}

TEST_F(SampleHist, ShowsAtMostThirtyAddresses) {
  struct Case {
    u32 distinct;
    size_t lines;
  };
  // One header line plus one line per address, capped at 30 addresses; with nothing sampled even
  // the header is left out.
  for (const Case c : {Case{0, 0}, Case{1, 2}, Case{5, 6}, Case{30, 31}, Case{100, 31}}) {
    SCOPED_TRACE(c.distinct);
    halvern::g_pc_hist.clear();
    // Counts rise with the address, so the hottest is the last one added: i = 99 gives 0x080000C6
    // with 100 samples. The thirtieth line is i = 70, which is 0x0800008C with 71 of 5050, or
    // 1.41%.
    for (u32 i = 0; i < c.distinct; ++i) halvern::g_pc_hist[0x08000000 + 2 * i] = i + 1;
    const auto lines = print("live");
    ASSERT_EQ(lines.size(), c.lines);
    if (c.distinct == 100) {
      EXPECT_EQ(lines[1], "  0x080000C6   1.98%  (100)");  // 100 of 5050
      EXPECT_EQ(lines[30], "  0x0800008C   1.41%  (71)");
    }
  }
}

TEST_F(SampleHist, NoSamplesPrintNothing) {
  // The map is not empty here, but its counts add up to zero, and that total decides whether
  // anything is printed.
  halvern::g_pc_hist = {{0x08000000, 0}, {0x08000004, 0}};
  EXPECT_TRUE(print("exit").empty());
}

TEST(SampleLiveSeconds, BelowOneMeansNoLiveReports) {
  struct Case {
    const char* value;
    u64 seconds;
  };
  // A negative value must become 0 and not wrap to a huge unsigned number of seconds.
  for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"0", 0}, Case{"-2", 0}, Case{"1", 1}, Case{"15", 15}}) {
    EXPECT_EQ(halvern::parse_sample_live_seconds(c.value), c.seconds) << (c.value ? c.value : "(unset)");
  }
}

TEST(Sampler, CountsTheGuestPcUntilStoppedThenPrintsTheExitHistogram) {
  halvern::g_pc_hist.clear();
  std::memset(&g_cpu, 0, sizeof g_cpu);
  // Set before the sampler starts and never changed while it runs, so the histogram can hold just
  // this one address.
  g_cpu.R[15] = 0x08000ABC;
  halvern::start_pc_sampler();
  ASSERT_TRUE(halvern::g_sampling.load());
  halvern::start_pc_sampler();  // already running: no second thread
  std::this_thread::sleep_for(100ms);
  std::string err;
  {
    // The exit histogram is printed by the stop call, so the capture has to surround it. The text
    // is copied out before the capture goes away.
    hang_test::StderrCapture cap;
    halvern::stop_pc_sampler();
    err = cap.text();
  }
  EXPECT_FALSE(halvern::g_sampling.load());
  EXPECT_FALSE(halvern::g_sampler.joinable());
  // Read after the sampler thread has been joined, so nothing is still adding to the map. The
  // count varies with scheduling, and the expected text is therefore built from the map.
  ASSERT_EQ(halvern::g_pc_hist.size(), 1u);
  const u64 samples = halvern::g_pc_hist.at(0x08000ABC);
  EXPECT_GE(samples, 1u);
  EXPECT_THAT(err, ::testing::StartsWith("[sample] exit samples=" + std::to_string(samples) + " current_pc=0x08000ABC"));
  EXPECT_THAT(err, HasSubstr("  0x08000ABC  100.00%  (" + std::to_string(samples) + ")\n"));
  halvern::g_pc_hist.clear();  // the exit handler prints nothing more
}

// The bus registration starts the sampler whatever the value; a fresh process, since
// the switch is read once.
TEST(Sampler, StartsWithTheBusEvenWhenSetToZero) {
  // The threadsafe style runs the test binary again for the child, which gives it its own first
  // read of the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("HALVERN_SAMPLE", "0", 1);
  // The short sleep leaves time for a sample, since an empty histogram prints nothing. std::exit
  // does not destroy the local bus, so it still exists while the exit handlers run.
  EXPECT_EXIT(
      {
        gba::GbaBus bus;
        halvern::set_active_bus(&bus);
        const bool on = halvern::g_sampling.load();
        std::this_thread::sleep_for(20ms);
        std::exit(on ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "\\[sample\\] exit samples=[0-9]+ current_pc=0x");
  ::unsetenv("HALVERN_SAMPLE");
  // The counterpart: with the variable unset, the same bus registration must leave the sampler
  // off.
  EXPECT_EXIT(
      {
        gba::GbaBus bus;
        halvern::set_active_bus(&bus);
        std::exit(halvern::g_sampling.load() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), Not(HasSubstr("[sample]")));
}

class ExitSummary : public ::testing::Test {
 protected:
  void TearDown() override {
    // These are process-wide counters, so values left here would reach later tests and the
    // summaries at exit.
    g_idle_skipped_iters = g_idle_skipped_cycles = g_idle_confirmed_sites = 0;
    g_prof_scanline_ns = g_prof_scanline_count = 0;
    halvern::runtime_forget_idle_sites();
  }
  template <typename F>
  static std::string capture(F f) {
    hang_test::StderrCapture err;
    f();
    return err.text();
  }
};

TEST_F(ExitSummary, IdleLineOnlyWhenCyclesWereSkipped) {
  // Indexing creates the entries, and the map's size is the site count in the line. The skip op
  // count comes from a separate counter, which is why the line says 2 ops across 3 sites.
  halvern::g_idle_sites[0x08000100];
  halvern::g_idle_sites[0x08000200];
  halvern::g_idle_sites[0x08000300];
  g_idle_skipped_iters = 12;
  g_idle_confirmed_sites = 2;
  // Skipped iterations and sites are already set, so zero cycles alone must keep the line away.
  g_idle_skipped_cycles = 0;
  EXPECT_EQ(capture(halvern::print_idle_summary), "");
  g_idle_skipped_cycles = 480;
  EXPECT_EQ(capture(halvern::print_idle_summary),
            "[idle] elided 12 loop iterations (480 cycles) over 2 skip ops across 3 site(s)\n");
}

TEST_F(ExitSummary, PhaseLineAveragesPerCall) {
  struct Case {
    u64 ns;
    u64 calls;
    const char* line;
  };
  // Zero calls must give an average of 0.0 and not divide by zero. The last case has a total and
  // an average above 32 bits, so a narrower type anywhere on the way would show.
  const Case cases[] = {
      {0, 0, "[phase] render_scanline: 0 ns over 0 calls (avg 0.0 ns/call)\n"},
      {1000, 3, "[phase] render_scanline: 1000 ns over 3 calls (avg 333.3 ns/call)\n"},
      {9000000000ull, 2, "[phase] render_scanline: 9000000000 ns over 2 calls (avg 4500000000.0 ns/call)\n"},
  };
  for (const Case& c : cases) {
    g_prof_scanline_ns = c.ns;
    g_prof_scanline_count = c.calls;
    EXPECT_EQ(capture(halvern::print_phase_summary), c.line);
  }
}

// At exit: the sampler's histogram, then the idle line, then the phase line (an empty
// HALVERN_PHASE_PROF counts as on). A fresh process, since the summaries are
// registered at start-up.
TEST_F(ExitSummary, PrintAtExitInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("HALVERN_PHASE_PROF", "", 1);
  ::setenv("HALVERN_SAMPLE", "1", 1);
  ::unsetenv("HALVERN_IDLE_ELISION");
  // Values are set in the child because the summaries read its globals at exit. The closing $ in
  // the pattern makes the phase line the last output, and the adjoining lines fix the order.
  EXPECT_EXIT(
      {
        gba::GbaBus bus;
        halvern::set_active_bus(&bus);
        halvern::g_idle_sites[0x08000100];
        g_idle_skipped_iters = 7;
        g_idle_skipped_cycles = 70;
        g_idle_confirmed_sites = 2;
        g_prof_scanline_ns = 1000;
        g_prof_scanline_count = 3;
        std::this_thread::sleep_for(20ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[sample\\] exit samples=[0-9]+ .*\n"
      "\\[idle\\] elided 7 loop iterations \\(70 cycles\\) over 2 skip ops across 1 site\\(s\\)\n"
      "\\[phase\\] render_scanline: 1000 ns over 3 calls \\(avg 333\\.3 ns/call\\)\n$");
  ::unsetenv("HALVERN_PHASE_PROF");
  ::unsetenv("HALVERN_SAMPLE");
}

TEST_F(ExitSummary, SwitchedOffSummariesStaySilentAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("HALVERN_IDLE_ELISION", "0", 1);
  ::setenv("HALVERN_PHASE_PROF", "0", 1);
  // Both counters are above zero, so the silence comes from the "0" settings and not from a lack
  // of data.
  EXPECT_EXIT(
      {
        g_idle_skipped_cycles = 70;
        g_prof_scanline_count = 3;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::AllOf(Not(HasSubstr("[idle]")), Not(HasSubstr("[phase]"))));
  ::unsetenv("HALVERN_IDLE_ELISION");
  ::unsetenv("HALVERN_PHASE_PROF");
}

}  // namespace
