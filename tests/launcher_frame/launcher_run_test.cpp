#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "launcher/frame/launcher_entry.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "launcher/model/launcher_settings.h"
#include "support/imgui_headless.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

// The whole launcher window under Xvfb, driven by the smoke limit and the automation script.
class LauncherRun : public halvern::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    char tmpl[] = "/tmp/halvern_launcher_run_XXXXXX";
    dir_ = mkdtemp(tmpl);
    // What the launcher saves while it runs (path files, binding files) lands in the test's folder.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    g_lm_exe_dir_override = dir_.string();
    for (const char* v : {"RAZ_SCRIPT", "RAZ_SMOKE_FRAMES", "RAZ_FORCE_SCALE", "RAZ_FORCE_USABLE_BOUNDS",
                          "LANTERN_UI_PICKER_SELFTEST", "RAZ_NAV_ALWAYS"})
      env_.set(v, nullptr);
    env_.set("RAZ_TEST_HIDDEN", "1");
    env_.set("SDL_AUDIODRIVER", "dummy");
    config_.title = "Orvikan";
    config_.system_id = "gba";
    config_.platform = "GAME BOY ADVANCE";
    config_.config_path = config_path_.c_str();
    launcher_platform_set_quit_sdl(1);
  }
  void TearDown() override {
    launcher_journal_attach(nullptr);
    g_lm_exe_dir_override.clear();
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  ScopedEnv env_;
  fs::path dir_, old_cwd_;
  std::string config_path_ = "/nonexistent/config.ini";
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
};

TEST_F(LauncherRun, SmokeFramesDrawThreeFramesAndQuit) {
  env_.set("RAZ_SMOKE_FRAMES", "3");
  char out[64] = "stale";
  settings_->netplay_match_start[0] = 9;
  testing::internal::CaptureStderr();
  LauncherJournal journal;
  launcher_journal_attach(&journal);
  EXPECT_EQ(recomp_launcher_run_window("Orvikan — Launcher", settings_.get(), &config_, nullptr, "/roms/o.gba", out,
                                       sizeof out),
            1);
  launcher_journal_attach(nullptr);
  EXPECT_EQ(journal.frames, 3) << "exactly the smoke limit";
  EXPECT_NE(journal.find("PLAY"), nullptr);
  EXPECT_STREQ(out, "stale") << "a quit writes no path";
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("[ltx] no flag sheet"), std::string::npos)
      << "the sheet is built beside the program";
  EXPECT_EQ(settings_->netplay_match_start[0], 0) << "a quit clears the match record";
  char relaunch[16] = "x";
  EXPECT_EQ(recomp_launcher_relaunch_exe(relaunch, sizeof relaunch), 0);
  EXPECT_STREQ(relaunch, "x");
}

TEST_F(LauncherRun, SmokeFramesOverARunningGameResume) {
  env_.set("RAZ_SMOKE_FRAMES", "3");
  config_.opened_in_game = 1;
  char out[64] = "stale";
  EXPECT_EQ(recomp_launcher_run_window("Orvikan", settings_.get(), &config_, nullptr, "/roms/o.gba", out, sizeof out),
            0)
      << "closing a launcher opened over the game goes back to it";
  EXPECT_STREQ(out, "/roms/o.gba");
}

TEST_F(LauncherRun, AnExitChosenBeforeTheLoopDrawsNoFrame) {
  LauncherPlatform platform{};
  ASSERT_EQ(launcher_platform_open(&platform, "Orvikan", 640, 400), 1);
  auto model = std::make_unique<LauncherModel>();
  model->title = "Orvikan";
  model->exit_action = 3;
  LauncherJournal journal;
  launcher_journal_attach(&journal);
  EXPECT_EQ(launcher_backend_run(&platform, model.get(), launcher_theme_for("gba")), 3);
  launcher_journal_attach(nullptr);
  EXPECT_EQ(journal.frames, 0);
  launcher_platform_close(&platform);
}

// A sibling console's rebuild that restarts the program once it succeeds. It closes the window
// itself, before the window's first frame takes the close, and ends well after that frame (the
// quit must stand either way; the wait is for the frames drawn meanwhile).
int rebuild_closing_the_window(const char*, char* out, size_t out_size, char*, size_t, LauncherProgressFn, void*) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  SDL_Delay(1500);
  std::snprintf(out, out_size, "/build/orvikan-new");
  return 1;
}

