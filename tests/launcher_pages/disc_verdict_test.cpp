/*
 * Checks the verdict block of a disc console: the headline, the checklist values and the track row
 * that depends on netplay. SetUp builds a PlayStation model, and a test then edits disc_info and
 * rom_loaded directly. draw() renders the block from the current values, so one test can step
 * through several states. Changes show up in the journal after the next draw().
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/platform/launcher_textures.h"
#include "support/imgui_headless.h"

namespace {

using halvern::test::HeadlessImGui;

// The UTF-8 bytes of the dash that the checklist shows for a missing value.
const char kDash[] = "\xE2\x80\x94";

// The disc verdict block of a disc-based console (a PlayStation descriptor).
class DiscVerdict : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.title = "Disc game";
    config_.system_id = "psx";
    config_.platform = "PLAYSTATION";
    config_.players = 1;
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    // The verdict pictures are global; clearing them lets the tests run without textures.
    g_verdict_ok = g_verdict_warn = g_verdict_bad = g_verdict_none = LauncherTexture{};
  }
  void draw() {
    ui_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(500, 700));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_verdict_block(model_.get(), ui_.theme(), 460);
      ImGui::End();
    });
  }
  bool has(const char* label) const { return ui_.journal().find(label) != nullptr; }
  // find() returns one item, so counting is needed where several rows share a label, as the dashes
  // do.
  int count(const char* label) const {
    int n = 0;
    for (const LauncherJournalItem& it : ui_.journal().items) n += it.label == label;
    return n;
  }

  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_{1100, 880, "psx"};
};

TEST_F(DiscVerdict, HeadlineFollowsTheVerdict) {
  model_->rom_loaded = 0;
  draw();
  EXPECT_TRUE(has("No disc selected"));
  EXPECT_EQ(count(kDash), 4) << "every value is a dash without a disc";
  struct Case {
    int verdict;
    const char* line;
  } cases[] = {{1, "Disc verified"},
               {2, "Disc verified (warnings)"},
               {3, "Disc verification failed"},
               {0, "Disc not recognized"},
               {7, "Disc not recognized"}};
  // A loaded disc makes the verdict count. 1 to 3 have their own lines; 0 and an unknown value
  // such as 7 both read as not recognized.
  model_->rom_loaded = 1;
  for (const Case& c : cases) {
    model_->disc_info.verdict = c.verdict;
    draw();
    EXPECT_TRUE(has(c.line)) << c.verdict;
  }
}

TEST_F(DiscVerdict, ChecklistRowsAndTracksOnlyWithNetplay) {
  model_->rom_loaded = 1;
  LauncherDiscInfo& d = model_->disc_info;
  d.verdict = 1;
  std::snprintf(d.serial, sizeof d.serial, "%s", "SLUS-00001");
  // An empty region becomes a dash. Below, identified 0 gives "Mismatch", and sbi_state 1 gives
  // "Missing" where 0 gives "N/A".
  d.region[0] = 0;
  d.identified = 0;
  d.sbi_state = 1;
  d.track_count = 3;
  d.track_check = 0;
  std::snprintf(d.message, sizeof d.message, "%s", "Track 2 differs");
  // Without netplay both the track count and the note stay hidden, even though the track check has
  // failed.
  model_->netplay_enabled = 0;
  draw();
  EXPECT_TRUE(has("SLUS-00001"));
  EXPECT_TRUE(has(kDash)) << "no region";
  EXPECT_TRUE(has("Mismatch"));
  EXPECT_TRUE(has("Missing"));
  EXPECT_FALSE(has("Tracks"));
  EXPECT_FALSE(has("Track 2 differs"));
  model_->netplay_enabled = 1;
  draw();
  EXPECT_TRUE(has("Tracks"));
  EXPECT_TRUE(has("3"));
  EXPECT_TRUE(has("Track 2 differs")) << "a failed track check shows its note";
  // Either a count or a note is enough to keep the row, so both are emptied.
  d.track_count = 0;
  d.message[0] = 0;
  draw();
  EXPECT_FALSE(has("Tracks")) << "no count and no note: the row is left out";
  d.sbi_state = 0;
  d.identified = 1;
  draw();
  EXPECT_TRUE(has("N/A"));
  EXPECT_TRUE(has("OK"));
}

}  // namespace
