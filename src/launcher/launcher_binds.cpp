/*
 * Keeps the launcher's display cells in step with two stores: hotkeys in the [KeyMap] section of
 * config.ini, and player buttons behind the lanternui_keybinds calls. launcher_binds_load comes
 * first, because it records both paths and opens the button store before it fills the cells. After
 * that, changing a hotkey or a player button writes to its store at once and then updates the
 * matching cell, so no separate save is needed. Display rows and stored button indexes differ in
 * order, and the row maps translate between them.
 */
#include "launcher/launcher_binds.h"

#include <SDL.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "launcher/binds_ini.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_model.h"

// The position is the hotkey's index and must match kHotkeyDef and the model's hotkey_cells. Index
// 14, for example, is Rewind here and F8 there.
const char* const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",     "Reset",         "Pause",        "PauseDimmed", "Turbo",         "WindowBigger",
    "WindowSmaller",  "VolumeUp",      "VolumeDown",   "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",    "SolarLive",     "Rewind",       "SaveStateMenu", "OpenLauncher",  "TurboToggle"};
const char* const kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L", "F9"};

namespace {

// config.ini is a few kilobytes; anything past this is not a settings file.
constexpr size_t kMaxIniSize = size_t(16) << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns s.size() when only blanks remain, so callers compare the result with the size before
// they index.
size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

bool is_blank_line(const std::string& s) { return skip_blanks(s, 0) == s.size(); }

bool is_header(const std::string& line) {
  const size_t i = skip_blanks(line, 0);
  return i < line.size() && line[i] == '[';
}

// Call this only on a line that passed is_header. "  [KeyMap] x" gives "KeyMap"; without a closing
// bracket the rest of the line is the name.
std::string header_name(const std::string& line) {
  const size_t open = skip_blanks(line, 0) + 1;
  const size_t close = line.find(']', open);
  return line.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

// Comparing lengths first keeps a mere prefix from counting as a match.
bool equals_nocase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The key at position i of line, followed (after blanks) by '='.
bool key_at(const std::string& line, size_t i, const char* key) {
  // i must not exceed line.size(), or the unsigned subtraction below would wrap. Positions from
  // skip_blanks meet this.
  const size_t n = std::strlen(key);
  if (line.size() - i < n || strncasecmp(line.data() + i, key, n) != 0) return false;
  const size_t j = skip_blanks(line, i + n);
  // Requiring '=' after the key keeps "Turbo" from matching the line "TurboToggle = F9".
  return j < line.size() && line[j] == '=';
}

// fmt must take exactly two strings. The result is cut to size - 1 characters.
std::string bounded(const char* fmt, const char* a, const char* b, size_t size) {
  std::vector<char> buf(size);
  std::snprintf(buf.data(), size, fmt, a, b);
  return buf.data();
}

}  // namespace

// Reads the whole file, edits it as a list of lines and writes it back in one go. Only the first
// section with a matching name is edited; if there is none, the section is added at the end.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !section || !key) return;
  const std::string entry = bounded("%s = %s", key, value ? value : "", 768);
  std::string text;
  // A file that exists but cannot be read is left alone rather than replaced by one key.
  if (halvern::read_regular_file(path, kMaxIniSize, text) == halvern::FileRead::Failed) return;
  std::vector<std::string> lines = binds_split_lines(text);
  const std::string header = bounded("[%s]%s", section, "", 96);

  // lines.size() stands for "section not found" until the loop sets a real index.
  size_t open = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i]) && equals_nocase(header_name(lines[i]), section)) {
      open = i;
      break;
    }
  }
  if (open == lines.size()) {
    // Puts one empty line before the new section, unless the file has no lines or already ends in
    // an empty one.
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    lines.push_back(entry);
  } else {
    // The section's body runs from open + 1 up to, but not including, end. found == end means that
    // the key has not been seen.
    size_t end = open + 1;
    while (end < lines.size() && !is_header(lines[end])) ++end;
    size_t found = end;
    // Live lines first; then a setting commented out with '#' is revived.
    for (int pass = 0; pass < 2 && found == end; ++pass) {
      for (size_t i = open + 1; i < end; ++i) {
        size_t p = skip_blanks(lines[i], 0);
        if (p < lines[i].size() && lines[i][p] == '#') {
          // Skipping comments in the first pass lets a live "Turbo = Tab" win over a "# Turbo = F"
          // that stands above it.
          if (pass == 0) continue;
          // Steps over a single '#', so a line that starts with "##" is never revived.
          p = skip_blanks(lines[i], p + 1);
        }
        if (key_at(lines[i], p, key)) {
          found = i;
          break;
        }
      }
    }
    if (found != end) {
      // The whole line is replaced, '#' and indentation included, which is how a commented-out
      // setting becomes live.
      lines[found] = entry;
    } else {
      // The new entry goes after the section's last line with content, so blank lines before the
      // next header stay there. With the header at 4, keys at 5 and 6 and a blank line at 7, at
      // becomes 7. An empty section gets the entry right below its header.
      size_t at = open + 1;
      for (size_t i = open + 1; i < end; ++i)
        if (!is_blank_line(lines[i])) at = i + 1;
      lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
    }
  }

  const std::string out = binds_join_lines(lines);
  halvern::write_file_atomic(path, out.data(), out.size());
}

