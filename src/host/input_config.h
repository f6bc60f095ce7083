// Key map, hotkeys and assist settings of the host window, read from keybinds.ini and config.ini.
#pragma once
#include <functional>
#include <string>

#include "common/types.h"

namespace halvern {

struct Hotkey {
  s32 key = 0;   // SDL key code, 0 = unbound
  u16 mods = 0;  // 0xC0 Ctrl, 0x300 Alt, 0x3 Shift
};

constexpr int kHotkeyCount = 11;
enum HotkeyIndex : int {
  kHotkeyFullscreen = 0,
  kHotkeyPause,
  kHotkeyTurbo,
  kHotkeyWindowBigger,
  kHotkeyWindowSmaller,
  kHotkeyVolumeUp,
  kHotkeyVolumeDown,
  kHotkeyDisplayPerf,
  kHotkeySolarBrighter,
  kHotkeySolarDimmer,
  kHotkeySolarLive,
};

extern const char* const kBindKeys[10];
extern const char* const kHotkeyNames[kHotkeyCount];
extern const char* const kHotkeyDefaults[kHotkeyCount];

struct InputConfig {
  s32 keymap[10] = {};  // SDL scancode per KEYINPUT bit, 0 = unbound
  Hotkey hotkeys[kHotkeyCount];
  s32 assist_rewind_key = 30;
  s32 assist_fast_key = 31;
  s32 assist_rewind_pad = 109;
  s32 assist_fast_pad = 111;
  bool assist_tools = true;
  s32 fast_forward_multiplier = 4;
};

// The defaults a freshly opened window starts with.
InputConfig default_input_config();

Hotkey parse_hotkey(const char* text);
// Whether a chord fires for a key code and modifier state (left and right not told apart).
bool hotkey_matches(const Hotkey& h, s32 key, u16 event_mods);
bool chord_mods_match(u16 chord_mods, u16 event_mods);
// keybinds.ini value to scancode: SDL's own names, then a few aliases; 0 = unbound.
s32 bind_scancode_from_name(const std::string& value);

// Keyboard state to pressed console keys (active high); scancodes outside 1..511 never count.
bool scancode_down(const u8* keys, int numkeys, s32 scancode);
u16 keymap_pressed(const u8* keys, int numkeys, const InputConfig& cfg);
// Turbo chord or assist fast key held (the pad code is tested by the caller).
bool fast_forward_keys_held(const u8* keys, int numkeys, const InputConfig& cfg, u16 modstate);

// Rewind requests: one at the press, then one every 500 ms while held.
struct RewindPulse {
  bool held = false;
  u32 next = 0;
  bool step(bool pressed, u32 now_ms);
};

// Reads one section of an INI file; false when the file cannot be opened.
bool ini_scan_section(const std::string& path, const char* section,
                      const std::function<void(const std::string& key, const std::string& value)>& handler);

// Applies keybinds.ini [player1], config.ini [KeyMap] and [Launcher] from the folder.
void load_input_config_files(InputConfig& cfg, const char* folder, bool assist_default, int fast_forward_default);

}  // namespace halvern
