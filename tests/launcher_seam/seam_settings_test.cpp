// config.ini [Launcher] and [Solar]: loading with its limits, byte-exact rewrites, the host
// window reading what the seam wrote, and numbers under a comma-decimal locale.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <optional>

#include "frontend/test_files.h"
#include "game/game_launcher_boot.h"
#include "host/input_config.h"
#include "launcher/util/launcher_ini_kv.h"

using halvern::test::read_text;
using halvern::test::TempDir;
using halvern_seam::SeamConfig;
using halvern_seam::SeamSolar;

namespace {

// The section as the seam writes it for the preboot's initial values.
const char kInitialSection[] =
    "[Launcher]\n"
    "scale = 3\n"
    "fullscreen = 0\n"
    "linear_filter = 0\n"
    "sharp_filter = -1\n"
    "affine_filter = -1\n"
    "screen = raw\n"
    "volume = 100\n"
    "skip_launcher = 0\n"
    "widescreen = 0\n"
    "aspect_index = 0\n"
    "adaptive_view = 0\n"
    "netplay_view = 0\n"
    "gyro_sensitivity = 1\n"
    "assist_tools = -1\n"
    "assist_fast_forward_multiplier = 0\n"
    "assist_rewind_key = 30\n"
    "assist_fast_key = 31\n"
    "assist_rewind_pad = 109\n"
    "assist_fast_pad = 111\n"
    "rom_patch_enabled = 0\n"
    "rom_patch_path = \n";

// Replaces config.ini on each call. The start record is taken by value, so the caller's own copy
// keeps its values and only the returned one shows the load.
SeamConfig load_text(const TempDir& dir, const std::string& text, SeamConfig start = halvern_seam::seam_config_initial()) {
  halvern_seam::seam_config_load(dir.write("config.ini", text), &start);
  return start;
}

}  // namespace

