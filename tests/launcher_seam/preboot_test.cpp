// The launcher preboot against a fake window: when the launcher shows, what it is handed, and the
// exact argument list and files after each way out of it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "frontend/test_files.h"
#include "game/entry.h"
#include "game/game_boot.h"
#include "game/game_launcher_boot.h"
#include "host/input_config.h"
#include "launcher/frame/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "runtime/frontend/netplay_host.h"

using halvern::test::read_text;
using halvern::test::ScopedCwd;
using halvern::test::ScopedEnv;
using halvern::test::TempDir;
using Args = std::vector<std::string>;

namespace {

// What the fake window saw and what it does.
struct FakeWindow {
  int calls = 0;
  // Answers used by the tests: 0 is PLAY, 1 the user quits, 2 no window opened, 3 a relaunch is
  // asked. An unknown number such as 9 is expected to behave like 2.
  int result = 0;
  std::string out;                                // the image PLAY hands back
  std::function<void(LauncherSettings&)> choose;  // the user's edits
  // Seen at the call:
  std::string title, exe_folder, rom_path;
  // A copy taken before choose edits the settings, so it holds what the preboot handed over and
  // not what the user made of it. It is null until the window is called, so tests assert the run's
  // result before they dereference it.
  std::unique_ptr<LauncherSettings> settings;
  // A member-wise copy: pointers in it still point at the caller's data. Texts and lists that may
  // be built just for the call are therefore copied into the strings below while the call runs.
  RecompLauncherCConfig descriptor{};
  std::vector<std::string> sha1s;
  std::string config_path, binds_path, save_path, cache_dir;
};
// The window hook has no parameter for user data, so the fake function reaches the current test's
// FakeWindow through this pointer. SetUp sets it and TearDown clears it.
FakeWindow* g_fake = nullptr;

// Stands in for the real window. It first records its input, then lets choose edit the caller's
// settings in place, then fills out_path and returns the prepared answer. The order matters:
// recording after choose would mix the user's edits into what the tests read as handed over.
int fake_run_window(const char* title, LauncherSettings* settings, const RecompLauncherCConfig* descriptor,
                    const char* exe_folder, const char* rom_path, char* out_path, size_t out_size) {
  FakeWindow& f = *g_fake;
  ++f.calls;
  // The contract with the caller: a buffer of 1024 bytes that starts as an empty string, so a
  // window that writes nothing leaves no path behind.
  EXPECT_EQ(out_size, 1024u);
  EXPECT_EQ(out_path[0], '\0');
  f.title = title;
  f.exe_folder = exe_folder;
  f.rom_path = rom_path;
  f.settings = std::make_unique<LauncherSettings>(*settings);
  f.descriptor = *descriptor;
  for (size_t i = 0; i < descriptor->rom_sha1_count; ++i) f.sha1s.emplace_back(descriptor->rom_sha1[i]);
  // Null and empty mean different things in the descriptor, and a std::string cannot be built from
  // null, so null gets a text of its own.
  auto text = [](const char* s) { return std::string(s ? s : "<null>"); };
  f.config_path = text(descriptor->config_path);
  f.binds_path = text(descriptor->binds_path);
  f.save_path = text(descriptor->save_path);
  f.cache_dir = text(descriptor->rom_patch_cache_dir);
  if (f.choose) f.choose(*settings);
  // The path is handed back whatever the result is. Tests that answer 1, 2 or 3 thereby also check
  // that the preboot uses it only after PLAY.
  std::snprintf(out_path, out_size, "%s", f.out.c_str());
  return f.result;
}

// Stands in an expected value for a file that does not exist, which keeps it apart from a file
// that exists but is empty.
const char kAbsent[] = "<absent>";

// Each test runs in its own temporary folder, which is both the working folder and the program's
// folder. The members depend on their order: root_ is built from dir_, program_ and save_ from
// root_, and cwd_ is destroyed before dir_.
class Preboot : public testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    // The hook is global to the test binary, so the former function is kept for TearDown.
    // Otherwise later tests, such as PrebootEntry which needs the real window, would call the fake
    // with g_fake null.
    saved_window_ = g_launcher_run_window;
    g_launcher_run_window = &fake_run_window;
    options_ = ovk::make_run_options();
    // The option keeps only a pointer into save_, so save_ must stay unchanged while options_ is
    // in use.
    options_.save_path = save_.c_str();

    // The launcher also records the image beside the program: here, in the test's folder.
    g_lm_exe_dir_override = root_;
  }
  void TearDown() override {
    g_launcher_run_window = saved_window_;
    g_fake = nullptr;

    g_lm_exe_dir_override.clear();
  }

  // "$D" in a text stands for the program's folder.
  std::string sub(std::string s) const {
    // Each search starts again at the front, so this relies on root_ not containing "$D" itself.
    // With root_ "/tmp/t", "$D/game.gba" becomes "/tmp/t/game.gba".
    for (size_t at; (at = s.find("$D")) != std::string::npos;) s.replace(at, 2, root_);
    return s;
  }
  Args sub(const Args& in) const {
    Args out;
    for (const std::string& a : in) out.push_back(sub(a));
    return out;
  }
  // Folds existence and content into one string, so a single comparison covers both "was not
  // written" and "was written with this text".
  std::string file_or_absent(const char* name) const {
    return std::filesystem::exists(dir_.file(name)) ? read_text(dir_.file(name)) : kAbsent;
  }
  // The preboot edits args in place: it takes the launcher's own switches out and appends what the
  // run needs. It returns 0 to go on with the start and 1 to end the program.
  int run(Args& args) { return halvern_launcher_preboot(args, options_); }
  // A case's start: only its config.ini beside the program, and a window that answers
  // window_result after choosing game.gba and gba_bios.bin there.
  void fresh_case(const std::string& config, int window_result) {
    // Cases in a loop share dir_, so files that an earlier PLAY wrote must go, or they would be
    // read as remembered paths in the next case.
    for (const char* name : {"config.ini", "rom.cfg", "bios.cfg"}) std::filesystem::remove(dir_.file(name));
    // An empty text means no file at all, not an empty file.
    if (!config.empty()) dir_.write("config.ini", config);
    // Replacing the whole struct also sets calls back to 0 and drops the former choose, so the
    // counts hold for one case only.
    fake_ = FakeWindow{};
    fake_.result = window_result;
    fake_.out = root_ + "/game.gba";
    fake_.choose = [this](LauncherSettings& s) {
      std::snprintf(s.bios_path, sizeof s.bios_path, "%s", (root_ + "/gba_bios.bin").c_str());
    };
  }

  TempDir dir_;
  // Resolved to its canonical form because the tests compare whole path strings; a symbolic link
  // in the temporary path could otherwise make equal folders look different.
  std::string root_ = std::filesystem::weakly_canonical(dir_.path()).string();
  std::string program_ = root_ + "/orvikan";
  std::string save_ = root_ + "/saves/orvikan_usa.sav";
  ScopedCwd cwd_{dir_.path()};
  // Unset for the whole test, so a value in the developer's environment cannot change the outcome.
  // Cases that need a value set it on top of this.
  ScopedEnv no_launcher_{"HALVERN_NO_LAUNCHER", nullptr};
  FakeWindow fake_;
  LauncherRunWindowFn saved_window_ = nullptr;
  halvern::RunOptions options_;
};

