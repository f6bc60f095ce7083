/*
 * Drives the launcher window on a virtual X display with scripted steps, then judges what was
 * drawn. A test builds a script string, run() passes it on through RAZ_SCRIPT, and the journal
 * attached for that call tells which labels were drawn and where. The script also saves a
 * screenshot, and pixels_near() counts the pixels of one colour inside a journal item's rectangle
 * in it, which joins the two records. The fixture owns a temporary folder for the config, binds
 * and screenshots, and the PlayStation fixture reuses all of this with another descriptor.
 */
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/binds/keybinds.h"
#include "launcher/frame/launcher_entry.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/ui/launcher_theme.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The launcher window of this game under Xvfb, driven by the automation script.
class PagesWindow : public halvern::test::XvfbTest {
 protected:
  // The base fixture goes first because the window needs its display. RAZ_SCRIPT gets its real
  // value only later, in run(), so a test can start the window more than once with different
  // scripts.
  void SetUp() override {
    XvfbTest::SetUp();
    char tmpl[] = "/tmp/halvern_pages_win_XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* v : {"RAZ_SCRIPT", "RAZ_SMOKE_FRAMES", "RAZ_FORCE_SCALE", "RAZ_FORCE_USABLE_BOUNDS",
                          "LANTERN_UI_PICKER_SELFTEST", "RAZ_NAV_ALWAYS"})
      env_.set(v, nullptr);
    env_.set("RAZ_TEST_HIDDEN", "1");
    env_.set("SDL_AUDIODRIVER", "dummy");
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    config_path_ = (dir_ / "config.ini").string();
    binds_path_ = (dir_ / "keybinds.ini").string();
    config_.title = "Orvikan";
    config_.system_id = "gba";
    config_.platform = "GAME BOY ADVANCE";
    config_.players = 1;
    config_.offers_screen_kind = 1;
    config_.bios_required = 1;
    // The descriptor holds bare pointers into config_path_ and binds_path_, so both strings must
    // be assigned before this point and stay unchanged while config_ is in use.
    config_.config_path = config_path_.c_str();
    config_.binds_path = binds_path_.c_str();
    launcher_platform_set_quit_sdl(1);
  }
  void TearDown() override {
    launcher_journal_attach(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The journal is attached only while the window runs and stays readable afterwards, since it is
  // a member of the fixture. Scripts need a closing "quit" step, or nothing in them ends the run.
  int run(const std::string& script) {
    env_.set("RAZ_SCRIPT", script.c_str());
    launcher_journal_attach(&journal_);
    const int r = recomp_launcher_run_window("Orvikan", settings_.get(), &config_, nullptr, nullptr, nullptr, 0);
    launcher_journal_attach(nullptr);
    return r;
  }
  // Pixels inside the item's rectangle within 60 of the colour (per channel sum).
  int pixels_near(const std::string& png, const LauncherJournalItem& item, const ImVec4& c) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    // An unreadable screenshot gives -1, which fails both kinds of check used below: "more than N
    // pixels" and "exactly 0 pixels".
    if (!px) return -1;
    int count = 0;
    // The rectangle's float edges are cut to whole pixels, and the right and bottom edges are also
    // limited to the image, so an item reaching past the window does not read beyond the buffer.
    for (int y = static_cast<int>(item.y0); y < static_cast<int>(item.y1) && y < h; ++y)
      for (int x = static_cast<int>(item.x0); x < static_cast<int>(item.x1) && x < w; ++x) {
        const unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 3;
        // The three channel differences are added up. For a colour of (1.0, 0.5, 0), which becomes
        // 255, 127, 0, a pixel of 240, 140, 20 is 15 + 13 + 20 = 48 away and counts.
        const int d = std::abs(p[0] - static_cast<int>(c.x * 255)) + std::abs(p[1] - static_cast<int>(c.y * 255)) +
                      std::abs(p[2] - static_cast<int>(c.z * 255));
        count += d < 60;
      }
    stbi_image_free(px);
    return count;
  }

  ScopedEnv env_;
  fs::path dir_;
  std::string config_path_, binds_path_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  LauncherJournal journal_;
};

