// Input settings and binding captures: sources, pad modes, dead zones, mouse and gyro, the
// capture kinds with their start, store, cancel and map-all sequence, and the name tables.
#include <functional>

#include "sandbox.h"

namespace {

// Works on a zeroed model without calling launcher_model_init. The profile is therefore null and
// nothing is offered until a test sets it, which keeps each test down to the fields it names.
class Input : public ::testing::Test {
 protected:
  Input() : model_(std::make_unique<LauncherModel>()) { memset(model_.get(), 0, sizeof *model_); }
  LauncherModel* m() { return model_.get(); }
  std::unique_ptr<LauncherModel> model_;
};

// The cycle only switches between 0 and 1. A gamepad source (2) or a stray -1 goes to 0 first, and
// the next step gives 1.
TEST_F(Input, PlayerSourceCycleAndLabels) {
  m()->settings.input_source[0] = 2;
  EXPECT_EQ(launcher_model_cycle_player_src(m(), 0), 0);
  m()->settings.input_source[0] = -1;
  EXPECT_EQ(launcher_model_cycle_player_src(m(), 0), 0);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 0), "None");
  EXPECT_EQ(launcher_model_cycle_player_src(m(), 0), 1);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 0), "Keyboard");
  m()->offers_mouse = 1;
  m()->settings.mouse_enabled = 1;
  EXPECT_STREQ(launcher_model_player_src_label(m(), 0), "Keyboard + Mouse");
  // Player 12 is limited to the last index, 7, whose source is still 0 in the zeroed model.
  EXPECT_STREQ(launcher_model_player_src_label(m(), 12), "None");  // player 8
}

TEST_F(Input, SetSourceKeepsTheController) {
  launcher_model_set_source(m(), 1, 2, 3, "8BitDo Pro 2", "03000000c82d00000660000000000000");
  EXPECT_EQ(m()->settings.input_source[1], 2);
  EXPECT_EQ(m()->pad_device[1], 3);
  // The stored index is the device number plus one, so device 3 is kept as 4 and 0 is free to mean
  // no device.
  EXPECT_EQ(m()->settings.pad_device_index[1], 4);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "8BitDo Pro 2");
  // Without a name pad_name gets the generic text, yet the label prefers the GUID, which says
  // more. The label falls back to "Gamepad" only when both are missing.
  launcher_model_set_source(m(), 1, 2, 0, nullptr, "0300guid");
  EXPECT_STREQ(m()->pad_name[1], "Gamepad");
  EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "0300guid");
  launcher_model_set_source(m(), 1, 2, 0, nullptr, nullptr);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "Gamepad");

  // A GUID longer than 39 characters is cut; a name longer than 63 too.
  const std::string long_guid(50, 'a');
  // Both texts are longer than their fields. The expected lengths 39 and 63 leave one byte for the
  // terminating zero in fields of 40 and 64.
  const std::string long_name(80, 'n');
  launcher_model_set_source(m(), 0, 2, 1, long_name.c_str(), long_guid.c_str());
  EXPECT_EQ(std::string(m()->settings.pad_guid[0]), std::string(39, 'a'));
  EXPECT_EQ(std::string(m()->pad_name[0]), std::string(63, 'n'));

  launcher_model_set_source(m(), 1, 5, 3, "x", "y");  // above 2: gamepad without a device
  EXPECT_EQ(m()->settings.input_source[1], 2);
  EXPECT_EQ(m()->settings.pad_device_index[1], 0);
  // A negative source becomes 0, and the GUID passed along with it must not be stored: a player
  // without a gamepad keeps no gamepad identity.
  launcher_model_set_source(m(), 1, -1, 3, "x", "y");
  EXPECT_EQ(m()->settings.input_source[1], 0);
  EXPECT_STREQ(m()->settings.pad_guid[1], "");
}

