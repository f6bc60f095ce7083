// The demo executable run headless with HALVERN_FORCE_INTERP=1: every step goes through the
// forced-interpreter step instead of the translation, and the run ends with the same frame,
// the same save and the same memory summary as the translated run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run/demo_process.h"

namespace {

using halvern::test::DemoRun;
using halvern::test::read_text;
using halvern::test::run_demo;

std::string line_starting(const std::string& text, const std::string& key) {
  const size_t at = text.rfind("\n" + key);
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end - at - 1);
}

TEST(ForcedInterpreterDemo, SameFrameSaveAndMemoryAsTheTranslatedRun) {
  const std::vector<std::string> args = {"--no-window", "--frames", "60", "--save", "s.sav", "--dump-png", "f.png"};
  halvern::test::TempDir translated_dir, forced_dir;
  DemoRun translated;
  {
    halvern::test::ScopedEnv off("HALVERN_FORCE_INTERP", nullptr);
    translated = run_demo(translated_dir.path(), args);
  }
  DemoRun forced;
  {
    halvern::test::ScopedEnv on("HALVERN_FORCE_INTERP", "1");
    forced = run_demo(forced_dir.path(), args);
  }
  ASSERT_EQ(translated.exit_code, 0) << translated.err;
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_THAT(translated.err, ::testing::HasSubstr("cpu_backend=static-recompiled\n"));
  EXPECT_THAT(forced.err, ::testing::HasSubstr("cpu_backend=interpreter (HALVERN_FORCE_INTERP)\n"));
  EXPECT_THAT(forced.out, ::testing::HasSubstr("force_interp=ENABLED\n"));

  const std::string summary = line_starting(translated.out, "pal_nonzero=");
  ASSERT_FALSE(summary.empty()) << translated.out;
  EXPECT_EQ(line_starting(forced.out, "pal_nonzero="), summary);
  EXPECT_EQ(read_text(forced_dir.file("f.png")), read_text(translated_dir.file("f.png")));
  EXPECT_EQ(read_text(forced_dir.file("s.sav")), read_text(translated_dir.file("s.sav")));
  // A forced step is no dispatch miss: the report stays fully static.
  EXPECT_EQ(line_starting(forced.out, "self_heal_coverage="),
            "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0");
}

}  // namespace
