// The heal program translated at build time, whole or with one function left out on purpose.
// Either way the run leaves the result block the program computes, and what runs outside the
// translation goes through the bridge: the routines the program copies into EWRAM while it
// runs (no ahead-of-time translation holds them) and, when left out, that one function, which
// the exit report then lists as bridged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "heal_compute.h"
#include "heal_console.h"
#include "program_runs.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace heal_test {
namespace {

#ifdef HEAL_LEFT_OUT
constexpr const char* kLeftOut = HEAL_LEFT_OUT;
#else
constexpr const char* kLeftOut = nullptr;
#endif

// heal_mix runs twice from main, once from heal_chain and once in the first timer interrupt.
constexpr u64 kHealMixCalls = 4;

using Misses = std::map<u32, std::pair<bool, u64>>;

Misses miss_log() {
  Misses m;
  for (const auto& [pc, rec] : halvern::g_misses) m[pc] = {rec.thumb, rec.count};
  return m;
}

TEST(Translated, SameResultsAndOnlyTheExpectedMisses) {
  ASSERT_GT(kDispatchTableLen, 0u);
  ASSERT_GT(kBiosDispatchTableLen, 0u);
  const halvern::test::GuestSymbols syms("heal");
  ASSERT_EQ(halvern::test::GuestSymbols("test_bios").at("irq_return"), 0xD0u) << "the BIOS seed is out of date";
  ASSERT_TRUE(runtime_has_static_entry(0xD0, 0));

  const ProgramRun run = run_program("heal", false);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.results, heal_expected_results());
  EXPECT_EQ(run.call_depth, 0u) << "every bridged call completed its call-return entry";
  EXPECT_EQ(run.irq_depth, 0u);

  Misses want = {{syms.at("ram_routine"), {true, 2}}};
  if (kLeftOut) {
    const u32 fn = syms.at(kLeftOut);
    ASSERT_TRUE(fn & 1) << "heal_mix is Thumb code";
    EXPECT_FALSE(runtime_has_static_entry(fn & ~1u, 1)) << "left out of the translation";
    want[fn & ~1u] = {true, kHealMixCalls};
  }
  EXPECT_EQ(miss_log(), want);
}

#ifdef HEAL_LEFT_OUT
TEST(Translated, ExitReportListsTheBridgedFunction) {
  const halvern::test::GuestSymbols syms("heal");
  const u32 fn = syms.at(kLeftOut) & ~1u;
  const u32 ram = syms.at("ram_routine");
  ASSERT_TRUE(run_program("heal", false).finished);
  halvern::self_heal_set_program_identity("HEALTEST", "HEAL", "00112233445566778899aabbccddeeff00112233");

  TempDir dir;
  const std::string frag = dir.path("recomp_master_misses_HEAL.toml.frag");
  const std::string json = dir.path("recomp_coverage_HEAL.json");
  testing::internal::CaptureStdout();
  halvern::self_heal_write_report(frag.c_str());
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(halvern::self_heal_write_coverage_json(json.c_str()));

  char line[64];
  std::snprintf(line, sizeof line, "    bridged 0x%08X (thumb) x%llu near ", fn,
                static_cast<unsigned long long>(kHealMixCalls));
  EXPECT_THAT(out, ::testing::StartsWith("self_heal_coverage=NOT_STATIC dispatch_misses=2 "));
  EXPECT_THAT(out, ::testing::HasSubstr(line));

  char toml[160];
  std::snprintf(toml, sizeof toml,
                "%08X thumb proposed from self-heal miss-log; bridged x2\n"
                "%08X thumb proposed from self-heal miss-log; bridged x%llu\n",
                ram, fn, static_cast<unsigned long long>(kHealMixCalls));
  const std::string listed = python(dir, kTomlCheck, frag);
  EXPECT_THAT(listed, ::testing::StartsWith(toml));
  EXPECT_THAT(listed, ::testing::HasSubstr("# game:  HEALTEST\n# code:  HEAL\n"));

  char obj[200];
  std::snprintf(obj, sizeof obj,
                "pc='0x%08X',mode='thumb',bridged=%llu,healed=False,native_calls=0,jump_table_candidate=False\n", fn,
                static_cast<unsigned long long>(kHealMixCalls));
  const std::string summary = python(dir, kJsonCheck, json);
  EXPECT_THAT(summary, ::testing::HasSubstr("coverage='NOT_STATIC'\nenabled=False\ndistinct_misses=2\n"));
  EXPECT_THAT(summary, ::testing::HasSubstr(obj));
}
#endif

}  // namespace
}  // namespace heal_test