// With no profile there is no mode table, so the fixed rule applies: a keyboard player may only
// take mode 2, and a gamepad player's mode is limited to 1 to 2.
TEST_F(Input, PadModesWithoutATable) {
  m()->offers_pad_modes = 1;
  m()->pad_mode_per_player = 1;
  m()->settings.input_source[0] = 1;
  launcher_model_set_pad_mode(m(), 0, 1);
  EXPECT_EQ(m()->settings.pad_mode[0], 0);  // a keyboard player takes only mode 2
  launcher_model_set_pad_mode(m(), 0, 2);
  EXPECT_EQ(m()->settings.pad_mode[0], 2);
  m()->settings.input_source[1] = 2;
  // Both arguments are out of range: player 5 becomes index 1 and mode -3 becomes 1.
  launcher_model_set_pad_mode(m(), 5, -3);  // player clamped to 2
  EXPECT_EQ(m()->settings.pad_mode[1], 1);
  launcher_model_set_pad_mode(m(), 1, 7);
  EXPECT_EQ(m()->settings.pad_mode[1], 2);
  // Source changes follow the rule: keyboard 2, gamepad 1.
  launcher_model_set_source(m(), 1, 1, 0, nullptr, nullptr);
  EXPECT_EQ(m()->settings.pad_mode[1], 2);
  launcher_model_set_source(m(), 1, 2, 0, nullptr, nullptr);
  EXPECT_EQ(m()->settings.pad_mode[1], 1);
}

TEST_F(Input, PadModesOfTheGenesisTable) {
  m()->profile = &kSystemProfileGenesis;
  m()->offers_pad_modes = 1;
  m()->pad_mode_per_player = 1;
  // 5 is written directly because the setter would refuse it. It shows that a refused call leaves
  // the old value in place and does not reset or clamp it.
  m()->settings.pad_mode[0] = 5;
  launcher_model_set_pad_mode(m(), 0, 2);
  EXPECT_EQ(m()->settings.pad_mode[0], 5);  // not a table id
  EXPECT_EQ(launcher_model_active_button_count(m(), 0), 12);  // unknown mode: profile count
  launcher_model_set_pad_mode(m(), 0, 0);
  // The table's mode decides how many rows can be bound: 8 for mode 0 and 12 for mode 1.
  EXPECT_EQ(launcher_model_active_button_count(m(), 0), 8);
  launcher_model_set_pad_mode(m(), 0, 1);
  EXPECT_EQ(launcher_model_active_button_count(m(), 0), 12);
  // The source rule does not apply with a table.
  launcher_model_set_source(m(), 0, 1, 0, nullptr, nullptr);
  // Without a table this change to the keyboard would have forced mode 2, which is not an id in
  // this table.
  EXPECT_EQ(m()->settings.pad_mode[0], 1);
}

TEST_F(Input, DeadzonesMouseAndGyro) {
  // Player and value are clamped separately: 9 to index 7 and 150 to 100.
  launcher_model_set_deadzone(m(), 9, 150);
  EXPECT_EQ(m()->settings.deadzone[7], 100);
  launcher_model_deadzone_delta(m(), 0, -10);
  EXPECT_EQ(m()->settings.deadzone[0], 0);
  launcher_model_deadzone_delta(m(), 0, 35);
  EXPECT_EQ(m()->settings.deadzone[0], 35);

  launcher_model_set_mouse_bind(m(), 1, -5);
  EXPECT_EQ(m()->settings.mouse_binds[1], -1);
  // Set beforehand so that the next call would show a mistake: binding index 3 must be ignored,
  // not clamped to 2 as a player index would be.
  m()->settings.mouse_binds[2] = 4;
  launcher_model_set_mouse_bind(m(), 3, 1);
  EXPECT_EQ(m()->settings.mouse_binds[2], 4);
  // 0.01 is the lower limit; the mouse_clamped row in init_test.cpp shows the upper one, 0.5.
  launcher_model_set_mouse_sensitivity(m(), 0.001f);
  EXPECT_FLOAT_EQ(m()->settings.mouse_sensitivity, 0.01f);
  launcher_model_toggle_mouse_invert_x(m());
  EXPECT_EQ(m()->settings.mouse_invert_x, 1);

  m()->settings.input_source[0] = 2;
  launcher_model_set_mouse_source(m(), 1);  // not offered
  EXPECT_EQ(m()->settings.input_source[0], 2);
  m()->offers_mouse = 1;
  // Once the mouse is offered, any value other than 0, here 5, switches it on, and this also moves
  // the first player from the gamepad to source 1.
  launcher_model_set_mouse_source(m(), 5);
  EXPECT_EQ(m()->settings.input_source[0], 1);
  EXPECT_EQ(m()->settings.mouse_enabled, 1);

  launcher_model_set_gyro_sensitivity(m(), 9.0f);
  EXPECT_FLOAT_EQ(m()->settings.gyro_sensitivity, 0.0f);  // not offered
  m()->offers_gyro = 1;
  // 0.25 is the lower limit when gyro is offered. The call before it had no effect at all, so the
  // field was still 0.
  launcher_model_set_gyro_sensitivity(m(), 0.1f);
  EXPECT_FLOAT_EQ(m()->settings.gyro_sensitivity, 0.25f);
}

