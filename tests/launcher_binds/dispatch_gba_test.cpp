// The binding dispatch on this game's console and on the generic store.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/input_config.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

using GbaDispatch = GbaBindsTest;

TEST_F(GbaDispatch, LoadOpensTheGamesFileAndFillsTheCells) {
  put(config_, "[KeyMap]\nPause = F2\n");
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  // The game's keybinds.ini beside the program, not the working directory.
  EXPECT_TRUE(fs::exists(binds_));
  EXPECT_FALSE(fs::exists(dir() / "keybinds.ini"));
  const char* expect[10] = {"Up", "Down", "Left", "Right", "X", "Z", "C", "V", "Return", "Right Shift"};
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < 10; ++r) EXPECT_STREQ(model_->key_cells[p][r], expect[r]) << p << " " << r;
  EXPECT_STREQ(model_->key_cells[0][10], "");  // ten rows only
  EXPECT_STREQ(model_->key_cells[2][0], "");   // two players only
  EXPECT_STREQ(model_->hotkey_cells[2], "F2");
  EXPECT_STREQ(model_->hotkey_cells[0], "Alt+Return");
}

TEST_F(GbaDispatch, BindingRowSixWritesTheFileAtOnceAndTheGameReadsIt) {
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  launcher_binds_set_button(model_.get(), 1, 6, SDL_SCANCODE_Q);  // display row 6 is L
  EXPECT_STREQ(model_->key_cells[0][6], "Q");
  EXPECT_EQ(lanternui_keybinds_get_button(1, 4), SDL_SCANCODE_Q);
  const std::string text = slurp(binds_);
  EXPECT_NE(text.find("[player1]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = Q\n"),
            std::string::npos);

  halvern::InputConfig cfg = halvern::default_input_config();
  halvern::load_input_config_files(cfg, (dir() / "exe").c_str(), true, 4);
  EXPECT_EQ(cfg.keymap[9], SDL_SCANCODE_Q);  // KEYINPUT bit 9 is L

  // Row 10 is beyond the ten GBA rows; player 3 beyond the store.
  launcher_binds_set_button(model_.get(), 1, 10, SDL_SCANCODE_W);
  launcher_binds_set_button(model_.get(), 3, 0, SDL_SCANCODE_W);
  EXPECT_EQ(slurp(binds_), text);
}

TEST_F(GbaDispatch, ControllerBindingsDoNothing) {
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  const std::string before = slurp(binds_);
  const auto cells = std::make_unique<LauncherModel>(*model_);
  launcher_binds_set_pad_button(model_.get(), 1, 0, 1, 0, 0);
  launcher_binds_set_pad_button(model_.get(), 1, 0, 2, 1, -1);
  launcher_binds_set_button_slot(model_.get(), 1, 0, 1, SDL_SCANCODE_W);
  launcher_binds_set_field(model_.get(), 1, 0, 0, 1, SDL_SCANCODE_W);
  launcher_binds_set_camera(model_.get(), 0, SDL_SCANCODE_W);
  EXPECT_EQ(slurp(binds_), before);
  EXPECT_EQ(std::memcmp(cells->pad_cells, model_->pad_cells, sizeof model_->pad_cells), 0);
  EXPECT_EQ(std::memcmp(cells->key_cells, model_->key_cells, sizeof model_->key_cells), 0);
  EXPECT_EQ(std::memcmp(cells->camera_cells, model_->camera_cells, sizeof model_->camera_cells), 0);
  EXPECT_FALSE(fs::exists(dir() / "exe" / "config.ini"));
}

TEST_F(GbaDispatch, ResetRestoresDefaultsAndSaves) {
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  launcher_binds_set_button(model_.get(), 2, 4, SDL_SCANCODE_K);
  launcher_binds_set_button(model_.get(), 2, 0, 0);
  EXPECT_STREQ(model_->key_cells[1][0], "(unbound)");
  EXPECT_NE(slurp(binds_).find("up      = None\n"), std::string::npos);
  launcher_binds_reset_player(model_.get(), 2);
  EXPECT_STREQ(model_->key_cells[1][4], "X");
  EXPECT_STREQ(model_->key_cells[1][0], "Up");
  EXPECT_EQ(slurp(binds_).find("None\nb"), std::string::npos);
}

TEST_F(GbaDispatch, OtherConsolesOnTheGenericStoreUseTwelveRowsInTheWorkingDirectory) {
  auto nds = model_for(&kSystemProfileNds);
  launcher_binds_load(nds.get(), config_.c_str(), binds_.c_str());
  EXPECT_TRUE(fs::exists(dir() / "keybinds.ini"));
  EXPECT_STREQ(nds->key_cells[0][6], "S");   // x
  EXPECT_STREQ(nds->key_cells[0][11], "Right Shift");
  launcher_binds_set_button(nds.get(), 1, 11, SDL_SCANCODE_TAB);
  EXPECT_EQ(lanternui_keybinds_get_button(1, 7), SDL_SCANCODE_TAB);
  EXPECT_STREQ(nds->key_cells[0][11], "Tab");
}