TEST_F(LauncherRun, ClosingTheWindowDuringARebuildThatRestartsStillQuits) {
  const std::string rom = (dir_ / "o.gba").string();
  std::ofstream(rom, std::ios::binary) << std::string(1024, 'r');
  const struct {
    const char* name;
    uint8_t opened_in_game;
    int action;
  } cases[] = {{"launcher", 0, 2}, {"opened over the game: back to it", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecompLauncherCConfig config = config_;
    config.setup_enabled = 1;
    config.rebuild = rebuild_closing_the_window;
    config.restart_after_build = 1;
    config.opened_in_game = c.opened_in_game;
    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Orvikan", 640, 400), 1);
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings_.get(), &config, nullptr);
    launcher_model_set_rom(model.get(), rom.c_str());
    launcher_model_start_rebuild(model.get());
    ASSERT_EQ(model->job_running, 1);
    LauncherJournal journal;
    launcher_journal_attach(&journal);
    EXPECT_EQ(launcher_backend_run(&platform, model.get(), launcher_theme_for("gba")), c.action);
    launcher_journal_attach(nullptr);
    EXPECT_NE(journal.find("Finishing the running job\xE2\x80\xA6"), nullptr) << "drawn while it waits";
    EXPECT_EQ(model->job_running, 0);
    EXPECT_STREQ(model->relaunch_path, "/build/orvikan-new") << "the build's result is taken all the same";
    launcher_platform_close(&platform);
  }
}

