// Functions longer than the translator's bound, translated as pieces that pass control to each
// other (a loop back across a cut, branches forward across one, falls through at each cut), run
// as the whole functions do in the interpreter: the same result block, IWRAM and final picture,
// on the test BIOS and on the emulated one.
#include <gtest/gtest.h>

#include <algorithm>

#include "heal_console.h"
#include "program_runs.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace heal_test {
namespace {

// A row that enters its function at the start, not a resume point inside one.
bool entry_row_at(u32 pc, u8 thumb) {
  for (u32 i = 0; i < kDispatchTableLen; ++i)
    if (kDispatchTable[i].pc == pc && kDispatchTable[i].thumb == thumb && !kDispatchTable[i].mid) return true;
  return false;
}

class LongFunctions : public ::testing::TestWithParam<bool> {};

TEST_P(LongFunctions, RunInPiecesAsTheInterpreterRunsThemWhole) {
  const bool emulated_bios = GetParam();
  const halvern::test::GuestSymbols syms("long_function");
  // Each long stretch was cut: its later pieces start at multiples of the bound (256
  // instructions) from its start, each with an entry of its own.
  struct Stretch {
    const char* symbol;
    u8 thumb;
    u32 pieces;
  };
  for (const Stretch& s : {Stretch{"long_thumb", 1, 3}, Stretch{"long_thumb_loop", 1, 2}, Stretch{"long_arm", 0, 3},
                           Stretch{"long_arm_loop", 0, 5}}) {
    const u32 start = syms.at(s.symbol) & ~1u, span = s.thumb ? 512 : 1024;
    for (u32 k = 1; k < s.pieces; ++k)
      EXPECT_TRUE(entry_row_at(start + k * span, s.thumb)) << s.symbol << " piece " << k;
    EXPECT_FALSE(entry_row_at(start + s.pieces * span, s.thumb)) << s.symbol;
  }

  const ProgramRun translated = run_program("long_function", false, emulated_bios);
  EXPECT_TRUE(halvern::g_misses.empty()) << halvern::g_misses.size() << " dispatch misses";
  const ProgramRun interpreted = run_program("long_function", true, emulated_bios);
  ASSERT_TRUE(translated.finished);
  ASSERT_TRUE(interpreted.finished);
  ASSERT_EQ(translated.results.size(), 5u);
  EXPECT_EQ(translated.results[4], 0x600DF00Du);
  EXPECT_EQ(translated.results, interpreted.results);
  EXPECT_TRUE(translated.iwram == interpreted.iwram) << "IWRAM differs";
  EXPECT_TRUE(translated.frame == interpreted.frame) << "the final picture differs";
  // The picture shows the results: it is not blank.
  EXPECT_NE(std::count(translated.frame.begin(), translated.frame.end(), 0xFF), 0);
}

INSTANTIATE_TEST_SUITE_P(BiosModes, LongFunctions, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "EmulatedBios" : "TestBios"; });

}  // namespace
}  // namespace heal_test
