// PlayStation gamepad profiles and pad matching, over pad records and over SDL virtual pads; and
// the PlayStation binding tables of the controller view.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher_binds/binds_fixture.h"
#include "support/synthetic_input.h"

namespace launcher_binds_test {
namespace {

// The record starts zeroed and each copy stops one byte short of its array, so name and guid stay
// terminated even when the source string is too long and gets cut.
LauncherGamepadInfo pad(int id, const char* name, const char* guid) {
  LauncherGamepadInfo p{};
  p.instance_id = id;
  std::strncpy(p.name, name, sizeof p.name - 1);
  std::strncpy(p.guid, guid, sizeof p.guid - 1);
  return p;
}

// Two distinct 32-character GUIDs, which let a test tell from pad_guid which pad a player was
// given. The last eight characters of kGuidB, 01000000, come back in a fallback name below.
const char* const kGuidA = "030000005e0400008e02000010010000";
const char* const kGuidB = "03000000de2800000112000001000000";

// Fixture with a PlayStation model and its two binding files in the test folder. Player arguments
// differ by call: model arrays, gamepad_player and the psx_bind_* helpers count from 0, while
// launcher_binds_set_button, reset_player and the rename, save and delete commands count from 1,
// so player 1 there is index 0 here.
class PsxPads : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    // Binding stores stay in memory between calls. Dropping them before and after a test makes the
    // next access read that test's own files instead of entries left by an earlier one.
    ltx_pad_binds_forget_stores();
    binds_ = path("keybinds.ini");
    ini_ = path("input.ini");
    model_ = model_for(&kSystemProfilePsx);
    model_->players = 4;
    model_->settings.multitap = 1;
  }
  void TearDown() override {
    ltx_pad_binds_forget_stores();
    // The path globals outlive the fixture, so they are cleared before the strings and folder of
    // this test go away.
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    BindsTest::TearDown();
  }
  void load() { launcher_binds_load(model_.get(), path("config.ini").c_str(), binds_.c_str()); }
  // Puts a player on the gamepad source (2; the keyboard is 1). With the default empty guid the
  // player has no pad yet, which is the state that makes a sync pick one. pad_device is not
  // touched, so an earlier instance id remains until the next sync.
  void gamepad_player(int p, const char* guid = "", const char* name = "") {
    model_->settings.input_source[p] = 2;
    std::strcpy(model_->settings.pad_guid[p], guid);
    std::strcpy(model_->pad_name[p], name);
  }
  std::string binds_, ini_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(PsxPads, LoadOpensBothFilesAndFillsEveryCell) {
  load();
  EXPECT_TRUE(fs::exists(binds_));
  EXPECT_TRUE(fs::exists(ini_));
  EXPECT_STREQ(model_->key_cells[0][6], "X");
  EXPECT_STREQ(model_->key_cells_alt[0][6], "(unbound)");
  EXPECT_STREQ(model_->pad_cells[0][6], "a");
  EXPECT_STREQ(model_->key_cells[5][0], "(unbound)");  // the keyboard store holds five players
  // Slot 1 is the alternate binding, and code 514 is displayed as Mouse2.
  launcher_binds_set_button_slot(model_.get(), 1, 6, 1, 514);
  EXPECT_STREQ(model_->key_cells_alt[0][6], "Mouse2");
  // Code 0 clears only the primary slot. The alternate survives, so the file line keeps its
  // position with None in front: "None, Mouse2".
  launcher_binds_set_button(model_.get(), 1, 6, 0);
  EXPECT_STREQ(model_->key_cells[0][6], "(unbound)");
  EXPECT_NE(slurp(binds_).find("cross     = None, Mouse2\n"), std::string::npos);
}

TEST_F(PsxPads, PlayersWithoutAPadTakeFreeControllers) {
  load();
  gamepad_player(0);
  gamepad_player(1);
  const LauncherGamepadInfo two[] = {pad(7, "Pad A", kGuidA), pad(9, "Pad B", kGuidB)};
  launcher_binds_sync_psx_pad_sources(model_.get(), two, 2);
  EXPECT_STREQ(model_->settings.pad_guid[0], kGuidA);
  EXPECT_STREQ(model_->settings.pad_guid[1], kGuidB);
  EXPECT_EQ(model_->pad_device[1], 9);
  EXPECT_STREQ(model_->pad_name[1], "Pad B");

  // Emptying both GUIDs makes the players unassigned again. The count of 1 below then offers only
  // Pad A from the same array, so two players compete for one pad.
  gamepad_player(0);
  gamepad_player(1);
  launcher_binds_sync_psx_pad_sources(model_.get(), two, 1);
  EXPECT_STREQ(model_->settings.pad_guid[0], kGuidA);
  EXPECT_STREQ(model_->settings.pad_guid[1], kGuidA);  // every pad taken: the first one

  // Players beyond the visible count are left alone; keyboard players too.
  model_->settings.multitap = 0;
  gamepad_player(2);
  model_->settings.input_source[3] = 1;
  launcher_binds_sync_psx_pad_sources(model_.get(), two, 2);
  EXPECT_STREQ(model_->settings.pad_guid[2], "");
  EXPECT_STREQ(model_->settings.pad_guid[3], "");
}

TEST_F(PsxPads, NamesFollowProfilesAndConnectedPads) {
  load();
  ltx_psx_pad_binds_remember(ini_.c_str(), kGuidA, "Remembered", 25);
  gamepad_player(0, kGuidA, "Old");
  // Unplugged: the GUID stays, the name falls back to the profile's, the instance id to 0.
  model_->pad_device[0] = 5;
  // A null list with count 0 stands for nothing connected. The stale name "Old" and device 5 must
  // both be replaced, while the GUID is kept so the pad is recognised when it returns.
  launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
  EXPECT_STREQ(model_->settings.pad_guid[0], kGuidA);
  EXPECT_STREQ(model_->pad_name[0], "Remembered");
  EXPECT_EQ(model_->pad_device[0], 0);

  // A pad calling itself "Gamepad" never overwrites the remembered name.
  const LauncherGamepadInfo anonymous[] = {pad(3, "Gamepad", kGuidA)};
  launcher_binds_sync_psx_pad_sources(model_.get(), anonymous, 1);
  EXPECT_STREQ(model_->pad_name[0], "Remembered");
  EXPECT_EQ(model_->pad_device[0], 3);

  // A real name is taken and remembered, control characters removed.
  const LauncherGamepadInfo named[] = {pad(3, "Shiny\x07 Pad", kGuidA)};
  launcher_binds_sync_psx_pad_sources(model_.get(), named, 1);
  EXPECT_STREQ(model_->pad_name[0], "Shiny Pad");
  EXPECT_NE(slurp(ini_).find(std::string(kGuidA) + " = Shiny Pad\n"), std::string::npos);

  // A custom name wins whatever the controller reports.
  launcher_binds_rename_psx_gamepad(model_.get(), 1, "Mine");
  const LauncherGamepadInfo other[] = {pad(3, "Reported", kGuidA)};
  launcher_binds_sync_psx_pad_sources(model_.get(), other, 1);
  EXPECT_STREQ(model_->pad_name[0], "Mine");
  EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
}

// A name longer than a profile holds is cut, and its control characters go; blanks that leaves
// at an end go too, as the file's reader drops them, so the name written back reads the same.
TEST_F(PsxPads, ANameCutAtABlankReadsTheSameWrittenBack) {
  // The full name has 71 characters; cut to 63 it is 62 letters and a blank, and trimming leaves
  // 62. The second case is already that 63-character string. The third loses its two control
  // characters, then the blank at each end, and also gives 62.
  const std::string name = std::string(62, 'n') + " and more";
  for (const std::string& reported : {name, name.substr(0, 63), "\x16 " + std::string(62, 'n') + " \x03"}) {
    SCOPED_TRACE(reported);
    ltx_pad_binds_forget_stores();
    std::remove(ini_.c_str());
    ltx_psx_pad_binds_remember(ini_.c_str(), kGuidA, reported.c_str(), 25);
    // held is larger than the longest name expected, so a short result comes from the store and
    // not from this buffer.
    char key[64] = {}, held[96] = {};
    ASSERT_TRUE(ltx_psx_pad_binds_known_at(ini_.c_str(), 0, key, sizeof key, held, sizeof held));
    EXPECT_EQ(std::string(held), std::string(62, 'n'));
    // Without this second drop the next query could be answered from memory, and the written file
    // would not be tested.
    ltx_pad_binds_forget_stores();
    ASSERT_TRUE(ltx_psx_pad_binds_known_at(ini_.c_str(), 0, key, sizeof key, held, sizeof held));
    EXPECT_EQ(std::string(held), std::string(62, 'n'));
  }
}

// The players are set up before load and no sync follows, so the names checked here are filled in
// by load itself. An empty name and the generic "Gamepad" both count as unnamed.
TEST_F(PsxPads, FallbackNamesOfUnnamedPads) {
  gamepad_player(0, "0300000012345678abcdef0123456789", "Gamepad");
  gamepad_player(1, "ab12c", "");
  load();
  // A long GUID is shortened to an ellipsis and its last eight characters; the five-character one
  // below is shown whole. The literal is split because a hex escape would otherwise swallow the
  // digits that follow it.
  EXPECT_STREQ(model_->pad_name[0], "Controller \xE2\x80\xA6" "23456789");
  EXPECT_STREQ(model_->pad_name[1], "Controller ab12c");
}

TEST_F(PsxPads, WithNothingConnectedAFreeRememberedPadIsTaken) {
  load();
  ltx_psx_pad_binds_remember(ini_.c_str(), kGuidA, "First", -1);
  // This profile's generic name is not shown: player index 1 gets the fallback built from the
  // GUID. Player index 0 already holds kGuidA, which leaves kGuidB as the free remembered pad.
  ltx_psx_pad_binds_save_profile(ini_.c_str(), kGuidB, "Gamepad", 0, 40);
  gamepad_player(0, kGuidA, "First");
  gamepad_player(1);
  launcher_binds_sync_psx_pad_sources(model_.get(), nullptr, 0);
  EXPECT_STREQ(model_->settings.pad_guid[1], kGuidB);
  EXPECT_STREQ(model_->pad_name[1], "Controller \xE2\x80\xA6" "01000000");
  EXPECT_EQ(model_->pad_device[1], 0);
}

TEST_F(PsxPads, ProfileCommands) {
  load();
  gamepad_player(0, kGuidA, "Pad A");
  gamepad_player(2, kGuidA, "Pad A");
  // Out of range on purpose: saving limits 130 to 100, and that is the value applying the profile
  // brings back later.
  model_->settings.deadzone[0] = 130;
  launcher_binds_save_psx_gamepad(model_.get(), 1);
  EXPECT_EQ(ltx_psx_pad_binds_deadzone(ini_.c_str(), kGuidA), 100);
  EXPECT_EQ(launcher_binds_psx_known_count(), 1);
  char key[40], name[64];
  ASSERT_EQ(launcher_binds_psx_known_at(0, key, sizeof key, name, sizeof name), 1);
  EXPECT_STREQ(key, kGuidA);
  EXPECT_STREQ(name, "Pad A");

  // The fourth argument is the input kind, 1 for a button and 2 for an axis. The last one is the
  // axis direction, so -1 on the right stick's vertical axis reads "righty-".
  launcher_binds_set_pad_button(model_.get(), 1, 6, 1, SDL_CONTROLLER_BUTTON_Y, 0);
  EXPECT_STREQ(model_->pad_cells[0][6], "y");
  launcher_binds_set_pad_button(model_.get(), 1, 16, 2, SDL_CONTROLLER_AXIS_RIGHTY, -1);
  EXPECT_STREQ(model_->pad_cells[0][16], "righty-");
  model_->settings.deadzone[0] = 0;
  // This call takes the index from 0, unlike the commands around it. The dead zone was set to 0
  // first so that the restored 100 is visible.
  launcher_binds_apply_psx_pad_profile(model_.get(), 0);
  EXPECT_EQ(model_->settings.deadzone[0], 100);
  launcher_binds_reset_player(model_.get(), 1);
  EXPECT_STREQ(model_->pad_cells[0][6], "a");

  // Deleting the profile of a pad two players use puts both on the keyboard.
  launcher_binds_delete_psx_gamepad(model_.get(), 3);
  EXPECT_EQ(model_->settings.input_source[0], 1);
  EXPECT_EQ(model_->settings.input_source[2], 1);
  EXPECT_STREQ(model_->settings.pad_guid[0], "");
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);

