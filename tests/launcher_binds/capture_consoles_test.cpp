// A key capture in the binding editor on every console profile: the key reaches the console's
// own file, in the slot that was captured, and shows in that slot's cell.
#include <SDL.h>

#include <ostream>
#include <string>

#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_capture.h"
#include "launcher/pad_binds.h"
#include "launcher_binds/binds_fixture.h"
#include "support/scoped_env.h"

namespace launcher_binds_test {
namespace {

SDL_Event key_down(SDL_Scancode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = code;
  return e;
}

SDL_Event mouse_down(int button) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = static_cast<Uint8>(button);
  return e;
}

struct ConsoleCase {
  const char* name;
  const LauncherSystemProfile* profile;
  const char* file;        // the console's bindings file
  int row;                 // the editor's button row that is captured
  int slot;                // the key slot clicked (the second one where the console has two)
  const char* written;     // what the file holds afterwards
  const char* other_cell;  // the other slot's cell, unchanged
  const char* cleared;     // the captured cell after Backspace
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

const ConsoleCase kOneSlot[] = {
    {"gba", &kSystemProfileGba, "keybinds.ini", 4, 0, "[player1]\na       = K\n", nullptr, "(unbound)"},
    {"snes", &kSystemProfileSnes, "keybinds.ini", 4, 0, "[player1]\na       = K\n", nullptr, "(unbound)"},
    {"nds", &kSystemProfileNds, "keybinds.ini", 4, 0, "[player1]\na       = K\n", nullptr, "(unbound)"},
    {"smsgg", &kSystemProfile_smsgg, "keybinds.ini", 4, 0, "[player1]\na       = K\n", nullptr, "(unbound)"},
    {"vb", &kSystemProfile_vb, "keybinds.ini", 4, 0, "[player1]\na       = K\n", nullptr, "(unbound)"},
    {"nes", &kSystemProfileNes, "keybinds.ini", 4, 0, "a = K\n", nullptr, "(unbound)"},
    {"genesis", &kSystemProfileGenesis, "settings.ini", 4, 0, "key.A = 14\n", nullptr, "(unbound)"},
};

const ConsoleCase kTwoSlots[] = {
    {"n64", &kSystemProfileN64, "input.cfg", 0, 1, "kb.A.0=key:27\nkb.A.1=key:14\n", "X", "\xE2\x80\x94"},
    {"psx", &kSystemProfilePsx, "keybinds.ini", 6, 1, "cross     = X, K\n", "X", "(unbound)"},
    {"gb", &kSystemProfileGb, "runtime_prefs.ini", 4, 1, "keyboard.a.1=key:14\n", "Z", "(unbound)"},
    {"gbc", &kSystemProfileGbc, "runtime_prefs.ini", 4, 1, "keyboard.a.1=key:14\n", "Z", "(unbound)"},
};

class ConsoleCapture : public BindsTest, public ::testing::WithParamInterface<ConsoleCase> {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    ltx_pad_binds_forget_stores();
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    model_ = model_for(GetParam().profile);
    model_->players = 2;
    model_->settings.input_source[0] = 1;
    open();
  }
  void TearDown() override {
    ltx_pad_binds_forget_stores();
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    BindsTest::TearDown();
  }
  // What the launcher does at start: the game's bindings path, then every cell filled.
  void open() {
    file_ = path(GetParam().file);
    config_ = path("config.ini");
    launcher_binds_load(model_.get(), config_.c_str(), file_.c_str());
  }
  void begin() {
    if (GetParam().profile->key_slots == 2)
      launcher_model_begin_capture_slot(model_.get(), GetParam().row, GetParam().slot);
    else
      launcher_model_begin_capture(model_.get(), GetParam().row);
  }
  void send(const SDL_Event& e) { launcher_capture_event(model_.get(), e, nullptr, 0); }
  const char* cell(int slot) const {
    return slot ? model_->key_cells_alt[0][GetParam().row] : model_->key_cells[0][GetParam().row];
  }

