// Whole programs without any translation (empty dispatch tables): every guest address goes
// through the dispatch-miss handler and the bridge, or, with the interpreter switch on, through
// the forced-interpreter step. Both must leave the result block the program computes.
#include <gtest/gtest.h>

#include "heal_console.h"
#include "heal_compute.h"
#include "program_runs.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace heal_test {
namespace {

TEST(Untranslated, TheTablesAreEmpty) {
  EXPECT_EQ(kDispatchTableLen, 0u);
  EXPECT_EQ(kBiosDispatchTableLen, 0u);
}

TEST(Untranslated, HealProgramRunsEntirelyThroughTheBridge) {
  const ProgramRun run = run_program("heal", false);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.results, heal_expected_results());
  EXPECT_EQ(run.call_depth, 0u);
  EXPECT_EQ(run.irq_depth, 0u);
  // One dispatch from the reset vector: the bridge never handed back before the exit.
  EXPECT_EQ(run.steps, 1u);
  const halvern::test::GuestSymbols syms("heal");
  EXPECT_EQ(halvern::g_misses.at(0).count, 1u) << "the reset vector";
  EXPECT_EQ(halvern::g_misses.at(0x18).count, HEAL_TIMER_IRQS) << "every interrupt entered the BIOS vector";
  EXPECT_EQ(halvern::g_misses.count(0x08), 1u) << "the software interrupt";
  EXPECT_GT(halvern::g_interp_insns, 1000u);
}

TEST(Untranslated, HealProgramRunsInTheForcedInterpreterStep) {
  const ProgramRun run = run_program("heal", true);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.results, heal_expected_results());
  EXPECT_EQ(run.call_depth, 0u);
  EXPECT_EQ(run.irq_depth, 0u);
  EXPECT_GT(run.steps, 1000u);
  // IRQ entry steps the handler in the interpreter too; only the SWI vector dispatches.
  EXPECT_EQ(halvern::g_misses.count(0x18), 0u);
}

TEST(Untranslated, DeviceProgramGivesTheSameResultsBothWays) {
  const ProgramRun bridged = run_program("sched_devices", false);
  const ProgramRun stepped = run_program("sched_devices", true);
  ASSERT_TRUE(bridged.finished);
  ASSERT_TRUE(stepped.finished);
  EXPECT_EQ(bridged.results, stepped.results);
  const u32 expect[] = {0x600D0000, 0, 0, 0, 1, 4, 1, 0, 159, 0xFFFF, 0xDEADBEEF, 0xFFFFFFFF, 0x4001, 1, 160};
  ASSERT_GE(bridged.results.size(), std::size(expect));
  for (size_t k = 0; k < std::size(expect); ++k) EXPECT_EQ(bridged.results[k], expect[k]) << "slot " << k;
}

}  // namespace
}  // namespace heal_test