void launcher_hotkey_value(int keycode, unsigned modifiers, char out[kHotkeyValueSize]) {
  const char* name = keycode ? SDL_GetKeyName(SDL_Keycode(keycode)) : nullptr;
  if (!name || !*name) {
    binds_copy(out, kHotkeyValueSize, "None");
    return;
  }
  char chord[96];
  // Left and right modifiers are merged, and other bits such as Num Lock are dropped. Left Ctrl
  // and right Shift with F5 give "Ctrl+Shift+F5".
  std::snprintf(chord, sizeof chord, "%s%s%s%s", (modifiers & (KMOD_LCTRL | KMOD_RCTRL)) ? "Ctrl+" : "",
                (modifiers & (KMOD_LALT | KMOD_RALT)) ? "Alt+" : "",
                (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) ? "Shift+" : "", name);
  binds_copy(out, kHotkeyValueSize, chord);
}

void launcher_hotkey_cell_from_value(const char* value, char cell[kHotkeyCellSize]) {
  // An exact match is enough for values from launcher_hotkey_value, which spells it "None".
  binds_copy(cell, kHotkeyCellSize, value && std::strcmp(value, "None") == 0 ? "(unbound)" : value);
}

void launcher_hotkey_cells_load(const char* path, char cells[kLauncherHotkeyCount][kHotkeyCellSize]) {
  for (int i = 0; i < kLauncherHotkeyCount; ++i) binds_copy(cells[i], kHotkeyCellSize, kHotkeyDef[i]);
  std::string text;
  if (!path || halvern::read_regular_file(path, kMaxIniSize, text) != halvern::FileRead::Ok) return;
  bool in_keymap = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start);
    // On a last line without a newline lf is text.size(), so start passes the end and the loop
    // stops.
    start = lf + 1;
    line.erase(0, skip_blanks(line, 0));
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Each header sets the flag anew, so a [KeyMap] that appears twice is read both times and
      // the later value for a key wins.
      in_keymap = equals_nocase(header_name(line), "KeyMap");
      continue;
    }
    if (!in_keymap) continue;
    // Splitting at the first '=' keeps later ones in the value: "Turbo = Ctrl+=" yields "Ctrl+=".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    while (!k.empty() && is_blank(k.back())) k.pop_back();
    // When '=' is the last character, the position equals line.size(), which substr accepts and
    // turns into an empty value.
    std::string v = line.substr(skip_blanks(line, eq + 1));
    // A '#' ends the value, so "F8 # rewind" becomes "F8" once the trailing blank is trimmed.
    const size_t hash = v.find('#');
    if (hash != std::string::npos) v.resize(hash);
    while (!v.empty() && is_blank(v.back())) v.pop_back();
    for (int i = 0; i < kLauncherHotkeyCount; ++i) {
      if (!equals_nocase(k, kHotkeyKey[i])) continue;
      // A key that is present without a value counts as unbound; it does not fall back to the
      // default.
      const bool unbound = v.empty() || strcasecmp(v.c_str(), "None") == 0 || strcasecmp(v.c_str(), "(unbound)") == 0;
      binds_copy(cells[i], kHotkeyCellSize, unbound ? "(unbound)" : v.c_str());
    }
  }
}

// Only the pointer is kept, so the string given to launcher_binds_load must outlive every later
// use of the bindings.
const char* g_launcher_config_path = nullptr;

const char* launcher_binds_config_path() {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

void launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int keycode, unsigned modifiers) {
  // A negative row cast to unsigned becomes a huge index and is rejected here as well.
  if (index >= unsigned(kLauncherHotkeyCount)) return;
  char value[kHotkeyValueSize];
  launcher_hotkey_value(keycode, modifiers, value);
  launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], value);
  // The file holds up to 63 characters of the chord while the cell shows at most 31. Without a
  // model only the file changes.
  if (model) launcher_hotkey_cell_from_value(value, model->hotkey_cells[index]);
}

// ---------------------------------------------------------------------------------------------
// Binding dispatch

const char* g_launcher_keybinds_path = nullptr;