  std::unique_ptr<LauncherModel> model_;
  std::string file_, config_;
};

TEST_P(ConsoleCapture, TheCapturedKeyReachesTheConsolesFileInItsSlot) {
  const ConsoleCase& c = GetParam();
  EXPECT_EQ(c.profile->key_slots == 2, c.slot == 1) << "the editor offers a second key only where the file has one";
  begin();
  ASSERT_TRUE(model_->capturing);
  send(key_down(SDL_SCANCODE_K));
  EXPECT_FALSE(model_->capturing);
  EXPECT_NE(slurp(file_).find(c.written), std::string::npos) << slurp(file_);
  EXPECT_STREQ(cell(c.slot), "K");
  if (c.other_cell) {
    EXPECT_STREQ(cell(1 - c.slot), c.other_cell);
  }

  // The next launcher run reads the same binding back.
  open();
  EXPECT_STREQ(cell(c.slot), "K");

  // Backspace clears the captured slot only.
  begin();
  send(key_down(SDL_SCANCODE_BACKSPACE));
  EXPECT_FALSE(model_->capturing);
  EXPECT_STREQ(cell(c.slot), c.cleared);
  if (c.other_cell) {
    EXPECT_STREQ(cell(1 - c.slot), c.other_cell);
  }
  open();
  EXPECT_STREQ(cell(c.slot), c.cleared);
}

using TwoSlotCapture = ConsoleCapture;

TEST_P(TwoSlotCapture, AMouseButtonBindsOnlyWhereTheFileKeepsMouseButtons) {
  const ConsoleCase& c = GetParam();
  begin();
  const std::string before = slurp(file_);
  send(mouse_down(1));
  if (c.profile == &kSystemProfilePsx) {
    EXPECT_FALSE(model_->capturing);
    EXPECT_NE(slurp(file_).find("cross     = X, Mouse1\n"), std::string::npos);
    EXPECT_STREQ(cell(1), "Mouse1");
  } else {
    EXPECT_TRUE(model_->capturing);  // still listening for a key
    EXPECT_EQ(slurp(file_), before);
  }
}

// keybinds.ini and [KeyMap] cannot hold "#" and "Keypad #" (the game reads '#' as a comment):
// a capture passes over them and takes the next key.
TEST_F(BindsTest, CapturesPassOverKeysTheGamesFilesCannotHold) {
  // Hotkeys take keycodes from SDL's keymap, which video start-up fills.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  auto m = model_for(&kSystemProfileGba);
  const std::string binds = path("keybinds.ini"), config = path("config.ini");
  lanternui_keybinds_reset_player(1);
  launcher_binds_load(m.get(), config.c_str(), binds.c_str());
  const auto send = [&](SDL_Scancode code) { launcher_capture_event(m.get(), key_down(code), nullptr, 0); };

  launcher_model_begin_capture(m.get(), 4);
  const std::string before = slurp(binds);
  send(SDL_SCANCODE_NONUSHASH);
  send(SDL_SCANCODE_KP_HASH);
  EXPECT_TRUE(m->capturing);
  EXPECT_EQ(slurp(binds), before);
  EXPECT_STREQ(m->key_cells[0][4], "X");
  send(SDL_SCANCODE_K);
  EXPECT_FALSE(m->capturing);
  EXPECT_STREQ(m->key_cells[0][4], "K");

  launcher_model_begin_hk_capture(m.get(), 2);
  send(SDL_SCANCODE_KP_HASH);
  send(SDL_SCANCODE_NONUSHASH);
  EXPECT_TRUE(m->hotkey_capture);
  EXPECT_FALSE(fs::exists(config));
  send(SDL_SCANCODE_F2);
  EXPECT_FALSE(m->hotkey_capture);
  EXPECT_STREQ(m->hotkey_cells[2], "F2");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string case_name(const ::testing::TestParamInfo<ConsoleCase>& i) { return i.param.name; }

INSTANTIATE_TEST_SUITE_P(OneKeySlot, ConsoleCapture, ::testing::ValuesIn(kOneSlot), case_name);
INSTANTIATE_TEST_SUITE_P(TwoKeySlots, ConsoleCapture, ::testing::ValuesIn(kTwoSlots), case_name);
INSTANTIATE_TEST_SUITE_P(TwoKeySlots, TwoSlotCapture, ::testing::ValuesIn(kTwoSlots), case_name);

}  // namespace
}  // namespace launcher_binds_test
