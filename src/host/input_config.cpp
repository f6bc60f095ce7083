/*
 * Turns the text of keybinds.ini and config.ini into an InputConfig and answers, from a keyboard
 * snapshot, which console keys and chords are down. ini_scan_section walks a file and hands key
 * and value pairs to the lambdas in load_input_config_files, which convert them with the parsers
 * here and store them by table index. Settings the files leave out keep what was there before, so
 * a caller starts from default_input_config and then loads the folder. Console keys are stored as
 * scancodes and hotkeys as key codes, so the two kinds must not be mixed.
 */
#include "host/input_config.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/file_io.h"

namespace halvern {

// The position is the KEYINPUT bit and the index into InputConfig::keymap, so the order must not
// change.
const char* const kBindKeys[10] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};
// Must stay in HotkeyIndex order: a name's position here picks the slot in InputConfig::hotkeys.
const char* const kHotkeyNames[kHotkeyCount] = {"Fullscreen",  "Pause",     "Turbo",         "WindowBigger",
                                                "WindowSmaller", "VolumeUp", "VolumeDown",    "DisplayPerf",
                                                "SolarBrighter", "SolarDimmer", "SolarLive"};
// Same order as kHotkeyNames; an empty string parses to key 0 and leaves that hotkey unbound.
const char* const kHotkeyDefaults[kHotkeyCount] = {"Alt+Return", "Shift+P", "Tab", "", "", "", "", "F", "", "", ""};

namespace {

// Scancodes in kBindKeys order; for example select is 229 and start is 40, which the alias table
// below calls rshift and enter.
constexpr s32 kDefaultKeymap[10] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};

int clamp_multiplier(int v) { return std::clamp(v, 2, 10); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

InputConfig default_input_config() {
  InputConfig cfg;
  std::copy(std::begin(kDefaultKeymap), std::end(kDefaultKeymap), cfg.keymap);
  for (int i = 0; i < kHotkeyCount; ++i) cfg.hotkeys[i] = parse_hotkey(kHotkeyDefaults[i]);
  return cfg;
}

// Strips modifier prefixes in whatever order they come, then lets SDL name the rest: "Alt+Return"
// gives mods 0x300 and the key code of Return. Prefixes are case-sensitive.
Hotkey parse_hotkey(const char* text) {
  Hotkey h;
  if (!text || !*text) return h;
  u16 mods = 0;
  for (;;) {
    if (std::strncmp(text, "Ctrl+", 5) == 0) {
      mods |= 0xC0;
      text += 5;
    } else if (std::strncmp(text, "Alt+", 4) == 0) {
      mods |= 0x300;
      text += 4;
    } else if (std::strncmp(text, "Shift+", 6) == 0) {
      mods |= 0x3;
      text += 6;
    } else {
      break;
    }
  }
  h.key = static_cast<s32>(SDL_GetKeyFromName(text));
  // A name SDL does not know gives key 0, and the modifiers are dropped with it.
  h.mods = h.key ? mods : 0;
  return h;
}

// Compares presence per group, not exact bits, so chord 0x300 matches an event with only 0x100. A
// group held but not asked for fails the match, while bits outside the three groups, such as lock
// keys, are ignored.
bool chord_mods_match(u16 chord, u16 ev) {
  const u16 groups[3] = {0xC0, 0x300, 0x3};
  for (u16 g : groups) {
    if (((chord & g) != 0) != ((ev & g) != 0)) return false;
  }
  return true;
}

// The test for key 0 keeps an unbound hotkey from matching an event whose key code is also 0.
bool hotkey_matches(const Hotkey& h, s32 key, u16 event_mods) {
  return h.key != 0 && h.key == key && chord_mods_match(h.mods, event_mods);
}

s32 bind_scancode_from_name(const std::string& value) {
  if (value.empty()) return 0;
  const s32 sc = static_cast<s32>(SDL_GetScancodeFromName(value.c_str()));
  if (sc) return sc;
  std::string low = value;
  // tolower needs an unsigned char value; a negative char would be undefined behaviour.
  for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static const struct {
    const char* name;
    s32 code;
  } kAliases[] = {{"tab", 43},    {"esc", 41},    {"escape", 41},    {"enter", 40},     {"return", 40},
                  {"space", 44},  {"lalt", 226},  {"ralt", 230},     {"lctrl", 224},    {"rctrl", 228},
                  {"lshift", 225}, {"rshift", 229}, {"backslash", 49}, {"backspace", 42}};
  for (const auto& a : kAliases) {
    if (low == a.name) return a.code;
  }
  return 0;
}

// Assist scancodes come unchecked from config.ini, so the range tests must run before the array is
// indexed.
bool scancode_down(const u8* keys, int numkeys, s32 scancode) {
  return keys && scancode >= 1 && scancode <= 511 && scancode < numkeys && keys[scancode];
}

// A set bit means pressed, the reverse of HostInput::keyinput: with only the first and fourth
// mapped keys down the result is 0x9.
u16 keymap_pressed(const u8* keys, int numkeys, const InputConfig& cfg) {
  u16 pressed = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (scancode_down(keys, numkeys, cfg.keymap[bit])) pressed |= static_cast<u16>(1u << bit);
  }
  return pressed;
}

