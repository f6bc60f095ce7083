// N64: input.cfg, the gamepad profiles beside it and the dispatch's N64 branches.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Expected at the top of a written input.cfg, byte for byte.
const char* const kHeader =
    "# Calderine input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

// The last eight digits, 10010000, come back in the name that a pad without a usable one is given.
const char* const kGuid = "030000005e0400008e02000010010000";

class N64 : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    // Profile stores outlive a test, so they are dropped before and after each one; otherwise a
    // test could see pads remembered by another.
    ltx_pad_binds_forget_stores();
    cfg_ = path("input.cfg");
    model_ = model_for(&kSystemProfileN64);
    model_->players = 4;
  }
  void TearDown() override {
    ltx_pad_binds_forget_stores();
    // Cleared so that no path of this test's folder is left for the next test.
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    BindsTest::TearDown();
  }
  // input.cfg is the path given; the gamepad profiles go to input.ini in the same folder.
  void load() { launcher_binds_load(model_.get(), nullptr, cfg_.c_str()); }
  N64BindSlot get(int device, int input, int slot) {
    // Zeroed first, so a getter that writes nothing would read as kind 0, unbound.
    N64BindSlot s{};
    ltx_n64_binds_get(cfg_.c_str(), device, input, slot, &s.kind, &s.value);
    return s;
  }
  std::string cfg_;
  std::unique_ptr<LauncherModel> model_;
};

// Bindings live in two devices, kb and pad, shared by the players. The first change writes both in
// full, defaults included, so the file no longer depends on the built-in table. Slots without a
// binding, such as kb.A.1, get no line.
TEST_F(N64, FirstBindingWritesEveryBoundSlot) {
  load();
  EXPECT_FALSE(fs::exists(cfg_));  // a missing file is first written by a change
  EXPECT_TRUE(fs::exists(dir() / "input.ini"));
  EXPECT_STREQ(model_->key_cells[0][14], "W");
  EXPECT_STREQ(model_->key_cells[7][14], "W");  // the keyboard device is every player's
  launcher_binds_set_button(model_.get(), 1, 14, SDL_SCANCODE_UP);
  // Input 14 is STICK_UP, counting A as 0, and its default W gives way to Up, scancode 82. DPAD_UP
  // already has 82: one key may serve two inputs, and the older binding is not removed.
  const std::string expect = std::string(kHeader) +
      "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"
      "kb.DPAD_UP.0=key:82\nkb.DPAD_DOWN.0=key:81\nkb.DPAD_LEFT.0=key:80\nkb.DPAD_RIGHT.0=key:79\n"
      "kb.L.0=key:20\nkb.R.0=key:8\nkb.C_UP.0=key:12\nkb.C_DOWN.0=key:14\nkb.C_LEFT.0=key:13\nkb.C_RIGHT.0=key:15\n"
      "kb.STICK_UP.0=key:82\nkb.STICK_DOWN.0=key:22\nkb.STICK_LEFT.0=key:4\nkb.STICK_RIGHT.0=key:7\n"
      "pad.A.0=button:0\npad.B.0=button:1\npad.Z.0=axis+:4\npad.Z.1=axis+:5\npad.START.0=button:6\n"
      "pad.DPAD_UP.0=button:11\npad.DPAD_DOWN.0=button:12\npad.DPAD_LEFT.0=button:13\npad.DPAD_RIGHT.0=button:14\n"
      "pad.L.0=button:9\npad.R.0=button:10\npad.C_UP.0=axis-:3\npad.C_DOWN.0=axis+:3\npad.C_LEFT.0=axis-:2\n"
      "pad.C_RIGHT.0=axis+:2\npad.STICK_UP.0=axis-:1\npad.STICK_DOWN.0=axis+:1\npad.STICK_LEFT.0=axis-:0\n"
      "pad.STICK_RIGHT.0=axis+:0\n";
  EXPECT_EQ(slurp(cfg_), expect);
  // Set through player 1, seen by player 4.
  EXPECT_STREQ(model_->key_cells[3][14], "Up");
}