TEST_F(LauncherRun, PickerSelfTestOpensNoWindow) {
  env_.set("LANTERN_UI_PICKER_SELFTEST", "1");
  env_.set("PATH", dir_.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(recomp_launcher_run_window(nullptr, settings_.get(), &config_, nullptr, nullptr, nullptr, 0), 2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[picker-selftest] native_available=0"), std::string::npos);
}

TEST_F(LauncherRun, ScriptScreenshotShowsTheHeaderAndPlay) {
  const std::string shot = (dir_ / "dash.png").string();
  env_.set("RAZ_SCRIPT", ("wait:2;shot:" + shot + ";quit").c_str());
  LauncherJournal journal;
  launcher_journal_attach(&journal);
  EXPECT_EQ(recomp_launcher_run_window("Orvikan", settings_.get(), &config_, nullptr, nullptr, nullptr, 0), 1);
  launcher_journal_attach(nullptr);

  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
  auto rgb = [&](float x, float y) {
    const unsigned char* p = px + (static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const LauncherJournalItem* play = journal.find("PLAY");
  const LauncherJournalItem* settings = journal.find("Settings");
  ASSERT_NE(play, nullptr);
  ASSERT_NE(settings, nullptr);
  // PLAY's body is the accent gradient (GBA: blue-violet, blue above red), dimmed while no image
  // is chosen; the backdrop is near black.
  const auto body = rgb(play->x0 + 4, (play->y0 + play->y1) * 0.5f);
  EXPECT_FALSE(play->enabled);
  EXPECT_GT(body[2], 80) << body[0] << "," << body[1] << "," << body[2];
  EXPECT_LT(body[2], 150) << "dimmed";
  EXPECT_GT(body[2], body[0]);
  const auto backdrop = rgb(play->x0 - 40, play->y0 - 40);
  EXPECT_LT(backdrop[0] + backdrop[1] + backdrop[2], 150);
  // The Settings button is a control-coloured box right of the title.
  const auto button = rgb(settings->x0 + 3, settings->y0 + 3);
  EXPECT_GT(button[2], backdrop[2]);
  // The navigation row ends at the right edge of the content (window padding 24).
  EXPECT_EQ(journal.items.front().label, "Settings");
  const LauncherJournalItem* last_nav = &journal.items.front();
  for (const LauncherJournalItem& it : journal.items)
    if (it.y0 < 60) last_nav = &it;
  EXPECT_FLOAT_EQ(last_nav->x1, 1100 - 24);
  EXPECT_LT(settings->y0, 60);
  stbi_image_free(px);
}

// Width of text in the title's font (scale 1.55) with the given font files.
float title_width(const char* text, const std::string& fonts) {
  auto path = [&](const char* name) { return fonts.empty() ? std::string() : fonts + name; };
  launcher_fonts_use(path("LatoLatin-Regular.ttf").c_str(), path("NotoSansJP-Subset.ttf").c_str(),
                     path("NotoSansSymbols2-Regular.ttf").c_str(), path("OpenMoji-black-glyf.ttf").c_str());
  float width = 0;
  {
    halvern::test::HeadlessImGui ui;
    ui.frame([&] { width = ImGui::CalcTextSize(text).x * 1.55f; });
  }
  launcher_fonts_use(nullptr, nullptr, nullptr, nullptr);
  return width;
}

TEST_F(LauncherRun, TitleDrawsKanaAndSymbolsWithTheFontsBesideTheProgram) {
#define OVK_KANA "\xE3\x82\xAA\xE3\x83\xAB\xE3\x83\xB4\xE3\x82\xA3\xE3\x82\xAB\xE3\x83\xB3"
  const char* title = OVK_KANA OVK_KANA " \xE2\xAD\x90";
#undef OVK_KANA
  config_.title = title;  // "オルヴィカンオルヴィカン ⭐": the kana a fallback font would draw narrower
  const std::string shot = (dir_ / "title.png").string();
  env_.set("RAZ_SCRIPT", ("wait:2;shot:" + shot + ";quit").c_str());
  EXPECT_EQ(recomp_launcher_run_window("Orvikan", settings_.get(), &config_, nullptr, nullptr, nullptr, 0), 1);
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  // The title's ink: light pixels on the dark backdrop, left of the navigation buttons.
  int right = 0;
  for (int y = 10; y < 75; ++y)
    for (int x = 20; x < 700; ++x) {
      const unsigned char* p = px + (size_t(y) * size_t(w) + size_t(x)) * 3;
      if (p[0] + p[1] + p[2] > 360) right = std::max(right, x);
    }
  stbi_image_free(px);
  // The title starts after the window padding (24) and, when its picture is there, the brand
  // mark fitted to 44x33 and a 12 px gap.
  const std::string beside = std::string(HALVERN_BINARY_DIR) + "/tests/launcher_platform/assets/";
  int bw = 0, bh = 0, bn = 0;
  const bool has_brand = stbi_info((beside + "img/brand_mark.tga").c_str(), &bw, &bh, &bn) && bh > 0;
  const float brand = has_brand ? std::min(44.0f, 33.0f * bw / bh) + 12.0f : 0.0f;
  const float drawn = float(right + 1 - 24) - brand;
  const std::string dir = beside + "fonts/";
  const float merged = title_width(title, dir);
  const float fallback = title_width(title, "");
  EXPECT_NEAR(drawn, merged, 6.0f) << "the fallback font would give " << fallback;
  EXPECT_GT(std::abs(merged - fallback), 24.0f);
}

// Opening and quitting the real launcher records the cartridge in rom.cfg, in the working folder
// and beside the program; a rom.cfg there that is not a readable file stays as it was.
TEST_F(LauncherRun, QuittingLeavesARomCfgItCannotReadAlone) {
  const fs::path work = dir_ / "work", exe = dir_ / "exe";
  fs::create_directories(work);
  fs::create_directories(exe);
  const fs::path rom = dir_ / "orvikan.gba";
  { std::ofstream(rom, std::ios::binary) << std::string(4096, 'r'); }
  ASSERT_EQ(mkfifo((work / "rom.cfg").c_str(), 0600), 0);
  // Unreadable: locked for a user, too big to be a path file for root (who reads through modes).
  const std::string locked_text = geteuid() == 0 ? std::string((1u << 20) + 1, 'x') : std::string("/old.gba\n");
  { std::ofstream(exe / "rom.cfg") << locked_text; }
  if (geteuid() != 0) fs::permissions(exe / "rom.cfg", fs::perms::none);
  const fs::path old_cwd = fs::current_path();
  fs::current_path(work);
  g_lm_exe_dir_override = exe.string();
  env_.set("RAZ_SMOKE_FRAMES", "2");
  char out[64] = "";
  EXPECT_EQ(recomp_launcher_run_window("Orvikan", settings_.get(), &config_, nullptr, rom.c_str(), out, sizeof out), 1);
  g_lm_exe_dir_override = dir_.string();
  fs::current_path(old_cwd);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(work / "rom.cfg"))) << "still a FIFO";
  fs::permissions(exe / "rom.cfg", fs::perms::owner_read);
  std::ifstream in(exe / "rom.cfg", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), locked_text);
  EXPECT_FALSE(fs::exists(work / "rom.cfg.tmp"));
  EXPECT_FALSE(fs::exists(exe / "rom.cfg.tmp"));

  // With files it can read, the same run records the image in both places.
  fs::remove(work / "rom.cfg");
  fs::remove(exe / "rom.cfg");
  fs::current_path(work);
  g_lm_exe_dir_override = exe.string();
  EXPECT_EQ(recomp_launcher_run_window("Orvikan", settings_.get(), &config_, nullptr, rom.c_str(), out, sizeof out), 1);
  g_lm_exe_dir_override = dir_.string();
  fs::current_path(old_cwd);
  for (const fs::path& cfg : {work / "rom.cfg", exe / "rom.cfg"}) {
    std::ifstream written(cfg);
    std::string line;
    std::getline(written, line);
    EXPECT_EQ(line, rom.string()) << cfg;
  }
}

}  // namespace
