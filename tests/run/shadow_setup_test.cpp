// Run set-up arms the sound-driver shadow from the driver's detection in the cartridge,
// game.toml's [audio] shadow and HALVERN_AUDIO_SHADOW, which decides whenever it is set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/demo_process.h"
#include "runtime/frontend/run_game.h"

namespace halvern {
namespace {

using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

// Starts a cartridge through run_game inside the test process, with zero steps, and decides from
// the captured error output whether the shadow mixer was armed. setup_stderr builds a fresh
// directory, configuration and argument list per call and hands back the error text; the tests set
// the environment variable around it. The first test looks for this exact line, so a change of its
// wording in the runtime must be made here too.
constexpr const char* kArmed =
    "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n";

// Set-up only ("--steps 0") of a cartridge with game.toml holding the given lines.
std::string setup_stderr(const std::string& program, const std::string& toml) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // An empty text leaves the file out altogether, so those cases run with no configuration file,
  // not with an empty one.
  if (!toml.empty()) dir.write("game.toml", toml);
  const std::string sha1 = test::sha1_of(test::load_guest_rom(program));
  std::vector<std::string> list = {dir.file("prog"),   "--rom",  test::guest_path(program, ".gba"),
                                   "--bios",           test::guest_path("test_bios", ".gba"),
                                   "--bios-sha1",      test::sha1_of(test::test_bios()),
                                   "--save",           dir.file("s.sav"),
                                   "--steps",          "0"};
  // The pointers go into the strings of list, which must stay alive and unchanged until run_game
  // returns.
  std::vector<char*> argv;
  for (std::string& a : list) argv.push_back(a.data());
  RunOptions options;
  options.rom_sha1 = sha1.c_str();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 0) << err;
  return err;
}

TEST(ShadowSetup, EnvironmentDecidesWhenSetAndTheConfigurationOtherwise) {
  struct Case {
    const char* env;  // null: unset
    const char* toml;
    bool armed;
  };
  const char* on = "[audio]\nshadow = true\n";
  const char* off = "[audio]\nshadow = false\n";
  // Being set is what counts: an empty value arms even against shadow = false, and of the values
  // tried just "0" disarms, so "00" arms as well.
  const Case cases[] = {
      {nullptr, "", false}, {nullptr, on, true}, {nullptr, off, false},
      {"0", on, false},     {"0", "", false},   {"", off, true},
      {"", "", true},       {"1", off, true},   {"00", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("env ") + (c.env ? "\"" + std::string(c.env) + "\"" : "unset") + ", toml \"" + c.toml +
                 "\"");
    ScopedEnv env("HALVERN_AUDIO_SHADOW", c.env);
    const std::string err = setup_stderr("mp2k_song", c.toml);
    EXPECT_EQ(err.find(kArmed) != std::string::npos, c.armed) << err;
  }
}

TEST(ShadowSetup, NeverArmedWithoutADriverInTheCartridge) {
  ScopedEnv env("HALVERN_AUDIO_SHADOW", "1");
  // Both switches are on here, and the search is for the bare tag, so a refusal message under it
  // would fail the test too.
  EXPECT_EQ(setup_stderr("demo", "[audio]\nshadow = true\n").find("[audio]"), std::string::npos);
}

}  // namespace
}  // namespace halvern
