// The command line: every flag's failure text, the accepted forms and the configuration-path pre-scan.
#include <gtest/gtest.h>

#include "frontend/test_files.h"
#include "runtime/core/runtime_api.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/run_game.h"

using namespace halvern;
using namespace halvern::test;

namespace {

// Feeds argument lists to the command-line parser and compares the stored settings or the exact
// error text. The helper puts a program name in front, as a real argument vector has, and folds
// success and failure into one string. It copies the settings out even after a failure, so a test
// can see what was stored before parsing stopped. Failing lists also go through run_game, which
// has to report the same text, and further tests cover the pre-scan for the configuration path and
// the number readers.
std::string cli_error(std::vector<std::string> args, Args* out = nullptr) {
  args.insert(args.begin(), "prog");
  Argv argv(std::move(args));
  Args a;
  std::string error;
  bool ok = parse_cli(argv.argc(), argv.argv(), &a, &error);
  if (out) *out = a;
  return ok ? std::string("<ok>") : error;
}

}  // namespace

TEST(Cli, FailureMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Several rows sit right on a limit. The view width is 240 plus twice the widescreen value, so
  // 1073741704 would give 2147483648, one more than a signed 32-bit number holds. Flags have to
  // match in full, which is why --fullscreen2 and --help-me are unknown. In the last row --nope is
  // reported and the bad volume after it is not, because parsing stops at the first failure.
  const Case cases[] = {
      {{"--steps", "x"}, "invalid --steps value"},
      {{"--steps", "12a"}, "invalid --steps value"},
      {{"--frames", ""}, "invalid --frames value"},
      {{"--scale", "1.5"}, "invalid --scale value"},
      {{"--tcp", "port"}, "invalid --tcp value"},
      {{"--view-width", "239"}, "invalid --view-width value (expected >= 240)"},
      {{"--view-width", "100"}, "invalid --view-width value (expected >= 240)"},
      {{"--view-width", "wide"}, "invalid --view-width value (expected >= 240)"},
      {{"--tcp-observe", "0"}, "invalid --tcp-observe port"},
      {{"--tcp-observe", "65536"}, "invalid --tcp-observe port"},
      {{"--widescreen", "-1"}, "invalid --widescreen value (expected >= 0)"},
      {{"--widescreen", "1073741704"}, "invalid --widescreen value (expected >= 0)"},
      {{"--fullscreen=x"}, "invalid --fullscreen value (expected 0..2)"},
      {{"--fullscreen="}, "invalid --fullscreen value (expected 0..2)"},
      {{"--volume", "101"}, "invalid --volume value (expected 0..100)"},
      {{"--volume", "-1"}, "invalid --volume value (expected 0..100)"},
      {{"--linear-filter", "5"}, "invalid --linear-filter value (expected 0 or 1)"},
      {{"--sharp-filter", "2"}, "invalid --sharp-filter value (expected 0 or 1)"},
      {{"--affine-filter", "-1"}, "invalid --affine-filter value (expected 0 or 1)"},
      {{"--gyro-sensitivity", "0.2"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "4.5"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "1x"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "inf"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity", "nan"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--gyro-sensitivity"}, "invalid --gyro-sensitivity value (expected 0.25..4.00)"},
      {{"--scale"}, "missing value for --scale"},
      {{"--save-path"}, "missing value for --save-path"},
      {{"--bogus"}, "unknown argument --bogus"},
      {{"-x"}, "unknown argument -x"},
      {{""}, "unknown argument "},
      {{"--fullscreen2"}, "unknown argument --fullscreen2"},
      {{"--help-me"}, "unknown argument --help-me"},
      {{"--quiet", "--steps", "3", "--nope", "--volume", "900"}, "unknown argument --nope"},
  };
  TempDir dir;
  // The default configuration path is the relative name game.toml, so the runs take place in a
  // fresh folder where no such file can interfere.
  ScopedCwd cwd(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(cli_error(c.args), c.error);
    // The run reports it behind its tag and ends with exit code 1.
    std::vector<std::string> v = c.args;
    v.insert(v.begin(), "prog");
    Argv argv(v);
    RunOptions options;
    // Both hooks are set to non-null functions before each run; otherwise the null checks below
    // would prove nothing.
    g_runtime_force_interp_hook = [](u32, int) { return 1; };
    g_runtime_ram_dispatch_hook = [](u32, int) { return 1; };
    testing::internal::CaptureStderr();
    int rc = run_game(argv.argc(), argv.argv(), options);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(g_runtime_force_interp_hook, nullptr);  // cleared on every way out
    EXPECT_EQ(g_runtime_ram_dispatch_hook, nullptr);
    // Only the first line is compared. If no line end was printed, npos + 1 wraps to 0, the
    // substring is empty and the check fails.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "[halvern:runtime] " + std::string(c.error) + "\n");
  }
}