namespace {

// Within these functions only Gba changes the behaviour, through its row map and its keybinds
// path; the other values share one path.
enum class Console { Generic, Gba, Snes, Psx, N64, Nes, Genesis, Gb };

// A null model, a missing profile and an unknown id all give Generic. "gb" and "gbc" share one
// value.
Console console_of(const LauncherModel* m) {
  const char* id = m && m->profile ? m->profile->id : nullptr;
  if (!id) return Console::Generic;
  static const struct {
    const char* id;
    Console console;
  } kIds[] = {{"gba", Console::Gba},   {"snes", Console::Snes},       {"psx", Console::Psx},
              {"n64", Console::N64},   {"nes", Console::Nes},         {"genesis", Console::Genesis},
              {"gb", Console::Gb},     {"gbc", Console::Gb}};
  for (const auto& e : kIds)
    if (std::strcmp(id, e.id) == 0) return e.console;
  return Console::Generic;
}

// Display row -> keybinds.ini row.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// Display row 0 is stored at index 8 and row 4 at index 0. The ten-row map above follows the same
// order but leaves out stored indexes 2 and 3.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

// rows points at one of the constant tables above, so the struct can be copied and returned
// freely.
struct RowMap {
  const int* rows;
  int count;
};

RowMap generic_rows(Console c) { return c == Console::Gba ? RowMap{kGbaKbIndex, 10} : RowMap{kKbIndexSnes, 12}; }

void set_cell(char* cell, const char* text) { binds_copy(cell, kBindCellSize, text); }

void reload_generic(LauncherModel* model, Console c, int player) {
  // Key cells are filled for two players only. launcher_binds_refresh walks players 1 to 8, and 3
  // to 8 end here.
  if (player < 1 || player > 2) return;
  const RowMap map = generic_rows(c);
  for (int r = 0; r < map.count; ++r)
    launcher_binds_key_label(lanternui_keybinds_get_button(player, unsigned(map.rows[r])),
                             model->key_cells[player - 1][r]);
}

}  // namespace

void launcher_binds_key_label(int code, char out[kBindCellSize]) {
  static const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  const char* name = nullptr;
  // Mouse buttons are numbered from 513, just above SDL's scancode range, so 513 shows as "Mouse1"
  // and cannot clash with a key.
  if (code >= 513 && code <= 517) {
    name = kMouseNames[code - 513];
  } else if (code > 0 && code < SDL_NUM_SCANCODES) {
    name = SDL_GetScancodeName(SDL_Scancode(code));
  }
  // Code 0, a code outside both ranges and a key SDL has no name for all end up as "(unbound)".
  set_cell(out, name && *name ? name : "(unbound)");
}

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* bindings_path) {
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = bindings_path;
  const Console c = console_of(model);
  // This game's host window reads keybinds.ini beside the program, which is the bindings path;
  // other consoles on the generic store keep it in the working directory.
  lanternui_keybinds_init(c == Console::Gba ? bindings_path : nullptr);
  // The paths and the button store are set up even without a model; only the display cells are
  // skipped.
  if (!model) return;
  launcher_binds_refresh(model);
  launcher_hotkey_cells_load(launcher_binds_config_path(), model->hotkey_cells);
}

void launcher_binds_refresh(LauncherModel* model) {
  for (int p = 1; p <= 8; ++p) reload_player_display(model, p);
}

void reload_player_display(LauncherModel* model, int player) {
  if (!model || player < 1 || player > 8) return;
  const Console c = console_of(model);
  reload_generic(model, c, player);
}

// row is the display row, not the stored index. Scancode 0 clears the binding, and its cell then
// reads "(unbound)".
void launcher_binds_set_button(LauncherModel* model, int player, int row, int scancode) {
  const Console c = console_of(model);
  if (player < 1 || player > 2) return;
  const RowMap map = generic_rows(c);
  // The limit depends on the console: row 10 is valid on the twelve-row map but refused for Gba.
  if (row < 0 || row >= map.count) return;
  lanternui_keybinds_set_button(player, unsigned(map.rows[row]), scancode);
  lanternui_keybinds_save();
  if (model) launcher_binds_key_label(scancode, model->key_cells[player - 1][row]);
}

void launcher_binds_set_button_slot(LauncherModel* model, int player, int row, int slot, int scancode) {
  (void)model, (void)player, (void)row, (void)slot, (void)scancode;
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int code, int direction) {
  (void)model, (void)player, (void)row, (void)kind, (void)code, (void)direction;
}

void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int value) {
  (void)model, (void)player, (void)input, (void)slot, (void)kind, (void)value;
}

void launcher_binds_reset_player(LauncherModel* model, int player) {
  if (player < 1 || player > 2) return;
  lanternui_keybinds_reset_player(player);
  lanternui_keybinds_save();
  // A reset can change every row of the player, so all cells are read back from the store rather
  // than one being patched.
  reload_player_display(model, player);
}

void launcher_binds_set_camera(LauncherModel* model, int action, int code) { (void)model, (void)action, (void)code; }
void launcher_binds_reset_camera(LauncherModel* model) { (void)model; }
void launcher_binds_refresh_camera(LauncherModel* model) { (void)model; }
void launcher_binds_set_zapper(int mouse_aim, int crosshair) { (void)mouse_aim, (void)crosshair; }
