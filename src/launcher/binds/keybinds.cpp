/*
 * Keeps the keyboard bindings of two players in one table and stores them as a text file written
 * whole. Init chooses the path, then parses the file over the table, or creates the file if there
 * is none. Setters change memory only, and save renders the table again, so comments or extra
 * lines added by hand do not survive. The last failure's text is kept until the next init or save.
 */
#include "launcher/binds/keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/binds_ini.h"

namespace {

// Ties a name in the file to a column of the table. The rows must stay in index order, since
// lanternui_keybinds_button_name looks them up by position.
struct ButtonRow {
  const char* key;
  int index;
};

constexpr ButtonRow s_buttons[kKeybindsRows] = {
    {"a", 0},      {"b", 1},     {"x", 2},   {"y", 3},     {"l", 4},   {"r", 5},   {"start", 6}, {"select", 7},
    {"up", 8},     {"down", 9},  {"left", 10}, {"right", 11}, {"l2", 12}, {"r2", 13}, {"l3", 14},  {"r3", 15}};

constexpr int32_t s_default_binds[kKeybindsRows] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

// Starts with the same values as s_default_binds, so the table is usable before init and a missing
// file is created from real defaults. Change the two together.
int32_t s_binds[kKeybindsPlayers][kKeybindsRows] = {
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};

char s_ini_path[512] = "";
std::string s_error;

constexpr const char* kHeader =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

int32_t* table(int player) { return s_binds[player == 2 ? 1 : 0]; }

// Whichever separator comes last counts, '/' or '\\'. For "roms/a.sfc" the five characters "roms/"
// are kept and the file name is appended.
void choose_path(const char* hint) {
  if (hint) {
    const char* sep = std::strrchr(hint, '/');
    const char* back = std::strrchr(hint, '\\');
    if (back && (!sep || back > sep)) sep = back;
    if (sep) {
      const size_t i = size_t(sep - hint);
      // The folder and its separator take i + 1 bytes, the name 12 and the terminator 1: i + 14 in
      // all. A longer folder falls back to the working directory.
      if (i + 14 <= 511) {
        std::memcpy(s_ini_path, hint, i + 1);
        std::strcpy(s_ini_path + i + 1, "keybinds.ini");
        return;
      }
    }
  }
  std::strcpy(s_ini_path, "keybinds.ini");
}

std::string render() {
  std::string out = kHeader;
  for (int p = 0; p < kKeybindsPlayers; ++p) {
    char line[128];
    std::snprintf(line, sizeof line, "[%s]\n", p == 0 ? "player1" : "player2");
    out += line;
    for (const ButtonRow& b : s_buttons) {
      const int32_t code = s_binds[p][b.index];
      // A key read from an older file that the game cannot read back is written as unbound.
      const std::string value = lanternui_keybinds_can_name(code) ? binds_scancode_value(code) : "None";
      std::snprintf(line, sizeof line, "%-7s = %s\n", b.key, value.c_str());
      out += line;
    }
    out += '\n';
  }
  return out;
}

// Rows the file does not mention keep their present value, and a repeated one takes its last line.
void parse(const std::string& text) {
  int32_t* player = nullptr;
  for (const std::string& raw : binds_fgets_lines(text, 256)) {
    const std::string line = binds_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string name = binds_bracket_name(line);
      // An unknown section sets null, so its lines cannot reach either player.
      player = name == "player1" ? s_binds[0] : name == "player2" ? s_binds[1] : nullptr;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !player) continue;
    const std::string key = binds_lower(binds_trim(std::string_view(line).substr(0, eq)));
    const std::string value = binds_trim(std::string_view(line).substr(eq + 1));
    for (const ButtonRow& b : s_buttons)
      if (key == b.key) player[b.index] = binds_scancode_from_name(value, false);
  }
}

}  // namespace

int lanternui_keybinds_init(const char* path_hint) {
  choose_path(path_hint);
  std::string text;
  s_error.clear();
  switch (binds_read(s_ini_path, text, &s_error)) {
    case BindsRead::Ok:
      parse(text);
      std::printf("[Keybinds] Loaded %s\n", s_ini_path);
      return 1;
    case BindsRead::Missing:
      return lanternui_keybinds_save();
    default:
      // Something is there that cannot be read: it is never replaced.
      return 0;
  }
}

int lanternui_keybinds_save() {
  // Covers a save made before any init.
  if (!s_ini_path[0]) std::strcpy(s_ini_path, "keybinds.ini");
  s_error.clear();
  if (!binds_write(s_ini_path, render(), &s_error)) return 0;
  std::printf("[Keybinds] Wrote %s\n", s_ini_path);
  return 1;
}

// Points into the live table: writes through it take effect at once and skip the '#' check of the
// setter.
int32_t* lanternui_keybinds_get() { return &s_binds[0][0]; }

int lanternui_keybinds_button_count() { return kKeybindsRows; }

const char* lanternui_keybinds_button_name(unsigned index) {
  return index < unsigned(kKeybindsRows) ? s_buttons[index].key : "?";
}

int lanternui_keybinds_get_button(int player, unsigned row) {
  return row < unsigned(kKeybindsRows) ? table(player)[row] : 0;
}

bool lanternui_keybinds_can_name(int scancode) {
  // Tests the very text that render would write.
  return binds_scancode_value(scancode).find('#') == std::string::npos;
}

void lanternui_keybinds_set_button(int player, unsigned row, int scancode) {
  if (row < unsigned(kKeybindsRows) && lanternui_keybinds_can_name(scancode)) table(player)[row] = scancode;
}

void lanternui_keybinds_reset_player(int player) {
  std::memcpy(table(player), s_default_binds, sizeof s_default_binds);
}

uint16_t lanternui_keybinds_read_player(const uint8_t* keyboard_state, int player) {
  if (!keyboard_state) return 0;
  // Bit per row, in the SNES serial order counted from bit 11 (b) down to bit 0 (r).
  static constexpr int kBitRow[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};
  const int32_t* t = table(player);
  uint16_t mask = 0;
  // Rows 12 to 15 have no bit. With the defaults, holding key 27 matches row 0 (a), which sits at
  // bit 3, so the mask is 8.
  for (int bit = 0; bit < 12; ++bit) {
    const int32_t code = t[kBitRow[bit]];
    // The array must cover 512 scancodes, as SDL's does; 0 is an unbound row and never reads as
    // pressed.
    if (code > 0 && code < 512 && keyboard_state[code]) mask = uint16_t(mask | (1u << bit));
  }
  return mask;
}

const char* lanternui_keybinds_path() { return s_ini_path; }

// The pointer holds only until the next init or save changes the text.
const char* lanternui_keybinds_error() { return s_error.c_str(); }