TEST(Cli, EveryValueFlagAsLastArgumentNamesItself) {
  for (const CliValueFlag& row : kCliValueFlags) {
    std::string flag = row.text;
    // The table stores each flag's length beside its text, and the two have to stay in step.
    EXPECT_EQ(flag.size(), row.length);
    if (flag == "--gyro-sensitivity") continue;  // has its own message, checked above
    EXPECT_EQ(cli_error({flag}), "missing value for " + flag);
  }
  // Pins the size of the table: a new value flag has to be counted here as well.
  EXPECT_EQ(std::size(kCliValueFlags), 24u);
}

TEST(Cli, AcceptedValues) {
  Args a;
  ASSERT_EQ(cli_error({"--volume", "0x40", "--scale", "-7", "--fullscreen=7", "--widescreen", "40", "--steps", "010",
                       "--rom-sha1", "ABCDEF", "--bios-sha1", "FEED", "--rom-crc32", "0xDEADBEEF", "--tcp", "5000",
                       "--save", "--odd-name", "--gyro-sensitivity", "4.0", "--linear-filter", "1", "--sharp-filter",
                       "0", "--affine-filter", "1", "--bios-hle", "--bios-skip-intro", "--tcp-observe", "65535",
                       "--resize-view", "--touch-emulation", "--view-density", "game.toml", "-h", "--help"},
                      &a),
            "<ok>");
  EXPECT_EQ(a.volume, 64);
  EXPECT_EQ(a.scale, -7);  // no range test for the scale
  // A number after the equals sign is clamped to 0..2 and not refused: 7 becomes 2, and -3 below
  // becomes 0. Only text that is not a number is an error.
  EXPECT_EQ(a.fullscreen, 2);
  // 240 + 2 * 40 from the --widescreen value.
  EXPECT_EQ(a.view_width, 320);
  EXPECT_EQ(a.steps, 8);  // octal
  EXPECT_TRUE(a.steps_set);
  EXPECT_EQ(a.rom_sha1, "abcdef");
  EXPECT_EQ(a.bios_sha1, "feed");
  EXPECT_EQ(a.rom_crc32, 0xDEADBEEFu);
  EXPECT_EQ(a.tcp, 5000);
  EXPECT_TRUE(a.quiet);  // --tcp makes the run quiet
  EXPECT_EQ(a.save_path, "--odd-name");  // a value may start with "--"
  EXPECT_FLOAT_EQ(a.gyro_sensitivity, 4.0f);
  EXPECT_TRUE(a.linear_filter);
  EXPECT_FALSE(a.sharp_filter);
  EXPECT_TRUE(a.affine_filter);
  EXPECT_TRUE(a.bios_hle);
  EXPECT_EQ(a.skip_intro, 1);
  EXPECT_EQ(a.tcp_observe, 65535);
  EXPECT_TRUE(a.resize_view && a.touch_emulation && a.view_density);

  ASSERT_EQ(cli_error({"--fullscreen=-3"}, &a), "<ok>");
  EXPECT_EQ(a.fullscreen, 0);
  ASSERT_EQ(cli_error({"--fullscreen"}, &a), "<ok>");
  EXPECT_EQ(a.fullscreen, 1);
  ASSERT_EQ(cli_error({"--window"}, &a), "<ok>");
  EXPECT_TRUE(a.window && a.window_explicit && a.quiet);
  // The later flag wins for window, but window_explicit stays set, so a stated choice can be told
  // from the default.
  ASSERT_EQ(cli_error({"--window", "--no-window"}, &a), "<ok>");
  EXPECT_FALSE(a.window);
  EXPECT_TRUE(a.window_explicit);
  ASSERT_EQ(cli_error({"--bios-hle", "--no-bios-hle", "--no-bios-skip-intro", "--save-path", "s.sav"}, &a), "<ok>");
  EXPECT_FALSE(a.bios_hle);
  EXPECT_EQ(a.skip_intro, 0);
  EXPECT_EQ(a.save_path, "s.sav");
  // An empty CRC32 is accepted as 0, while an empty --frames is an error. The negative frame count
  // passes, as there is no range test.
  ASSERT_EQ(cli_error({"--rom-crc32", "", "--frames", "-1"}, &a), "<ok>");
  EXPECT_EQ(a.rom_crc32, 0u);
  EXPECT_TRUE(a.frames_set);
  ASSERT_EQ(cli_error({"--rom-crc32", "zz"}, &a), "<ok>");  // unparsable gives 0 silently
  EXPECT_EQ(a.rom_crc32, 0u);
}