TEST_F(PagesWindow, ScriptedCaptureWritesKeybindsAtOnce) {
  const std::string shot = (dir_ / "controller.png").string();
  // Row 4 of the GBA editor is A; Q becomes its key.
  EXPECT_EQ(run("view:controller;wait:2;capbtn:4;wait:1;key:q;wait:3;shot:" + shot + ";quit"), 1);
  const std::string text = slurp(binds_path_);
  EXPECT_NE(text.find("[player1]\na       = Q\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(shot));
  ASSERT_NE(journal_.find("KEYBOARD BINDINGS - PLAYER 1"), nullptr);
  ASSERT_NE(journal_.find("Q"), nullptr);
}

TEST_F(PagesWindow, DashboardShowsTheVerdictAndSettingsAskForTheBios) {
  const LauncherTheme theme = launcher_theme_for("gba");
  const std::string dash = (dir_ / "dash.png").string();
  EXPECT_EQ(run("wait:3;shot:" + dash + ";quit"), 1);
  const LauncherJournalItem* verdict = journal_.find("No ROM loaded");
  ASSERT_NE(verdict, nullptr);
  EXPECT_GT(pixels_near(dash, *verdict, theme.warn), 20) << "the verdict line is drawn in warn";
  ASSERT_NE(journal_.find("Browse For ROM"), nullptr);

  // Starts the second run with an empty journal, so the labels found next cannot be left over from
  // the dashboard.
  journal_ = LauncherJournal{};
  const std::string set = (dir_ / "settings.png").string();
  EXPECT_EQ(run("view:settings;wait:3;shot:" + set + ";quit"), 1);
  const LauncherJournalItem* bios = journal_.find("Retail GBA BIOS required");
  ASSERT_NE(bios, nullptr);
  EXPECT_GT(pixels_near(set, *bios, theme.text_muted), 20) << "the BIOS line is drawn in text_muted";
}

// The PlayStation keyboard table in a real window: a key bound twice reads in warn.
class PsxPagesWindow : public PagesWindow {
 protected:
  // The parent fills config_ for the GBA first, and these lines then replace the console's values.
  // The paths and the single player set there stay in force.
  void SetUp() override {
    PagesWindow::SetUp();
    config_.title = "Disc Game";
    config_.system_id = "psx";
    config_.platform = "PLAYSTATION";
    config_.bios_required = 0;
    config_.offers_screen_kind = 0;
  }
};

TEST_F(PsxPagesWindow, KeyboardTableMarksKeysBoundTwice) {
  const LauncherTheme theme = launcher_theme_for("psx");
  const std::string shot = (dir_ / "psx_controller.png").string();
  EXPECT_EQ(run("view:controller;wait:3;shot:" + shot + ";quit"), 1);
  ASSERT_NE(journal_.find("KEYBOARD BINDINGS - PLAYER 1"), nullptr);
  // Cross's key X is bound once, Up (the d-pad's and the left stick's) twice.
  const LauncherJournalItem* x = journal_.find("X");
  ASSERT_NE(x, nullptr);
  const LauncherJournalItem* up = nullptr;
  // The label "Up" alone is not enough to pick the item, so the width decides too: one from x 40
  // to 120 is passed over, one from 40 to 260 is taken. The first match wins.
  for (const LauncherJournalItem& it : journal_.items)
    if (it.label == "Up" && it.x1 - it.x0 > 100) {
      up = &it;
      break;
    }
  ASSERT_NE(up, nullptr);
  EXPECT_GT(pixels_near(shot, *up, theme.warn), 10);
  EXPECT_EQ(pixels_near(shot, *x, theme.warn), 0);
}

}  // namespace
