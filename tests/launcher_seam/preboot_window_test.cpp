// A bare launch through the real launcher window under Xvfb: the automation script presses PLAY
// with a ROM and a BIOS remembered beside the program, and the game is handed the launch
// arguments; closing the window instead leaves everything as it was. A bare launch that
// skip_launcher kept from the launcher and that cannot start gets the launcher after all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "game/entry.h"
#include "game/game_boot.h"
#include "game/game_launcher_boot.h"
#include "gba/digest/digest.h"
#include "launcher/frame/launcher_entry.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "support/xvfb_display.h"

using halvern::test::read_text;
using halvern::test::ScopedCwd;
using halvern::test::ScopedEnv;
using halvern::test::TempDir;
using Args = std::vector<std::string>;

namespace {

// The real window with the descriptor's BIOS check swapped for one that accepts the test BIOS
// (the retail image is the user's own and never part of a test).
int window_accepting_test_bios(const char* title, LauncherSettings* settings, const RecompLauncherCConfig* descriptor,
                               const char* exe_folder, const char* rom_path, char* out_path, size_t out_size) {
  RecompLauncherCConfig d = *descriptor;
  d.verify_bios = [](const char*, RecompLauncherCBiosVerify* out) {
    *out = RecompLauncherCBiosVerify{};
    out->accepted = 1;
    return 1;
  };
  return recomp_launcher_run_window(title, settings, &d, exe_folder, rom_path, out_path, out_size);
}

class PrebootWindow : public halvern::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    saved_window_ = g_launcher_run_window;
    g_launcher_run_window = &window_accepting_test_bios;
    options_ = ovk::make_run_options();
    options_.save_path = save_.c_str();
    // A build for this cartridge: one without its digest never lights PLAY.
    options_.rom_sha1 = rom_sha1_.c_str();
    dir_.write("game.gba", std::string(4096, '\x2A'));
    dir_.write("gba_bios.bin", std::string(16384, '\x17'));
    dir_.write("rom.cfg", "game.gba\n");
    dir_.write("bios.cfg", "gba_bios.bin\n");
    launcher_platform_set_quit_sdl(1);

    // The launcher also records the image beside the program: here, in the test's folder.
    g_lm_exe_dir_override = root_;
  }
  void TearDown() override {
    launcher_journal_attach(nullptr);
    g_launcher_run_window = saved_window_;

    g_lm_exe_dir_override.clear();
  }
  int run(Args& args, const std::string& script) {
    ScopedEnv s("RAZ_SCRIPT", script.c_str());
    return halvern_launcher_preboot(args, options_);
  }

  TempDir dir_;
  std::string root_ = std::filesystem::weakly_canonical(dir_.path()).string();
  std::string program_ = root_ + "/orvikan";
  std::string save_ = root_ + "/saves/orvikan_usa.sav";
  std::string rom_sha1_ = gba::sha1(std::string(4096, '\x2A').data(), 4096).hex();
  ScopedCwd cwd_{dir_.path()};
  ScopedEnv no_launcher_{"HALVERN_NO_LAUNCHER", nullptr};
  ScopedEnv shown_{"RAZ_TEST_HIDDEN", nullptr};  // the pointer needs a mapped window to click in
  ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
  ScopedEnv smoke_{"RAZ_SMOKE_FRAMES", nullptr};
  LauncherRunWindowFn saved_window_ = nullptr;
  halvern::RunOptions options_;
};

TEST_F(PrebootWindow, PlayStartsTheGameWithTheChosenImages) {
  // First look where PLAY is drawn, then close the window: a quit hands the game nothing.
  LauncherJournal journal;
  launcher_journal_attach(&journal);
  Args quit_args{program_};
  EXPECT_EQ(run(quit_args, "wait:2;quit"), 1);
  launcher_journal_attach(nullptr);
  EXPECT_EQ(quit_args, Args{program_});
  const LauncherJournalItem* play = journal.find("PLAY");
  ASSERT_NE(play, nullptr);
  ASSERT_TRUE(play->enabled) << "the remembered ROM and BIOS make it playable";

  char click[64];
  std::snprintf(click, sizeof click, "click:%.0f,%.0f", (play->x0 + play->x1) * 0.5f, (play->y0 + play->y1) * 0.5f);
  Args args{program_};
  EXPECT_EQ(run(args, std::string("wait:2;") + click + ";wait:30"), 0);
  EXPECT_EQ(args, (Args{program_, "--rom", root_ + "/game.gba", "--bios", root_ + "/gba_bios.bin", "--scale", "3",
                        "--volume", "100", "--linear-filter", "0", "--screen", "raw"}));
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), root_ + "/game.gba\n");
  EXPECT_EQ(read_text(dir_.file("bios.cfg")), root_ + "/gba_bios.bin\n");
}

