// NES: the keybinds file with its template, Zapper and camera keys, and the dispatch's NES branch.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// The exact text of a new file, so a change to the template has to be made here as well. The three
// backslashes before n are a single backslash key and the line feed: it is player 1's select and
// player 2's start. [player3] and [player4] are not part of it.
const char* const kTemplate =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Zudad/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
    "\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

// The block init adds to a file without camera keys. Tests append it to their own text so that
// init finds nothing to add and leaves the file alone.
const char* const kCameraKeys =
    "[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

class Nes : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    file_ = path("keybinds.ini");
  }
  void TearDown() override {
    // Loading and the Zapper call work through paths kept outside the fixture, so they are cleared
    // before the next test.
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    BindsTest::TearDown();
  }
  std::string file_;
};

TEST_F(Nes, MissingFileGetsTheTemplate) {
  ltx_nes_binds_init(file_.c_str());
  EXPECT_EQ(slurp(file_), kTemplate);
  // Players count from 0 here, so 2 is the third player, who has no section and no default keys.
  EXPECT_EQ(ltx_nes_binds_get(file_.c_str(), 2, 0), 0);
  ltx_nes_binds_set(file_.c_str(), 2, 4, SDL_SCANCODE_J);  // players 3 and 4 appear once set
  EXPECT_NE(slurp(file_).find("\n[player3]\na = J\n"), std::string::npos);
}

// Buttons are numbered up, down, left, right, a, b, start, select from 0 to 7, which is not the
// order of the template's lines. Button 4 is therefore a, and 6 is start.
TEST_F(Nes, ReaderFixtures) {
  struct Case {
    const char* name;
    const char* file;
    unsigned player, button;
    int code;
  };
  // Key names match in any case and some have short forms: enter is Return, 40, and rshift is
  // Right Shift, 229. Section names must match exactly, so [Player1] is skipped and a keeps its
  // default Z. None gives 0.
  const Case cases[] = {
      {"enter", "[player1]\nstart = enter\n", 0, 6, 40},
      {"Return", "[player1]\nstart = Return\n", 0, 6, 40},
      {"RETURN", "[player1]\nstart = RETURN\n", 0, 6, 40},
      {"None unbinds", "[player2]\nup = None\n", 1, 0, 0},
      {"key in upper case", "[player1]\nA = K\n", 0, 4, SDL_SCANCODE_K},
      {"capital section ignored", "[Player1]\na = K\n", 0, 4, SDL_SCANCODE_Z},
      {"player4", "[player4]\nselect = rshift\n", 3, 7, 229},
      {"gamepad sections are the runtime's", "[gamepad1]\na = a,b\n", 0, 4, SDL_SCANCODE_Z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file_, std::string(c.file) + kCameraKeys);
    ltx_nes_binds_init(file_.c_str());
    EXPECT_EQ(ltx_nes_binds_get(file_.c_str(), c.player, c.button), c.code);
    EXPECT_EQ(slurp(file_), std::string(c.file) + kCameraKeys);  // all camera keys present: untouched
  }
}

