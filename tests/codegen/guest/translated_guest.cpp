// A guest program translated at build time runs natively on the runtime with the real
// bus and the translated test BIOS, and leaves the same result block as the interpreter.
#include <gtest/gtest.h>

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

TEST(TranslatedGuestProgram, SameResultsAsTheInterpreter) {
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
  while (g_cpu.R[15] != exit_pc && steps < 100000 && !::testing::Test::HasFailure()) {
    console.step();
    ++steps;
  }
  ASSERT_EQ(g_cpu.R[15], exit_pc) << "after " << steps << " steps";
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

}  // namespace
