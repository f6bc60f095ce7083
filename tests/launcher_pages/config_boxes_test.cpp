/*
 * Checks the extra boxes of the player configuration view: the motion meter, mouse and Controller
 * Pak boxes, the Zapper box and the gamepad profile buttons. A test builds the model from a small
 * descriptor, sets the player's source, draws the view for a few frames and reads the labels from
 * the journal. Controllers are faked by writing the global g_pads and g_pad_count. That list and
 * the boxes' own state outlive a test, so the fixture clears both before and after.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "launcher/platform/launcher_input.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages_config_boxes.h"
#include "launcher/model/launcher_settings.h"
#include "support/imgui_headless.h"

extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;

namespace {

using halvern::test::HeadlessImGui;

const char kGuid[] = "030000005e040000ea02000000007801";

// The remaining fields stay zero, so an optional feature is off until a test switches it on in the
// returned copy.
RecompLauncherCConfig descriptor(const char* id, const char* platform) {
  RecompLauncherCConfig d{};
  d.title = "Other Game";
  d.system_id = id;
  d.platform = platform;
  d.players = 2;
  return d;
}

class ConfigBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stores write their files into the working folder: give each test its own.
    char tmpl[] = "/tmp/halvern_cfgboxes_XXXXXX";
    // mkdtemp writes the real name over the X's, which is why tmpl is a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    config_boxes_reset();
    g_pad_count = 0;
    for (LauncherGamepadInfo& p : g_pads) p = LauncherGamepadInfo{};
  }
  void TearDown() override {
    config_boxes_reset();
    g_pad_count = 0;
    // The working folder belongs to the whole process: go back before the temporary folder is
    // removed, so the next test starts from a folder that exists.
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void init(const RecompLauncherCConfig& d) {
    // Some callers pass a temporary descriptor. Copying it into the fixture keeps the pointer
    // given to the model valid for the whole test.
    config_ = d;
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
  }
  // Makes the player a gamepad player (source 2) with the same GUID that connect() gives its pad.
  // It changes settings alone, so the chosen pad counts as unplugged until connect() is called.
  void gamepad_player(int player) {
    model_->settings.input_source[player] = 2;
    std::snprintf(model_->settings.pad_guid[player], 40, "%s", kGuid);
  }
  // Puts one pad with instance id 7 into slot 0. The reading is in rad/s and is stored even with
  // gyro false, where gyro_valid is what tells the meter that there is no sensor.
  void connect(bool gyro, float reading) {
    g_pad_count = 1;
    g_pads[0].instance_id = 7;
    std::snprintf(g_pads[0].name, 64, "%s", "Motion Pad");
    std::snprintf(g_pads[0].guid, 40, "%s", kGuid);
    g_pads[0].gyro_valid = gyro ? 1 : 0;
    g_pads[0].gyro = reading;
  }
  // player selects whose buttons and console boxes are drawn; the Zapper box takes no player. The
  // result can go to frame() as well as click().
  std::function<void()> view(int player = 0) {
    return [this, player] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(700, 860));
      ImGui::Begin("##cfg", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::TextUnformatted("source");
      draw_config_profile_buttons(model_.get(), ui_.theme(), player);
      draw_config_console_boxes(model_.get(), ui_.theme(), player);
      draw_config_zapper_box(model_.get(), ui_.theme());
      ImGui::End();
    };
  }
  // ImGui lays some items out from sizes measured a frame earlier, so two frames let the view
  // settle. The view is that of player index 0.
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui_.frame(view());
  }
  const LauncherJournalItem* find(const char* label) const { return ui_.journal().find(label); }
  bool has(const char* label) const { return find(label) != nullptr; }

  std::filesystem::path root_, old_cwd_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  HeadlessImGui ui_;
};

TEST(GyroMeter, OutputIsScaledAndClamped) {
  const struct {
    float sensor, sens, out;
  } cases[] = {{-2, 1, 256}, {2, 1, -256}, {20, 4, -1536}, {-20, 4, 1536}, {0, 2, 0}, {1, 0.25f, -32}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(gyro_meter_output(c.sensor, c.sens), c.out) << c.sensor << " " << c.sens;
}

TEST_F(ConfigBoxes, NothingForThisGame) {
  init(descriptor("gba", "GAME BOY ADVANCE"));
  frames();
  for (const char* box : {"MOTION", "MOUSE", "CONTROLLER PAK", "Save Profile", "Rename Gamepad", "3D CAMERA",
                          "ZAPPER (LIGHT GUN)"})
    EXPECT_FALSE(has(box)) << box;
}

TEST_F(ConfigBoxes, MotionMeterReadsThePlayersController) {
  RecompLauncherCConfig d = descriptor("gba", "GAME BOY ADVANCE");
  d.offers_gyro = 1;
  init(d);
  model_->settings.gyro_sensitivity = 1;
  frames();
  EXPECT_TRUE(has("MOTION"));
  EXPECT_TRUE(has("No gyro controller detected")) << "keyboard player";
  EXPECT_TRUE(has("Output +0 / 1536   Sensor +0.00 rad/s"));
  // An output of 0 has no direction, so neither bar is drawn while the text line still is.
  EXPECT_FALSE(has("[gyro bar right]"));

  gamepad_player(0);
  // Now the pad is found by its GUID but has no valid gyro, which has a message different from
  // finding no pad.
  connect(false, 0);
  frames();
  EXPECT_TRUE(has("Selected controller has no gyro sensor"));

  // The sign flips between sensor and output, so a negative reading fills the bar to the right.
  connect(true, -2);
  frames();
  EXPECT_TRUE(has("Motion Pad"));
  EXPECT_TRUE(has("Output +256 / 1536   Sensor -2.00 rad/s"));
  EXPECT_TRUE(has("[gyro bar right]"));

  model_->settings.gyro_sensitivity = 4;
  connect(true, 20);
  frames();
  EXPECT_TRUE(has("Output -1536 / 1536   Sensor +20.00 rad/s"));
  EXPECT_TRUE(has("[gyro bar left]"));
}

TEST_F(ConfigBoxes, MotionMeterFindsThePadByItsInstanceIdToo) {
  RecompLauncherCConfig d = descriptor("gba", "GAME BOY ADVANCE");
  d.offers_gyro = 1;
  init(d);
  model_->settings.gyro_sensitivity = 1;
  connect(true, -2);
  // With both GUIDs empty, the instance id is the one thing left that can tie the player to this
  // pad.
  std::snprintf(g_pads[0].guid, 40, "%s", "");  // a pad SDL gave no GUID text
  launcher_model_set_source(model_.get(), 0, 2, 7, "Motion Pad", "");
  frames();
  EXPECT_TRUE(has("Output +256 / 1536   Sensor -2.00 rad/s"));
  // Name and GUID are the same as before. The mismatch of 8 and 7 must be enough to lose the pad.
  launcher_model_set_source(model_.get(), 0, 2, 8, "Motion Pad", "");
  frames();
  EXPECT_TRUE(has("No gyro controller detected")) << "another instance";
  model_->pad_device[0] = 0;  // what an unplugged pad leaves behind
  // Both ids are now 0 and would match in a plain comparison, so the lookup has to treat 0 as no
  // id at all.
  g_pads[0].instance_id = 0;
  frames();
  EXPECT_TRUE(has("No gyro controller detected")) << "instance 0 is no stored id";
}

TEST_F(ConfigBoxes, MotionIsForPlayerOneOnly) {
  RecompLauncherCConfig d = descriptor("gba", "GAME BOY ADVANCE");
  d.offers_gyro = 1;
  init(d);
  // Index 1 is the second player. frames() draws index 0, hence the two direct calls.
  ui_.frame(view(1));
  ui_.frame(view(1));
  EXPECT_FALSE(has("MOTION"));
}

TEST_F(ConfigBoxes, N64ProfileButtonsWaitForAPad) {
  RecompLauncherCConfig d = descriptor("n64", "QUORVANE 64");
  d.pak_ports = 2;
  init(d);
  frames();
  for (const char* b : {"Save Profile", "Rename Gamepad", "Delete Gamepad"}) {
    ASSERT_TRUE(has(b)) << b;
    EXPECT_FALSE(find(b)->enabled) << b;
  }
  EXPECT_TRUE(has("CONTROLLER PAK"));
  // g_pad_count is still 0 here: the buttons are enabled by the stored choice of a gamepad, not by
  // a connected one.
  gamepad_player(0);
  frames();
  EXPECT_TRUE(find("Rename Gamepad")->enabled);
  const LauncherJournalItem* del = find("Delete Gamepad");
  EXPECT_NEAR(del->x1, 700 - ImGui::GetStyle().WindowPadding.x, 1.0f) << "ends at the right edge";
}

TEST_F(ConfigBoxes, N64SavedLineGoesAfterTwoAndAHalfSeconds) {
  init(descriptor("n64", "QUORVANE 64"));
  gamepad_player(0);
  ASSERT_TRUE(ui_.click("Save Profile", view()));
  EXPECT_TRUE(has("Input Profile Saved!"));
  frames(130);  // about 2.2 s at the harness's 60 frames a second
  EXPECT_TRUE(has("Input Profile Saved!"));
  // 130 and 30 frames make 160, about 2.67 seconds, which is past the limit of 2.5.
  frames(30);
  EXPECT_FALSE(has("Input Profile Saved!"));
}

TEST_F(ConfigBoxes, RenameOkWaitsForAName) {
  init(descriptor("n64", "QUORVANE 64"));
  gamepad_player(0);
  // With no stored name the dialog's field starts empty, the state in which OK must be disabled.
  std::snprintf(model_->pad_name[0], 64, "%s", "");
  ASSERT_TRUE(ui_.click("Rename Gamepad", view()));
  frames(3);
  ASSERT_TRUE(has("Display name for this gamepad:"));
  EXPECT_FALSE(find("OK")->enabled) << "empty name";
  // Press and release go into separate frames so that ImGui sees a full key stroke.
  HeadlessImGui::key(SDL_SCANCODE_RETURN, true);
  frames(1);
  HeadlessImGui::key(SDL_SCANCODE_RETURN, false);
  frames(2);
  EXPECT_TRUE(has("Display name for this gamepad:")) << "Enter in an empty field does nothing";
  ASSERT_TRUE(ui_.click("Cancel", view()));
  frames();
  EXPECT_FALSE(has("Display name for this gamepad:"));
}

TEST_F(ConfigBoxes, MouseBoxForAKeyboardPlayer) {
  RecompLauncherCConfig d = descriptor("n64", "QUORVANE 64");
  d.offers_mouse = 1;
  init(d);
  model_->settings.input_source[0] = 1;
  // 0 is the first entry of the profile's button names; -1 and 999 both lie outside the table, so
  // drawing them must not index it.
  model_->settings.mouse_binds[0] = 0;
  model_->settings.mouse_binds[1] = -1;
  model_->settings.mouse_binds[2] = 999;
  frames();
  EXPECT_TRUE(has("MOUSE"));
  EXPECT_TRUE(has("Left click"));
  EXPECT_TRUE(has(model_->profile->button_names[0]));
  EXPECT_TRUE(has("None"));
  gamepad_player(0);
  frames();
  EXPECT_FALSE(has("MOUSE"));
}

TEST_F(ConfigBoxes, ZapperBoxOnNes) {
  RecompLauncherCConfig d = descriptor("nes", "NES");
  d.offers_zapper = 1;
  init(d);
  frames();
  EXPECT_TRUE(has("ZAPPER (LIGHT GUN)"));
  // The start value comes from the model, so the test compares against it instead of assuming a
  // default.
  const int before = model_->zapper_crosshair;
  ASSERT_TRUE(ui_.click("Show crosshair (hides the OS cursor)", view()));
  EXPECT_NE(model_->zapper_crosshair, before);
}

}  // namespace
