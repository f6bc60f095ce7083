// Dispatch from a call site of translated code (runtime_fast_dispatch, translated_fast.h): the
// site goes straight to the function it found only while nothing could claim the target first.
#include <gtest/gtest.h>

#include <vector>

#include "core_fakes.h"

namespace {

using core_test::Entered;
using core_test::g_entered;

// SetUp zeroes this file-local counter, so a test sees only its own hook calls.
int g_ram_hook_calls;
// Returning 0 declines the target, so the dispatch still reaches the table row and the count alone
// shows that the hook was asked.
int counting_ram_hook(u32, int) {
  ++g_ram_hook_calls;
  return 0;
}

class DispatchSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_test::reset_core();
    g_cpu.cpsr = 0x1F;
    g_ram_hook_calls = 0;
    runtime_refresh_fast_paths();
  }
  void TearDown() override {
    core_test::reset_core();
    runtime_refresh_fast_paths();
  }
  // gtest builds a new fixture for each test, so the site starts zeroed and its first dispatch has
  // nothing remembered to use.
  RuntimeDispatchSite site{};
};

TEST_F(DispatchSiteTest, RemembersTheFunctionItFound) {
  runtime_fast_dispatch(&site, 0x08000000);
  // The key is the target with the instruction set in bit 0: ARM at 0x08000000 gives 0x08000000,
  // Thumb at the same address gives 0x08000001.
  EXPECT_EQ(site.key, 0x08000000u);
  EXPECT_EQ(site.resume, 0u);
  runtime_fast_dispatch(&site, 0x08000000);
  EXPECT_EQ(g_entered, (std::vector<Entered>{{10, 0}, {10, 0}}));
}

TEST_F(DispatchSiteTest, AMidFunctionRowKeepsItsResumeAddress) {
  g_cpu.cpsr = 0x3F;
  runtime_fast_dispatch(&site, 0x08000002);
  runtime_fast_dispatch(&site, 0x08000002);
  EXPECT_EQ(site.resume, 0x08000002u);
  EXPECT_EQ(g_entered, (std::vector<Entered>{{11, 0x08000002}, {11, 0x08000002}}));
}

TEST_F(DispatchSiteTest, AnotherStateOrTargetIsLookedUpAgain) {
  runtime_fast_dispatch(&site, 0x08000000);
  g_cpu.cpsr = 0x3F;  // the Thumb row at the same address
  runtime_fast_dispatch(&site, 0x08000000);
  EXPECT_EQ(site.key, 0x08000001u);
  runtime_fast_dispatch_with_exchange(&site, 0x08000004);  // back to ARM, another row
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_entered, (std::vector<Entered>{{10, 0}, {11, 0}, {10, 0x08000004}}));
}

TEST_F(DispatchSiteTest, TheTraceSendsEverySiteTheFullWay) {
  runtime_fast_dispatch(&site, 0x08000000);
  runtime_trace_reset();
  g_runtime_trace_enabled = 1;
  // The refresh follows the change of the flag, as it follows the reset in SetUp; the single trace
  // entry below comes from the second dispatch.
  runtime_refresh_fast_paths();
  runtime_fast_dispatch(&site, 0x08000000);
  RuntimeTraceEntry out[2];
  ASSERT_EQ(runtime_trace_copy_recent(out, 2), 1u);
  EXPECT_EQ(out[0].kind, static_cast<u32>(RUNTIME_TRACE_DISPATCH));
  EXPECT_EQ(g_entered.size(), 2u);
}

TEST_F(DispatchSiteTest, ASuspendedDispatchOnlyRestoresTheStopAddress) {
  runtime_fast_dispatch(&site, 0x08000000);
  halvern::g_return_yield = true;
  g_cpu.R[15] = 0x08000ABC;
  halvern::runtime_suspend_dispatch();
  // Zeroed so that the address found afterwards must come from the one saved by the suspend call.
  g_cpu.R[15] = 0;
  runtime_fast_dispatch(&site, 0x08000000);
  EXPECT_EQ(g_cpu.R[15], 0x08000ABCu);
  EXPECT_EQ(g_entered.size(), 1u);
}

TEST_F(DispatchSiteTest, TheRamHookIsAskedForWorkRamTargetsOnly) {
  RuntimeDispatchSite ram{};
  // Both sites are filled before the hook exists, so the later dispatches show that a remembered
  // target does not bypass a new hook.
  runtime_fast_dispatch(&ram, 0x02000100);
  runtime_fast_dispatch(&site, 0x08000000);
  g_runtime_ram_dispatch_hook = counting_ram_hook;
  runtime_refresh_fast_paths();
  runtime_fast_dispatch(&ram, 0x02000100);
  runtime_fast_dispatch(&site, 0x08000000);
  EXPECT_EQ(g_ram_hook_calls, 1);
  EXPECT_EQ(g_entered, (std::vector<Entered>{{20, 0}, {10, 0}, {20, 0}, {10, 0}}));
}

TEST_F(DispatchSiteTest, ANewEpochForgetsTheSite) {
  runtime_fast_dispatch(&site, 0x08000000);
  // A site carries the epoch it was filled in. Raising the global one makes them differ, and the
  // next dispatch fills the site again with the current value.
  ++g_runtime_dispatch_epoch;
  EXPECT_NE(site.epoch, g_runtime_dispatch_epoch);
  runtime_fast_dispatch(&site, 0x08000000);
  EXPECT_EQ(site.epoch, g_runtime_dispatch_epoch);
  EXPECT_EQ(g_entered.size(), 2u);
}

}  // namespace
