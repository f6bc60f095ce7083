// A miss that the overlay side can serve at once (synchronous heal with tcc): the function
// runs natively instead of through the bridge, and the report shows it healed; and one built
// in the background, which serves the calls after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "heal_console.h"
#include "heal_tables.h"
#include "runtime/selfheal/overlay/overlay_internal.h"
#include "runtime/selfheal/overlay_api.h"
#include "runtime/selfheal/self_heal.h"

namespace heal_test {
namespace {

constexpr u32 kFn = 0x08000100;  // add r0, r0, #1; bx lr
constexpr u32 kRet = 0x03002000;

std::vector<u8> rom_with_function() {
  std::vector<u8> rom(0x1000, 0);
  const u32 words[] = {arm::kAddR0_1, arm::kBxLr};
  for (u32 i = 0; i < 2; ++i)
    for (u32 b = 0; b < 4; ++b) rom[0x100 + 4 * i + b] = static_cast<u8>(words[i] >> (8 * b));
  return rom;
}

// Overlays on and built with tcc; the function in the cartridge, returning to a loop in RAM.
class MissOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(HALVERN_TCC).empty()) GTEST_SKIP() << "no tcc on this machine";
    halvern::overlay_detail::reset_for_tests();
    testing::internal::CaptureStdout();
    halvern::overlay_loader_init(dir_.path("cache"), "0123456789abcdef0123456789abcdef01234567", nullptr);
    testing::internal::GetCapturedStdout();
    console_.poke_code(kRet, {arm::kSelfLoop});
    g_cpu.cpsr = 0x1F;
    g_cpu.R[14] = kRet;
  }
  void TearDown() override {
    halvern::overlay_loader_shutdown();
    halvern::overlay_detail::reset_for_tests();
  }

  TempDir dir_;
  ScopedEnv backend_{"HALVERN_HEAL_BACKEND", "tcc"}, tcc_{"HALVERN_HEAL_TCC", HALVERN_TCC},
      cache_{"HALVERN_HEAL_CACHE", nullptr}, recompile_{"HALVERN_SELFHEAL_RECOMPILE", nullptr};
  Console console_{rom_with_function()};
};

TEST_F(MissOverlay, ServedNativelyWhenTheOverlayIsReadyAtOnce) {
  ScopedEnv sync("HALVERN_SYNC_OVERLAY_HEAL", "1");
  g_cpu.R[0] = 10;
  runtime_call_push_return(kRet);
  testing::internal::CaptureStderr();
  runtime_dispatch(kFn);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.R[0], 11u);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_EQ(halvern::g_misses.at(kFn).count, 1u);
  EXPECT_EQ(halvern::g_interp_insns, 0u) << "nothing went through the bridge";

  testing::internal::CaptureStdout();
  halvern::self_heal_write_report(nullptr);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::StartsWith("self_heal_coverage=NOT_STATIC dispatch_misses=1 interpreted_insns=0 "
                                         "healed_native=1 native_calls=1 inflight=0 failed=0\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("    bridged 0x08000100 (arm) x1 [HEALED->native]\n"));
  EXPECT_THAT(halvern::self_heal_misses_json(),
              ::testing::HasSubstr("\"enabled\":true,\"distinct_misses\":1,\"interpreted_insns\":0,"
                                   "\"healed_native\":1,\"native_calls\":1,"));
  EXPECT_THAT(halvern::self_heal_misses_json(),
              ::testing::HasSubstr("{\"pc\":\"0x08000100\",\"mode\":\"arm\",\"bridged\":1,\"healed\":true,"
                                   "\"native_calls\":1,\"jump_table_candidate\":false}"));
}

// A step may last the whole run (frames presented in place), so a build the worker finishes
// is taken up by the next dispatch of its function, with no step in between.
TEST_F(MissOverlay, ABackgroundBuildServesTheNextDispatchWithinTheStep) {
  ScopedEnv sync("HALVERN_SYNC_OVERLAY_HEAL", nullptr);
  const auto call = [](u32 r0) {
    g_cpu.R[0] = r0;
    runtime_call_push_return(kRet);
    runtime_dispatch(kFn);
    EXPECT_EQ(g_cpu.R[15], kRet);
    EXPECT_EQ(runtime_call_stack_depth(), 0u);
    return g_cpu.R[0];
  };
  testing::internal::CaptureStderr();
  EXPECT_EQ(call(10), 11u);  // bridged while the worker builds
  testing::internal::GetCapturedStderr();
  const u64 bridged = halvern::g_interp_insns;
  EXPECT_GT(bridged, 0u);
  for (int i = 0; i < 30000 && !halvern::overlay_detail::results_waiting(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(halvern::overlay_detail::results_waiting());

  EXPECT_EQ(call(20), 21u);
  EXPECT_EQ(halvern::g_interp_insns, bridged);
  EXPECT_EQ(halvern::g_misses.at(kFn).count, 1u);
  u64 calls = 0;
  EXPECT_TRUE(halvern::overlay_query(kFn, false, &calls));
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace heal_test