// Switching the option on takes two steps, a request and a confirmation, and the setting must not
// change in between. Switching it off takes effect at once.
TEST_F(Input, SkipLauncherConfirmation) {
  launcher_model_request_skip_toggle(m());
  EXPECT_EQ(m()->skip_prompt, 1);
  EXPECT_EQ(m()->settings.skip_launcher, 0);
  launcher_model_skip_cancel(m());
  EXPECT_EQ(m()->skip_prompt, 0);
  launcher_model_request_skip_toggle(m());
  launcher_model_skip_confirm(m());
  EXPECT_EQ(m()->settings.skip_launcher, 1);
  EXPECT_EQ(m()->skip_prompt, 0);
  launcher_model_request_skip_toggle(m());  // on: off without asking
  EXPECT_EQ(m()->settings.skip_launcher, 0);
  EXPECT_EQ(m()->skip_prompt, 0);
}

// ---------------------------------------------------------------------------------------------
// Captures, as a table: a profile, a start, the stored code and where it lands.

struct CaptureCase {
  const char* name;
  const LauncherSystemProfile* profile;
  // Runs after the profile and config_player are set. It may make several calls, so a row can test
  // how one capture replaces another.
  std::function<void(LauncherModel*)> start;
  bool pad;      // deliver through the pad setter
  int player;    // where the code should land (config_player)
  int row;
  // False expects 0, which works because the model starts zeroed.
  bool stored;
};

class Capture : public Input, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(Capture, StoresOnlyWhatTheCaptureAccepts) {
  const CaptureCase& c = GetParam();
  m()->profile = c.profile;
  // Must be set before the code arrives, since the setters take no player and store for
  // config_player.
  m()->config_player = c.player;
  c.start(m());
  if (c.pad)
    launcher_model_set_captured_pad(m(), 777);
  else
    launcher_model_set_captured_key(m(), 777);
  // Keeps the lookup inside the 24 binding columns whatever row the table names.
  const int r = c.row < 0 ? 0 : c.row > 23 ? 23 : c.row;
  const int got = c.pad ? m()->settings.pad_binds[c.player][r] : m()->settings.key_binds[c.player][r];
  EXPECT_EQ(got, c.stored ? 777 : 0);
  // Storing never ends a capture; cancelling does.
  launcher_model_cancel_capture(m());
  EXPECT_EQ(m()->capturing, 0);
  EXPECT_EQ(m()->capture_pad, 0);
  EXPECT_EQ(m()->map_all, 0);
}