  // Keyboard players have no pad: pad edits do nothing, reset goes to the keyboard.
  launcher_binds_set_pad_button(model_.get(), 1, 6, 1, 0, 0);
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
  launcher_binds_set_button(model_.get(), 1, 0, SDL_SCANCODE_K);
  launcher_binds_reset_player(model_.get(), 1);
  EXPECT_STREQ(model_->key_cells[0][0], "Up");
}

TEST_F(PsxPads, LaunchSavesAProfileForEveryGamepadPlayer) {
  load();
  gamepad_player(0);
  gamepad_player(1, kGuidB, "Gamepad");
  // Index 5 is past the fixture's players = 4 and still receives a pad at launch. It shares Pad A
  // with index 0, so three gamepad players leave only two profiles.
  gamepad_player(5);
  model_->settings.deadzone[1] = 33;
  const LauncherGamepadInfo pads[] = {pad(7, "Pad A", kGuidA), pad(9, "Pad B", kGuidB)};
  launcher_binds_prepare_psx_launch(model_.get(), pads, 2);
  EXPECT_STREQ(model_->settings.pad_guid[0], kGuidA);
  EXPECT_STREQ(model_->settings.pad_guid[5], kGuidA);  // both pads taken below it: the first
  EXPECT_STREQ(model_->pad_name[1], "Pad B");
  EXPECT_EQ(ltx_psx_pad_binds_known_count(ini_.c_str()), 2);
  EXPECT_EQ(ltx_psx_pad_binds_deadzone(ini_.c_str(), kGuidB), 33);
  const std::string text = slurp(ini_);
  EXPECT_NE(text.find(std::string(kGuidA) + " = Pad A\n"), std::string::npos);
  EXPECT_NE(text.find(std::string(kGuidB) + " = Pad B\n"), std::string::npos);
}