bool fast_forward_keys_held(const u8* keys, int numkeys, const InputConfig& cfg, u16 modstate) {
  const Hotkey& turbo = cfg.hotkeys[kHotkeyTurbo];
  // The key array is indexed by scancode, so the hotkey's key code is first translated through the
  // current layout. Modifiers must match here, but the assist key below works with any of them
  // held.
  if (turbo.key != 0 && scancode_down(keys, numkeys, static_cast<s32>(SDL_GetScancodeFromKey(turbo.key))) &&
      chord_mods_match(turbo.mods, modstate)) {
    return true;
  }
  return scancode_down(keys, numkeys, cfg.assist_fast_key);
}

// A press at 1000 pulses and sets next to 1500; a call at 1510 pulses again and sets 2010.
// Counting from now rather than from next avoids a burst after a late call, and a release resets
// the state so that the next press pulses at once.
bool RewindPulse::step(bool pressed, u32 now) {
  if (!pressed) {
    held = false;
    next = 0;
    return false;
  }
  bool pulse = false;
  // The signed difference keeps the order right when the 32-bit millisecond counter wraps.
  if (!held || static_cast<s32>(next - now) <= 0) {
    pulse = true;
    next = now + 500;
  }
  held = true;
  return pulse;
}

// Calls the handler in file order, so with handlers that assign, the last duplicate wins. A
// section that appears twice is read both times, and lines before the first header are ignored.
bool ini_scan_section(const std::string& path, const char* section,
                      const std::function<void(const std::string&, const std::string&)>& handler) {
  std::string text;
  if (read_regular_file(path, kMaxConfigFileBytes, text, nullptr) != FileRead::Ok) return false;
  bool in_section = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string buf = text.substr(at, end - at);
    at = end + 1;
    char* p = buf.data();
    while (is_blank(*p)) ++p;
    // Trimming writes terminators into buf itself; dropping '\r' here makes files with CRLF line
    // ends work.
    size_t n = std::strlen(p);
    while (n > 0 && (is_blank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) p[--n] = '\0';
    if (n == 0 || p[0] == '#' || p[0] == ';') continue;
    // Text after ']' is ignored and case does not matter, but blanks inside the brackets count as
    // part of the name.
    if (p[0] == '[') {
      std::string name(p + 1);
      const size_t close = name.find(']');
      if (close != std::string::npos) name.resize(close);
      in_section = strcasecmp(name.c_str(), section) == 0;
      continue;
    }
    if (!in_section) continue;
    char* eq = std::strchr(p, '=');
    if (!eq) continue;
    std::string key(p, eq);
    while (!key.empty() && is_blank(key.back())) key.pop_back();
    const char* v = eq + 1;
    while (is_blank(*v)) ++v;
    std::string value(v);
    // "Turbo = Tab # hold" yields "Turbo" and "Tab". A ';' starts a comment only at the beginning
    // of a line, not inside a value.
    const size_t hash = value.find('#');
    if (hash != std::string::npos) value.resize(hash);
    while (!value.empty() && is_blank(value.back())) value.pop_back();
    handler(key, value);
  }
  return true;
}

// A null folder leaves cfg wholly untouched, the two default arguments included. Otherwise those
// defaults are stored first so that [Launcher] entries can override them; a file that cannot be
// read changes nothing more.
void load_input_config_files(InputConfig& cfg, const char* folder, bool assist_default, int fast_forward_default) {
  if (!folder) return;
  cfg.assist_tools = assist_default;
  cfg.fast_forward_multiplier = clamp_multiplier(fast_forward_default);
  const std::string dir(folder);

  ini_scan_section(dir + "/keybinds.ini", "player1", [&](const std::string& key, const std::string& value) {
    for (int bit = 0; bit < 10; ++bit) {
      // An empty or unknown key name stores 0, which unbinds the button instead of keeping its
      // default.
      if (strcasecmp(key.c_str(), kBindKeys[bit]) == 0) cfg.keymap[bit] = bind_scancode_from_name(value);
    }
  });
  ini_scan_section(dir + "/config.ini", "KeyMap", [&](const std::string& key, const std::string& value) {
    for (int i = 0; i < kHotkeyCount; ++i) {
      if (strcasecmp(key.c_str(), kHotkeyNames[i]) == 0) cfg.hotkeys[i] = parse_hotkey(value.c_str());
    }
  });
  ini_scan_section(dir + "/config.ini", "Launcher", [&](const std::string& key, const std::string& value) {
    const char* k = key.c_str();
    // atoi gives 0 for text that is not a number, so switches need digits, and a multiplier of 0
    // is clamped to 2.
    const int v = std::atoi(value.c_str());
    if (strcasecmp(k, "assist_tools") == 0) {
      cfg.assist_tools = v != 0;
    } else if (strcasecmp(k, "assist_fast_forward_multiplier") == 0) {
      cfg.fast_forward_multiplier = clamp_multiplier(v);
    } else if (strcasecmp(k, "assist_rewind_key") == 0) {
      cfg.assist_rewind_key = v;
    } else if (strcasecmp(k, "assist_fast_key") == 0) {
      cfg.assist_fast_key = v;
    } else if (strcasecmp(k, "assist_rewind_pad") == 0) {
      cfg.assist_rewind_pad = v;
    } else if (strcasecmp(k, "assist_fast_pad") == 0) {
      cfg.assist_fast_pad = v;
    }
  });
}

}  // namespace halvern
