// A guest program translated at build time runs natively on the runtime with the real
// bus and the translated test BIOS, and leaves the same result block as the interpreter.
#include <gtest/gtest.h>

#include <map>

#include "sched/console.h"
#include "support/armv4t_machine.h"
#include "support/guest_image.h"

namespace {

using namespace halvern::test;

std::vector<u32> interpreter_results(const std::string& name, u32 base, u32 words) {
  FlatBus bus;
  bus.load_rom(load_guest_rom(name));
  GuestSymbols syms(name);
  armv4t::CPUState cpu = boot_state(0x08000000);
  const RunResult run = run_interpreter(cpu, bus, syms.at("__guest_exit"), 50'000'000);
  EXPECT_TRUE(run.reached_stop) << "interpreter stopped at 0x" << std::hex << cpu.r[15];
  std::vector<u32> out;
  for (u32 k = 0; k < words; ++k) out.push_back(bus.read32(base + 4 * k));
  return out;
}

// Runs the program natively; with a yield period, translated code unwinds every that many
// cycles and the next step re-enters it through a resume point.
void run_translated(u64 yield_period) {
  const std::string name = HALVERN_GUEST_PROGRAM;
  GuestSymbols syms(name);
  const u32 base = syms.at("guest_results");
  const u32 words = syms.get("guest_results").size / 4;
  ASSERT_GT(words, 0u);
  const std::vector<u32> want = interpreter_results(name, base, words);

  sched_test::Console console(load_guest_rom(name));
  console.boot_from_reset();
  ASSERT_GT(kBiosDispatchTableLen, 0u);
  ASSERT_GT(kDispatchTableLen, 0u);
  const u32 exit_pc = syms.at("__guest_exit");
  u64 steps = 0;
  while (g_cpu.R[15] != exit_pc && steps < 10000000 && !::testing::Test::HasFailure()) {
    if (yield_period) sched_test::g_yield_deadline = g_runtime_cycles + yield_period;
    console.step();
    ++steps;
  }
  ASSERT_EQ(g_cpu.R[15], exit_pc) << "after " << steps << " steps";
  if (yield_period) {
    EXPECT_GT(steps, 10u) << "the run never yielded";
  }
  EXPECT_EQ(sched_test::g_interpreted, 0u) << "guest code ran outside the translation";
  std::vector<u32> got;
  for (u32 k = 0; k < words; ++k) got.push_back(bus_read_u32(base + 4 * k));
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.back(), 0x600DF00Du);
  // The generated symbol map registered itself.
  u32 off = 1;
  EXPECT_STREQ(gba_symbol_lookup(0x08000000, &off), "gf_start_vector");
  EXPECT_EQ(off, 0u);
}

TEST(TranslatedGuestProgram, SameResultsAsTheInterpreter) { run_translated(0); }

// Unwinding at yields and resuming mid-function (after calls too) changes nothing.
TEST(TranslatedGuestProgram, SameResultsWhenYieldingOften) {
  for (u64 period : {37u, 97u}) {
    SCOPED_TRACE(period);
    run_translated(period);
  }
}

}  // namespace

// The console's yield test stands in for the core's yield points, so the idle-loop
// skipper beside them stays out too: running idle loops turn by turn is always correct.
extern "C" void runtime_idle_backedge(u32) {}

namespace {

// Rows sorted by address, ARM before Thumb, entry before mid rows; mid rows only inside
// functions that have an entry row.
void check_table(const DispatchEntry* rows, u32 n) {
  for (u32 i = 1; i < n; ++i) {
    const DispatchEntry& a = rows[i - 1];
    const DispatchEntry& b = rows[i];
    const bool ordered = a.pc < b.pc || (a.pc == b.pc && (a.thumb < b.thumb || (a.thumb == b.thumb && a.mid <= b.mid)));
    EXPECT_TRUE(ordered) << "rows " << i - 1 << " and " << i << " at 0x" << std::hex << b.pc;
  }
  // Every mid row belongs to a function whose entry row lies below it.
  std::map<RuntimeGuestFn, u32> entry;
  for (u32 i = 0; i < n; ++i)
    if (!rows[i].mid) entry[rows[i].fn] = rows[i].pc;
  for (u32 i = 0; i < n; ++i) {
    if (!rows[i].mid) continue;
    auto it = entry.find(rows[i].fn);
    ASSERT_NE(it, entry.end()) << "mid row without entry at 0x" << std::hex << rows[i].pc;
    EXPECT_LT(it->second, rows[i].pc);
  }
}

TEST(TranslatedGuestProgram, DispatchTablesAreInRowOrder) {
  check_table(kDispatchTable, kDispatchTableLen);
  check_table(kBiosDispatchTable, kBiosDispatchTableLen);
  // Every BIOS row lies below 0x4000 and every game row above.
  for (u32 i = 0; i < kBiosDispatchTableLen; ++i) EXPECT_LE(kBiosDispatchTable[i].pc, 0x3FFFu);
  for (u32 i = 0; i < kDispatchTableLen; ++i) EXPECT_GE(kDispatchTable[i].pc, 0x4000u);
}

}  // namespace