TEST_F(PsxPads, OtherConsolesAreLeftAlone) {
  auto gba = model_for(&kSystemProfileGba);
  // With the gamepad source set and a pad on offer, the console profile is what keeps both calls
  // from assigning one. load is not called, so a pad file could only come from these calls.
  gba->settings.input_source[0] = 2;
  const LauncherGamepadInfo pads[] = {pad(7, "Pad A", kGuidA)};
  launcher_binds_sync_psx_pad_sources(gba.get(), pads, 1);
  launcher_binds_prepare_psx_launch(gba.get(), pads, 1);
  EXPECT_STREQ(gba->settings.pad_guid[0], "");
  EXPECT_FALSE(fs::exists(ini_));
}

// Synthetic controllers through SDL's virtual joysticks and the launcher's controller list.
class PsxVirtualPads : public PsxPads {
 protected:
  void SetUp() override {
    PsxPads::SetUp();
    ASSERT_TRUE(halvern::test::start_controllers()) << SDL_GetError();
  }
  // The launcher's controller list is shut down while SDL is still running. Virtual joysticks are
  // then detached from the highest index down, because removing one shifts the indices above it.
  void TearDown() override {
    launcher_input_shutdown();
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
    PsxPads::TearDown();
  }
  void attach(const char* name) {
    // The number passed depends on the name's length: "Virtual One" gives 0x100B and "Virtual
    // Second" 0x100E. Tests that need different GUIDs should use names of different lengths.
    ASSERT_GE(halvern::test::attach_virtual_pad(name, Uint16(0x1000 + std::strlen(name))), 0) << SDL_GetError();
  }
  int poll() {
    // SDL has to process attached and detached devices before the launcher's list is read.
    SDL_JoystickUpdate();
    return launcher_input_poll(pads_, 8, 0);
  }
  LauncherGamepadInfo pads_[8]{};
};