// What PLAY appends when neither config.ini nor the user changed anything. Tests compare whole
// lists, so the order of the pairs counts as well as their values.
const Args kSettingArgs{"--scale", "3", "--volume", "100", "--linear-filter", "0", "--screen", "raw"};

Args with_settings(Args head) {
  head.insert(head.end(), kSettingArgs.begin(), kSettingArgs.end());
  return head;
}

}  // namespace

// One row for each way in and out of the preboot. Read together, the rows give the precedence: an
// explicit run such as --rom wins over --launcher, and --launcher wins over --no-launcher, the
// environment variable and skip_launcher. The launcher switches are gone from the list afterwards
// in every row that has them.
TEST_F(Preboot, Decisions) {
  struct Case {
    const char* name;
    Args args;
    const char* env;          // HALVERN_NO_LAUNCHER, null: unset
    std::string config;       // config.ini before, empty: none
    int window_result;        // what the window answers when it shows
    bool shown;
    int rc;
    // May contain "$D", which is filled in just before the comparison because the folder's name is
    // not known when the table is written.
    Args expected;            // the list after entry 0
    std::string rom_cfg_after;
    std::string bios_cfg_after;
    // Only whether config.ini changed is checked here. The exact text is compared in
    // PlayWritesSettingsPathFilesAndArguments.
    bool config_written;
  };
  const std::string skip = "[Launcher]\nskip_launcher = 1\n";
  const Case cases[] = {
      {"bare launch, PLAY with image and BIOS", {}, nullptr, "", 0, true, 0,
       with_settings({"--rom", "$D/game.gba", "--bios", "$D/gba_bios.bin"}), "$D/game.gba\n", "$D/gba_bios.bin\n",
       true},
      {"--rom is an explicit run, --launcher still goes", {"--launcher", "--rom", "x.gba"}, nullptr, "", 0, false, 0,
       {"--rom", "x.gba"}, kAbsent, kAbsent, false},
      {"--launcher beats skip_launcher", {"--launcher"}, nullptr, skip, 0, true, 0,
       with_settings({"--rom", "$D/game.gba", "--bios", "$D/gba_bios.bin"}), "$D/game.gba\n", "$D/gba_bios.bin\n",
       true},
      {"--launcher beats --no-launcher", {"--no-launcher", "--launcher"}, nullptr, "", 0, true, 0,
       with_settings({"--rom", "$D/game.gba", "--bios", "$D/gba_bios.bin"}), "$D/game.gba\n", "$D/gba_bios.bin\n",
       true},
      {"--no-launcher alone", {"--quiet", "--no-launcher"}, nullptr, "", 0, false, 0, {"--quiet"}, kAbsent, kAbsent,
       false},
      {"HALVERN_NO_LAUNCHER=1", {}, "1", "", 0, false, 0, {}, kAbsent, kAbsent, false},
      {"HALVERN_NO_LAUNCHER=1 with --launcher", {"--launcher"}, "1", "", 1, true, 1, {}, kAbsent, kAbsent, false},
      {"HALVERN_NO_LAUNCHER=0 has no effect", {}, "0", "", 1, true, 1, {}, kAbsent, kAbsent, false},
      {"HALVERN_NO_LAUNCHER empty has no effect", {}, "", "", 1, true, 1, {}, kAbsent, kAbsent, false},
      {"skip_launcher: only the setting arguments", {"--quiet"}, nullptr, skip, 0, false, 0,
       with_settings({"--quiet"}), kAbsent, kAbsent, false},
      {"the user quits: 1, nothing written", {"--window"}, nullptr, "", 1, true, 1, {"--window"}, kAbsent, kAbsent,
       false},
      {"window did not open: 0, nothing appended", {"--window"}, nullptr, "", 2, true, 0, {"--window"}, kAbsent,
       kAbsent, false},
      {"relaunch asked: 0, nothing appended", {}, nullptr, "", 3, true, 0, {}, kAbsent, kAbsent, false},
      {"unknown answer counts as not opened", {}, nullptr, "", 9, true, 0, {}, kAbsent, kAbsent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the variable does not carry over into the next case.
    // Where env is null nothing is set and the fixture's unset state holds; an empty string is a
    // value of its own and does set it.
    std::optional<ScopedEnv> env;
    if (c.env) env.emplace("HALVERN_NO_LAUNCHER", c.env);
    fresh_case(c.config, c.window_result);

    Args args{program_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run(args), c.rc);
    EXPECT_EQ(fake_.calls, c.shown ? 1 : 0);
    Args expected{program_};
    const Args tail = sub(c.expected);
    expected.insert(expected.end(), tail.begin(), tail.end());
    // Compares the complete list with entry 0 included, so a lost program name, a leftover switch
    // or a changed order fails too.
    EXPECT_EQ(args, expected);
    EXPECT_EQ(file_or_absent("rom.cfg"), c.rom_cfg_after == kAbsent ? kAbsent : sub(c.rom_cfg_after));
    EXPECT_EQ(file_or_absent("bios.cfg"), c.bios_cfg_after == kAbsent ? kAbsent : sub(c.bios_cfg_after));
    const std::string config_before = c.config.empty() ? std::string(kAbsent) : c.config;
    // Where there was no file before, config_before is the absent marker, so "not equal" then
    // means that the file was created.
    if (c.config_written) EXPECT_NE(file_or_absent("config.ini"), config_before);
    else EXPECT_EQ(file_or_absent("config.ini"), config_before);
  }
}

// The launcher over a refused start shows only where skip_launcher alone kept it away; then it
// carries the refusal, and PLAY and quitting answer as the preboot does.
TEST_F(Preboot, ReopenShowsOnlyWhereSkipLauncherKeptTheWindowAway) {
  const std::string skip = "[Launcher]\nskip_launcher = 1\n";
  const std::string refusal = "Retail BIOS required: select it in the launcher or pass --bios.";
  const struct {
    const char* name;
    Args args;
    const char* env;
    std::string config;
    int window_result;
    // 0 after PLAY, 1 when the user leaves, and -1 when there was no launcher to show or its
    // window did not open, so the caller is left with the refusal.
    int rc;
    Args expected;
  } cases[] = {
      {"skipped, PLAY", {}, nullptr, skip, 0, 0, with_settings({"--rom", "$D/game.gba", "--bios", "$D/gba_bios.bin"})},
      {"skipped, the user leaves", {}, nullptr, skip, 1, 1, {}},
      {"skipped, no window opens", {}, nullptr, skip, 2, -1, {}},
      {"the launcher was shown", {}, nullptr, "", 0, -1, {}},
      {"forced, so shown", {"--launcher"}, nullptr, skip, 0, -1, {}},
      {"switched off", {}, "1", skip, 0, -1, {}},
      {"explicit run", {"--rom", "x.gba"}, nullptr, skip, 0, -1, {"--rom", "x.gba"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> env;
    if (c.env) env.emplace("HALVERN_NO_LAUNCHER", c.env);
    fresh_case(c.config, c.window_result);
    Args args{program_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(halvern_launcher_reopen(args, options_, refusal), c.rc);
    // A result of -1 does not tell whether the window was tried. The only row that tries it and
    // still gets -1 is the one whose window answers 2; the other -1 rows have window_result 0 and
    // expect no call.
    const bool shown = c.rc >= 0 || c.window_result == 2;
    EXPECT_EQ(fake_.calls, shown ? 1 : 0);
    if (shown) {
      // The refusal text must arrive unchanged, since it is what the user gets to read in the
      // window.
      EXPECT_STREQ(fake_.descriptor.start_refusal, refusal.c_str());
    }
    Args expected{program_};
    const Args tail = sub(c.expected);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(args, expected);
  }
  // The preboot's own window carries no refusal.
  fake_ = FakeWindow{};
  fake_.result = 1;
  // The last case left skip_launcher in this file. With it the preboot would show no window, and
  // there would be no descriptor to look at.
  std::filesystem::remove(dir_.file("config.ini"));
  Args args{program_};
  EXPECT_EQ(run(args), 1);
  EXPECT_EQ(fake_.descriptor.start_refusal, nullptr);
}

// The first loop puts each word where it is really the value of --save and still expects an
// explicit run: entries are compared one by one, without regard to which option they belong to.
// The second loop holds near misses in prefix, letter case, "=value" and a trailing blank, which
// must not match.
TEST_F(Preboot, ExplicitRunWordsAreWholeEntries) {
  for (const char* word :
       {"--tcp", "--steps", "--frames", "--dump-bmp", "--dump-png", "--no-window", "--load-state", "--rom", "--help", "-h"}) {
    SCOPED_TRACE(word);
    fake_ = FakeWindow{};
    // An option value equal to one of the words counts too.
    Args args{program_, "--save", word, "--launcher"};
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(fake_.calls, 0);
    // --launcher is removed even though it had no effect, so the later argument parser does not
    // meet it.
    EXPECT_EQ(args, (Args{program_, "--save", word}));
  }
  for (const char* near : {"--romx", "--Rom", "--tcp=1", "-H", "--launcher=1", "--no-launcher "}) {
    SCOPED_TRACE(near);
    fake_ = FakeWindow{};
    // With answer 2 the window is counted but nothing is appended, so the list can be compared
    // with what was passed in. It also shows that unrecognised entries stay in place.
    fake_.result = 2;
    Args args{program_, near};
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(args, (Args{program_, near}));
  }
}

TEST_F(Preboot, NetplayRequestVetoesEvenAForcedLauncher) {
  auto host = std::make_shared<halvern::GbaNetplayHost>();
  host->requested = true;
  // The options share the host object, so changing host->requested further down takes effect in
  // the second run without setting the option again.
  options_.netplay = host;
  Args args{program_, "--launcher"};
  EXPECT_EQ(run(args), 0);
  EXPECT_EQ(fake_.calls, 0);
  // The window is not shown, yet the switch is still removed.
  EXPECT_EQ(args, Args{program_});

  // The same host without a request must not keep the window away: its mere presence is no veto.
  host->requested = false;
  fake_.result = 1;
  args = {program_};
  EXPECT_EQ(run(args), 1);
  EXPECT_EQ(fake_.calls, 1);
}

TEST_F(Preboot, WhatTheWindowIsHanded) {
  // Sets some values away from their defaults and leaves others out, so the test sees both a
  // loaded value and a filled-in default. Of the assist bindings only the rewind key and the
  // fast-forward pad are given.
  dir_.write("config.ini",
             "[Launcher]\nscale = 5\nfullscreen = 1\nlinear_filter = 1\nscreen = backlit\nvolume = 70\n"
             "assist_rewind_key = 12\nassist_fast_pad = 3\nrom_patch_path = p.ips\nrom_patch_enabled = 1\n"
             "gyro_sensitivity = 2\n");
  options_.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
  // Quitting ends the run right after the hand-over, which is all this test looks at.
  fake_.result = 1;
  Args args{program_};
  ASSERT_EQ(run(args), 1);
  ASSERT_EQ(fake_.calls, 1);
  // The three escaped bytes are the UTF-8 form of an em dash. The blank after \x94 also ends the
  // hex escape.
  EXPECT_EQ(fake_.title, "Orvikan \xE2\x80\x94 Launcher");
  EXPECT_EQ(fake_.exe_folder, root_);
  EXPECT_EQ(fake_.rom_path, "");

  const LauncherSettings& s = *fake_.settings;
  EXPECT_EQ(s.output_method, 2);
  EXPECT_EQ(s.window_scale, 5);
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(s.linear_filter, 1);
  EXPECT_EQ(s.screen_kind, 3);
  EXPECT_EQ(s.volume, 70);
  EXPECT_EQ(s.audio_enabled, 1);
  EXPECT_EQ(s.audio_freq, 32768);
  EXPECT_EQ(s.input_source[0], 1);
  EXPECT_EQ(s.input_source[1], 0);
  EXPECT_FLOAT_EQ(s.gyro_sensitivity, 2.0f);
  // Game-default markers are replaced by this game's defaults.
  EXPECT_EQ(s.sharp_filter, 0);
  EXPECT_EQ(s.affine_filter, 0);
  EXPECT_EQ(s.assist_tools, 1);
  EXPECT_EQ(s.fast_forward_multiplier, 4);
  // Index 0 is rewind and index 1 is fast-forward, for keys and pads alike. 12 and 3 come from
  // config.ini; 31 and 109 are the defaults for the two entries it does not name.
  EXPECT_EQ(s.assist_keys[0], 12);
  EXPECT_EQ(s.assist_keys[1], 31);
  EXPECT_EQ(s.assist_pads[0], 109);
  EXPECT_EQ(s.assist_pads[1], 3);
  // The patch settings reach the window as they were loaded, although this game offers no ROM
  // patches; the descriptor's offers_rom_patch is what says so.
  EXPECT_EQ(s.rom_patch_enabled, 1);
  EXPECT_STREQ(s.rom_patch_path, "p.ips");
  EXPECT_STREQ(s.bios_path, "");
  EXPECT_STREQ(s.solar_country, "");  // no solar sensor: the solar fields stay zero
  EXPECT_EQ(s.solar_full_sun, 0);

  const RecompLauncherCConfig& d = fake_.descriptor;
  EXPECT_STREQ(d.title, "Orvikan");
  EXPECT_STREQ(d.region, "USA");
  EXPECT_STREQ(d.platform, "GAME BOY ADVANCE");
  EXPECT_STREQ(d.system_id, "gba");
  EXPECT_STREQ(d.media_noun, "ROM");
  EXPECT_EQ(d.players, 1);
  EXPECT_EQ(d.offers_screen_kind, 1);
  EXPECT_EQ(d.bios_required, 1);
  // With no launcher_rom_sha1 given, the list holds the one digest from rom_sha1.
  EXPECT_EQ(fake_.sha1s, std::vector<std::string>{"0123456789abcdef0123456789abcdef01234567"});
  EXPECT_EQ(fake_.config_path, root_ + "/config.ini");
  EXPECT_EQ(fake_.binds_path, root_ + "/keybinds.ini");
  EXPECT_EQ(fake_.save_path, save_);
  EXPECT_EQ(d.verify_bios, &halvern_seam::verify_retail_gba_bios);
  // The feature is not offered and its count is 0, but labels, default bindings and the speed
  // range are filled in all the same.
  EXPECT_EQ(d.offers_assist, 0);
  EXPECT_EQ(d.assist_count, 0);
  ASSERT_NE(d.assist_labels, nullptr);
  EXPECT_STREQ(d.assist_labels[1], "Fast-forward");
  EXPECT_EQ(d.assist_default_keys[0], 30);
  EXPECT_EQ(d.assist_default_pads[1], 111);
  // The same range limits what is saved: PlayWritesSettingsPathFilesAndArguments sets a multiplier
  // of 30 and finds 10 in the file.
  EXPECT_EQ(d.fast_forward_min, 2);
  EXPECT_EQ(d.fast_forward_max, 10);
  EXPECT_EQ(d.offers_rom_patch, 0);
  EXPECT_EQ(fake_.cache_dir, "");
  EXPECT_EQ(d.offers_widescreen, 0);
  EXPECT_EQ(d.offers_solar, 0);
  EXPECT_EQ(d.offers_adaptive_view, 0);
  EXPECT_EQ(d.offers_gyro, 0);
  // Nothing of the game's folder was created for a game without ROM patches.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("mods")));
}

// Switches on the optional features that WhatTheWindowIsHanded leaves off, then takes the digests
// and the image away to see which fields turn null.
TEST_F(Preboot, DescriptorFollowsTheStartOptions) {
  static const char* const kLabels[] = {"Native", "Wide"};
  static const u16 kWidths[] = {240, 400};
  // A null title is allowed and gives the general name "GBA cartridge" in both the descriptor and
  // the window's title.
  options_.title = nullptr;
  options_.launcher_rom_sha1 = "abc";
  options_.launcher_rom_size = 8u << 20;
  options_.save_path = "";
  // Widescreen and view modes are both set on purpose, to show that with view modes present the
  // plain widescreen offer is dropped.
  options_.widescreen_capable = true;
  options_.widescreen_width = 400;
  options_.view_mode_labels = kLabels;
  options_.view_mode_widths = kWidths;
  options_.view_mode_count = 2;
  options_.assist_tools_gated = true;
  options_.solar_sensor = true;
  options_.adaptive_view_capable = true;
  options_.resize_capable = true;
  options_.resize_max_width = 480;
  options_.rom_patch_support = true;
  options_.has_gyro = true;
  options_.sharp_filter_capable = 1;
  // An absolute path is taken as it stands, while the relative one on the next line is resolved
  // against the program's folder.
  options_.config_ini_path = "/elsewhere/settings.ini";
  options_.keybinds_ini_path = "binds/k.ini";
  // The image must exist, since a remembered path to a missing file counts as none, and then no
  // save path could be derived from it.
  dir_.write("game.gba", "x");
  dir_.write("rom.cfg", "game.gba\n");
  fake_.result = 1;
  Args args{program_};
  ASSERT_EQ(run(args), 1);
  const RecompLauncherCConfig& d = fake_.descriptor;
  EXPECT_EQ(fake_.title, "GBA cartridge \xE2\x80\x94 Launcher");
  EXPECT_STREQ(d.title, "GBA cartridge");
  EXPECT_EQ(fake_.sha1s, std::vector<std::string>{"abc"});
  EXPECT_EQ(d.unknown_image_note, nullptr);
  EXPECT_EQ(d.rom_size, 8u << 20);
  EXPECT_EQ(d.offers_widescreen, 0);  // view modes take its place
  ASSERT_EQ(d.view_mode_count, 2);
  // Compares addresses, not texts: the descriptor refers to the option's own array, which
  // therefore has to outlive the window. The static arrays above do.
  EXPECT_EQ(d.view_mode_labels, kLabels);
  EXPECT_EQ(d.view_mode_experimental, 1);
  EXPECT_EQ(d.offers_assist, 1);
  EXPECT_EQ(d.assist_count, 2);
  EXPECT_EQ(d.offers_solar, 1);
  EXPECT_EQ(d.offers_adaptive_view, 1);
  EXPECT_EQ(d.offers_gyro, 1);
  EXPECT_EQ(d.offers_sharp_filter, 1);
  EXPECT_EQ(d.offers_affine_filter, 0);
  EXPECT_EQ(d.offers_rom_patch, 1);
  EXPECT_EQ(fake_.cache_dir, root_ + "/mods/rom-patches");
  // Handing over the cache path is not enough; the folder, with its parent, must exist by the time
  // the window runs.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("mods/rom-patches")));
  EXPECT_EQ(fake_.config_path, "/elsewhere/settings.ini");
  EXPECT_EQ(fake_.binds_path, root_ + "/binds/k.ini");
  EXPECT_EQ(fake_.save_path, root_ + "/game.sav");  // no save path: the image's, with .sav
  const LauncherSettings& s = *fake_.settings;
  // With a solar sensor the empty settings are filled with defaults, where a game without one
  // keeps them empty and zero.
  EXPECT_STREQ(s.solar_country, "us");
  EXPECT_EQ(s.solar_full_sun, 900);

  // Without any SHA-1 the descriptor carries no list; without an image no save path.
  options_.launcher_rom_sha1 = nullptr;
  // A null launcher digest and an empty rom_sha1 both count as none.
  options_.rom_sha1 = "";
  // game.gba is still in the folder but no longer remembered. An image merely lying beside the
  // program is not picked up, so no save path can be derived.
  std::filesystem::remove(dir_.file("rom.cfg"));
  fake_ = FakeWindow{};
  fake_.result = 1;
  args = {program_};
  ASSERT_EQ(run(args), 1);
  EXPECT_EQ(fake_.descriptor.rom_sha1_count, 0u);
  EXPECT_EQ(fake_.descriptor.rom_sha1, nullptr);
  EXPECT_EQ(fake_.save_path, "<null>");
  // Such a build refuses every image: the dashboard says so and where to read how to build for one.
  ASSERT_NE(fake_.descriptor.unknown_image_note, nullptr);
  EXPECT_STREQ(fake_.descriptor.unknown_image_note,
               "This build does not know your cartridge yet: build it for your own image first (README, "
               "\"Translating your game\").");
  // The section it names is there, and playing starts with that step.
  std::ifstream in(std::string(HALVERN_SOURCE_DIR) + "/README.md");
  // The empty braces are the end-of-stream iterator. A README that cannot be read gives an empty
  // text, and the searches below then fail.
  const std::string readme{std::istreambuf_iterator<char>(in), {}};
  // The line breaks on both sides demand the complete heading, not a mention of it in running
  // text.
  EXPECT_NE(readme.find("\n## Translating your game\n"), std::string::npos);
  const size_t playing = readme.find("\n## Playing\n");
  ASSERT_NE(playing, std::string::npos);
  // Both searches start at the Playing heading, so an earlier mention does not count. If the build
  // step is missing, find gives npos, the largest value, and the comparison fails.
  EXPECT_LT(readme.find("-DHALVERN_GAME_ROM_SHA1=", playing), readme.find("Then start `orvikan`", playing));
}

// A new user learns from the README which keys play the game: its key table names the game's
// buttons as the defaults stand, and where they are changed.
TEST(Readme, KeyTableNamesTheGameButtonsAsTheyStand) {
  std::ifstream in(std::string(HALVERN_SOURCE_DIR) + "/README.md");
  const std::string readme{std::istreambuf_iterator<char>(in), {}};
  const size_t table = readme.find("| key | does |");
  ASSERT_NE(table, std::string::npos);
  // From the table's header to the next blank line, so a match elsewhere in the README cannot
  // satisfy the row checks.
  const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
  // KEYINPUT bits: A, B, Select, Start, Right, Left, Up, Down, R, L.
  const halvern::InputConfig defaults = halvern::default_input_config();
  // The keymap is indexed by KEYINPUT bit and holds SDL scancodes. SDL turns them into names, so
  // the README must spell the keys the way SDL does.
  auto key = [&](int bit) { return std::string(SDL_GetScancodeName(static_cast<SDL_Scancode>(defaults.keymap[bit]))); };
  // The README row says just "arrow keys", so this first makes sure that the defaults for bits 6,
  // 7, 5 and 4 really are the arrows.
  EXPECT_EQ((std::vector<std::string>{key(6), key(7), key(5), key(4)}),
            (std::vector<std::string>{"Up", "Down", "Left", "Right"}));
  EXPECT_NE(rows.find("| arrow keys | the +Control Pad |"), std::string::npos) << rows;
  // Built from the defaults: if bits 0 and 1 were bound to X and Z, the row would have to read "|
  // X / Z | A / B |". Changing a default without changing the README fails here.
  EXPECT_NE(rows.find("| " + key(0) + " / " + key(1) + " | A / B |"), std::string::npos) << rows;
  EXPECT_NE(rows.find("| " + key(9) + " / " + key(8) + " | L / R |"), std::string::npos) << rows;
  EXPECT_NE(rows.find("| " + key(3) + " / " + key(2) + " | Start / Select |"), std::string::npos) << rows;
  EXPECT_NE(readme.find("Configure on the PLAYER 1 card", table), std::string::npos);
}

// The largest save the launcher imports: the chip a run of the remembered image would get.
TEST_F(Preboot, DescriptorCarriesTheSaveChipOfTheRememberedImage) {
  struct Case {
    const char* name;
    const char* signature;  // in the image; null: no image
    const char* toml;       // game.toml, null: none
    const char* env;        // HALVERN_SAVE_TYPE
    uint32_t bytes;
  };
  // The rows for game.toml and the environment keep an SRAM image, which alone would give 32768.
  // Their 65536 and 8192 show that either source overrides the signature found in the image.
  const Case cases[] = {
      {"SRAM", "SRAM_V113", nullptr, nullptr, 32768},
      {"flash 1M", "FLASH1M_V103", nullptr, nullptr, 131072},
      {"EEPROM", "EEPROM_V124", nullptr, nullptr, 8192},
      {"game.toml's type", "SRAM_V113", "[save]\ntype = \"flash512\"\n", nullptr, 65536},
      {"the environment's type", "SRAM_V113", nullptr, "eeprom", 8192},
      {"no image: the largest chip", nullptr, nullptr, nullptr, 131072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case; null keeps the variable unset, so only the row that names a type
    // has one.
    ScopedEnv env("HALVERN_SAVE_TYPE", c.env);
    std::filesystem::remove(dir_.file("game.gba"));
    std::filesystem::remove(dir_.file("game.toml"));
    // The signature starts at offset 64 with zero bytes around it, so it has to be searched for.
    // The zeros are std::string objects because a C string would end at the first one. For
    // SRAM_V113 the image has 64 + 9 + 64 = 137 bytes.
    if (c.signature) dir_.write("game.gba", std::string(64, '\0') + c.signature + std::string(64, '\0'));
    if (c.toml) dir_.write("game.toml", c.toml);
    // Written in the row without an image as well, so that row covers a remembered image that has
    // gone.
    dir_.write("rom.cfg", "game.gba\n");
    fake_ = FakeWindow{};
    fake_.result = 1;
    Args args{program_};
    ASSERT_EQ(run(args), 1);
    EXPECT_EQ(fake_.descriptor.save_size_max, c.bytes);
  }
}

TEST_F(Preboot, PatchCacheThatCannotBeCreated) {
  options_.rom_patch_support = true;
  // A regular file with the folder's name makes creating mods/rom-patches fail without depending
  // on permissions, which would not stop a test run as root.
  dir_.write("mods", "a file where the folder should be");
  fake_.result = 1;
  Args args{program_};
  testing::internal::CaptureStderr();
  ASSERT_EQ(run(args), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 is a "starts with" test. The rest of the line is left open, as the
  // system's error text may vary.
  EXPECT_EQ(err.rfind("[halvern:launcher] patch cache unavailable: ", 0), 0u) << err;
  // The feature is withdrawn although the game supports it, and the start goes on: a window
  // offering patches would have nowhere to put the result.
  EXPECT_EQ(fake_.descriptor.offers_rom_patch, 0);
  EXPECT_EQ(fake_.cache_dir, "");
}

TEST_F(Preboot, RememberedPathsAndGameConfigFallback) {
  std::filesystem::create_directories(dir_.path() / "roms");
  dir_.write("roms/game.gba", "x");
  dir_.write("bios/gba.bin", "b");
  struct Case {
    const char* name;
    std::string rom_cfg, bios_cfg, toml;
    std::string rom_seen, bios_seen;
  };
  // A path from rom.cfg must lead to an existing file, but one from game.toml is passed on
  // unchecked: roms/other.gba is never created and still reaches the window. Where both give a
  // BIOS, bios.cfg wins over x.bin. Paths are made absolute and normal, so /a/./b/../c.gba becomes
  // /a/c.gba.
  const Case cases[] = {
      {"relative path against rom.cfg's folder, CR LF and blanks removed", "roms/game.gba \t\r\nignored\n",
       "bios/gba.bin\r\n", "", "$D/roms/game.gba", "$D/bios/gba.bin"},
      {"a remembered file that is gone gives nothing", "roms/gone.gba\n", "", "", "", ""},
      {"game.toml fills what the path files lack", "roms/gone.gba\n", "bios/gba.bin\n",
       "[rom]\npath = \"roms/../roms/other.gba\"\n[bios]\npath = \"x.bin\"\n", "$D/roms/other.gba",
       "$D/bios/gba.bin"},
      {"game.toml absolute paths made normal", "", "",
       "[rom]\npath = \"/a/./b/../c.gba\"\n[bios]\npath = \"/d//e.bin\"\n", "/a/c.gba", "/d/e.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets up its own files; a leftover path file would win over the game.toml under
    // test.
    for (const char* name : {"rom.cfg", "bios.cfg", "game.toml"}) std::filesystem::remove(dir_.file(name));
    if (!c.rom_cfg.empty()) dir_.write("rom.cfg", c.rom_cfg);
    if (!c.bios_cfg.empty()) dir_.write("bios.cfg", c.bios_cfg);
    if (!c.toml.empty()) dir_.write("game.toml", c.toml);
    fake_ = FakeWindow{};
    fake_.result = 1;
    Args args{program_};
    ASSERT_EQ(run(args), 1);
    EXPECT_EQ(fake_.rom_path, sub(c.rom_seen));
    EXPECT_STREQ(fake_.settings->bios_path, sub(c.bios_seen).c_str());
  }

  // game.toml is also found beside the program when the working folder is elsewhere.
  TempDir other;
  // Declared after other, so it is destroyed first, before the folder it points to.
  ScopedCwd away(other.path());
  std::filesystem::remove(dir_.file("rom.cfg"));
  dir_.write("game.toml", "[rom]\npath = \"roms/game.gba\"\n");
  fake_ = FakeWindow{};
  fake_.result = 1;
  Args args{program_};
  ASSERT_EQ(run(args), 1);
  // The relative path is resolved against the folder where game.toml was found, not the working
  // folder, which is empty here.
  EXPECT_EQ(fake_.rom_path, root_ + "/roms/game.gba");
}

// Follows one PLAY through its outputs: the argument list, the rewritten config.ini and the path
// files. The chosen values are largely out of range, to show that they are put right before
// anything is written or passed on.
TEST_F(Preboot, PlayWritesSettingsPathFilesAndArguments) {
  options_.solar_sensor = true;
  // Holds text that the launcher must carry over: a section of its own kind, [KeyMap], and the lux
  // key in [Solar], which the rewritten section still has at its end.
  dir_.write("config.ini", "[KeyMap]\nPause = Shift+P\n\n[Launcher]\nnetplay_view = 3\nscale = 2\n\n[Solar]\nzip = 1\nlux = 7\n");
  fake_.out = root_ + "/game.gba";
  fake_.choose = [](LauncherSettings& s) {
    s.window_scale = 0;  // not above 0: the loaded scale stays
    // Values outside their range are not all treated alike. A fullscreen of 5 and an aspect_index
    // of 3 are stored as 0, a linear_filter of 9 and a skip_launcher of 4 as 1, screen_kind 7 as
    // raw. The gyro's 9 is limited to 4 and the multiplier's 30 to 10.
    s.fullscreen = 5;
    s.linear_filter = 9;
    s.volume = 55;
    s.skip_launcher = 4;
    s.aspect_index = 3;
    s.screen_kind = 7;
    s.gyro_sensitivity = 9.0f;
    s.assist_tools = 0;
    s.fast_forward_multiplier = 30;
    s.assist_keys[1] = 44;
    s.assist_pads[0] = 1001;
    std::snprintf(s.solar_zip, sizeof s.solar_zip, "80331");
    // An emptied country and a full-sun value of 0 are not stored as such: the defaults "us" and
    // 900 take their place.
    s.solar_country[0] = '\0';
    s.solar_source = 3;
    s.solar_manual_step = 6;
    s.solar_full_sun = 0;
  };
  Args args{program_};
  ASSERT_EQ(run(args), 0);
  // The arguments carry the corrected values, the same as in the file: scale 2 instead of 0,
  // filter 1 instead of 9. --bios is missing because none was chosen.
  EXPECT_EQ(args, (Args{program_, "--rom", root_ + "/game.gba", "--scale", "2", "--volume", "55", "--linear-filter",
                        "1", "--screen", "raw"}));
  // Compares the whole file, so the order of sections and keys and the blank lines between them
  // are fixed here too. A new setting has to be added to this text and to the one in
  // ClosingTheWindowKeepsTheChangedSettings.
  EXPECT_EQ(read_text(dir_.file("config.ini")),
            "[KeyMap]\nPause = Shift+P\n\n"
            "[Launcher]\nscale = 2\nfullscreen = 0\nlinear_filter = 1\nsharp_filter = 0\naffine_filter = 0\n"
            "screen = raw\nvolume = 55\nskip_launcher = 1\nwidescreen = 0\naspect_index = 0\nadaptive_view = 0\n"
            "netplay_view = 3\ngyro_sensitivity = 4\nassist_tools = 0\nassist_fast_forward_multiplier = 10\n"
            "assist_rewind_key = 30\nassist_fast_key = 44\nassist_rewind_pad = 1001\nassist_fast_pad = 111\n"
            "rom_patch_enabled = 0\nrom_patch_path = \n\n"
            "[Solar]\nzip = 80331\ncountry = us\nsource = manual\nmanual_step = 6\nfull_sun = 900\nlux = 7\n");
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), root_ + "/game.gba\n");
  EXPECT_EQ(file_or_absent("bios.cfg"), kAbsent);  // no BIOS chosen, none written
}

// Closing the window is no reason to lose what the user set there: the sections are written as
// PLAY writes them, and the game is not started. A window closed unchanged writes nothing.
TEST_F(Preboot, ClosingTheWindowKeepsTheChangedSettings) {
  options_.solar_sensor = true;
  const std::string before = "[KeyMap]\nPause = Shift+P\n\n[Launcher]\nskip_launcher = 1\nnetplay_view = 3\n";
  // Used as a printf format. Its placeholders are, in order, the linear filter, the volume,
  // skip_launcher and the zip; written must pass them in that order and with those types.
  const std::string launcher_section =
      "[Launcher]\nscale = 3\nfullscreen = 0\nlinear_filter = %d\nsharp_filter = 0\naffine_filter = 0\n"
      "screen = raw\nvolume = %d\nskip_launcher = %d\nwidescreen = 0\naspect_index = 0\nadaptive_view = 0\n"
      "netplay_view = 3\ngyro_sensitivity = 1\nassist_tools = 1\nassist_fast_forward_multiplier = 4\n"
      "assist_rewind_key = 30\nassist_fast_key = 31\nassist_rewind_pad = 109\nassist_fast_pad = 111\n"
      "rom_patch_enabled = 0\nrom_patch_path = \n\n"
      "[Solar]\nzip = %s\ncountry = us\nsource = live\nmanual_step = 0\nfull_sun = 900\n";
  auto written = [&](int linear, int volume, int skip, const char* zip) {
    // Has to hold the complete section; snprintf would cut a longer one short and the comparison
    // would then fail.
    char text[1024];
    std::snprintf(text, sizeof text, launcher_section.c_str(), linear, volume, skip, zip);
    return "[KeyMap]\nPause = Shift+P\n\n" + std::string(text);
  };
  struct Case {
    const char* name;
    std::function<void(LauncherSettings&)> choose;
    std::string after;
  };
  // Each row changes one thing, and the expected file has the other values at what was loaded or
  // at their defaults: "volume" gives filter 0, volume 40 and skip 1, the last from the file. The
  // rows ending in before expect the old text byte for byte, without the missing keys being filled
  // in.
  const Case cases[] = {
      {"volume", [](LauncherSettings& s) { s.volume = 40; }, written(0, 40, 1, "")},
      {"filtering", [](LauncherSettings& s) { s.linear_filter = 1; }, written(1, 100, 1, "")},
      {"skip launcher on boot untick", [](LauncherSettings& s) { s.skip_launcher = 0; }, written(0, 100, 0, "")},
      {"solar", [](LauncherSettings& s) { std::snprintf(s.solar_zip, sizeof s.solar_zip, "80331"); },
       written(0, 100, 1, "80331")},
      {"nothing changed", [](LauncherSettings&) {}, before},
      {"a path chosen is no setting",
       [this](LauncherSettings& s) { std::snprintf(s.bios_path, sizeof s.bios_path, "%s", root_.c_str()); }, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because a case that changes a setting rewrites the file.
    dir_.write("config.ini", before);
    fake_ = FakeWindow{};
    fake_.result = 1;
    // An image is handed back although the user closes the window. It must reach neither the
    // arguments nor rom.cfg.
    fake_.out = root_ + "/game.gba";
    fake_.choose = c.choose;
    Args args{program_, "--launcher"};  // the skip dialog's own advice
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(args, Args{program_});
    EXPECT_EQ(read_text(dir_.file("config.ini")), c.after);
    EXPECT_EQ(file_or_absent("rom.cfg"), kAbsent);
    EXPECT_EQ(file_or_absent("bios.cfg"), kAbsent);
  }
}

TEST_F(Preboot, PathFilesThatCannotHoldThePathAreLeftAlone) {
  // A line break cannot live in a one-line file; something unreadable in its place stays as it is.
  ASSERT_EQ(mkfifo(dir_.file("bios.cfg").c_str(), 0600), 0);
  // Old content that must survive. Had the new path been written, the break in it would leave only
  // its first part on the line that is read back.
  dir_.write("rom.cfg", "old.gba\n");
  const std::string odd = root_ + "/a\nb.gba";
  fake_.out = odd;
  fake_.choose = [this](LauncherSettings& s) {
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", (root_ + "/b.bin").c_str());
  };
  Args args{program_};
  // Failing to remember the paths does not stop the start: an argument can hold a line break, so
  // this run still gets the image and the BIOS.
  ASSERT_EQ(run(args), 0);
  EXPECT_EQ(args, with_settings({program_, "--rom", odd, "--bios", root_ + "/b.bin"}));
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), "old.gba\n");
  struct stat st {};
  // bios.cfg is a FIFO here. A plain open for reading waits for a writer, so a preboot that opened
  // it unchecked could hang. Its type is checked again to show that it was not replaced by a
  // regular file either.
  ASSERT_EQ(stat(dir_.file("bios.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Preboot, ActiveRomPatchRunsThePatchedImage) {
  options_.rom_patch_support = true;
  // skip_launcher and an active patch together: the setting alone would keep the window away, but
  // the patched image has to be prepared there.
  dir_.write("config.ini", "[Launcher]\nskip_launcher = 1\nrom_patch_enabled = 1\nrom_patch_path = fix.bps\n");
  fake_.out = root_ + "/mods/rom-patches/game.patched.gba";
  fake_.choose = [this](LauncherSettings& s) {
    // The image the patch was applied to. rom.cfg gets this path and not the patched file's, so
    // the next start begins from the user's own image again.
    std::snprintf(s.rom_patch_source, sizeof s.rom_patch_source, "%s", (root_ + "/game.gba").c_str());
    // Forty characters, the length of a SHA-1 in hex. The digests go with the patched image
    // because it no longer matches those of the original.
    std::snprintf(s.rom_patch_sha1, sizeof s.rom_patch_sha1, "%s", std::string(40, 'e').c_str());
    std::snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "0badf00d");
    std::snprintf(s.bios_path, sizeof s.bios_path, "%s", (root_ + "/b.bin").c_str());
  };
  Args args{program_};
  ASSERT_EQ(run(args), 0);  // skip_launcher gives way to an active patch
  EXPECT_EQ(fake_.calls, 1);
  EXPECT_EQ(args, with_settings({program_, "--rom", root_ + "/mods/rom-patches/game.patched.gba", "--rom-sha1",
                                 std::string(40, 'e'), "--rom-crc32", "0badf00d", "--bios", root_ + "/b.bin"}));
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), root_ + "/game.gba\n");
  EXPECT_EQ(read_text(dir_.file("bios.cfg")), root_ + "/b.bin\n");

  // Digests without the switch on are not passed; an empty CRC-32 is left out.
  fake_ = FakeWindow{};
  fake_.out = root_ + "/g.gba";
  fake_.choose = [](LauncherSettings& s) {
    // The window still shows, since config.ini has the patch switched on at this point; the user
    // turns it off there while the digest stays filled in.
    s.rom_patch_enabled = 0;
    std::snprintf(s.rom_patch_sha1, sizeof s.rom_patch_sha1, "%s", std::string(40, 'e').c_str());
  };
  args = {program_};
  ASSERT_EQ(run(args), 0);
  EXPECT_EQ(args, with_settings({program_, "--rom", root_ + "/g.gba"}));
  // The PLAY before this stored the patch as off. The file is written anew with the patch on and
  // without skip_launcher, so that the window shows and the digest counts.
  dir_.write("config.ini", "[Launcher]\nrom_patch_enabled = 1\nrom_patch_path = fix.bps\n");
  fake_ = FakeWindow{};
  fake_.out = root_ + "/g.gba";
  fake_.choose = [](LauncherSettings& s) {
    std::snprintf(s.rom_patch_sha1, sizeof s.rom_patch_sha1, "%s", std::string(40, 'f').c_str());
  };
  args = {program_};
  ASSERT_EQ(run(args), 0);
  EXPECT_EQ(args, with_settings({program_, "--rom", root_ + "/g.gba", "--rom-sha1", std::string(40, 'f')}));
}

// The real entry where no window can open (no display here): the game starts as before and
// asks for its BIOS.
TEST(PrebootEntry, NoWindowFallsThroughToTheValidation) {
  TempDir dir;
  ScopedEnv env("HALVERN_NO_LAUNCHER", nullptr);
  ScopedCwd cwd(dir.path());
  std::string program = dir.file("orvikan");
  halvern::test::Argv argv({program});
  testing::internal::CaptureStderr();
  // Without an X11 or Wayland display, and with no SDL driver forced, creating the window must
  // fail even on a developer's desktop.
  ScopedEnv no_display("DISPLAY", nullptr);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  const int rc = ovk::game_main(argv.argc(), argv.argv(), ovk::default_entry_steps());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[launcher] SDL_CreateWindow failed: no display"), std::string::npos) << err;
  const std::string refusal = "[ovk] Retail BIOS required: select it in the launcher or pass --bios.\n";
  // Guards the subtraction below: the sizes are unsigned, so a shorter text would wrap around and
  // substr would throw instead of giving a readable failure.
  ASSERT_GE(err.size(), refusal.size());
  // The refusal must be the last thing printed, after the window's own message.
  EXPECT_EQ(err.substr(err.size() - refusal.size()), refusal);
  EXPECT_EQ(rc, 1);
}

TEST(LauncherProfile, SetsTheGbaIdentityAndNothingElse) {
  RecompLauncherCConfig d{};
  // Presets show both sides: title and offers_gyro must survive, while players goes from 4 to 1
  // because the profile sets it.
  d.title = "kept";
  d.players = 4;
  d.offers_gyro = 1;
  launcher_profile_apply(d);
  RecompLauncherCConfig expected{};
  expected.title = "kept";
  expected.offers_gyro = 1;
  // The comparison below is by bytes and so compares pointers as addresses. Equal literals need
  // not share one, so these three are taken from the result and their texts are checked
  // separately.
  expected.media_noun = d.media_noun;
  expected.system_id = d.system_id;
  expected.platform = d.platform;
  expected.players = 1;
  expected.offers_screen_kind = 1;
  expected.bios_required = 1;
  // Covers the whole structure, so a field the profile starts to set without being listed above
  // fails here.
  EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0);
  EXPECT_STREQ(d.media_noun, "ROM");
  EXPECT_STREQ(d.system_id, "gba");
  EXPECT_STREQ(d.platform, "GAME BOY ADVANCE");
}