// YES, TRUE and 1 switch on, in capitals or not, while 0 and also "on" read as off. A switch the
// file does not name is on.
TEST_F(Nes, ZapperSwitches) {
  struct Case {
    const char* file;
    int mouse, crosshair;
  };
  const Case cases[] = {{"[zapper]\ncrosshair = YES\nmouse = 0\n", 0, 1},
                        {"[zapper]\ncrosshair = on\n", 1, 0},
                        {"[zapper]\nmouse = 1\ncrosshair = TRUE\n", 1, 1},
                        {"", 1, 1}};
  for (const Case& c : cases) {
    put(file_, c.file);
    ltx_nes_binds_init(file_.c_str());
    // Neither getter result can be -1, so a value left unset would show.
    int mouse = -1, crosshair = -1;
    ltx_nes_zapper_get(file_.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, c.mouse) << c.file;
    EXPECT_EQ(crosshair, c.crosshair) << c.file;
  }
  // A non-zero number is written as true, here for 5.
  ltx_nes_zapper_set(file_.c_str(), 0, 5);
  EXPECT_NE(slurp(file_).find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
}

// Init adds the camera block after one blank line and touches nothing before it. Later writes
// change single lines.
TEST_F(Nes, OlderFileGainsTheCameraKeysAndKeepsItsLines) {
  const std::string old = "# mine\n[player1]\na = K   # note\n\n[gamepad1]\na = a\n";
  put(file_, old);
  ltx_nes_binds_init(file_.c_str());
  EXPECT_EQ(slurp(file_), old + "\n" + kCameraKeys);
  ltx_nes_binds_set(file_.c_str(), 0, 5, SDL_SCANCODE_SPACE);
  ltx_nes_binds_set(file_.c_str(), 0, 4, 0);
  // Button 5 is b, added after the section's last setting and before the blank line; button 4 is
  // a, rewritten in place, which drops its "# note". Position 0 shows that the user's own first
  // line is still first.
  EXPECT_EQ(slurp(file_).find("# mine\n[player1]\na = None\nb = Space\n\n[gamepad1]\na = a\n"), 0u);
}

// The reader matches section names exactly and takes a key's last line in any section of the
// name: a key set is the key read again, whatever the file held before.
TEST_F(Nes, AKeySetIsTheKeyReadAgain) {
  const struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"a section in another case, which the reader skips", "[playeR1]\ndown = X\n"},
      {"the section twice", "[player1]\ndown = X\n[player1]\ndown = Y\n"},
      {"the section twice, the key only in the second",
       "[player1]\na = Z\n[zapper]\nmouse = true\n[player1]\ndown = Y\n"},
      {"a later copy the reader trims", "[player1]\ndown = X\n\vdown = Y\n"},
      {"a header after a form feed", "\f[player1]\ndown = X\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file_, std::string(c.file) + kCameraKeys);
    ltx_nes_binds_init(file_.c_str());
    ltx_nes_binds_set(file_.c_str(), 0, 1, SDL_SCANCODE_K);
    // Reads the file back, so the check does not rest on what the set left in memory.
    ltx_nes_binds_init(file_.c_str());
    EXPECT_EQ(ltx_nes_binds_get(file_.c_str(), 0, 1), SDL_SCANCODE_K);
  }
  // The other-case section keeps its line; the key goes to the section the reader reads.
  put(file_, std::string("[Player1]\ndown = X\n") + kCameraKeys);
  ltx_nes_binds_set(file_.c_str(), 0, 1, SDL_SCANCODE_K);
  EXPECT_EQ(slurp(file_), std::string("[Player1]\ndown = X\n") + kCameraKeys + "\n[player1]\ndown = K\n");
  // The Zapper's switches too.
  put(file_, std::string("[ZAPPER]\nmouse = true\n") + kCameraKeys);
  // Follows the same rule: [ZAPPER] is not read, so the switch must land in a [zapper] section to
  // come back as 0.
  ltx_nes_zapper_set(file_.c_str(), 0, 1);
  ltx_nes_binds_init(file_.c_str());
  int mouse = -1, crosshair = -1;
  ltx_nes_zapper_get(file_.c_str(), &mouse, &crosshair);
  EXPECT_EQ(mouse, 0);
}

// Here players count from 1, and the cells from 0. A set changes the model's cell and the file
// together, and a reset does the same with the defaults.
TEST_F(Nes, DispatchFillsKeysCameraAndZapper) {
  put(file_, "[zapper]\nmouse = false\n");
  auto model = model_for(&kSystemProfileNes);
  launcher_binds_load(model.get(), nullptr, file_.c_str());
  EXPECT_EQ(model->zapper_mouse, 0);
  // The file does not name the crosshair, so it is on by default.
  EXPECT_EQ(model->zapper_crosshair, 1);
  EXPECT_STREQ(model->key_cells[0][4], "Z");
  EXPECT_STREQ(model->key_cells[1][0], "W");
  EXPECT_STREQ(model->key_cells[2][0], "(unbound)");
  EXPECT_STREQ(model->camera_cells[6], "Keypad +");
  launcher_binds_set_button(model.get(), 3, 7, SDL_SCANCODE_TAB);
  EXPECT_STREQ(model->key_cells[2][7], "Tab");
  launcher_binds_set_button(model.get(), 5, 0, SDL_SCANCODE_TAB);  // the store holds four players
  // The call for player 5 is ignored and the cell keeps the text it had.
  EXPECT_STREQ(model->key_cells[4][0], "(unbound)");
  // Camera key 11 is toggle, the last of the twelve.
  launcher_binds_set_camera(model.get(), 11, SDL_SCANCODE_F5);
  EXPECT_STREQ(model->camera_cells[11], "F5");
  EXPECT_NE(slurp(file_).find("toggle = F5\n"), std::string::npos);
  launcher_binds_reset_camera(model.get());
  EXPECT_STREQ(model->camera_cells[11], "Keypad 0");
  launcher_binds_reset_player(model.get(), 3);
  // Player 3 has no default keys, so resetting unbinds them instead of bringing something back.
  EXPECT_STREQ(model->key_cells[2][7], "(unbound)");
  // The section held select only: it is set in place, the other keys follow it in button order.
  EXPECT_NE(slurp(file_).find("[player3]\nselect = None\nup = None\ndown = None\nleft = None\nright = None\n"
                              "a = None\nb = None\nstart = None\n"),
            std::string::npos);
  // Takes no model and no path: it writes to the file that launcher_binds_load was given above.
  launcher_binds_set_zapper(1, 0);
  EXPECT_NE(slurp(file_).find("[zapper]\nmouse = true\ncrosshair = false\n"), std::string::npos);
}

}  // namespace
}  // namespace launcher_binds_test
