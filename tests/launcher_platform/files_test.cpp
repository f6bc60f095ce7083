/*
 * Checks the file pattern matching and the native pickers, which run an external dialog program
 * found through PATH. Each picker test points PATH at a temporary folder, where it may install a
 * shell script under the name of a real dialog program. The script logs its arguments, prints the
 * path it was told to and exits with the status it was told to, all passed through environment
 * variables. A test therefore sets the reply, calls a picker, and compares both the result and the
 * logged arguments.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/platform/launcher_files.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

TEST(PatternCheck, LastExtensionAgainstStarDotPatterns) {
  const char* disc[] = {"*.cue", "*.bin"};
  const char* any[] = {"*"};
  const char* any_dot[] = {"*.*"};
  const char* tar[] = {"*.tar.gz"};
  // Entries that are not of the form "*.ext" match nothing, and null or empty ones must be stepped
  // over without harm.
  const char* odd[] = {nullptr, "", "*.", "gba", "x.gba"};
  const char* gba[] = {"*.gba", "*.agb", "*.bin"};
  // Only the part after the last dot of the file name counts, ignoring case. Hence "*.tar.gz" does
  // not match backup.tar.gz, whose last extension is gz, and the dot in the folder "/a.cue" does
  // not help the file "disc". A null list or a count of 0 accepts any name.
  const struct {
    const char* path;
    const char* const* patterns;
    int count;
    bool ok;
  } cases[] = {
      {"/games/Disc.CUE", disc, 2, true},       {"C:\\games\\GAME.BIN", disc, 2, true},
      {"/games/disc", disc, 2, false},          {"/games/game.bin2", disc, 2, false},
      {"/a.cue/disc", disc, 2, false},          {"/x/any.thing", any, 1, true},
      {"/x/noext", any, 1, true},               {"/x/a.b", any_dot, 1, true},
      {"/x/backup.tar.gz", tar, 1, false},      {"/x/game.gba", odd, 5, false},
      {"/x/whatever", disc, 0, true},           {"/x/whatever", nullptr, 2, true},
      {"/roms/Orvikan.GBA", gba, 3, true},      {"/roms/Orvikan.gb", gba, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher_file_matches_patterns(c.path, c.patterns, c.count), c.ok) << c.path;
}

// A folder standing in for PATH, with fake dialog programs that log their arguments.
class Pickers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_pickers_XXXXXX";
    dir_ = mkdtemp(tmpl);
    log_ = dir_ / "calls.log";
    // Dialog programs installed on the machine are out of reach, so a test sees just what it
    // installs.
    env_.set("PATH", dir_.c_str());
    // The value merely has to be set: the fake programs open no window.
    env_.set("DISPLAY", ":93");
    env_.set("WAYLAND_DISPLAY", nullptr);
    env_.set("FAKE_DIALOG_LOG", log_.c_str());
    env_.set("FAKE_DIALOG_REPLY", "");
    env_.set("FAKE_DIALOG_STATUS", "0");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Shell builtins only: PATH holds nothing but this folder.
  void install(const char* name) {
    // A call is logged as a marker line and then one line per argument. Warnings, in either
    // program's form, exit 0 before the reply, so a test's reply and status apply to the pick
    // itself and not to the message that may follow it.
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n"
                        "{ printf '%s\\n' '--call--'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"$FAKE_DIALOG_LOG\"\n"
                        "case \"$1\" in --warning|--title) [ \"$3\" = --sorry ] && exit 0; [ \"$1\" = --warning ] && exit 0;; esac\n"
                        "[ -n \"$FAKE_DIALOG_REPLY\" ] && printf '%s\\n' \"$FAKE_DIALOG_REPLY\"\n"
                        "exit \"$FAKE_DIALOG_STATUS\"\n";
    // The execute bit is needed for the script to be started as a program.
    fs::permissions(p, fs::perms::owner_all);
  }

  // Each call's arguments, without the program name.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    // Without a log file the stream fails at once and the list is empty, which means no dialog
    // ran.
    std::ifstream in(log_);
    std::string line;
    // An argument containing a line break spreads over several entries, so entry counts can exceed
    // argument counts.
    while (std::getline(in, line)) {
      if (line == "--call--")
        out.emplace_back();
      else if (!out.empty())
        out.back().push_back(line);
    }
    return out;
  }

  fs::path dir_;
  fs::path log_;
  ScopedEnv env_;
};

const char* kGba[] = {"*.gba", "*.agb", "*.bin"};

TEST_F(Pickers, WithoutADialogProgramThePickerIsUnavailableAndFails) {
  EXPECT_FALSE(launcher_native_file_picker_available());
  // Old content shows that the buffer is emptied even when no dialog could run.
  char out[64] = "stale";
  EXPECT_EQ(launcher_try_pick_file("t", kGba, 3, "GBA", out, sizeof out), -1);
  EXPECT_STREQ(out, "");
  // The plain variant folds "could not run" into 0, so only the try variant tells -1 from a
  // cancelled dialog.
  EXPECT_EQ(launcher_pick_file("t", kGba, 3, "GBA", out, sizeof out), 0);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, out, sizeof out), -1);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, out, sizeof out), -1);
}

TEST_F(Pickers, NoDisplayMeansNoDialog) {
  install("zenity");
  EXPECT_TRUE(launcher_native_file_picker_available());
  // Availability is worked out anew on each call, so a changed variable counts at once. Either
  // display variable is enough.
  env_.set("DISPLAY", nullptr);
  EXPECT_FALSE(launcher_native_file_picker_available());
  env_.set("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_TRUE(launcher_native_file_picker_available());
}

TEST_F(Pickers, ZenityChoiceComesBackWithTheArgumentsUntouched) {
  install("zenity");
  const std::string pwned = (dir_ / "pwned").string();
  // Were the title passed through a shell, its substitutions would create the file "pwned". The
  // arguments must reach the program as they are, quotes and star included.
  const std::string title = "Pick $(touch " + pwned + "); touch " + pwned + " `touch " + pwned + "` 'q\" *";
  const std::string chosen = "/home/user/My Games/Orvikan (USA).gba";
  env_.set("FAKE_DIALOG_REPLY", chosen.c_str());
  char out[512];
  ASSERT_EQ(launcher_try_pick_file(title.c_str(), kGba, 3, "Game Boy Advance ROM (.gba)", out, sizeof out), 1);
  EXPECT_EQ(out, chosen);
  EXPECT_FALSE(fs::exists(pwned)) << "a shell ran the title";
  const auto c = calls();
  ASSERT_EQ(c.size(), 1u);
  // The description and the patterns form one argument, joined by " | ", with blanks between the
  // patterns.
  EXPECT_EQ(c[0], (std::vector<std::string>{"--file-selection", "--title=" + title,
                                            "--file-filter=Game Boy Advance ROM (.gba) | *.gba *.agb *.bin"}));
}

TEST_F(Pickers, AFileOutsideThePatternsIsRejectedWithAWarning) {
  install("zenity");
  // A name without an extension fits none of the patterns. The pick then counts as no choice:
  // result 0, an emptied buffer and a second program call for the warning.
  env_.set("FAKE_DIALOG_REPLY", "/discs/disc");
  char out[512] = "stale";
  EXPECT_EQ(launcher_try_pick_file("Choose disc", kGba, 3, nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  // Without a description the filter is the bare pattern list, with no " | " in front.
  EXPECT_EQ(c[0].back(), "--file-filter=*.gba *.agb *.bin");
  ASSERT_EQ(c[1].size(), 5u);
  EXPECT_EQ(c[1][0], "--warning");
  EXPECT_EQ(c[1][1], "--no-markup");
  EXPECT_EQ(c[1][2], "--title=Choose disc");
  // The message's two lines arrive as one argument, logged on two lines.
  EXPECT_EQ(c[1][3], "--text=That file type is not allowed for this picker.");
  EXPECT_EQ(c[1][4],
            "Please choose a file matching the filter (for PlayStation discs, select the .cue sheet).");
}

TEST_F(Pickers, CancelFailureAndBadBuffers) {
  install("zenity");
  char out[512];
  // Status 1 is a cancel and gives 0, as does status 0 with nothing printed. Other statuses are
  // failures and give -1, even when a path was printed, as with 255.
  const struct {
    const char* status;
    const char* reply;
    int want;
  } cases[] = {{"1", "", 0}, {"0", "", 0}, {"5", "", -1}, {"255", "/x.gba", -1}, {"0", "/x.gba", 1}};
  for (const auto& c : cases) {
    env_.set("FAKE_DIALOG_STATUS", c.status);
    env_.set("FAKE_DIALOG_REPLY", c.reply);
    EXPECT_EQ(launcher_try_pick_file(nullptr, kGba, 3, nullptr, out, sizeof out), c.want) << c.status;
    EXPECT_EQ(launcher_pick_file(nullptr, kGba, 3, nullptr, out, sizeof out), c.want == 1 ? 1 : 0);
  }
  // The call count is taken first, so the check at the end shows that a bad buffer is refused
  // before a dialog opens.
  const size_t before = calls().size();
  EXPECT_EQ(launcher_try_pick_file(nullptr, kGba, 3, nullptr, out, 0), -1);
  EXPECT_EQ(launcher_try_pick_file(nullptr, kGba, 3, nullptr, nullptr, 16), -1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, out, 0), -1);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(launcher_pick_folder(nullptr, out, 0), 0);
  EXPECT_EQ(calls().size(), before) << "no dialog without a buffer";
}

TEST_F(Pickers, SaveFolderAndDefaultTitles) {
  install("zenity");
  // The reply ends in .sav while the filter lists gba, agb and bin: a save name is not checked
  // against the patterns.
  env_.set("FAKE_DIALOG_REPLY", "/saves/new.sav");
  char out[8];
  ASSERT_EQ(launcher_try_pick_save_file(nullptr, kGba, 3, "Save", out, sizeof out), 1);
  // Eight bytes hold seven characters and the terminator, and the call still reports success.
  EXPECT_STREQ(out, "/saves/");  // cut to the buffer
  ASSERT_EQ(launcher_pick_folder(nullptr, out, sizeof out), 1);
  ASSERT_EQ(launcher_pick_rom(out, sizeof out), 1);
  // Large enough for the whole reply, unlike the buffer above.
  char big[64];
  ASSERT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, big, sizeof big), 1);
  const auto c = calls();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], (std::vector<std::string>{"--file-selection", "--title=Save file", "--save", "--confirm-overwrite",
                                            "--file-filter=Save | *.gba *.agb *.bin"}));
  EXPECT_EQ(c[1], (std::vector<std::string>{"--file-selection", "--title=Select folder", "--directory"}));
  EXPECT_EQ(c[2], (std::vector<std::string>{"--file-selection", "--title=Select game file"}));
  EXPECT_EQ(c[3], (std::vector<std::string>{"--file-selection", "--title=Select file"}));
}

TEST_F(Pickers, KdialogWhenZenityIsMissing) {
  install("kdialog");
  env_.set("FAKE_DIALOG_REPLY", "/roms/a.gba");
  char out[512];
  ASSERT_EQ(launcher_try_pick_file("Pick", kGba, 3, "GBA ROM", out, sizeof out), 1);
  EXPECT_STREQ(out, "/roms/a.gba");
  ASSERT_EQ(launcher_try_pick_folder(nullptr, out, sizeof out), 1);
  const auto c = calls();
  ASSERT_EQ(c.size(), 2u);
  // The filter is written the other way round than for zenity, patterns first and description
  // after a bare "|". The empty argument fills the place of the start folder.
  EXPECT_EQ(c[0], (std::vector<std::string>{"--title", "Pick", "--getopenfilename", "", "*.gba *.agb *.bin|GBA ROM"}));
  EXPECT_EQ(c[1], (std::vector<std::string>{"--title", "Select folder", "--getexistingdirectory", ""}));
}

TEST_F(Pickers, SelfTestRunsOnlyWhenAskedFor) {
  install("zenity");
  env_.set("FAKE_DIALOG_REPLY", "/roms/picked.gba");
  // These values count as off, yet "00" below is on, so a leading zero does not decide here.
  for (const char* off : {"", "0", "false"}) {
    env_.set("LANTERN_UI_PICKER_SELFTEST", off);
    EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
  }
  env_.set("LANTERN_UI_PICKER_SELFTEST", nullptr);
  EXPECT_EQ(launcher_file_picker_selftest(), 0);
  // Covers the off values together: none of them opened a dialog.
  EXPECT_TRUE(calls().empty());
  for (const char* on : {"1", "yes", "00"}) {
    env_.set("LANTERN_UI_PICKER_SELFTEST", on);
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1) << on;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n"
              "[picker-selftest] result=1 path=[/roms/picked.gba]\n"
              "[picker-selftest] builtin_fallback=no\n");
  }
  const auto c = calls();
  // One dialog for each of the three on values.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], (std::vector<std::string>{"--file-selection", "--title=Select game file"}));
}

TEST_F(Pickers, SelfTestWithoutADialogProgramNamesTheFallback) {
  env_.set("LANTERN_UI_PICKER_SELFTEST", "1");
  testing::internal::CaptureStdout();
  // The return value says that the self-test ran, not that a file was picked; the failed pick
  // shows up as result=0.
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=0\n"
            "[picker-selftest] result=0 path=[]\n"
            "[picker-selftest] builtin_fallback=yes\n");
}

}  // namespace
