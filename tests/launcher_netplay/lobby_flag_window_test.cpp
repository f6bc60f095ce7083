// The lobby browser in a real window under Xvfb: a lobby whose country is France shows its flag
// from the built flag sheet, and the screenshot holds the flag's blue, white and red at the start
// of the row. HALVERN_KEEP_SHOTS=<folder> keeps the screenshot there for a person to look at.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/frame/launcher_entry.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_callbacks.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/emoji/recomp_emoji_flags.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

// A LAN service with one lobby from France and one from Japan.
RecompLauncherCNetplayCallbacks lobby_service() {
  RecompLauncherCNetplayCallbacks t;
  std::memset(&t, 0, sizeof t);
  t.is_connected = [](void*) { return 1; };
  t.lobby_count = [](void*) { return 2; };
  t.get_lobby = [](void*, int i, RecompLauncherCNetplayLobby* out) {
    std::snprintf(out->id, sizeof out->id, "lan:10.0.0.%d:7777", i + 2);
    std::snprintf(out->name, sizeof out->name, "%s", i == 0 ? "Soiree du samedi" : "Tokyo evening");
    std::snprintf(out->country, sizeof out->country, "%s", i == 0 ? "FR" : "JP");
    out->players = 1;
    out->max_players = 2;
    out->latency_ms = 12 + 20 * i;
    return 1;
  };
  return t;
}

class LobbyFlagWindow : public halvern::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    char tmpl[] = "/tmp/halvern_lobby_flag_XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char* v : {"RAZ_SMOKE_FRAMES", "RAZ_FORCE_SCALE", "RAZ_FORCE_USABLE_BOUNDS", "RAZ_NAV_ALWAYS"})
      env_.set(v, nullptr);
    env_.set("RAZ_TEST_HIDDEN", "1");
    env_.set("SDL_AUDIODRIVER", "dummy");
    launcher_platform_set_quit_sdl(1);
    // The network settings file is read relative to the working folder.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    launcher_journal_attach(nullptr);
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  ScopedEnv env_;
  fs::path dir_, old_cwd_;
};

TEST_F(LobbyFlagWindow, ALobbyRowShowsItsCountryFromTheFlagSheet) {
  const RecompLauncherCNetplayCallbacks table = lobby_service();
  RecompLauncherCConfig config{};
  config.title = "Orvikan";
  config.system_id = "gba";
  config.platform = "GAME BOY ADVANCE";
  const std::string config_path = (dir_ / "config.ini").string();
  config.config_path = config_path.c_str();
  config.players = 2;
  config.netplay_enabled = 1;
  config.netplay = &table;
  auto settings = std::make_unique<LauncherSettings>();
  std::snprintf(settings->netplay_player_name, sizeof settings->netplay_player_name, "Ann");

  const std::string shot = (dir_ / "lobby_flags.png").string();
  env_.set("RAZ_SCRIPT", ("view:netplay;wait:6;shot:" + shot + ";quit").c_str());
  LauncherJournal journal;
  launcher_journal_attach(&journal);
  testing::internal::CaptureStderr();
  recomp_launcher_run_window("Orvikan", settings.get(), &config, nullptr, nullptr, nullptr, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  launcher_journal_attach(nullptr);
  EXPECT_EQ(err.find("[ltx] no flag sheet"), std::string::npos) << err;
  ASSERT_EQ(recomp_emoji_flags_has('F', 'R'), 1);

  if (const char* keep = std::getenv("HALVERN_KEEP_SHOTS"); keep && *keep) {
    std::error_code ec;
    fs::copy_file(shot, fs::path(keep) / "lobby_flags.png", fs::copy_options::overwrite_existing, ec);
  }
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  // The first row's Join button gives the row's height; the flag opens its Lobby cell.
  const LauncherJournalItem* join = journal.find("Join");
  ASSERT_NE(join, nullptr);
  int blue_x = -1, red_x = -1, white = 0;
  for (int y = int(join->y0) - 4; y < int(join->y1) + 4; ++y)
    for (int x = 0; x < w / 3; ++x) {
      const unsigned char* p = px + (size_t(y) * w + x) * 3;
      if (p[2] > 120 && p[0] < 60 && p[1] < 110 && blue_x < 0) blue_x = x;
      if (p[0] > 180 && p[1] < 90 && p[2] < 90) red_x = std::max(red_x, x);
      white += p[0] > 230 && p[1] > 230 && p[2] > 230;
    }
  stbi_image_free(px);
  ASSERT_GE(blue_x, 0) << "the flag's blue";
  EXPECT_GT(red_x, blue_x + 6) << "red stands right of blue";
  EXPECT_LT(red_x - blue_x, 60) << "one small flag, not the lobby name";
  EXPECT_GT(white, 20);
}

}  // namespace