// Row limits come from the profile: 20 is refused with ten rows and accepted with 24, and without
// a profile 11 is the last row. A code is dropped when it comes through the setter for the other
// device. In switch_running_capture_to_pad the second call names row 99, but row 6 is kept and
// only the device changes. After a hotkey capture starts, the key no longer reaches row 1, because
// the row capture has ended.
const CaptureCase kCaptures[] = {
    {"gba_row_3", &kSystemProfileGba, [](LauncherModel* m) { launcher_model_begin_capture(m, 3); }, false, 0, 3, true},
    {"gba_row_20_refused", &kSystemProfileGba, [](LauncherModel* m) { launcher_model_begin_capture(m, 20); }, false, 0, 20, false},
    {"psx_row_20", &kSystemProfilePsx, [](LauncherModel* m) { launcher_model_begin_capture(m, 20); }, false, 0, 20, true},
    {"no_profile_row_11", nullptr, [](LauncherModel* m) { launcher_model_begin_capture(m, 11); }, false, 2, 11, true},
    {"no_profile_row_12_refused", nullptr, [](LauncherModel* m) { launcher_model_begin_capture(m, 12); }, false, 0, 12, false},
    {"key_into_pad_capture_refused", &kSystemProfilePsx, [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 4); }, false, 0, 4, false},
    {"pad_capture", &kSystemProfilePsx, [](LauncherModel* m) { launcher_model_begin_pad_capture(m, 4); }, true, 1, 4, true},
    {"pad_into_key_capture_refused", &kSystemProfilePsx, [](LauncherModel* m) { launcher_model_begin_capture(m, 4); }, true, 0, 4, false},
    {"switch_running_capture_to_pad", &kSystemProfilePsx,
     [](LauncherModel* m) { launcher_model_begin_capture(m, 6); launcher_model_begin_pad_capture(m, 99); }, true, 0, 6, true},
    {"nothing_running", &kSystemProfileGba, [](LauncherModel*) {}, false, 0, 0, false},
    {"slot_capture", &kSystemProfileSnes, [](LauncherModel* m) { launcher_model_begin_capture_slot(m, 2, 1); }, false, 0, 2, true},
    {"hotkey_capture_ends_row_capture", &kSystemProfileGba,
     [](LauncherModel* m) { launcher_model_begin_capture(m, 1); launcher_model_begin_hk_capture(m, 4); }, false, 0, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Table, Capture, ::testing::ValuesIn(kCaptures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Input, CaptureStartSetsEveryFlag) {
  // The three other captures are marked as running first, so the test fails if starting a row
  // capture leaves any of them on; two active captures would compete for the same key.
  m()->camera_capture = 1;
  m()->hotkey_capture = 1;
  m()->assist_capture = 1;
  launcher_model_begin_capture_slot(m(), 5, 7);
  EXPECT_EQ(m()->capturing, 1);
  EXPECT_EQ(m()->capture_row, 5);
  EXPECT_EQ(m()->capture_slot, 0);  // only slot 1 is a second slot
  EXPECT_EQ(m()->capture_mouse, 1);
  EXPECT_EQ(m()->camera_capture, 0);
  EXPECT_EQ(m()->hotkey_capture, 0);
  EXPECT_EQ(m()->assist_capture, 0);
  launcher_model_begin_capture_slot(m(), 5, 1);
  EXPECT_EQ(m()->capture_slot, 1);
}

TEST_F(Input, RowCountFollowsPlayerTwosModeBeyondPlayerTwo) {
  m()->profile = &kSystemProfileGenesis;
  m()->settings.pad_mode[1] = 0;  // 3-button: 8 rows
  // Player index 4 takes its row limit from pad_mode[1]. With 8 rows, row 9 is refused and row 7
  // is the last one accepted.
  m()->config_player = 4;
  launcher_model_begin_capture(m(), 9);
  launcher_model_set_captured_key(m(), 5);
  EXPECT_EQ(m()->settings.key_binds[4][9], 0);
  launcher_model_begin_capture(m(), 7);
  launcher_model_set_captured_key(m(), 5);
  EXPECT_EQ(m()->settings.key_binds[4][7], 5);
}

// Two conditions are checked one after the other: bindings_in_settings must be set, and the index
// must be below assist_count, so 2 is refused with a count of 2.
TEST_F(Input, AssistCaptureNeedsBindingsInSettings) {
  m()->assist_count = 2;
  launcher_model_begin_assist_capture(m(), 1, 0);
  EXPECT_EQ(m()->capturing, 0);
  m()->bindings_in_settings = 1;
  launcher_model_begin_assist_capture(m(), 2, 0);
  EXPECT_EQ(m()->capturing, 0);
  launcher_model_begin_assist_capture(m(), 1, 1);
  EXPECT_EQ(m()->assist_capture, 1);
  launcher_model_set_captured_key(m(), 40);  // a pad capture takes no key
  launcher_model_set_captured_pad(m(), 1003);
  EXPECT_EQ(m()->settings.assist_pads[1], 1003);
  EXPECT_EQ(m()->settings.assist_keys[1], 0);
  // The assist code must not also land in the player's own bindings at the same row number,
  // although the same setter delivers both.
  EXPECT_EQ(m()->settings.pad_binds[0][1], 0);
  launcher_model_cancel_capture(m());
  EXPECT_EQ(m()->assist_capture, 0);

  // Only assist 0 gets defaults. The reset also covers assist 1, whose default is 0, so the 1003
  // captured above is wiped.
  m()->assist_default_keys[0] = 11;
  m()->assist_default_pads[0] = 12;
  launcher_model_reset_assist_bindings(m());
  EXPECT_EQ(m()->settings.assist_keys[0], 11);
  EXPECT_EQ(m()->settings.assist_pads[1], 0);
}

TEST_F(Input, ResetPlayerBindingsFromDefaults) {
  m()->bindings_in_settings = 1;
  m()->settings.key_binds[2][0] = 9;
  m()->defaults_copy.key_binds[2][0] = 4;
  // Column 23 is the last one, so the check shows that the reset copies the whole row.
  m()->defaults_copy.pad_binds[2][23] = 5;
  launcher_model_reset_player_bindings(m(), 2);
  EXPECT_EQ(m()->settings.key_binds[2][0], 9);  // no defaults yet
  // Until this flag is set the reset must do nothing; otherwise a defaults block that was never
  // filled would overwrite the bindings with zeros.
  m()->has_defaults = 1;
  launcher_model_reset_player_bindings(m(), 2);
  EXPECT_EQ(m()->settings.key_binds[2][0], 4);
  EXPECT_EQ(m()->settings.pad_binds[2][23], 5);
}

TEST_F(Input, HotkeyAndCameraCaptures) {
  // Hotkey rows run from 0 to 17, so 18 must not start a capture.
  launcher_model_begin_hk_capture(m(), 18);
  EXPECT_EQ(m()->hotkey_capture, 0);
  m()->camera_capture = 1;
  launcher_model_begin_hk_capture(m(), 17);
  EXPECT_EQ(m()->hotkey_capture, 1);
  EXPECT_EQ(m()->hotkey_row, 17);
  EXPECT_EQ(m()->camera_capture, 0);
  launcher_model_cancel_hk_capture(m());
  EXPECT_EQ(m()->hotkey_capture, 0);

  launcher_model_begin_camera_capture(m(), 12);
  EXPECT_EQ(m()->camera_capture, 0);
  // Three captures are started in turn without cancelling. Only the last may stay active, so one
  // key press cannot be taken by two of them.
  launcher_model_begin_capture(m(), 0);
  launcher_model_begin_hk_capture(m(), 2);
  launcher_model_begin_camera_capture(m(), 11);
  EXPECT_EQ(m()->camera_capture, 1);
  EXPECT_EQ(m()->camera_row, 11);
  EXPECT_EQ(m()->hotkey_capture, 0);
  EXPECT_EQ(m()->capturing, 0);
  launcher_model_cancel_camera_capture(m());
  EXPECT_EQ(m()->camera_capture, 0);
}

TEST_F(Input, MapAllWalksThePlayStationPad) {
  m()->profile = &kSystemProfileGba;
  launcher_model_begin_map_all(m());
  EXPECT_EQ(m()->map_all, 0);  // PlayStation only

  m()->profile = &kSystemProfilePsx;
  // The first player's source decides which device the walk captures. A gamepad gives capture_pad
  // 1 here; MapAllWithKeyboardCapturesKeys covers source 1.
  m()->settings.input_source[0] = 2;
  lm_copy(m()->settings.pad_guid[0], "0300guid");
  launcher_model_begin_map_all(m());
  EXPECT_EQ(m()->map_all, 1);
  EXPECT_EQ(m()->capturing, 1);
  EXPECT_EQ(m()->capture_row, 0);
  EXPECT_EQ(m()->capture_pad, 1);
  EXPECT_EQ(m()->release_pending, 0);
  // The expected visiting order. Each of the 24 rows appears once, but not in rising order, so
  // advancing cannot simply add one to the row.
  const int order[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                         20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  // Starts at 1 because launcher_model_begin_map_all has already opened the first row.
  for (int step = 1; step < 24; ++step) {
    // The code goes to the row still open from the step before: at step 5 the code 6 is stored in
    // row 16, which is order[4].
    launcher_model_set_captured_pad(m(), 1 + step);
    // Storing does not move on by itself; the caller has to advance after each code.
    launcher_model_map_all_advance(m());
    // ASSERT ends the test at the first wrong row, since all later steps would only repeat the
    // failure.
    ASSERT_EQ(m()->capture_row, order[step]) << step;
    EXPECT_EQ(m()->release_pending, 1);
    EXPECT_EQ(m()->capture_pad, 1);
  }
  // The last code goes to order[23], row 13. The advance after it finds no further row and clears
  // all the walk's state.
  launcher_model_set_captured_pad(m(), 99);
  launcher_model_map_all_advance(m());
  EXPECT_EQ(m()->map_all, 0);
  EXPECT_EQ(m()->capturing, 0);
  EXPECT_EQ(m()->map_all_step, 0);
  EXPECT_EQ(m()->release_pending, 0);
  // Each code lands on the row that was capturing when it came.
  EXPECT_EQ(m()->settings.pad_binds[0][0], 2);
  EXPECT_EQ(m()->settings.pad_binds[0][16], 6);
  EXPECT_EQ(m()->settings.pad_binds[0][13], 99);
  launcher_model_map_all_advance(m());  // not running: nothing
  EXPECT_EQ(m()->capturing, 0);
}

TEST_F(Input, MapAllWithKeyboardCapturesKeys) {
  m()->profile = &kSystemProfilePsx;
  m()->settings.input_source[0] = 1;
  launcher_model_begin_map_all(m());
  EXPECT_EQ(m()->capture_pad, 0);
  launcher_model_set_captured_key(m(), 82);
  EXPECT_EQ(m()->settings.key_binds[0][0], 82);
  launcher_model_map_all_advance(m());
  // release_pending stays 0 for keys, while an advance in the gamepad walk sets it.
  EXPECT_EQ(m()->release_pending, 0);
  EXPECT_EQ(m()->capture_row, 1);
}

// The count is kept between 1 and 8, and a null model gives 1, so callers always have one player
// to show. With kSystemProfilePsx it is also cut to 2 until multitap is on: 5 players show as 2,
// then as 5.
TEST_F(Input, VisiblePlayers) {
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);
  m()->players = 0;
  EXPECT_EQ(launcher_model_visible_player_count(m()), 1);
  m()->players = 12;
  EXPECT_EQ(launcher_model_visible_player_count(m()), 8);
  m()->profile = &kSystemProfilePsx;
  m()->players = 5;
  EXPECT_EQ(launcher_model_visible_player_count(m()), 2);
  m()->settings.multitap = 1;
  EXPECT_EQ(launcher_model_visible_player_count(m()), 5);
}

// Both ends of the index range are tested: 12 buttons, 18 hotkeys and 8 views. Anything outside
// gives "?" and not a null pointer, so the result can be used as text without a check.
TEST(NameTables, AnswerTheEntryOrAQuestionMark) {
  EXPECT_STREQ(launcher_button_name(0), "Up");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  EXPECT_STREQ(launcher_button_name(-1), "?");
  EXPECT_STREQ(launcher_hotkey_name(0), "Fullscreen");
  EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
  EXPECT_STREQ(launcher_hotkey_name(18), "?");
  EXPECT_STREQ(launcher_view_name(7), "Lobby");
  EXPECT_STREQ(launcher_view_name(8), "?");
}

}  // namespace