TEST(SeamConfigLoad, ValuesAndLimits) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    void (*check)(const SeamConfig&);
  };
  const Case cases[] = {
      {"no section: initial values stay, limits still run", "[KeyMap]\nscale = 7\n",
       [](const SeamConfig& c) {
         // The 7 belongs to [KeyMap] and must not reach scale. The -1 values lie within their
         // limits and pass through.
         EXPECT_EQ(c.scale, 3);
         EXPECT_EQ(c.assist_tools, -1);
         EXPECT_EQ(c.sharp_filter, -1);
       }},
      {"header followed by a comment opens the section", "[Launcher] ; mine\nscale = 5\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.scale, 5); }},
      {"lower-case header is another section", "[launcher]\nscale = 5\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.scale, 3); }},
      {"scale 12 -> 8", "[Launcher]\nscale = 12\n", [](const SeamConfig& c) { EXPECT_EQ(c.scale, 8); }},
      {"scale -4 -> 1", "[Launcher]\nscale = -4\n", [](const SeamConfig& c) { EXPECT_EQ(c.scale, 1); }},
      {"volume 150 -> 100", "[Launcher]\nvolume = 150\n", [](const SeamConfig& c) { EXPECT_EQ(c.volume, 100); }},
      {"volume -3 -> 0", "[Launcher]\nvolume = -3\n", [](const SeamConfig& c) { EXPECT_EQ(c.volume, 0); }},
      {"fullscreen -1 -> 0", "[Launcher]\nfullscreen = -1\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.fullscreen, 0); }},
      {"fullscreen 2 kept", "[Launcher]\nfullscreen = 2\n", [](const SeamConfig& c) { EXPECT_EQ(c.fullscreen, 2); }},
      {"screen names exact, Backlit is raw", "[Launcher]\nscreen = Backlit\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.screen, 0); }},
      {"screen classic", "[Launcher]\nscreen = classic\n", [](const SeamConfig& c) { EXPECT_EQ(c.screen, 4); }},
      {"gyro 0.1 -> 0.25", "[Launcher]\ngyro_sensitivity = 0.1\n",
       [](const SeamConfig& c) { EXPECT_FLOAT_EQ(c.gyro_sensitivity, 0.25f); }},
      {"gyro 9 -> 4", "[Launcher]\ngyro_sensitivity = 9\n",
       [](const SeamConfig& c) { EXPECT_FLOAT_EQ(c.gyro_sensitivity, 4.0f); }},
      {"gyro nan", "[Launcher]\ngyro_sensitivity = nan\n",
       [](const SeamConfig& c) { EXPECT_FLOAT_EQ(c.gyro_sensitivity, 0.25f); }},
      {"gyro 1.5 with trailing text", "[Launcher]\ngyro_sensitivity = 1.5x\n",
       [](const SeamConfig& c) { EXPECT_FLOAT_EQ(c.gyro_sensitivity, 1.5f); }},
      {"patch switch without a path -> 0", "[Launcher]\nrom_patch_enabled = 1\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.rom_patch_enabled, 0); }},
      {"patch switch 5 with a path -> 1", "[Launcher]\nrom_patch_enabled = 5\nrom_patch_path = p.ips\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.rom_patch_enabled, 1); }},
      {"comment after a number is ignored, after a path kept",
       "[Launcher]\nscale = 3 # big\nrom_patch_path =  my patch.ips # note \n",
       [](const SeamConfig& c) {
         // A number ends at the first character that does not fit it, so "# big" drops off by
         // itself. A path may contain "#", so it keeps the whole rest of the line, trimmed of
         // blanks at both ends.
         EXPECT_EQ(c.scale, 3);
         EXPECT_EQ(c.rom_patch_path, "my patch.ips # note");
       }},
      {"atoi forms", "[Launcher]\nassist_rewind_key = true\nassist_fast_key = +-4\nassist_rewind_pad = -7z\n"
                     "assist_fast_pad = 99999999999\n",
       [](const SeamConfig& c) {
         // "true" has no digits and "+-4" has two signs, so both give 0. "-7z" stops at the
         // letter, and a number too large for an int ends at the largest int instead of wrapping.
         EXPECT_EQ(c.assist_rewind_key, 0);
         EXPECT_EQ(c.assist_fast_key, 0);
         EXPECT_EQ(c.assist_rewind_pad, -7);
         EXPECT_EQ(c.assist_fast_pad, 2147483647);
       }},
      {"keys are exact; comments and key-less lines skipped",
       "[Launcher]\nScale = 6\n# scale = 6\n; scale = 6\nscale\n  \tassist_tools = 4 \r\n",
       [](const SeamConfig& c) {
         // None of the four scale lines counts: wrong case, two comments, and one without "=". The
         // indented assist_tools line does count, its tab and carriage return are trimmed, and 4
         // is limited to 1.
         EXPECT_EQ(c.scale, 3);
         EXPECT_EQ(c.assist_tools, 1);
       }},
      {"assist_tools -9 -> -1; multiplier and aspect as read",
       "[Launcher]\nassist_tools = -9\nassist_fast_forward_multiplier = 77\naspect_index = -2\n",
       [](const SeamConfig& c) {
         // Only assist_tools is limited here. The other two stay as read and are dealt with by
         // their users: the run arguments, for one, take entry 0 for a negative aspect_index.
         EXPECT_EQ(c.assist_tools, -1);
         EXPECT_EQ(c.assist_fast_forward_multiplier, 77);
         EXPECT_EQ(c.aspect_index, -2);
       }},
      {"the later of two sections wins", "[Launcher]\nvolume = 40\n[Touch]\nvolume = 1\n[Launcher]\nvolume = 60\n",
       [](const SeamConfig& c) { EXPECT_EQ(c.volume, 60); }},
      {"CR LF lines", "[Launcher]\r\nscale = 2\r\nscreen = unlit\r\n",
       [](const SeamConfig& c) {
         // If the carriage return stayed on the value, "unlit\r" would match no screen name and
         // fall back to raw, 0.
         EXPECT_EQ(c.scale, 2);
         EXPECT_EQ(c.screen, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(load_text(dir, c.text));
  }

  // An initial scale of 0 is limited when the file opens, left alone when it does not.
  SeamConfig zero = halvern_seam::seam_config_initial();
  zero.scale = 0;
  EXPECT_EQ(load_text(dir, "", zero).scale, 1);
  // load_text limited only its copy, so zero.scale is still 0 when this load meets the missing
  // file.
  halvern_seam::seam_config_load(dir.file("missing.ini"), &zero);
  EXPECT_EQ(zero.scale, 0);
}

// The save drops each [Launcher] section it finds, with its comments and unknown keys, and puts
// one fresh section at the end. Other sections keep their order and text, apart from carriage
// returns and surplus empty lines at the end; exactly one empty line separates them from the new
// section.
TEST(SeamConfigSave, RewritesOnlyItsSectionByteForByte) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string before;
    std::string kept;  // what must precede the section
  };
  // Headers are matched after trimming, so the indented "  [Launcher]" goes too. In the blank-only
  // case the line of two spaces counts as content and stays, while the empty line after it is the
  // separator.
  const Case cases[] = {
      {"missing file", "", ""},
      {"[Launcher] between [KeyMap] and [Touch]",
       "[KeyMap]\nFullscreen = Alt+Return\n\n[Launcher]\n# old comment\nscale = 5\nextra = 1\n\n[Touch]\npad_visible = 1\n",
       "[KeyMap]\nFullscreen = Alt+Return\n\n[Touch]\npad_visible = 1\n\n"},
      {"two sections, one with a trailing comment, and CR LF lines",
       "[Launcher] # a\r\nvolume = 1\r\n[Other]\r\nk = v\r\n  [Launcher]\r\nvolume = 2\r\n\r\n\r\n",
       "[Other]\nk = v\n\n"},
      {"lower-case header is kept as a foreign section", "[launcher]\nscale = 2\n", "[launcher]\nscale = 2\n\n"},
      {"blank-only last line is not empty", "[A]\n  \n\n", "[A]\n  \n\n"},
      {"no final newline", "[A]\nx = 1", "[A]\nx = 1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("config.ini");
    // The first case needs the file to be absent, not empty, and nothing left over from an earlier
    // case may count as its input.
    std::remove(path.c_str());
    if (!c.before.empty()) dir.write("config.ini", c.before);
    halvern_seam::seam_config_save(path, halvern_seam::seam_config_initial());
    // The whole file is compared, so anything written after the section would fail as well.
    EXPECT_EQ(read_text(path), c.kept + kInitialSection);
  }
}

// Sets values away from the initial ones and compares the complete file, which also fixes the
// order of the keys. Screen is stored by name (3 is "backlit"), and netplay_view shows that a
// negative number is written as it is.
TEST(SeamConfigSave, ValueForms) {
  TempDir dir;
  SeamConfig c = halvern_seam::seam_config_initial();
  c.scale = 8;
  c.fullscreen = 2;
  c.linear_filter = 1;
  c.sharp_filter = 0;
  c.affine_filter = 1;
  c.screen = 3;
  c.volume = 0;
  c.skip_launcher = 1;
  c.netplay_view = -12;
  c.gyro_sensitivity = 0.25f;
  c.assist_tools = 1;
  c.assist_fast_forward_multiplier = 10;
  c.rom_patch_enabled = 1;
  c.rom_patch_path = "/p/a b.bps";
  const std::string path = dir.file("config.ini");
  halvern_seam::seam_config_save(path, c);
  EXPECT_EQ(read_text(path),
            "[Launcher]\nscale = 8\nfullscreen = 2\nlinear_filter = 1\nsharp_filter = 0\naffine_filter = 1\n"
            "screen = backlit\nvolume = 0\nskip_launcher = 1\nwidescreen = 0\naspect_index = 0\nadaptive_view = 0\n"
            "netplay_view = -12\ngyro_sensitivity = 0.25\nassist_tools = 1\nassist_fast_forward_multiplier = 10\n"
            "assist_rewind_key = 30\nassist_fast_key = 31\nassist_rewind_pad = 109\nassist_fast_pad = 111\n"
            "rom_patch_enabled = 1\nrom_patch_path = /p/a b.bps\n");

  // Loading gives the same record back.
  SeamConfig back = halvern_seam::seam_config_initial();
  halvern_seam::seam_config_load(path, &back);
  EXPECT_EQ(back.screen, 3);
  EXPECT_EQ(back.netplay_view, -12);
  EXPECT_FLOAT_EQ(back.gyro_sensitivity, 0.25f);
  EXPECT_EQ(back.rom_patch_path, "/p/a b.bps");

  // The gyro value is written with six significant digits and no trailing zeros: 1.0 becomes "1",
  // and 3.14159274 is cut to "3.14159", so a value with more digits reads back slightly changed.
  for (const auto& [value, text] : {std::pair{1.5f, "1.5"}, {1.0f, "1"}, {3.14159274f, "3.14159"}}) {
    c.gyro_sensitivity = value;
    halvern_seam::seam_config_save(path, c);
    EXPECT_NE(read_text(path).find(std::string("\ngyro_sensitivity = ") + text + "\n"), std::string::npos) << text;
  }

  // A line break inside the path would turn the rest of it into keys of their own.
  c.rom_patch_path = "a\nskip_launcher = 0\r";
  // Both breaks are removed and nothing is put in their place, so "a" and "skip_launcher" run
  // together on the one path line.
  halvern_seam::seam_config_save(path, c);
  EXPECT_NE(read_text(path).find("\nrom_patch_path = askip_launcher = 0\n"), std::string::npos);
}

TEST(SeamConfigSave, UnreadableFileIsNeverReplaced) {
  TempDir dir;
  // Larger than any settings file we read: it exists, cannot be taken in, and must stay as it is.
  const std::string big(5u << 20, 'x');
  const std::string path = dir.write("config.ini", big);
  // Both writers rebuild the file from what they read. Treating a failed read as an empty file
  // would cost the user all other sections.
  halvern_seam::seam_config_save(path, halvern_seam::seam_config_initial());
  halvern_seam::seam_solar_save(path, halvern_seam::seam_solar_initial());
  EXPECT_EQ(read_text(path), big);

  // A FIFO in its place neither blocks the reader nor gets replaced.
  const std::string fifo = dir.file("fifo.ini");
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain open
  // would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SeamConfig c = halvern_seam::seam_config_initial();
  // Scale 0 serves as a marker: a load that took the file in would limit it to 1, so a 0
  // afterwards shows that the record was not touched.
  c.scale = 0;
  halvern_seam::seam_config_load(fifo, &c);
  EXPECT_EQ(c.scale, 0);
  halvern_seam::seam_config_save(fifo, c);
  // Replacing the path with a finished temporary file would leave a regular file here, so the file
  // type tells whether the save held back.
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // No temporary file is left behind by any of this.
  int entries = 0;
  // Each existing entry adds 1. The two expected are config.ini and fifo.ini.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
  EXPECT_EQ(entries, 2);
}

TEST(SeamSolar, LoadAndRewriteKeepingForeignKeys) {
  TempDir dir;
  const std::string path = dir.write("config.ini",
                                     "[Launcher]\nscale = 2\n\n[Solar]\nzip = 12345\n# a comment\n"
                                     "  brightness_curve = 2 \n= odd\n\nsource = manual\nmanual_step = 4\n"
                                     "full_sun = 1100\ncountry = de\n[SolarX]\nzip = 1\n[Solar] ; again\nzip = 999\n");
  SeamSolar s = halvern_seam::seam_solar_initial();
  halvern_seam::seam_solar_load(path, &s);
  EXPECT_EQ(s.zip, "999");  // "[SolarX]" is another section; "[Solar] ; again" opens ours once more
  EXPECT_EQ(s.country, "de");
  // "manual" is stored as 1 and "live" as 0.
  EXPECT_EQ(s.source, 1);
  EXPECT_EQ(s.manual_step, 4);
  EXPECT_EQ(s.full_sun, 1100);

  s.zip = "80331";
  s.source = 0;
  // Both [Solar] sections merge into one at the end of the file. The seam's five keys come first
  // with the new values, then the lines it does not know, "brightness_curve" and "= odd", with
  // their blanks unchanged. The section's comment and empty lines are not kept, while [SolarX]
  // stays as a foreign section.
  halvern_seam::seam_solar_save(path, s);
  EXPECT_EQ(read_text(path),
            "[Launcher]\nscale = 2\n\n[SolarX]\nzip = 1\n\n[Solar]\nzip = 80331\ncountry = de\nsource = live\nmanual_step = 4\n"
            "full_sun = 1100\n  brightness_curve = 2 \n= odd\n");

  // "source" other than exactly "manual" is live; the initial record is what a missing file leaves.
  dir.write("config.ini", "[Solar]\nsource = Manual\n");
  SeamSolar t = halvern_seam::seam_solar_initial();
  // Starts from manual, so the 0 below must come from the load and cannot be a leftover initial
  // value.
  t.source = 1;
  halvern_seam::seam_solar_load(path, &t);
  EXPECT_EQ(t.source, 0);
  SeamSolar u = halvern_seam::seam_solar_initial();
  halvern_seam::seam_solar_load(dir.file("missing.ini"), &u);
  EXPECT_EQ(u.country, "us");
  EXPECT_EQ(u.full_sun, 900);
  // Saving to a missing path creates the file, with no empty line before its only section.
  halvern_seam::seam_solar_save(dir.file("fresh.ini"), u);
  EXPECT_EQ(read_text(dir.file("fresh.ini")),
            "[Solar]\nzip = \ncountry = us\nsource = live\nmanual_step = 0\nfull_sun = 900\n");
}

// A carriage return inside a damaged line is read as part of the value; once the writer drops
// it, the blank behind it must not stay at the edge, or the value reads back otherwise.
TEST(SeamSolar, ValueWithCarriageReturnReadsBackAsWritten) {
  TempDir dir;
  const std::string path = dir.write("config.ini", "[Solar]\nzip =\r 10115\ncountry = \r\tde\r\n");
  SeamSolar first = halvern_seam::seam_solar_initial();
  // Trimming stops at the inner carriage return, so the blank behind it is still part of the
  // value.
  halvern_seam::seam_solar_load(path, &first);
  EXPECT_EQ(first.zip, "\r 10115");
  // The order matters in the writer: first the carriage return goes, leaving " 10115", then the
  // edges are trimmed to "10115". Trimming first would leave the blank in front, and the next load
  // would read a different value from the one just written.
  halvern_seam::seam_solar_save(path, first);
  EXPECT_NE(read_text(path).find("\nzip = 10115\ncountry = de\n"), std::string::npos) << read_text(path);
  SeamSolar second = halvern_seam::seam_solar_initial();
  halvern_seam::seam_solar_load(path, &second);
  EXPECT_EQ(second.zip, "10115");
  EXPECT_EQ(second.country, "de");
}

// What the seam writes into [Launcher] is what the running game's host window takes from it.
TEST(SeamConfigContract, HostWindowReadsWhatTheSeamWrites) {
  TempDir dir;
  // The old section holds other values (tools 1, rewind key 9) than the ones saved below, so a
  // stale section left in the file would show in the window's settings.
  dir.write("config.ini", "[KeyMap]\nPause = Ctrl+P\n\n[Launcher]\nassist_tools = 1\nassist_rewind_key = 9\n");
  SeamConfig c = halvern_seam::seam_config_initial();
  c.assist_tools = 0;
  c.assist_fast_forward_multiplier = 7;
  c.assist_rewind_key = 4;
  c.assist_fast_key = 5;
  c.assist_rewind_pad = 1;
  c.assist_fast_pad = 1004;
  halvern_seam::seam_config_save(dir.file("config.ini"), c);

  halvern::InputConfig cfg = halvern::default_input_config();
  halvern::load_input_config_files(cfg, dir.path().c_str(), true, 4);
  EXPECT_FALSE(cfg.assist_tools);
  EXPECT_EQ(cfg.fast_forward_multiplier, 7);
  EXPECT_EQ(cfg.assist_rewind_key, 4);
  EXPECT_EQ(cfg.assist_fast_key, 5);
  EXPECT_EQ(cfg.assist_rewind_pad, 1);
  EXPECT_EQ(cfg.assist_fast_pad, 1004);
  // [KeyMap] survived the rewrite and still reaches the window.
  EXPECT_EQ(cfg.hotkeys[halvern::kHotkeyPause].mods, 0xC0);

  // A multiplier the seam keeps as "game default" (outside 2..10) reaches the window limited.
  c.assist_tools = 1;
  c.assist_fast_forward_multiplier = 0;
  halvern_seam::seam_config_save(dir.file("config.ini"), c);
  // Starting again from the defaults keeps the first load's values, such as the multiplier 7, from
  // standing in for the second's.
  cfg = halvern::default_input_config();
  halvern::load_input_config_files(cfg, dir.path().c_str(), false, 4);
  EXPECT_TRUE(cfg.assist_tools);
  EXPECT_EQ(cfg.fast_forward_multiplier, 2);
}

// Numbers stay in the "C" form when the user's locale writes decimals with a comma.
class CommaLocale : public testing::Test {
 protected:
  // Builds a German locale in the temporary folder, so the test does not depend on what the
  // machine has installed. Where that cannot be done, the test is skipped, not failed.
  void SetUp() override {
    const std::string out = dir_.file("de_DE.UTF-8");
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + out + "' >/dev/null 2>&1";
    // localedef can return non-zero for mere warnings, so the test is skipped only if the output
    // is missing as well.
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(out)) GTEST_SKIP() << "localedef unavailable";
    // The C library looks for locales under LOCPATH, so it has to be set before setlocale runs.
    env_.emplace("LOCPATH", dir_.path().c_str());
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale did not load";
    // Sets the C++ global locale too: streams created from here on take their decimal sign from
    // it, while printf and strtod follow the C locale.
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[16];
    // Proves that the comma is really in force. Without this check, a locale that kept the point
    // would let the test pass without testing anything.
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    ASSERT_STREQ(probe, "1,5");
  }
  // Runs after a skipped or failed SetUp too. The locale belongs to the whole process, so leaving
  // it changed would affect the tests that follow.
  void TearDown() override {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }
  TempDir dir_;
  // Optional because LOCPATH is set only once the locale has been built. Declared after dir_, it
  // is destroyed first, while the folder still exists.
  std::optional<halvern::test::ScopedEnv> env_;
};

// The seam's section rewrite and the launcher's key writer on one config.ini at once, in a loop:
// neither loses what the other wrote, so each finds its own last value before its next write.
TEST(SeamConfigSave, ConcurrentKeyWriterLosesNothing) {
  TempDir dir;
  const std::string path = dir.write("config.ini", "; mine\n");
  constexpr int kRounds = 150;
  // Two real processes, not threads, since the launcher and the game can touch the file from
  // separate programs.
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      // A child stuck waiting for the other is ended by the signal after 120 seconds. It then
      // counts as not exited and fails the check below, so the test cannot hang for good.
      alarm(120);
      int lost = 0;
      for (int n = 0; n < kRounds; ++n) {
        if (w == 0) {
          SeamConfig c = halvern_seam::seam_config_initial();
          halvern_seam::seam_config_load(path, &c);
          // Only this child writes scale, so it must find what it wrote in the round before. In
          // round 9 that is 1 + 8 % 8 = 1, and it then writes 2.
          if (n > 0 && c.scale != 1 + (n - 1) % 8) ++lost;
          c.scale = 1 + n % 8;
          halvern_seam::seam_config_save(path, c);
        } else {
          const std::string text = read_text(path);
          if (n > 0 && text.find("\nPause = v" + std::to_string(n - 1) + "\n") == std::string::npos) ++lost;
          // Counts a refused write as lost too; otherwise the failure would only show up as a
          // missing value one round later, and in the last round not in this child at all.
          if (!launcher_ini_kv_write(path.c_str(), "KeyMap", "Pause", ("v" + std::to_string(n)).c_str())) ++lost;
        }
      }
      // _exit keeps the child from running the parent's test cleanup and from flushing its
      // buffered output a second time. An exit status holds only 8 bits, so the count is capped at
      // 100; 256 losses would otherwise read as 0.
      _exit(lost > 100 ? 100 : lost);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ": " << WEXITSTATUS(status) << " writes lost";
  }
  const std::string text = read_text(path);
  // rfind with position 0 tests for a prefix: the user's comment is still the first line after 300
  // competing writes.
  EXPECT_EQ(text.rfind("; mine\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nPause = v" + std::to_string(kRounds - 1) + "\n"), std::string::npos) << text;
  SeamConfig c = halvern_seam::seam_config_initial();
  halvern_seam::seam_config_load(path, &c);
  // The last round is 149, and 1 + 149 % 8 is 6.
  EXPECT_EQ(c.scale, 1 + (kRounds - 1) % 8);
}

TEST_F(CommaLocale, GyroIsWrittenAndReadWithAPoint) {
  const std::string path = dir_.file("config.ini");
  SeamConfig c = halvern_seam::seam_config_initial();
  c.gyro_sensitivity = 1.5f;
  halvern_seam::seam_config_save(path, c);
  EXPECT_NE(read_text(path).find("\ngyro_sensitivity = 1.5\n"), std::string::npos);

  // Reading has to ignore the locale as well: a parser expecting a comma would stop at the point
  // and return 2.
  dir_.write("config.ini", "[Launcher]\ngyro_sensitivity = 2.75\n");
  SeamConfig back = halvern_seam::seam_config_initial();
  halvern_seam::seam_config_load(path, &back);
  EXPECT_FLOAT_EQ(back.gyro_sensitivity, 2.75f);

  halvern::RunOptions o;
  o.has_gyro = true;
  std::vector<std::string> args;
  halvern_seam::seam_append_setting_args(args, back, o);
  // Guards the index below, because size() - 2 on a shorter list would wrap around to a huge
  // number.
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "--gyro-sensitivity");
  // The third place a number is formatted, the command line, keeps the point too, here with six
  // fixed decimals instead of the file's short form.
  EXPECT_EQ(args.back(), "2.750000");
}
