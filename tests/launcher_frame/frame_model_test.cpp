// The whole frame over a model in a scratch folder: a background job finished with first-run
// setup off, where the questions open, and a BIOS this console cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/launcher_settings.h"
#include "support/gba_descriptor.h"
#include "support/imgui_headless.h"

#include <imgui_internal.h>

namespace {

namespace fs = std::filesystem;
using halvern::test::HeadlessImGui;

int g_fmv_runs = 0;
int fmv_pass(const char*, char* out, size_t out_size, char*, size_t, LauncherProgressFn, void*) {
  ++g_fmv_runs;
  std::snprintf(out, out_size, "/build/orvikan");
  return 1;
}

// The working folder and the program folder both point into a folder of the test's own, since
// the model writes its path files into them.
class FrameModel : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_frame_model_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    g_lm_exe_dir_override = root_.string();
    g_fmv_runs = 0;
  }
  void TearDown() override {
    launcher_model_wait_job(model_.get());
    g_lm_exe_dir_override.clear();
    fs::current_path(old_cwd_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string write(const char* name, const std::string& bytes) {
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  void draw() { draw_ui(model_.get(), ui_.theme(), 1100); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) ui_.frame([&] { draw(); });
  }
  const LauncherJournalItem* item(const char* label) const { return ui_.journal().find(label); }

  fs::path root_, old_cwd_;
  RecompLauncherCConfig config_ = gba_descriptor();
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

// "Optimize FMV Playback" runs without first-run setup; the frame itself must take the result.
TEST_F(FrameModel, AJobStartedWithSetupOffEndsAndPlayComesBack) {
  config_.bios_required = 0;
  config_.fmv_optimize = fmv_pass;
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  ASSERT_EQ(model_->setup_enabled, 0);
  launcher_model_set_rom(model_.get(), write("orvikan.gba", std::string(1024, 'r')).c_str());
  launcher_model_request_pgo_optimize(model_.get());
  launcher_model_pgo_confirm_accept(model_.get());
  ASSERT_EQ(model_->job_running, 1);
  // The job is quick; the frame must notice it ended within a few hundred frames.
  for (int i = 0; i < 400 && model_->job_running; ++i) {
    frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(g_fmv_runs, 1);
  EXPECT_EQ(model_->job_running, 0);
  EXPECT_EQ(model_->build_done, 1);
  EXPECT_STREQ(model_->job_text, "FMV optimize complete.");
  EXPECT_STREQ(model_->relaunch_path, "/build/orvikan");
  frames(1);
  ASSERT_NE(item("PLAY"), nullptr);
  EXPECT_TRUE(item("PLAY")->enabled);
}

// The two wrapped questions open in the middle of the window, not against its top edge.
TEST_F(FrameModel, WrappedQuestionsOpenCentred) {
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  const struct {
    const char* title;
    uint8_t LauncherModel::*flag;
    int view;
  } cases[] = {{"Skip the launcher on boot?", &LauncherModel::skip_prompt, 0},
               {"Restore default settings?", &LauncherModel::restore_prompt, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    model_->view = c.view;
    model_.get()->*c.flag = 1;
    frames(6);
    ImGuiWindow* w = ImGui::FindWindowByName(c.title);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->Active);
    EXPECT_GT(w->Size.y, 60.0f) << "has its text and buttons";
    EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 550.0f, 1.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y * 0.5f, 440.0f, 1.0f);
    model_.get()->*c.flag = 0;
    frames(2);
  }
}

int g_verify_calls = 0;
// This console's check: only the retail image passes, and nothing stands in for it.
int retail_only(const char* path, RecompLauncherCBiosVerify* out) {
  ++g_verify_calls;
  std::memset(out, 0, sizeof *out);
  std::snprintf(out->message, sizeof out->message, "%s",
                path && *path ? "BIOS SHA-1 mismatch: got 1234 expected 300c"
                              : "Retail Game Boy Advance BIOS required (16 KB).");
  return 1;
}

// A 16 KiB BIOS that is not the retail one: PLAY stays off with the reason, the "not ready"
// dialog (with its OpenBIOS and rebuild offers) never opens, and no path file is touched.
TEST_F(FrameModel, NonRetailBiosBlocksPlayWithItsReasonAndTouchesNoFile) {
  const std::string bios = write("gba_bios.bin", std::string(16384, '\x17'));
  const std::string rom = write("orvikan.gba", std::string(4096, 'r'));
  write("bios.cfg", bios + "\n");
  write("rom.cfg", rom + "\n");
  config_.verify_bios = retail_only;
  std::snprintf(settings_->bios_path, sizeof settings_->bios_path, "%s", bios.c_str());
  launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  launcher_model_set_rom(model_.get(), rom.c_str());
  ASSERT_EQ(model_->bios_ok, 0);
  ASSERT_EQ(launcher_model_bios_play_offers(model_.get()), 0);
  const auto bios_cfg_time = fs::last_write_time(root_ / "bios.cfg");

  frames(2);
  const LauncherJournalItem* play = item("PLAY");
  ASSERT_NE(play, nullptr);
  EXPECT_FALSE(play->enabled);
  EXPECT_EQ(launcher_play_tooltip(model_.get()), "BIOS SHA-1 mismatch: got 1234 expected 300c");
  ASSERT_TRUE(ui_.click("PLAY", [&] { draw(); }));
  frames(3);
  EXPECT_EQ(model_->bios_play_prompt, 0);
  EXPECT_EQ(item("Use OpenBIOS"), nullptr);
  EXPECT_EQ(item("Generate & rebuild\xE2\x80\xA6"), nullptr);
  EXPECT_EQ(model_->exit_action, 0);

  // Even with its flag raised, the dialog and its offers stay away here.
  launcher_model_bios_play_prompt(model_.get());
  frames(3);
  EXPECT_EQ(item("Use OpenBIOS"), nullptr);
  EXPECT_EQ(item("Generate & rebuild\xE2\x80\xA6"), nullptr);
  launcher_model_bios_play_cancel(model_.get());
  EXPECT_STREQ(model_->settings.bios_path, bios.c_str());
  EXPECT_TRUE(fs::exists(root_ / "bios.cfg"));
  EXPECT_EQ(fs::last_write_time(root_ / "bios.cfg"), bios_cfg_time);
  EXPECT_FALSE(fs::exists(root_ / "disc.cfg"));
}

}  // namespace
