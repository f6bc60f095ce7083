// The heal program translated at build time: the translated run leaves the result block the
// program computes; the guest code outside the translation (the routines the program copies
// into EWRAM while it runs, and one return path of the test BIOS) goes through the bridge.
#include <gtest/gtest.h>

#include <map>

#include "heal_compute.h"
#include "heal_console.h"
#include "program_runs.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace heal_test {
namespace {

TEST(Translated, HealProgramBridgesOnlyRamRoutinesAndTheBiosReturn) {
  ASSERT_GT(kDispatchTableLen, 0u);
  ASSERT_GT(kBiosDispatchTableLen, 0u);
  const ProgramRun run = run_program("heal", false);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.results, heal_expected_results());
  EXPECT_EQ(run.call_depth, 0u);
  EXPECT_EQ(run.irq_depth, 0u);
  const halvern::test::GuestSymbols syms("heal");
  const halvern::test::GuestSymbols bios("test_bios");
  // The test BIOS's return from the user handler is reached by the handler's BX LR and has no
  // function of its own: each interrupt misses there, inside the IRQ handler, and is bridged
  // up to the return from the interrupt.
  std::map<u32, std::pair<bool, u64>> misses;
  for (const auto& [pc, rec] : halvern::g_misses) misses[pc] = {rec.thumb, rec.count};
  const std::map<u32, std::pair<bool, u64>> want = {
      {bios.at("irq_return"), {false, HEAL_TIMER_IRQS}},
      {syms.at("ram_routine"), {true, 2}},
  };
  EXPECT_EQ(misses, want);
}

}  // namespace
}  // namespace heal_test