TEST_F(GbaDispatch, WithoutAModelTheStoreStillChanges) {
  launcher_binds_load(nullptr, nullptr, nullptr);
  EXPECT_TRUE(fs::exists(dir() / "keybinds.ini"));
  launcher_binds_set_button(nullptr, 1, 11, SDL_SCANCODE_TAB);  // twelve rows: select
  EXPECT_EQ(lanternui_keybinds_get_button(1, 7), SDL_SCANCODE_TAB);
  EXPECT_NE(slurp(dir() / "keybinds.ini").find("select  = Tab\n"), std::string::npos);
  launcher_binds_refresh(nullptr);
  launcher_binds_reset_player(nullptr, 1);
  EXPECT_EQ(lanternui_keybinds_get_button(1, 7), 229);
}

// The game reads keybinds.ini and [KeyMap] with '#' starting a comment: every key the launcher
// shows as bound must be the key the game reads, after a restart of the launcher too.
TEST_F(GbaDispatch, EveryKeyBoundInTheLauncherIsTheKeyTheGameReads) {
  const std::string exe = path("exe");
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  // Display row -> keybinds.ini row, and the game's KEYINPUT bit of that button.
  constexpr int kStoreRow[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
  constexpr int kGameBit[10] = {6, 7, 5, 4, 0, 1, 9, 8, 3, 2};
  int refused = 0;
  // Ten keys at a time, one on each button, so the file is written once per ten.
  for (int base = 1; base < SDL_NUM_SCANCODES; base += 10) {
    int before[10];
    for (int r = 0; r < 10; ++r) {
      before[r] = lanternui_keybinds_get_button(1, unsigned(kStoreRow[r]));
      if (base + r < SDL_NUM_SCANCODES) lanternui_keybinds_set_button(1, unsigned(kStoreRow[r]), base + r);
    }
    ASSERT_TRUE(lanternui_keybinds_save());
    launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());  // the next launcher run
    halvern::InputConfig cfg = halvern::default_input_config();
    halvern::load_input_config_files(cfg, exe.c_str(), true, 4);
    for (int r = 0; r < 10 && base + r < SDL_NUM_SCANCODES; ++r) {
      const int code = base + r;
      SCOPED_TRACE(code);
      const int game = cfg.keymap[kGameBit[r]];
      char seen[kBindCellSize];
      launcher_binds_key_label(game, seen);
      EXPECT_STREQ(model_->key_cells[0][r], seen);
      const std::string name = SDL_GetScancodeName(SDL_Scancode(code));
      if (name.find('#') != std::string::npos) {
        EXPECT_EQ(game, before[r]);  // cannot be written: the button keeps its key
        ++refused;
      } else if (!name.empty()) {
        EXPECT_EQ(SDL_GetScancodeName(SDL_Scancode(game)), name);  // the key, or one SDL names the same
      } else {
        EXPECT_EQ(game, 0);
      }
    }
  }
  EXPECT_EQ(refused, 2);  // "#" and "Keypad #"

  // Through the dispatch: nothing is written or shown for them.
  launcher_binds_set_button(model_.get(), 1, 4, SDL_SCANCODE_X);
  const std::string text = slurp(binds_);
  launcher_binds_set_button(model_.get(), 1, 4, SDL_SCANCODE_NONUSHASH);
  launcher_binds_set_button(model_.get(), 1, 4, SDL_SCANCODE_KP_HASH);
  EXPECT_EQ(slurp(binds_), text);
  EXPECT_STREQ(model_->key_cells[0][4], "X");

  // An older file holding them shows what the game reads, and the next save writes them unbound.
  put(binds_, "[player1]\na = #\nb = Keypad #\n");
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  EXPECT_STREQ(model_->key_cells[0][4], "(unbound)");
  EXPECT_STREQ(model_->key_cells[0][5], "(unbound)");
  launcher_binds_set_button(model_.get(), 1, 0, SDL_SCANCODE_W);
  EXPECT_NE(slurp(binds_).find("a       = None\nb       = None\n"), std::string::npos);
}