TEST_F(N64, ReaderFixtures) {
  struct Case {
    const char* name;
    const char* line;
    int device, input, slot;
    N64BindSlot expect;
  };
  // In the expected slots 1 is a key, 3 an axis in its positive direction, 5 a joystick button and
  // 7 a joystick axis in its negative direction; unbound is 0 with value -1. An ignored line
  // leaves the default, which is why many cases expect scancode 27 (X) for A. Z starts with two
  // axes, 4 and 5, and a line for slot 0 replaces the pair: slot 0 becomes 5 and slot 1 is empty.
  const Case cases[] = {
      {"slot 0 line drops the default second slot", "pad.Z.0=axis+:5", 1, 2, 0, {3, 5}},
      {"... so slot 1 is none", "pad.Z.0=axis+:5", 1, 2, 1, {0, -1}},
      {"slot 1 line", "kb.A.1=joybtn:3", 0, 0, 1, {5, 3}},
      {"none", "kb.A.0=none", 0, 0, 0, {0, -1}},
      {"joystick axis", "pad.L.0=joyaxis-:2", 1, 8, 0, {7, 2}},
      {"device Kb ignored", "Kb.A.0=key:4", 0, 0, 0, {1, 27}},
      {"input in lower case ignored", "kb.z.0=key:4", 0, 2, 0, {1, 225}},
      {"slot 2 ignored", "kb.A.2=key:4", 0, 0, 0, {1, 27}},
      {"field without a number ignored", "kb.A.0=key", 0, 0, 0, {1, 27}},
      {"unknown field ignored", "kb.A.0=trigger:4", 0, 0, 0, {1, 27}},
      {"one dot ignored", "kb.A=key:4", 0, 0, 0, {1, 27}},
      {"leading blank ignored", " kb.A.0=key:4", 0, 0, 0, {1, 27}},
      {"comment", "#kb.A.0=key:4", 0, 0, 0, {1, 27}},
      {"CR LF", "kb.B.0=key:4\r", 0, 1, 0, {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line feed is added here, so the CR LF case needs only the \r in its text.
    put(cfg_, std::string(c.line) + "\n");
    // The path stays the same from case to case, so init has to read the file again and start from
    // the defaults each time.
    ltx_n64_binds_init(cfg_.c_str());
    const N64BindSlot s = get(c.device, c.input, c.slot);
    EXPECT_EQ(s.kind, c.expect.kind);
    EXPECT_EQ(s.value, c.expect.value);
  }
}

TEST_F(N64, AClearedDefaultStaysCleared) {
  ltx_n64_binds_init(cfg_.c_str());
  ltx_n64_binds_set(cfg_.c_str(), 0, 2, 1, 0, -1);  // Z's second key (Space)
  // Slot 1 of Z has a default, so clearing it is written out as none, unlike slots that never had
  // one, which are left out.
  EXPECT_NE(slurp(cfg_).find("kb.Z.1=none\n"), std::string::npos);
  // Reads the file again, so the checks below see what was saved and not what was in memory.
  ltx_n64_binds_init(cfg_.c_str());
  EXPECT_EQ(get(0, 2, 1).kind, 0u);
  EXPECT_EQ(get(0, 2, 0).value, 225);
}

// The launcher calls number players from 1 and the model's arrays from 0, so player 2 is index 1.
// A controller binding is stored twice: by SDL name in the pad's profile in input.ini, and by
// number in the pad device of input.cfg. Both have to change together.
TEST_F(N64, ControllerBindingGoesToTheProfileAndIsMirrored) {
  load();
  // Source 2 makes the player a gamepad player; the GUID below names the profile.
  model_->settings.input_source[1] = 2;
  std::strcpy(model_->settings.pad_guid[1], kGuid);
  std::strcpy(model_->pad_name[1], "Pad");
  // Kind 2 is an axis with its direction last. LEFTY is axis 1, so the profile gets lefty- and
  // input.cfg gets axis-:1.
  launcher_binds_set_pad_button(model_.get(), 2, 10, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
  EXPECT_STREQ(model_->pad_cells[1][10], "lefty-");
  EXPECT_NE(slurp(cfg_).find("pad.C_UP.0=axis-:1\n"), std::string::npos);
  const std::string ini = slurp(dir() / "input.ini");
  // The profile is created by this first binding, with the N64 default deadzone of 15.
  EXPECT_NE(ini.find(std::string("[mapping.") + kGuid + "]\ndeadzone    = 15\nname_custom = 0\n"), std::string::npos);
  EXPECT_NE(ini.find("c_up        = lefty-\n"), std::string::npos);
  EXPECT_NE(ini.find(std::string(kGuid) + " = Pad\n"), std::string::npos);
  // Kind 1 is a button; X is SDL button 2.
  launcher_binds_set_pad_button(model_.get(), 2, 0, 1, SDL_CONTROLLER_BUTTON_X, 0);
  EXPECT_EQ(get(1, 0, 0).kind, 2u);
  EXPECT_EQ(get(1, 0, 0).value, 2);
  // Players without a pad GUID cannot bind the controller.
  launcher_binds_set_pad_button(model_.get(), 1, 0, 1, SDL_CONTROLLER_BUTTON_Y, 0);
  EXPECT_EQ(get(1, 0, 0).value, 2);

  // Raw bindings: keys go to the keyboard, other kinds to the controller of a gamepad player.
  launcher_binds_set_field(model_.get(), 2, 3, 1, 1, SDL_SCANCODE_P);
  EXPECT_EQ(get(0, 3, 1).value, SDL_SCANCODE_P);
  launcher_binds_set_field(model_.get(), 2, 3, 1, 5, 7);
  EXPECT_EQ(get(1, 3, 1).kind, 5u);
  // Kind 0 unbinds, and the stored value becomes -1 whatever was passed, here 99. Player 1 has no
  // gamepad, so this reaches the keyboard.
  launcher_binds_set_field(model_.get(), 1, 3, 1, 0, 99);
  EXPECT_EQ(get(0, 3, 1).kind, 0u);
  EXPECT_EQ(get(0, 3, 1).value, -1);

  // A gamepad player's reset restores its profile and the controller device.
  launcher_binds_reset_player(model_.get(), 2);
  EXPECT_STREQ(model_->pad_cells[1][10], "righty-");
  // C_UP is back on the right stick, axis 3 in its negative direction, which is righty- in the
  // profile.
  EXPECT_EQ(get(1, 10, 0).kind, 4u);
  EXPECT_EQ(get(1, 10, 0).value, 3);
}

TEST_F(N64, KeyboardResetIsEveryPlayers) {
  load();
  launcher_binds_set_button(model_.get(), 1, 0, SDL_SCANCODE_K);
  EXPECT_STREQ(model_->key_cells[2][0], "K");
  // Player 3 changed nothing, yet the reset undoes player 1's K: they share one keyboard device.
  launcher_binds_reset_player(model_.get(), 3);
  EXPECT_STREQ(model_->key_cells[0][0], "X");
  EXPECT_STREQ(model_->key_cells[2][0], "X");
}

TEST_F(N64, ProfileCommands) {
  load();
  model_->settings.input_source[0] = 2;
  model_->settings.input_source[2] = 2;
  std::strcpy(model_->settings.pad_guid[0], kGuid);
  // Players 1 and 3 use the same pad, so the delete below has to deal with both.
  std::strcpy(model_->settings.pad_guid[2], kGuid);
  std::strcpy(model_->pad_name[0], "Gamepad");
  model_->settings.deadzone[0] = 22;
  const std::string ini = path("input.ini");
  launcher_binds_save_n64_gamepad(model_.get(), 1);
  // "Gamepad" says nothing about which pad it is, so saving replaces it with a name made from the
  // last eight GUID digits. The literal is split because the digits would otherwise be read as
  // part of the hex escape.
  EXPECT_STREQ(model_->pad_name[0], "Controller \xE2\x80\xA6" "10010000");
  // Saving takes the deadzone from the model's settings for that player.
  EXPECT_EQ(ltx_n64_pad_binds_deadzone(ini.c_str(), kGuid), 22);
  launcher_binds_rename_n64_gamepad(model_.get(), 1, "Blue");
  EXPECT_EQ(ltx_n64_pad_binds_name_is_custom(ini.c_str(), kGuid), 1);
  EXPECT_STREQ(model_->pad_name[0], "Blue");
  launcher_binds_delete_n64_gamepad(model_.get(), 1);
  EXPECT_EQ(model_->settings.input_source[0], 1);
  // Deleting the profile moves its other user off the pad too, not only the player named in the
  // call.
  EXPECT_EQ(model_->settings.input_source[2], 1);
  EXPECT_EQ(ltx_n64_pad_binds_known_count(ini.c_str()), 0);
  EXPECT_NE(slurp(ini).find("; quillon input mapping."), std::string::npos);
}

TEST_F(N64, NullPathsAreTheWorkingDirectorys) {
  // The files are looked for in dir(), so this holds only while that is the working directory.
  launcher_binds_load(model_.get(), nullptr, nullptr);
  EXPECT_TRUE(fs::exists(dir() / "input.ini"));
  launcher_binds_set_button(model_.get(), 1, 0, SDL_SCANCODE_K);
  EXPECT_TRUE(fs::exists(dir() / "input.cfg"));
}

TEST_F(N64, UnreadableInputCfgIsNeverReplaced) {
  fs::create_directory(cfg_);
  load();
  launcher_binds_set_button(model_.get(), 1, 0, SDL_SCANCODE_K);
  EXPECT_TRUE(fs::is_directory(cfg_));
  // The file could not be written, but the binding still applies in the model.
  EXPECT_STREQ(model_->key_cells[0][0], "K");
}

TEST(N64Label, Kinds) {
  struct Case {
    uint32_t kind;
    int32_t value;
    const char* text;
  };
  // Numbers outside the known buttons and axes get a generic text, and a scancode SDL has no name
  // for is shown by number. A trigger has one label whatever its direction, as axis 5 shows with
  // RT for the negative one. An unknown kind, here 9, gives the same dash as unbound.
  const Case cases[] = {{1, SDL_SCANCODE_X, "X"},      {1, 400, "Key 400"},        {2, 0, "A"},
                        {2, 9, "LB"},                  {2, 14, "D-Pad Right"},     {2, 15, "Button"},
                        {3, 4, "LT"},                  {3, 0, "L-Stick Right"},    {3, 9, "Axis+"},
                        {4, 1, "L-Stick Up"},          {4, 5, "RT"},               {4, -1, "Axis-"},
                        {5, 3, "Btn 3"},               {6, 2, "Axis 2+"},          {7, 2, "Axis 2-"},
                        {0, 0, "\xE2\x80\x94"},        {9, 0, "\xE2\x80\x94"}};
  for (const Case& c : cases) {
    char out[32];
    ltx_n64_binds_label(c.kind, c.value, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.kind << " " << c.value;
  }
  // Room for three characters and the terminator.
  char small[4];
  ltx_n64_binds_label(2, 14, small, sizeof small);
  EXPECT_STREQ(small, "D-P");
}

}  // namespace
}  // namespace launcher_binds_test
