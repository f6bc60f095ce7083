// SNES: the [GamepadMap] lists and [Controller.<GUID>] profiles of config.ini.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_snes.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Written in lower case on purpose: ControllerProfiles stores its section in upper case and still
// finds it through this spelling.
const char* const kGuid = "03000000de2800000112000001000000";

// Each test gets its own config.ini path and a two-player SNES model. Nothing is read until a test
// calls load() or points g_launcher_config_path at the file itself, so a test can write the file
// before or after that moment.
class Snes : public BindsTest {
 protected:
  // The key bindings are reset by player number alone, with no model involved, so they outlive a
  // test and have to be put back before the next one starts.
  void SetUp() override {
    BindsTest::SetUp();
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    config_ = path("config.ini");
    model_ = model_for(&kSystemProfileSnes);
    model_->players = 2;
  }
  void TearDown() override {
    // ReadingTheList points the config path into config_, whose characters go away with the
    // fixture. Both globals are therefore cleared before the object is destroyed.
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    BindsTest::TearDown();
  }
  void load() { launcher_binds_load(model_.get(), config_.c_str(), nullptr); }
  // Reads one item back from the file. position counts in the order of the file's list, which
  // differs from the row order of pad_cells: row 9 is item 11 and row 11 is item 4. The text is
  // returned as a std::string because the local array ends with the call.
  std::string item(int index, int position) {
    char items[kSnesPadItems][kSnesPadItemSize];
    snes_gamepad_read_config_order(index, items);
    return items[position];
  }
  std::string config_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(Snes, DefaultsShowWithoutAMap) {
  load();
  // Row order of the screen. The file keeps Back and Start at items 4 and 5 and the face buttons
  // from item 6, so a row from 4 upward needs translating before it is compared with a list.
  const char* expect[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B", "A",
                            "Y",        "X",          "L1",         "R1",          "Start", "Back"};
  for (int r = 0; r < 12; ++r) EXPECT_STREQ(model_->pad_cells[0][r], expect[r]) << r;
  EXPECT_STREQ(model_->key_cells[0][4], "X");  // keyboard side: keybinds.ini in the working directory
  EXPECT_TRUE(fs::exists(dir() / "keybinds.ini"));
}

TEST_F(Snes, BindingWritesTheWholeList) {
  // Three items and a trailing comment: the short list tests the filling with defaults, and the
  // comment must not become part of the third item.
  put(config_, "[GamepadMap]\nControlsP2 = DpadUp, DpadDown, L3 # mine\n");
  load();
  EXPECT_STREQ(model_->pad_cells[1][2], "L3");
  EXPECT_STREQ(model_->pad_cells[1][3], "D-Pad Right");  // fewer than twelve: the rest default
  // Calls count players from 1, the cell arrays from 0. The fourth argument is the kind of input:
  // 1 a button, 2 an axis with its direction last, 0 no input at all.
  launcher_binds_set_pad_button(model_.get(), 2, 4, 1, SDL_CONTROLLER_BUTTON_A, 0);
  EXPECT_STREQ(model_->pad_cells[1][4], "A");
  // Row 4 is item 6, so the first A replaces B there. The second A is the default of row 5: a
  // duplicate is allowed and does not unbind the other row. The rewrite also drops the comment.
  EXPECT_EQ(slurp(config_), "[GamepadMap]\nControlsP2 = DpadUp, DpadDown, L3, DpadRight, Back, Start, A, A, Y, X, Lb, Rb\n");
  // Four refused bindings follow: a trigger pulled in the negative direction, a stick axis, button
  // number 15, and player 3 in a two-player model. They must leave both the file and the cell as
  // they were.
  const std::string before = slurp(config_);
  launcher_binds_set_pad_button(model_.get(), 2, 4, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -1);
  launcher_binds_set_pad_button(model_.get(), 2, 4, 2, SDL_CONTROLLER_AXIS_LEFTX, 1);
  launcher_binds_set_pad_button(model_.get(), 2, 4, 1, 15, 0);
  launcher_binds_set_pad_button(model_.get(), 3, 4, 1, 0, 0);
  EXPECT_EQ(slurp(config_), before);
  EXPECT_STREQ(model_->pad_cells[1][4], "A");
  launcher_binds_set_pad_button(model_.get(), 1, 9, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
  EXPECT_STREQ(model_->pad_cells[0][9], "R2");
  EXPECT_EQ(item(0, 11), "R2");
  // Unbinding leaves an empty item in the list, so the items after it keep their positions; the
  // cell shows a text of its own for it.
  launcher_binds_set_pad_button(model_.get(), 1, 11, 0, 0, 0);
  EXPECT_STREQ(model_->pad_cells[0][11], "(unbound)");
  EXPECT_EQ(item(0, 4), "");
  launcher_binds_reset_player(model_.get(), 1);
  EXPECT_STREQ(model_->pad_cells[0][11], "Back");
  EXPECT_STREQ(model_->pad_cells[0][9], "R1");
}

TEST_F(Snes, ReadingTheList) {
  struct Case {
    const char* file;
    int index, position;
    const char* item;
  };
  // An empty item between commas means unbound and stays empty, while a position past the end of
  // the list takes the default, as item 3 of "A,,B" does. Of two equal keys the first wins, a
  // thirteenth item is ignored, and tabs, blanks and carriage returns around an item are trimmed.
  const Case cases[] = {{"[gamepadmap]\ncontrols=A,,B\n", 0, 1, ""},
                        {"[gamepadmap]\ncontrols=A,,B\n", 0, 2, "B"},
                        {"[gamepadmap]\ncontrols=A,,B\n", 0, 3, "DpadRight"},
                        {"[GamepadMap]\nControls = A\nControls = B\n", 0, 0, "A"},
                        {"[GamepadMap]\n#Controls = B\nControls = Y\n", 0, 0, "Y"},
                        {"[Other]\nControls = B\n", 0, 0, "DpadUp"},
                        {"[GamepadMap]\nControls = A, B, X, Y, A, B, X, Y, A, B, X, Y, Start\n", 0, 11, "Y"},
                        {"[GamepadMap]\r\nControlsP2 = \tX \r\n", 1, 0, "X"}};
  for (const Case& c : cases) {
    put(config_, c.file);
    // The list reader takes its file from this global, so no model has to be loaded here.
    g_launcher_config_path = config_.c_str();
    EXPECT_EQ(item(c.index, c.position), c.item) << c.file << " " << c.position;
  }
}

TEST_F(Snes, Labels) {
  struct Case {
    const char* name;
    const char* label;
  };
  // Names match in any letter case and may have aliases, as lb and L1 do. An unknown name is shown
  // unchanged, so a hand-written item stays visible.
  const Case cases[] = {{"lb", "L1"}, {"L1", "L1"}, {"RB", "R1"}, {"r2", "R2"}, {"back", "Back"},
                        {"GUIDE", "Guide"}, {"dpadleft", "D-Pad Left"}, {"A", "A"}, {"weird", "weird"}};
  for (const Case& c : cases) {
    char cell[32];
    snes_gamepad_label(c.name, cell);
    EXPECT_STREQ(cell, c.label) << c.name;
  }
}

TEST_F(Snes, ControllerProfiles) {
  // The dead zone lies above the range on purpose: applying the profile has to bring 130 down to
  // 100.
  put(config_, "[controller.03000000DE2800000112000001000000]\nControls = A, B, X\nDeadzone = 130\nName = Stored\n");
  load();
  model_->settings.input_source[0] = 2;
  std::strcpy(model_->settings.pad_guid[0], kGuid);
  // A section written with another letter case is found.
  EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 1);
  // Applying works on the model and the file together: the profile's list is copied into
  // [GamepadMap], and the pad cells follow it.
  launcher_binds_apply_snes_pad_profile(model_.get(), 1);
  EXPECT_EQ(model_->settings.deadzone[0], 100);
  EXPECT_STREQ(model_->pad_name[0], "Stored");
  EXPECT_STREQ(model_->pad_cells[0][2], "X");
  EXPECT_NE(slurp(config_).find("[GamepadMap]\nControls = A, B, X\n"), std::string::npos);

  model_->settings.deadzone[0] = 40;
  // The control character must be dropped on saving, or it would end up inside a line of the file.
  std::strcpy(model_->pad_name[0], "Pad\x01 Two");
  launcher_binds_save_snes_gamepad(model_.get(), 1);
  char value[128];
  ASSERT_EQ(snes_profile_get(kGuid, "Controls", value, sizeof value), 1);
  // Saving writes all twelve items: the three from the profile, then the defaults for items 3 to
  // 11.
  EXPECT_STREQ(value, "A, B, X, DpadRight, Back, Start, B, A, Y, X, Lb, Rb");
  ASSERT_EQ(snes_profile_get(kGuid, "Deadzone", value, sizeof value), 1);
  EXPECT_STREQ(value, "40");
  ASSERT_EQ(snes_profile_get(kGuid, "name", value, sizeof value), 1);
  EXPECT_STREQ(value, "Pad Two");
  // A rename reaches the stored profile as well and marks the name as chosen by the user through
  // NameCustom.
  launcher_binds_rename_snes_gamepad(model_.get(), 1, "Blue");
  EXPECT_STREQ(model_->pad_name[0], "Blue");
  ASSERT_EQ(snes_profile_get(kGuid, "NameCustom", value, sizeof value), 1);
  EXPECT_STREQ(value, "1");

  launcher_binds_delete_snes_gamepad(model_.get(), 1);
  EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 0);
  // Taken after the deletion, which changes the file itself, so the comparison below covers just
  // the apply call. Without a profile that call sets the dead zone to 10.
  const std::string before = slurp(config_);
  launcher_binds_apply_snes_pad_profile(model_.get(), 1);
  EXPECT_EQ(model_->settings.deadzone[0], 10);
  EXPECT_EQ(slurp(config_), before);  // [GamepadMap] left alone
  EXPECT_EQ(snes_profile_get("", "Controls", value, sizeof value), 0);
}

