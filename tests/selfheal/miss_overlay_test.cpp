// A miss that the overlay side can serve at once (synchronous heal with tcc): the function
// runs natively instead of through the bridge, and the report shows it healed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(MissOverlay, ServedNativelyWhenTheOverlayIsReadyAtOnce) {
  if (std::string(HALVERN_TCC).empty()) GTEST_SKIP() << "no tcc on this machine";
  TempDir dir;
  ScopedEnv backend("HALVERN_HEAL_BACKEND", "tcc");
  ScopedEnv tcc("HALVERN_HEAL_TCC", HALVERN_TCC);
  ScopedEnv sync("HALVERN_SYNC_OVERLAY_HEAL", "1");
  ScopedEnv cache("HALVERN_HEAL_CACHE", nullptr);
  ScopedEnv recompile("HALVERN_SELFHEAL_RECOMPILE", nullptr);
  Console c(rom_with_function());
  halvern::overlay_detail::reset_for_tests();
  testing::internal::CaptureStdout();
  halvern::overlay_loader_init(dir.path("cache"), "0123456789abcdef0123456789abcdef01234567", nullptr);
  testing::internal::GetCapturedStdout();
  c.poke_code(kRet, {arm::kSelfLoop});

  g_cpu.cpsr = 0x1F;
  g_cpu.R[0] = 10;
  g_cpu.R[14] = kRet;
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
  halvern::overlay_loader_shutdown();
  halvern::overlay_detail::reset_for_tests();
}

}  // namespace
}  // namespace heal_test