TEST_F(PsxVirtualPads, TwoPlayersGetTwoPadsAndKeepThemWhenUnplugged) {
  attach("Virtual One");
  attach("Virtual Second");
  ASSERT_EQ(poll(), 2);
  ASSERT_STRNE(pads_[0].guid, pads_[1].guid);
  load();
  gamepad_player(0);
  gamepad_player(1);
  launcher_binds_sync_psx_pad_sources(model_.get(), pads_, 2);
  EXPECT_STREQ(model_->settings.pad_guid[0], pads_[0].guid);
  EXPECT_STREQ(model_->settings.pad_guid[1], pads_[1].guid);
  EXPECT_STREQ(model_->pad_name[1], pads_[1].name);
  EXPECT_EQ(model_->pad_device[1], pads_[1].instance_id);
  launcher_binds_prepare_psx_launch(model_.get(), pads_, 2);
  EXPECT_EQ(ltx_psx_pad_binds_known_count(ini_.c_str()), 2);

  // Copies are needed because the next poll writes into pads_ again.
  const std::string second = pads_[1].guid;
  const std::string second_name = pads_[1].name;
  SDL_JoystickDetachVirtual(1);
  ASSERT_EQ(poll(), 1);
  launcher_binds_sync_psx_pad_sources(model_.get(), pads_, 1);
  EXPECT_EQ(model_->settings.pad_guid[1], second);
  EXPECT_EQ(model_->pad_name[1], second_name);
  EXPECT_EQ(model_->pad_device[1], 0);
}