// The skip dialog's own advice: start with "--launcher", untick "Skip launcher on boot", close
// the window. The next start shows the launcher again.
TEST_F(PrebootWindow, UntickingSkipAndClosingBringsTheLauncherBack) {
  dir_.write("config.ini", "[Launcher]\nskip_launcher = 1\n");
  LauncherJournal journal;
  launcher_journal_attach(&journal);
  Args look{program_, "--launcher"};
  EXPECT_EQ(run(look, "wait:2;quit"), 1);
  launcher_journal_attach(nullptr);
  EXPECT_EQ(read_text(dir_.file("config.ini")), "[Launcher]\nskip_launcher = 1\n") << "closed unchanged";
  const LauncherJournalItem* skip = journal.find("Skip launcher on boot");
  ASSERT_NE(skip, nullptr);

  char click[64];
  std::snprintf(click, sizeof click, "click:%.0f,%.0f", skip->x0 + 8.0f, (skip->y0 + skip->y1) * 0.5f);
  Args args{program_, "--launcher"};
  EXPECT_EQ(run(args, std::string("wait:2;") + click + ";wait:4;quit"), 1);
  EXPECT_EQ(args, Args{program_});
  const std::string config = read_text(dir_.file("config.ini"));
  EXPECT_NE(config.find("\nskip_launcher = 0\n"), std::string::npos) << config;

  Args again{program_};
  EXPECT_EQ(run(again, "quit"), 1) << "a skipped launcher would start the game (0)";
}

// The entry as the program runs it, with the validation demanding the test images' digests;
// the run itself is never reached here.
struct EntryRecord {
  ovk::InputDigests digests;
  std::vector<std::string> shown;
  int runs = 0;
} e;

int validate_test_images(Args& args, const halvern::RunOptions&) { return ovk::validate_inputs(args, e.digests); }
void no_hooks() {}
int count_run(int, char**, const halvern::RunOptions&) { return ++e.runs, 0; }
void record_box(const char*, const char* text) { e.shown.emplace_back(text); }
const ovk::EntrySteps kTestImageSteps{&game_launcher_preboot, &validate_test_images, &no_hooks, &count_run,
                                      &record_box, &game_launcher_reopen};

// "Skip launcher on boot" ticked before anything was chosen: a bare launch that cannot start
// opens the launcher with the reason, and leaving it is leaving the launcher (0). A run with
// arguments, or with the launcher switched off, keeps the refusal and its exit code.
TEST_F(PrebootWindow, ASkippedLauncherOpensOverARefusedBareLaunch) {
  const std::string need_bios = "Retail BIOS required: select it in the launcher or pass --bios.";
  const std::string need_rom = "Expected the 8 MiB USA AQVE ROM; select it in the launcher or pass --rom.";
  const struct {
    const char* name;
    Args args;
    const char* bios_cfg;  // null: none
    const char* no_launcher;
    int rc;
    std::string says;
    bool window;
  } cases[] = {
      {"no BIOS chosen", {program_}, nullptr, nullptr, 0, need_bios, true},
      {"cartridge moved", {program_}, "gba_bios.bin\n", nullptr, 0, need_rom, true},
      {"arguments given", {program_, "--volume", "50"}, nullptr, nullptr, 1, need_bios, false},
      {"launcher switched off", {program_}, nullptr, "1", 1, need_bios, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("config.ini", "[Launcher]\nskip_launcher = 1\n");
    dir_.write("rom.cfg", "moved.gba\n");
    std::filesystem::remove(dir_.file("bios.cfg"));
    if (c.bios_cfg) dir_.write("bios.cfg", c.bios_cfg);
    e = EntryRecord{};
    e.digests = {gba::sha1(std::string(16384, '\x17').data(), 16384).hex(), rom_sha1_};
    ScopedEnv script("RAZ_SCRIPT", "wait:3;quit");
    ScopedEnv off("HALVERN_NO_LAUNCHER", c.no_launcher);
    LauncherJournal journal;
    launcher_journal_attach(&journal);
    halvern::test::Argv argv(c.args);
    testing::internal::CaptureStderr();
    const int rc = ovk::game_main(argv.argc(), argv.argv(), kTestImageSteps);
    const std::string err = testing::internal::GetCapturedStderr();
    launcher_journal_attach(nullptr);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(e.runs, 0);
    EXPECT_NE(err.find("[ovk] " + c.says + "\n"), std::string::npos) << "standard error keeps the line: " << err;
    if (c.window) {
      EXPECT_NE(journal.find(c.says.c_str()), nullptr) << "the launcher shows the refusal";
      EXPECT_NE(journal.find("PLAY"), nullptr);
      EXPECT_TRUE(e.shown.empty()) << "the launcher, not a box";
    } else {
      EXPECT_EQ(journal.find("PLAY"), nullptr) << "no launcher";
      EXPECT_EQ(e.shown, (std::vector<std::string>(c.args.size() == 1 ? 1 : 0, c.says)));
    }
    EXPECT_EQ(read_text(dir_.file("config.ini")), "[Launcher]\nskip_launcher = 1\n") << "closed unchanged";
  }
}

}  // namespace
