/*
 * Draws launcher cards in a headless ImGui window and checks the optional rows that descriptor
 * switches or model state bring up. A test fills config_, calls init() to build the model from it,
 * runs a frame or a click, and then looks labels up in the journal of the last frame. Descriptor
 * fields therefore have to be set before init(), model fields after it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/model/launcher_settings.h"
#include "support/imgui_headless.h"

namespace {

using halvern::test::HeadlessImGui;

class CardExtras : public ::testing::Test {
 protected:
  void init() { launcher_model_init(model_.get(), settings_.get(), &config_, nullptr); }
  std::function<void()> in_window(void (*panel)(LauncherModel*, const LauncherTheme&)) {
    return [this, panel] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 860));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      panel(model_.get(), ui_.theme());
      ImGui::End();
    };
  }
  const LauncherJournalItem* find(const char* label) const { return ui_.journal().find(label); }

  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

TEST_F(CardExtras, PadModePairWithTheKeyboardDisablesAnalog) {
  config_.title = "Pads";
  config_.system_id = "snes";
  config_.platform = "SUPER QUORVANE";
  config_.players = 1;
  config_.offers_pad_modes = 1;
  config_.pad_mode_per_player = 1;
  init();
  ASSERT_FALSE(model_->profile->pad_modes) << "the pair of the generic row";
  // Source 1 is the keyboard. The pair of buttons is still drawn for it, but Analog is disabled
  // and D-Pad stays open to a click, which stores mode 2.
  model_->settings.input_source[0] = 1;
  ui_.frame(in_window(panel_controller_draw));
  ASSERT_NE(find("Analog"), nullptr);
  ASSERT_NE(find("D-Pad"), nullptr);
  EXPECT_FALSE(find("Analog")->enabled);
  EXPECT_TRUE(find("D-Pad")->enabled);
  ASSERT_TRUE(ui_.click("D-Pad", in_window(panel_controller_draw)));
  EXPECT_EQ(model_->settings.pad_mode[0], 2);
}

TEST_F(CardExtras, NoPadModeRowWithoutBothSwitches) {
  config_.title = "Pads";
  config_.system_id = "snes";
  config_.platform = "SUPER QUORVANE";
  config_.players = 1;
  config_.offers_pad_modes = 1;
  // pad_mode_per_player is still 0 from the value-initialised config_, so offers_pad_modes alone
  // must not bring up the row.
  init();
  ui_.frame(in_window(panel_controller_draw));
  EXPECT_EQ(find("D-Pad"), nullptr);
}

TEST_F(CardExtras, Msu1OfferPatchOrSkip) {
  config_.title = "Cart";
  config_.system_id = "snes";
  config_.platform = "SUPER QUORVANE";
  config_.players = 1;
  init();
  model_->msu1_offer = 1;
  model_->msu1_prompt = nullptr;
  ui_.frame(in_window(panel_game_draw));
  ASSERT_NE(find("MSU-1 patch available"), nullptr);
  ASSERT_NE(find("Patch ROM"), nullptr);
  ASSERT_TRUE(ui_.click("Skip (Play Unpatched)", in_window(panel_game_draw)));
  EXPECT_EQ(model_->msu1_offer, 0);
  EXPECT_EQ(model_->msu1_answered, 1);
  // The journal describes the last drawn frame, so the cleared offer shows up as a missing heading
  // after one more draw.
  ui_.frame(in_window(panel_game_draw));
  EXPECT_EQ(find("MSU-1 patch available"), nullptr);
}

}  // namespace