TEST_F(Snes, PadsAssignedAndNamedEveryFrame) {
  load();
  // Written after load(), so the name can reach the model only if the hydrate call looks the
  // profile up in the file.
  put(config_, std::string("[Controller.") + kGuid + "]\nName = From Profile\n");
  model_->settings.input_source[0] = 2;
  model_->settings.input_source[1] = 2;
  // Player 2 already owns this GUID. Player 1 has none, so the search passes over the first pad,
  // which has no GUID, and the second, which is taken, and ends at the third with instance 6.
  std::strcpy(model_->settings.pad_guid[1], "aaaa");
  LauncherGamepadInfo pads[3]{};
  pads[0].instance_id = 4;  // no GUID: never assigned
  std::strcpy(pads[0].name, "Nameless");
  pads[1].instance_id = 5;
  std::strcpy(pads[1].guid, "aaaa");
  std::strcpy(pads[1].name, "Taken");
  pads[2].instance_id = 6;
  std::strcpy(pads[2].guid, kGuid);
  std::strcpy(pads[2].name, "Reported");
  launcher_binds_hydrate_snes_pad_names(model_.get(), pads, 3);
  EXPECT_STREQ(model_->settings.pad_guid[0], kGuid);
  EXPECT_EQ(model_->pad_device[0], 6);
  // A stored name wins over the one the device reports; player 2 has no profile and gets the
  // reported name.
  EXPECT_STREQ(model_->pad_name[0], "From Profile");
  EXPECT_STREQ(model_->pad_name[1], "Taken");
  EXPECT_EQ(model_->pad_device[1], 5);
  // Not the SNES: nothing.
  auto gba = model_for(&kSystemProfileGba);
  gba->settings.input_source[0] = 2;
  launcher_binds_hydrate_snes_pad_names(gba.get(), pads, 3);
  EXPECT_STREQ(gba->settings.pad_guid[0], "");
}

}  // namespace
}  // namespace launcher_binds_test