TEST_F(GbaDispatch, EveryHotkeyBoundInTheLauncherIsTheHotkeyTheGameReads) {
  const std::string exe = path("exe");
  launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
  // The launcher's rows of the eleven hotkeys the game reads, in the game's order.
  constexpr unsigned kRow[halvern::kHotkeyCount] = {0, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13};
  std::vector<SDL_Keycode> keys;
  for (int code = 1; code < SDL_NUM_SCANCODES; ++code) {
    const char* name = SDL_GetScancodeName(SDL_Scancode(code));
    const SDL_Keycode key = *name ? SDL_GetKeyFromName(name) : 0;
    if (key) keys.push_back(key);
  }
  int refused = 0;
  for (size_t base = 0; base < keys.size(); base += halvern::kHotkeyCount) {
    std::string before[halvern::kHotkeyCount];
    for (size_t i = 0; i < size_t(halvern::kHotkeyCount) && base + i < keys.size(); ++i) {
      before[i] = model_->hotkey_cells[kRow[i]];
      launcher_binds_set_hotkey(model_.get(), kRow[i], keys[base + i], KMOD_LSHIFT);
    }
    halvern::InputConfig cfg = halvern::default_input_config();
    halvern::load_input_config_files(cfg, exe.c_str(), true, 4);
    char cells[kLauncherHotkeyCount][kHotkeyCellSize];
    launcher_hotkey_cells_load(config_.c_str(), cells);  // the next launcher run
    for (size_t i = 0; i < size_t(halvern::kHotkeyCount) && base + i < keys.size(); ++i) {
      const SDL_Keycode key = keys[base + i];
      const std::string name = SDL_GetKeyName(key);
      SCOPED_TRACE(name);
      const std::string cell = model_->hotkey_cells[kRow[i]];
      EXPECT_EQ(cells[kRow[i]], cell);
      if (name.find('#') != std::string::npos) {
        EXPECT_EQ(cell, before[i]);  // cannot be written: the hotkey keeps its key
        EXPECT_EQ(cfg.hotkeys[i].key, before[i].empty() ? 0 : halvern::parse_hotkey(before[i].c_str()).key);
        ++refused;
      } else {
        EXPECT_EQ(cell, "Shift+" + name);
        EXPECT_EQ(cfg.hotkeys[i].key, key);
        EXPECT_EQ(cfg.hotkeys[i].mods, 0x3);
      }
    }
  }
  EXPECT_EQ(refused, 2);
}

// The HOTKEYS page shows what the game does: every row it shows for this game, read by the game
// window's hotkey parser, is the chord the window fires on, whether config.ini holds a value,
// clears it or says nothing (the launcher never writes its defaults).
TEST_F(GbaDispatch, TheHotkeysPageShowsWhatTheGameDoes) {
  const std::string exe = path("exe");
  const char* const files[] = {
      nullptr,
      "[KeyMap]\nPause = F2\n",
      "[KeyMap]\nFullscreen = None\nVolumeUp = Keypad +\nvolumedown = Ctrl+Keypad -\nWindowBigger = F11\n",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file ? file : "no config.ini");
    fs::remove(config_);
    if (file) put(config_, file);
    launcher_binds_load(model_.get(), config_.c_str(), binds_.c_str());
    halvern::InputConfig cfg = halvern::default_input_config();
    halvern::load_input_config_files(cfg, exe.c_str(), true, 4);
    int shown = 0;
    for (int row = 0; row < kLauncherHotkeyCount; ++row) {
      if (!(model_->profile->hotkey_mask & (1u << row))) continue;
      ++shown;
      SCOPED_TRACE(kHotkeyKey[row]);
      int game = -1;
      for (int i = 0; i < halvern::kHotkeyCount; ++i)
        if (std::strcmp(halvern::kHotkeyNames[i], kHotkeyKey[row]) == 0) game = i;
      ASSERT_GE(game, 0) << "a row the game does not read";
      const std::string cell = model_->hotkey_cells[row];
      const halvern::Hotkey seen = cell == "(unbound)" ? halvern::Hotkey{} : halvern::parse_hotkey(cell.c_str());
      EXPECT_EQ(seen.key, cfg.hotkeys[game].key) << cell;
      EXPECT_EQ(seen.mods, cfg.hotkeys[game].mods) << cell;
    }
    EXPECT_EQ(shown, 8);
  }
}

TEST(KeyLabel, CodesToCells) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{0, "(unbound)"}, {513, "Mouse1"}, {514, "Mouse2"}, {517, "Mouse5"},
                        {518, "(unbound)"}, {512, "(unbound)"}, {-3, "(unbound)"}, {SDL_SCANCODE_RETURN, "Return"},
                        {SDL_SCANCODE_KP_PLUS, "Keypad +"}, {300, "(unbound)"}};
  for (const Case& c : cases) {
    char cell[kBindCellSize] = "junk";
    launcher_binds_key_label(c.code, cell);
    EXPECT_STREQ(cell, c.text) << c.code;
  }
}

}  // namespace
}  // namespace launcher_binds_test
