/*
 * Checks how key bindings, hotkeys and assist settings are built and then used.
 * default_input_config supplies a full set of values, load_input_config_files lays keybinds.ini
 * and config.ini over them, and the later tests pass a config and a key-state array to the
 * functions that report pressed buttons and fast-forward. A key value of 0 means unbound at each
 * of these stages. RewindPulse stands apart: it keeps state between calls, so its steps must run
 * in time order.
 */
#include "host/input_config.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "host_test_support.h"

namespace halvern {
namespace {

class InputConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = host_test::fresh_dir("inputcfg"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // An empty string means the file is not written at all, which differs from writing an empty
  // file. Files from an earlier call stay in dir_, so a test that loads twice must remove the ones
  // it no longer wants.
  InputConfig load(const std::string& keybinds, const std::string& config, bool assist = true, int ff = 4) {
    if (!keybinds.empty()) host_test::write_file(dir_ / "keybinds.ini", keybinds);
    if (!config.empty()) host_test::write_file(dir_ / "config.ini", config);
    InputConfig cfg = default_input_config();
    load_input_config_files(cfg, dir_.c_str(), assist, ff);
    return cfg;
  }
  std::filesystem::path dir_;
};

TEST(InputConfigDefaults, KeymapHotkeysAndAssist) {
  const InputConfig cfg = default_input_config();
  // SDL scancodes in kBindKeys order: X, Z, right Shift, Return, Right, Left, Up, Down, V and C.
  // The index is also the bit number that keymap_pressed uses, so reordering the keys changes
  // both.
  const s32 keys[10] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cfg.keymap[i], keys[i]) << kBindKeys[i];
  EXPECT_EQ(cfg.hotkeys[kHotkeyFullscreen].key, SDLK_RETURN);
  // A modifier is stored as the mask of both its sides: left Alt 0x100 plus right Alt 0x200 gives
  // 0x300, and the two Shift bits 0x1 and 0x2 give 0x3.
  EXPECT_EQ(cfg.hotkeys[kHotkeyFullscreen].mods, 0x300);
  EXPECT_EQ(cfg.hotkeys[kHotkeyPause].key, SDLK_p);
  EXPECT_EQ(cfg.hotkeys[kHotkeyPause].mods, 0x3);
  EXPECT_EQ(cfg.hotkeys[kHotkeyTurbo].key, SDLK_TAB);
  EXPECT_EQ(cfg.hotkeys[kHotkeyDisplayPerf].key, SDLK_f);
  EXPECT_EQ(cfg.hotkeys[kHotkeyVolumeUp].key, 0);
  EXPECT_EQ(cfg.assist_rewind_key, 30);
  EXPECT_EQ(cfg.assist_fast_key, 31);
  EXPECT_EQ(cfg.assist_rewind_pad, 109);
  EXPECT_EQ(cfg.assist_fast_pad, 111);
  EXPECT_TRUE(cfg.assist_tools);
  EXPECT_EQ(cfg.fast_forward_multiplier, 4);
}

// Bindings count only inside [player1], whose name and keys match in any letter case with
// surrounding spaces trimmed. Text after # is cut from the value, and a line without an equals
// sign is skipped without ending the section.
TEST_F(InputConfigFiles, KeybindsSectionCaseCommentsAliasesAndUnbinding) {
  const InputConfig cfg = load(
      "# bindings\n"
      "[other]\n"
      "b = q\n"
      "  [PLAYER1]  \n"
      "A = x # the A button\n"
      "B = None\n"
      "Select = RShift\n"
      "start = enter\n"
      "right = FooBar\n"
      "left =\n"
      "up = Space\n"
      "up = w\n"
      "; down = s\n"
      "turbo = t\n"
      "no equals sign here\n"
      "[player2]\n"
      "l = k\n",
      "");
  EXPECT_EQ(cfg.keymap[0], SDL_SCANCODE_X);
  // The q binding sits under [other] and is ignored, so the 0 comes from None here.
  EXPECT_EQ(cfg.keymap[1], 0);
  EXPECT_EQ(cfg.keymap[2], SDL_SCANCODE_RSHIFT);
  EXPECT_EQ(cfg.keymap[3], SDL_SCANCODE_RETURN);
  // An unknown key name unbinds the button instead of leaving its default of 79, and the empty
  // value for left does the same to 80.
  EXPECT_EQ(cfg.keymap[4], 0);
  EXPECT_EQ(cfg.keymap[5], 0);
  EXPECT_EQ(cfg.keymap[6], SDL_SCANCODE_W);  // later line wins
  EXPECT_EQ(cfg.keymap[7], 81);              // commented out: default stays
  EXPECT_EQ(cfg.keymap[9], 6);               // other player's section ignored
}

// None, an empty string and an unknown name all return 0, so a caller cannot tell a deliberate
// unbinding from a misspelt key.
TEST(InputConfigAliases, LowerCaseNamesSdlDoesNotKnow) {
  const struct {
    const char* text;
    s32 code;
  } cases[] = {{"tab", 43},     {"esc", 41},     {"ESCAPE", 41},    {"enter", 40},     {"return", 40},
               {"space", 44},   {"lalt", 226},   {"ralt", 230},     {"lctrl", 224},    {"rctrl", 228},
               {"lshift", 225}, {"rshift", 229}, {"backslash", 49}, {"backspace", 42}, {"Left Shift", 225},
               {"None", 0},     {"", 0},         {"xyzzy", 0}};
  for (const auto& c : cases) EXPECT_EQ(bind_scancode_from_name(c.text), c.code) << c.text;
}

// Prefixes may come in any order and may repeat, since they only set bits. A lower-case ctrl+ is
// not taken as a prefix, so the whole text fails as a key name. When the key is unknown the
// modifiers are dropped too: Ctrl+Nothing gives mods 0, not 0xC0.
TEST(ParseHotkey, PrefixesAreExactCaseAndUnknownKeysUnbind) {
  const struct {
    const char* text;
    s32 key;
    u16 mods;
  } cases[] = {
      {"", 0, 0},
      {"Ctrl+Alt+F", SDLK_f, 0x3C0},
      {"Alt+Ctrl+Shift+F2", SDLK_F2, 0x3C3},
      {"Shift+Shift+P", SDLK_p, 0x3},
      {"ctrl+Tab", 0, 0},
      {"Ctrl+Nothing", 0, 0},
      {"Return", SDLK_RETURN, 0},
      {"PageUp", SDLK_PAGEUP, 0},
  };
  for (const auto& c : cases) {
    const Hotkey h = parse_hotkey(c.text);
    EXPECT_EQ(h.key, c.key) << c.text;
    EXPECT_EQ(h.mods, c.mods) << c.text;
  }
}

// Each modifier kind must agree with the chord, whichever side is held: either Ctrl satisfies
// Ctrl, while an extra Shift or a missing Alt fails. Num Lock, Caps Lock and the GUI key are left
// out of the comparison.
TEST(ParseHotkey, ChordMatchIgnoresSideAndOtherModifiers) {
  const Hotkey h = parse_hotkey("Ctrl+Alt+F");
  const struct {
    u16 mods;
    bool match;
  } cases[] = {
      {KMOD_LCTRL | KMOD_LALT, true},
      {KMOD_RCTRL | KMOD_RALT, true},
      {KMOD_LCTRL | KMOD_RALT | KMOD_NUM | KMOD_CAPS | KMOD_LGUI, true},
      {KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT, false},
      {KMOD_LCTRL, false},
      {0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hotkey_matches(h, SDLK_f, c.mods), c.match) << std::hex << c.mods;
  EXPECT_FALSE(hotkey_matches(h, SDLK_g, KMOD_LCTRL | KMOD_LALT));
  EXPECT_FALSE(hotkey_matches(Hotkey{}, 0, 0));  // an unbound chord never fires
}

TEST_F(InputConfigFiles, KeyMapAndLauncherSections) {
  const InputConfig cfg = load("",
                               "[KeyMap]\n"
                               "fullscreen = Ctrl+Alt+F\n"
                               "Pause =\n"
                               "Turbo = ctrl+Tab\n"
                               "VolumeUp = Shift+PageUp\n"
                               "Unknown = F\n"
                               "[launcher]\n"
                               "ASSIST_TOOLS = 0\n"
                               "assist_fast_forward_multiplier = 15\n"
                               "assist_rewind_key = 21 # R\n"
                               "assist_fast_key = 0\n"
                               "assist_rewind_pad = 5\n"
                               "assist_fast_pad = 110\n");
  EXPECT_EQ(cfg.hotkeys[kHotkeyFullscreen].key, SDLK_f);
  EXPECT_EQ(cfg.hotkeys[kHotkeyFullscreen].mods, 0x3C0);
  // An empty value unbinds the default Shift+P. Turbo loses its Tab default as well, because
  // ctrl+Tab does not parse and a failed parse is stored like any other result.
  EXPECT_EQ(cfg.hotkeys[kHotkeyPause].key, 0);
  EXPECT_EQ(cfg.hotkeys[kHotkeyTurbo].key, 0);
  EXPECT_EQ(cfg.hotkeys[kHotkeyVolumeUp].key, SDLK_PAGEUP);
  EXPECT_EQ(cfg.hotkeys[kHotkeyVolumeUp].mods, 0x3);
  EXPECT_EQ(cfg.hotkeys[kHotkeyDisplayPerf].key, SDLK_f);  // untouched default
  EXPECT_FALSE(cfg.assist_tools);
  // The 15 in the file is above the upper limit, so it is clamped to 10 and not rejected in favour
  // of the caller's 4.
  EXPECT_EQ(cfg.fast_forward_multiplier, 10);
  EXPECT_EQ(cfg.assist_rewind_key, 21);
  EXPECT_EQ(cfg.assist_fast_key, 0);
  EXPECT_EQ(cfg.assist_rewind_pad, 5);
  EXPECT_EQ(cfg.assist_fast_pad, 110);
}

TEST_F(InputConfigFiles, MultiplierClampAndDefaultsWhenFilesAreMissing) {
  EXPECT_EQ(load("", "[Launcher]\nassist_fast_forward_multiplier = 1\n").fast_forward_multiplier, 2);
  // The fixture directory outlives the first load, so without this the second load would still
  // read a multiplier of 1 and the missing-file case would not be tested.
  std::filesystem::remove(dir_ / "config.ini");
  const InputConfig cfg = load("", "", false, 40);
  EXPECT_FALSE(cfg.assist_tools);            // the caller's default
  EXPECT_EQ(cfg.fast_forward_multiplier, 10);  // clamped
  EXPECT_EQ(cfg.keymap[0], 27);
}

// Bit i of the result is set when the scancode in keymap[i] is down. X is entry 0 and Up is entry
// 6, giving 1 + 64 = 65; Q is held too but is bound to no button.
TEST(KeyboardState, KeymapPressedAndAssistKeyRange) {
  u8 keys[SDL_NUM_SCANCODES] = {};
  InputConfig cfg = default_input_config();
  keys[SDL_SCANCODE_X] = 1;
  keys[SDL_SCANCODE_UP] = 1;
  keys[SDL_SCANCODE_Q] = 1;
  EXPECT_EQ(keymap_pressed(keys, SDL_NUM_SCANCODES, cfg), (1u << 0) | (1u << 6));
  cfg.keymap[0] = 0;  // unbound never presses, even though scancode 0's slot is read as "down"
  keys[0] = 1;
  EXPECT_EQ(keymap_pressed(keys, SDL_NUM_SCANCODES, cfg), 1u << 6);
  EXPECT_FALSE(scancode_down(keys, SDL_NUM_SCANCODES, 0));
  // 512 is SDL_NUM_SCANCODES, one past the last valid index. The next check passes a count of 100,
  // so the bound must come from the argument and not from SDL's constant.
  EXPECT_FALSE(scancode_down(keys, SDL_NUM_SCANCODES, 512));
  EXPECT_FALSE(scancode_down(keys, 100, 200));
}

TEST(KeyboardState, FastForwardFromTurboChordOrAssistKey) {
  host_test::use_headless_sdl();  // key codes map to scancodes through the started keyboard
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  u8 keys[SDL_NUM_SCANCODES] = {};
  InputConfig cfg = default_input_config();
  EXPECT_FALSE(fast_forward_keys_held(keys, SDL_NUM_SCANCODES, cfg, 0));
  keys[SDL_SCANCODE_TAB] = 1;
  EXPECT_TRUE(fast_forward_keys_held(keys, SDL_NUM_SCANCODES, cfg, 0));
  EXPECT_FALSE(fast_forward_keys_held(keys, SDL_NUM_SCANCODES, cfg, KMOD_LSHIFT));  // chord has no Shift
  keys[SDL_SCANCODE_TAB] = 0;
  keys[31] = 1;  // assist fast key "2"
  // The assist key is a plain scancode test, so Shift, which blocked the Tab chord above, does not
  // block it.
  EXPECT_TRUE(fast_forward_keys_held(keys, SDL_NUM_SCANCODES, cfg, KMOD_LSHIFT));
  cfg.assist_fast_key = 512;
  EXPECT_FALSE(fast_forward_keys_held(keys, SDL_NUM_SCANCODES, cfg, 0));
}

// A press pulses at once and sets the next pulse 500 ms ahead: 1000, then 1500, then the first
// step at or after 2000. Release clears the wait, so the press at 2033 pulses without waiting for
// 2501.
TEST(RewindPulseTest, PulsesAtPressThenEvery500Ms) {
  RewindPulse rp;
  const struct {
    bool pressed;
    u32 now;
    bool pulse;
  } steps[] = {
      {true, 1000, true},  {true, 1016, false}, {true, 1499, false}, {true, 1500, true},
      {true, 1999, false}, {true, 2001, true},  {false, 2017, false}, {true, 2033, true},
      {true, 2100, false},
  };
  for (const auto& s : steps) EXPECT_EQ(rp.step(s.pressed, s.now), s.pulse) << s.now;
  // The next-pulse test is a signed difference, so the tick counter may wrap.
  RewindPulse w;
  // 0xFFFFFF00 + 500 wraps to 0xF4. A plain unsigned comparison would see 0xFFFFFFFF as past 0xF4
  // and pulse after only 255 ms.
  EXPECT_TRUE(w.step(true, 0xFFFFFF00u));
  EXPECT_FALSE(w.step(true, 0xFFFFFFFFu));
  EXPECT_TRUE(w.step(true, 0x000000F4u));
}

}  // namespace
}  // namespace halvern