TEST(Cli, FailureKeepsWhatWasAlreadySet) {
  Args a;
  // Settings are written as the arguments are read and are not rolled back, so the volume given
  // before the failing flag stays.
  EXPECT_EQ(cli_error({"--volume", "50", "--gyro-sensitivity", "9"}, &a),
            "invalid --gyro-sensitivity value (expected 0.25..4.00)");
  EXPECT_EQ(a.volume, 50);
  EXPECT_FLOAT_EQ(a.gyro_sensitivity, 9.0f);  // stored before the range test
}

TEST(Cli, NoArgumentsAndNullError) {
  Argv only({"prog"});
  Args a;
  EXPECT_TRUE(parse_cli(only.argc(), only.argv(), &a, nullptr));
  // With a count of 0 the null argument vector must not be read.
  EXPECT_TRUE(parse_cli(0, nullptr, &a, nullptr));
  Argv bad({"prog", "--nope"});
  EXPECT_FALSE(parse_cli(bad.argc(), bad.argv(), &a, nullptr));
}

TEST(Cli, ConfigPathPreScan) {
  struct Case {
    std::vector<std::string> args;
    const char* config;
  };
  // The last path wins, whether it follows --config or stands alone. The value after a value flag
  // is skipped, so the save file x.toml is not taken for a configuration. In the last row --config
  // consumes --rom as its value, which leaves r.toml as a free argument that then replaces it.
  const Case cases[] = {
      {{}, "game.toml"},
      {{"a.toml", "--config", "b.toml", "c.toml"}, "c.toml"},
      {{"a.toml", "--config", "b.toml"}, "b.toml"},
      {{"--rom", "game.gba"}, "game.toml"},
      {{"--save", "x.toml", "--bios", "b.bin"}, "game.toml"},
      {{"--config"}, "game.toml"},
      {{"--quiet", "", "mine.toml", "--window"}, "mine.toml"},
      {{"--fullscreen", "f.toml"}, "f.toml"},  // not a value flag
      {{"--config", "--rom", "r.toml"}, "r.toml"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> v = c.args;
    v.insert(v.begin(), "prog");
    Argv argv(v);
    Args a;
    prescan_config_path(argv.argc(), argv.argv(), &a);
    EXPECT_EQ(a.config_path, c.config) << testing::PrintToString(c.args);
  }
}

TEST(Cli, IntegerAndHexReaders) {
  struct IntCase {
    const char* text;
    bool ok;
    s32 value;
  };
  // A prefix selects the base, so 010 is 8 and 08 fails because 8 is no octal digit. Leading space
  // is accepted but trailing space is not. Values beyond 32 bits are clamped to the nearest limit
  // and still count as valid.
  const IntCase ints[] = {
      {"0", true, 0},           {"42", true, 42},          {"-42", true, -42},
      {" 7", true, 7},          {"7 ", false, 0},          {"0x1F", true, 31},
      {"0X1f", true, 31},       {"010", true, 8},          {"08", false, 0},
      {"", false, 0},           {"+", false, 0},           {"0x", false, 0},
      {"99999999999", true, 2147483647}, {"-99999999999", true, -2147483647 - 1},
      {"99999999999999999999999", true, 2147483647},
  };
  for (const IntCase& c : ints) {
    // A marker value, which shows that a failed parse leaves the output untouched.
    s32 v = 12345;
    EXPECT_EQ(parse_int(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text;
  }
  struct HexCase {
    const char* text;
    u32 value;
  };
  // Failure gives 0, which the caller cannot tell from a real zero. Too large a value fails as
  // well and is not clamped: 100000000 needs 33 bits.
  const HexCase hexes[] = {
      {"DEADBEEF", 0xDEADBEEF}, {"0xdeadbeef", 0xDEADBEEF}, {"0X10", 16}, {"100000000", 0},
      {"12g", 0},               {"-1", 0},                  {"0x", 0},   {"ffffffff", 0xFFFFFFFF},
  };
  for (const HexCase& c : hexes) EXPECT_EQ(parse_hex_u32(c.text), c.value) << c.text;
  EXPECT_EQ(trim(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(lower_ascii("AbC-1"), "abc-1");
}