// The keyboard table's duplicate marks, tooltips and capture lines.
TEST_F(PsxPads, BindingTables) {
  EXPECT_EQ(kPsxGamepadBindOrder[0][4], 16);
  EXPECT_EQ(kPsxGamepadBindOrder[1][0], 6);
  EXPECT_EQ(kPsxGamepadBindOrder[2][7], 13);
  load();
  // Defaults bind Up to both up and the left stick's up.
  EXPECT_EQ(psx_bind_cell_duplicate(model_.get(), 0, "Up"), 1);
  EXPECT_EQ(psx_bind_cell_duplicate(model_.get(), 0, "X"), 0);
  // Unbound cells share the same text in many rows, yet that is not a duplicate.
  EXPECT_EQ(psx_bind_cell_duplicate(model_.get(), 0, "(unbound)"), 0);
  char tip[256];
  psx_bind_slot_tooltip(model_.get(), 0, 0, 0, tip, sizeof tip);
  EXPECT_STREQ(tip, "Primary bind: Up\nAlso bound to: LS Up\nClick to rebind (key or mouse button), right-click to clear");
  psx_bind_slot_tooltip(model_.get(), 0, 6, 0, tip, sizeof tip);
  EXPECT_STREQ(tip, "Primary bind: X\nClick to rebind (key or mouse button), right-click to clear");
  launcher_binds_set_button_slot(model_.get(), 1, 6, 1, SDL_SCANCODE_Z);  // square's key as cross's alternate
  psx_bind_slot_tooltip(model_.get(), 0, 6, 1, tip, sizeof tip);
  EXPECT_STREQ(tip, "Alternate bind: Z\nAlso bound to: Square\nClick to rebind (key or mouse button), right-click to clear");

  // A player on the keyboard source is not ready for pad capture; switching to the gamepad with a
  // GUID makes it so.
  EXPECT_EQ(psx_bind_pad_ready(model_.get(), 0), 0);
  gamepad_player(0, kGuidA, "Pad");
  EXPECT_EQ(psx_bind_pad_ready(model_.get(), 0), 1);
  char line[160];
  model_->capturing = 1;
  model_->capture_pad = 1;
  model_->capture_row = 5;
  psx_bind_pad_status(model_.get(), line, sizeof line);
  EXPECT_STREQ(line, "Map an input to Circle (Esc cancels, Backspace unbinds)");
  // While a release is awaited the line no longer names the button, and map_all adds its suffix.
  model_->release_pending = 1;
  model_->map_all = 1;
  psx_bind_pad_status(model_.get(), line, sizeof line);
  EXPECT_STREQ(line, "Release Button (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All");
  psx_bind_pad_button_text(model_.get(), 0, 5, line, sizeof line);
  EXPECT_STREQ(line, "[ release button... ]");
  // Only the row being captured shows the prompt; row 6 keeps its binding.
  psx_bind_pad_button_text(model_.get(), 0, 6, line, sizeof line);
  EXPECT_STREQ(line, "a");
  model_->capture_pad = 0;
  model_->capture_slot = 1;
  model_->map_all = 0;
  // release_pending is still 1 here, but the keyboard line goes on asking for a key. Slot 1 adds
  // the word "alternate".
  psx_bind_key_status(model_.get(), line, sizeof line);
  EXPECT_STREQ(line, "Map an alternate key / mouse button to Circle (Esc cancels, Backspace unbinds)");
  // Row 30 has no button name, so the text falls back to "?".
  model_->capture_row = 30;
  model_->capture_slot = 0;
  psx_bind_key_status(model_.get(), line, sizeof line);
  EXPECT_STREQ(line, "Map a key to ? (Esc cancels, Backspace unbinds)");
}

}  // namespace
}  // namespace launcher_binds_test
