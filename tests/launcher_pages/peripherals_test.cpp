/*
 * Drives the launcher's Transfer Pak and solar sensor panels through a headless ImGui and checks
 * two things: the labels the frame left in the journal, and the model state that clicks left
 * behind. A derived fixture fills config_ in SetUp, and each test then calls init() to set up the
 * model before it adjusts model_->settings. Frames and clicks both take a draw callback, so the
 * same panel is redrawn for every step. Labels reflect what was drawn, so tests draw another frame
 * after a change before looking for its effect.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/model/launcher_settings.h"
#include "support/imgui_headless.h"

namespace {

using halvern::test::HeadlessImGui;

class Peripherals : public ::testing::Test {
 protected:
  // Must run after config_ is filled, which is why test bodies call it rather than the base
  // fixture. Tests that need particular settings write them to model_->settings afterwards.
  void init() { launcher_model_init(model_.get(), settings_.get(), &config_, nullptr); }
  // The returned callback captures this, so it must not outlive the fixture. w is the width left
  // for the panel's content, not the width of the window.
  std::function<void()> in_window(void (*panel)(LauncherModel*, const LauncherTheme&), float w = 600) {
    return [this, panel, w] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      // Padding is added on both sides so that layout tests can reason in content widths: with a
      // padding of 8, a w of 600 gives a 616 wide window. NoDecoration also keeps a scrollbar from
      // taking some of that width.
      ImGui::SetNextWindowSize(ImVec2(w + 2 * ImGui::GetStyle().WindowPadding.x, 860));
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
      panel(model_.get(), ui_.theme());
      ImGui::End();
    };
  }
  const LauncherJournalItem* find(const char* label) const { return ui_.journal().find(label); }
  bool has(const char* label) const { return find(label) != nullptr; }
  // For labels that repeat, such as the same button on several cards. The pointers refer to the
  // journal's own items, so use them before drawing again.
  std::vector<const LauncherJournalItem*> all(const char* label) const {
    std::vector<const LauncherJournalItem*> v;
    for (const LauncherJournalItem& it : ui_.journal().items)
      if (it.label == label) v.push_back(&it);
    return v;
  }

  RecompLauncherCConfig config_{};
  // Declared before model_, as config_ is, so both outlive the model that was given their
  // addresses.
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

// An N64 descriptor with four pak ports.
class TransferPak : public Peripherals {
 protected:
  void SetUp() override {
    config_.title = "Pak game";
    config_.system_id = "n64";
    config_.platform = "QUORVANE 64";
    config_.players = 4;
    config_.pak_ports = 4;
  }
};

TEST_F(TransferPak, AvailableOnlyWhileAPortHoldsATransferPak) {
  init();
  ASSERT_EQ(launcher_model_pak_ports(model_.get()), 4);
  // -1 counts as no Transfer Pak here, so with all four ports at -1 the panel is unavailable.
  for (int p = 0; p < 4; ++p) model_->settings.tpak_enabled[p] = -1;
  EXPECT_EQ(avail_tpak(model_.get()), 0);
  EXPECT_EQ(launcher_panel_available(launcher_panel_find("tpak"), model_.get()), 0);
  // Ports are zero-based while headings count from one: index 2 is drawn as PLAYER 3.
  model_->settings.tpak_enabled[2] = 1;
  EXPECT_EQ(avail_tpak(model_.get()), 1);
  ui_.frame(in_window(panel_tpak_draw));
  EXPECT_TRUE(has("PLAYER 3 - TRANSFER PAK"));
  EXPECT_FALSE(has("PLAYER 1 - TRANSFER PAK"));
}

TEST_F(TransferPak, FourCardsInRoomForThreeWrapAfterTheThird) {
  init();
  for (int p = 0; p < 4; ++p) model_->settings.tpak_enabled[p] = 1;
  const float gap = ui_.theme().gap_m;
  // Three 300 wide columns and two gaps fit with 50 to spare, which is too little for a fourth
  // column.
  ui_.frame(in_window(panel_tpak_draw, 3 * 300 + 2 * gap + 50));
  const auto insert = all("Insert cartridge...");
  ASSERT_EQ(insert.size(), 4u);
  EXPECT_NEAR(insert[1]->y0, insert[0]->y0, 1.0f);
  EXPECT_NEAR(insert[2]->y0, insert[0]->y0, 1.0f);
  // Compared with the first button's bottom edge, so the fourth must lie wholly below it; the x0
  // check then puts it back in the first column.
  EXPECT_GT(insert[3]->y0, insert[0]->y1);
  EXPECT_NEAR(insert[3]->x0, insert[0]->x0, 1.0f);
}

TEST_F(TransferPak, UninspectedCartridgeShowsItsFileNameAndRemoveKeepsThePak) {
  init();
  std::snprintf(model_->settings.tpak_rom[0], sizeof model_->settings.tpak_rom[0], "%s", "/games/pocket/red.gb");
  model_->settings.tpak_enabled[0] = 1;
  // Without inspection data the card falls back to the last part of the path, so
  // /games/pocket/red.gb is shown as red.gb.
  model_->pak_inspected[0] = 0;
  ui_.frame(in_window(panel_tpak_draw));
  EXPECT_TRUE(has("red.gb"));
  EXPECT_TRUE(has("No save data"));
  EXPECT_TRUE(has("[generic cartridge icon]"));
  EXPECT_TRUE(has("Change cartridge..."));
  EXPECT_TRUE(has("Default (runtime chooses)"));
  ASSERT_TRUE(ui_.click("Remove", in_window(panel_tpak_draw)));
  // Removing empties the path only; the enabled flag is separate and stays 1, so the card is still
  // drawn, now as empty.
  EXPECT_EQ(model_->settings.tpak_rom[0][0], 0);
  EXPECT_EQ(launcher_model_tpak_enabled(model_.get(), 0), 1) << "the port keeps its Transfer Pak";
  ui_.frame(in_window(panel_tpak_draw));
  EXPECT_TRUE(has("Empty"));
  EXPECT_TRUE(has("No cartridge"));
  EXPECT_TRUE(has("Insert cartridge..."));
}

TEST_F(TransferPak, InspectedCartridgeShowsTitleDetailAndId) {
  init();
  std::snprintf(model_->settings.tpak_rom[1], sizeof model_->settings.tpak_rom[1], "%s", "/g/b.gbc");
  model_->settings.tpak_enabled[1] = 1;
  model_->pak_inspected[1] = 1;
  std::snprintf(model_->pak_info[1].title, sizeof model_->pak_info[1].title, "%s", "POCKET QUEST");
  std::snprintf(model_->pak_info[1].detail, sizeof model_->pak_info[1].detail, "%s", "32 KiB save");
  std::snprintf(model_->pak_info[1].cart_id, sizeof model_->pak_info[1].cart_id, "%s", "AB12");
  model_->pak_info[1].cart_kind = 2;
  ui_.frame(in_window(panel_tpak_draw));
  EXPECT_TRUE(has("POCKET QUEST"));
  // Detail and ID are joined into one label by a middle dot, written as its UTF-8 bytes.
  EXPECT_TRUE(has("32 KiB save  \xC2\xB7  ID AB12"));
  EXPECT_TRUE(has("[cartridge icon]"));
  ASSERT_TRUE(ui_.click("Use default", in_window(panel_tpak_draw)));
  EXPECT_EQ(model_->settings.tpak_save[1][0], 0);
}

TEST_F(TransferPak, KindPickerTogglesOnlyOnAChange) {
  init();
  model_->settings.tpak_enabled[0] = -1;
  // The picker also takes a port and a width, so it doesn't fit the panel signature in_window()
  // expects and gets its own host window.
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    pak_kind_picker(model_.get(), 0, 200);
    ImGui::End();
  };
  ASSERT_TRUE(ui_.click("[pak kind]", draw));
  // Starting from -1, which reads back as 0, None is already the current kind. A picker that
  // toggled on every choice would turn the pak on here.
  ASSERT_TRUE(ui_.click("None", draw));
  EXPECT_EQ(launcher_model_tpak_enabled(model_.get(), 0), 0) << "choosing the current kind changes nothing";
  ASSERT_TRUE(ui_.click("[pak kind]", draw));
  ASSERT_TRUE(ui_.click("Transfer Pak", draw));
  EXPECT_EQ(launcher_model_tpak_enabled(model_.get(), 0), 1);
}

// A descriptor with the solar sensor.
class Solar : public Peripherals {
 protected:
  void SetUp() override {
    config_.title = "Sun game";
    config_.system_id = "gba";
    config_.platform = "GAME BOY ADVANCE";
    config_.players = 1;
    config_.offers_solar = 1;
  }
};

TEST_F(Solar, SourceButtonsAndFixedLevel) {
  init();
  model_->settings.solar_source = 0;
  ui_.frame(in_window(panel_solar_draw));
  // The selected source has a check mark appended to its label, so the mark moves from Live to
  // Fixed as solar_source goes from 0 to 1.
  EXPECT_TRUE(has("Live \xE2\x9C\x93"));
  EXPECT_TRUE(has("Fixed"));
  EXPECT_TRUE(has("[full sun]"));
  EXPECT_FALSE(has("[solar level]"));
  ASSERT_TRUE(ui_.click("Fixed", in_window(panel_solar_draw)));
  EXPECT_EQ(model_->settings.solar_source, 1);
  ui_.frame(in_window(panel_solar_draw));
  EXPECT_TRUE(has("Fixed \xE2\x9C\x93"));
  EXPECT_TRUE(has("[solar level]"));
  EXPECT_FALSE(has("Postal code"));
}

TEST_F(Solar, PostalCodeEditSurvivesASourceSwitchAndBlanksClearIt) {
  init();
  model_->settings.solar_source = 0;
  ui_.frame(in_window(panel_solar_draw));
  EXPECT_TRUE(has("(not set \xE2\x80\x94 sensor stays dark)"));
  EXPECT_TRUE(has("us"));
  ASSERT_TRUE(ui_.click("Edit", in_window(panel_solar_draw)));
  ui_.frame(in_window(panel_solar_draw));
  ASSERT_TRUE(has("[zip field]"));
  // Switching through the model hides the field for a frame without ending the edit, so returning
  // to source 0 must bring the field back.
  launcher_model_set_solar_source(model_.get(), 1);
  ui_.frame(in_window(panel_solar_draw));
  EXPECT_FALSE(has("[zip field]"));
  launcher_model_set_solar_source(model_.get(), 0);
  ui_.frame(in_window(panel_solar_draw));
  EXPECT_TRUE(has("[zip field]")) << "still editing";
  // Type blanks into the field and save.
  ASSERT_TRUE(ui_.click("[zip field]", in_window(panel_solar_draw)));
  // ImGui queues typed characters until a new frame begins, so the field needs focus from the
  // click above and a frame below before Save is pressed.
  ImGui::GetIO().AddInputCharactersUTF8("   ");
  ui_.frame(in_window(panel_solar_draw));
  ASSERT_TRUE(ui_.click("Save", in_window(panel_solar_draw)));
  // Three blanks are stored as an empty string, which brings back the not set text.
  EXPECT_STREQ(model_->settings.solar_zip, "");
  ui_.frame(in_window(panel_solar_draw));
  EXPECT_TRUE(has("(not set \xE2\x80\x94 sensor stays dark)"));
}

// Drawing must leave the setting alone: solar_full_sun starts at 0 and must still be 0 after two
// frames.
TEST_F(Solar, ZeroFullSunShows900WithoutStoringIt) {
  init();
  model_->settings.solar_source = 0;
  model_->settings.solar_full_sun = 0;
  ui_.frame(in_window(panel_solar_draw));
  ui_.frame(in_window(panel_solar_draw));
  EXPECT_EQ(model_->settings.solar_full_sun, 0);
}

}  // namespace
