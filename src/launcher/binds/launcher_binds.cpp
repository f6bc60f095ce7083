/*
 * Gives the launcher one set of binding calls and sends each to the store of the console named by
 * the model's profile. Loading records the two paths, opens that console's store and fills the
 * model's text cells; most changes go to the store first and then refresh the cells they can
 * affect. Players are numbered from 1 here, while most stores count from 0. Hotkeys take a
 * separate route through the [KeyMap] section of the settings file. Problems with the generic key
 * file and the hotkey settings end up in the model's status line.
 */
#include "launcher/binds/launcher_binds.h"

#include <SDL.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "launcher/util/binds_ini.h"
#include "launcher/util/launcher_ini_kv.h"
#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds_snes.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/n64_pad_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/model/launcher_model.h"

// This table and kHotkeyDef share an index, as do the model's hotkey cells: entry 14 is Rewind and
// its default is F8. Insert or move entries in both.
const char* const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",     "Reset",         "Pause",        "PauseDimmed", "Turbo",         "WindowBigger",
    "WindowSmaller",  "VolumeUp",      "VolumeDown",   "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",    "SolarLive",     "Rewind",       "SaveStateMenu", "OpenLauncher",  "TurboToggle"};
const char* const kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L", "F9"};

using namespace launcher_ini;

namespace {

// The status line's word on a settings file that could not be read or written: the file's name,
// the reason and what follows. A sentence already there is not repeated.
void note_file_problem(LauncherModel* model, const char* path, const std::string& error, const char* what,
                       const char* outcome) {
  if (!model || !path) return;
  const char* slash = std::strrchr(path, '/');
  const std::string reason = binds_error_reason(error, path);
  std::string line = std::string(slash ? slash + 1 : path) + " " + what;
  if (!reason.empty()) line += " (" + reason + ")";
  line += outcome;
  std::string status = model->status_text;
  // The search covers the whole status text, so repeated failed saves of one file for the same
  // reason add a single sentence.
  if (status.find(line) != std::string::npos) return;
  if (!status.empty()) status += ' ';
  status += line;
  binds_copy(model->status_text, sizeof model->status_text, status.c_str());
}

void note_unsaved(LauncherModel* model, const char* path, const std::string& error) {
  note_file_problem(model, path, error, "could not be saved", "; the change was not written.");
}

// At opening: a file that cannot be read shows the defaults and stays as it is; one that can be
// read but not replaced (a folder that takes no new file) keeps no change made here.
void check_settings_file(LauncherModel* model, const char* path) {
  std::string text, error;
  // A missing file is not a failure here: it goes on to the test of whether one could be written.
  if (binds_read(path, text, &error) == BindsRead::Failed) {
    note_file_problem(model, path, error, "could not be read",
                      "; the defaults are shown and the file is left as it is.");
    return;
  }
  // The read may have left a message behind, for instance about a missing file, and the next
  // report must carry only the write problem.
  error.clear();
  if (!binds_writable(path, &error))
    note_file_problem(model, path, error, "cannot be saved", "; changes made here will not be kept.");
}

}  // namespace

// Builds the text stored in the settings file. Left and right modifiers count alike and come out
// in the fixed order Ctrl, Alt, Shift: R with the left Ctrl gives "Ctrl+R". Key code 0 or a key
// without a name gives "None".
void launcher_hotkey_value(int keycode, unsigned modifiers, char out[kHotkeyValueSize]) {
  const char* name = keycode ? SDL_GetKeyName(SDL_Keycode(keycode)) : nullptr;
  if (!name || !*name) {
    binds_copy(out, kHotkeyValueSize, "None");
    return;
  }
  char chord[96];
  std::snprintf(chord, sizeof chord, "%s%s%s%s", (modifiers & (KMOD_LCTRL | KMOD_RCTRL)) ? "Ctrl+" : "",
                (modifiers & (KMOD_LALT | KMOD_RALT)) ? "Alt+" : "",
                (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) ? "Shift+" : "", name);
  binds_copy(out, kHotkeyValueSize, chord);
}

// The loader cuts a value at its first '#', so a chord with such a key would read back shortened.
// A key without a name passes because it is written as "None".
bool launcher_hotkey_can_name(int keycode) {
  const char* name = keycode ? SDL_GetKeyName(SDL_Keycode(keycode)) : nullptr;
  return !name || !std::strchr(name, '#');
}

void launcher_hotkey_cell_from_value(const char* value, char cell[kHotkeyCellSize]) {
  binds_copy(cell, kHotkeyCellSize, value && std::strcmp(value, "None") == 0 ? "(unbound)" : value);
}

void launcher_hotkey_cells_load(const char* path, char cells[kLauncherHotkeyCount][kHotkeyCellSize],
                                const char* const* defaults) {
  if (!defaults) defaults = kHotkeyDef;
  // Defaults go in first, so they remain when the file cannot be read and for each action it does
  // not list.
  for (int i = 0; i < kLauncherHotkeyCount; ++i) binds_copy(cells[i], kHotkeyCellSize, defaults[i]);
  std::string text;
  if (!path || halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, text) != halvern::FileRead::Ok) return;
  bool in_keymap = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    // A last line without a newline ends at the text's end; start then passes the size and the
    // loop stops.
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start);
    start = lf + 1;
    line.erase(0, skip_blanks(line, 0));
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Each header is judged afresh, so several [KeyMap] sections add up and the last line for an
      // action wins.
      in_keymap = equals_nocase(header_name(line), "KeyMap");
      continue;
    }
    if (!in_keymap) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    while (!k.empty() && is_blank(k.back())) k.pop_back();
    std::string v = line.substr(skip_blanks(line, eq + 1));
    // Drops a trailing remark: "Ctrl+R # note" becomes "Ctrl+R " here and loses its blank in the
    // trim below.
    const size_t hash = v.find('#');
    if (hash != std::string::npos) v.resize(hash);
    // Trimmed as the line's end is, so that the cell written back reads as it did.
    while (!v.empty() && (is_blank(v.back()) || v.back() == '\r')) v.pop_back();
    for (int i = 0; i < kLauncherHotkeyCount; ++i) {
      if (!equals_nocase(k, kHotkeyKey[i])) continue;
      // An action listed with an empty value is unbound, which differs from one not listed at all:
      // that one keeps its default.
      const bool unbound = v.empty() || strcasecmp(v.c_str(), "None") == 0 || strcasecmp(v.c_str(), "(unbound)") == 0;
      binds_copy(cells[i], kHotkeyCellSize, unbound ? "(unbound)" : v.c_str());
    }
  }
}

void launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int keycode, unsigned modifiers) {
  if (index >= unsigned(kLauncherHotkeyCount) || !launcher_hotkey_can_name(keycode)) return;
  char value[kHotkeyValueSize];
  launcher_hotkey_value(keycode, modifiers, value);
  std::string error;
  // The file is written before the cell changes, so after a failure the cell still shows the
  // stored chord.
  if (!launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], value, &error)) {
    note_unsaved(model, launcher_binds_config_path(), error);
    return;
  }
  if (model) launcher_hotkey_cell_from_value(value, model->hotkey_cells[index]);
}

// ---------------------------------------------------------------------------------------------
// Binding dispatch

namespace {

enum class Console { Generic, Gba, Snes, Psx, N64, Nes, Genesis, Gb };

// A null model, a missing profile and an unknown id all give Generic. Any other answer therefore
// means the model is not null, which the console branches below rely on when they use it
// unchecked.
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

// The console's bindings file: the path given to launcher_binds_load, else its default name.
const char* binds_file(const char* fallback) {
  // Evaluated at each call, so the path recorded at load is the one used for later reads and
  // writes.
  return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : fallback;
}
const char* psx_file() { return binds_file("keybinds.ini"); }
const char* nes_file() { return binds_file("keybinds.ini"); }
const char* n64_file() { return binds_file("input.cfg"); }
const char* genesis_file() { return binds_file("settings.ini"); }
const char* gb_file() { return binds_file("runtime_prefs.ini"); }

// Wraps the buffer so that a path can be returned by value. Used directly in a call, as in
// psx_pad_file().text, it lives until that full statement ends; keep a named copy for longer use.
struct PadPath {
  char text[1024];
};
PadPath psx_pad_file() {
  PadPath p;
  launcher_binds_psx_pad_path(p.text);
  return p;
}
PadPath n64_pad_file() {
  PadPath p;
  launcher_binds_n64_pad_path(p.text);
  return p;
}

// Display row -> keybinds.ini row.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// The display lists directions first, while the file's rows begin with a and b. Display row 6 is
// file row 2 (x) here, but file row 4 (l) in the GBA map, which leaves out x and y.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

// The count is also the limit for a display row, so a row must be checked against it before the
// map is indexed.
struct RowMap {
  const int* rows;
  int count;
};

RowMap generic_rows(Console c) { return c == Console::Gba ? RowMap{kGbaKbIndex, 10} : RowMap{kKbIndexSnes, 12}; }

void set_cell(char* cell, const char* text) { binds_copy(cell, kBindCellSize, text); }

// A button without a known name shows as unbound, whereas an unknown axis still shows its
// direction, as "axis+" or "axis-".
void genesis_pad_label(int kind, int code, int direction, char out[kBindCellSize]) {
  if (kind == 1) {
    const char* name = binds_pad_button_name(code);
    set_cell(out, name ? name : "(unbound)");
  } else if (kind == 2) {
    const char* axis = binds_pad_axis_name(code);
    std::snprintf(out, kBindCellSize, "%s%c", axis ? axis : "axis", direction < 0 ? '-' : '+');
  } else {
    set_cell(out, "(unbound)");
  }
}

void n64_key_label(int input, int slot, char out[kBindCellSize]) {
  uint32_t kind = 0;
  int32_t value = -1;
  // Device 0 holds the keyboard bindings and is shared by all players, so each player's column
  // shows the same keys.
  ltx_n64_binds_get(n64_file(), 0, input, slot, &kind, &value);
  ltx_n64_binds_label(kind, value, out, kBindCellSize);
}

// keybinds.ini cells: a key the file cannot hold (from an older file) is shown as the game sees it.
void generic_key_label(int code, char out[kBindCellSize]) {
  launcher_binds_key_label(lanternui_keybinds_can_name(code) ? code : 0, out);
}

// Camera keys exist for the NES only; for other consoles the cells are left untouched.
void refill_camera(LauncherModel* model) {
  if (!model || console_of(model) != Console::Nes) return;
  for (int a = 0; a < kNesCameraActions; ++a)
    launcher_binds_key_label(ltx_nes_camera_bind_get(nes_file(), unsigned(a)), model->camera_cells[a]);
}

}  // namespace

void launcher_binds_key_label(int code, char out[kBindCellSize]) {
  static const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  const char* name = nullptr;
  // Mouse buttons share the number space with keys, above SDL's 512 scancodes: 513 is Mouse1 and
  // 517 is Mouse5.
  if (code >= 513 && code <= 517) {
    name = kMouseNames[code - 513];
  } else {
    name = binds_scancode_name(code);
  }
  set_cell(out, name && *name ? name : "(unbound)");
}

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* bindings_path) {
  // Both paths must be set before a store is opened, since the file helpers read them. The
  // bindings path is kept as a pointer, so the caller's string has to outlive its use here.
  g_launcher_config_path = config_path;
  g_launcher_keybinds_path = bindings_path;
  const Console c = console_of(model);
  switch (c) {
    case Console::Psx:
      ltx_psx_binds_init(psx_file());
      ltx_psx_pad_binds_init(psx_pad_file().text);
      launcher_binds_hydrate_psx_pad_names(model);
      break;
    case Console::N64:
      ltx_n64_binds_init(n64_file());
      ltx_n64_pad_binds_init(n64_pad_file().text);
      break;
    case Console::Nes: {
      ltx_nes_binds_init(nes_file());
      // Both switches start as on, and the store may overwrite them through the pointers.
      int mouse = 1, crosshair = 1;
      ltx_nes_zapper_get(nes_file(), &mouse, &crosshair);
      if (model) {
        model->zapper_mouse = uint8_t(mouse);
        model->zapper_crosshair = uint8_t(crosshair);
      }
      break;
    }
    case Console::Genesis: ltx_genesis_binds_init(genesis_file()); break;
    case Console::Gb: ltx_gb_binds_init(gb_file()); break;
    default:
      // This game's host window reads keybinds.ini beside the program, which is the bindings
      // path; other consoles on the generic store keep it in the working directory.
      lanternui_keybinds_init(c == Console::Gba ? bindings_path : nullptr);
      break;
  }
  // Without a model the store is still opened; there are just no cells to fill.
  if (!model) return;
  // This game's settings and keys live beside the program: the status line says when they
  // cannot be read or kept there.
  if (c == Console::Gba) {
    check_settings_file(model, launcher_binds_config_path());
    // Must follow the store's init, which is what chooses this path.
    check_settings_file(model, lanternui_keybinds_path());
  }
  launcher_binds_refresh(model);
  refill_camera(model);
  launcher_hotkey_cells_load(launcher_binds_config_path(), model->hotkey_cells,
                             model->profile ? model->profile->hotkey_defaults : nullptr);
}

namespace {

// Player 0 stands for all players.
void refill(LauncherModel* model, int player) {
  if (player == 0)
    launcher_binds_refresh(model);
  else
    reload_player_display(model, player);
}

// The stores below refill the cells through binds_shared; the dispatcher answers from here on.
[[maybe_unused]] const LauncherBindsRefill s_refill = g_launcher_binds_refill = refill;

}  // namespace

void launcher_binds_refresh(LauncherModel* model) {
  // Goes through all eight; a player the console does not support is passed over in
  // reload_player_display.
  for (int p = 1; p <= 8; ++p) reload_player_display(model, p);
}

// Rebuilds one player's cells from the stores and changes no binding. Cells a console has no
// source for keep their text, such as the second key column on the NES.
void reload_player_display(LauncherModel* model, int player) {
  if (!model || player < 1 || player > 8) return;
  const int p = player - 1;
  char (*keys)[kBindCellSize] = model->key_cells[p];
  char (*alts)[kBindCellSize] = model->key_cells_alt[p];
  char (*pads)[kBindCellSize] = model->pad_cells[p];
  const char* guid = model->settings.pad_guid[p];
  switch (const Console c = console_of(model)) {
    case Console::Psx: {
      // Held in a local because the path is needed for every row of the loop.
      const PadPath pad_path = psx_pad_file();
      for (int r = 0; r < 24; ++r) {
        launcher_binds_key_label(int(ltx_psx_binds_get_slot(psx_file(), p, r, 0)), keys[r]);
        launcher_binds_key_label(int(ltx_psx_binds_get_slot(psx_file(), p, r, 1)), alts[r]);
        ltx_psx_pad_binds_label(pad_path.text, guid, r, pads[r], kBindCellSize);
      }
      break;
    }
    case Console::Nes:
      for (int r = 0; r < kNesButtons; ++r) launcher_binds_key_label(ltx_nes_binds_get(nes_file(), unsigned(p), unsigned(r)), keys[r]);
      break;
    case Console::Genesis:
      // The store knows more players than the launcher shows: only the first two have cells
      // filled.
      if (player > 2) break;
      for (int r = 0; r < kGenButtons; ++r) {
        launcher_binds_key_label(ltx_genesis_binds_get_key(genesis_file(), p, r), keys[r]);
        int kind = 0, code = 0, direction = 0;
        ltx_genesis_binds_get_pad(genesis_file(), p, r, &kind, &code, &direction);
        genesis_pad_label(kind, code, direction, pads[r]);
      }
      break;
    case Console::Gb:
      if (player != 1) break;
      for (int r = 0; r < kGbButtons; ++r) {
        launcher_binds_key_label(ltx_gb_binds_get_slot(gb_file(), unsigned(r), 0), keys[r]);
        launcher_binds_key_label(ltx_gb_binds_get_slot(gb_file(), unsigned(r), 1), alts[r]);
      }
      break;
    case Console::N64: {
      const PadPath pad_path = n64_pad_file();
      for (int r = 0; r < kN64Inputs; ++r) {
        n64_key_label(r, 0, keys[r]);
        n64_key_label(r, 1, alts[r]);
        // Gamepad labels depend on the player's own pad guid, unlike the shared keys above.
        ltx_n64_pad_binds_source(pad_path.text, guid, r, pads[r], kBindCellSize);
      }
      break;
    }
    default: {
      if (player > 2) break;
      const RowMap map = generic_rows(c);
      for (int r = 0; r < map.count; ++r)
        generic_key_label(lanternui_keybinds_get_button(player, unsigned(map.rows[r])), keys[r]);
      if (c == Console::Snes) snes_gamepad_fill_cells(model, p);
      break;
    }
  }
}

// Binds the first key slot of a display row and brings the cells up to date. Out-of-range rows and
// players are ignored, with limits that depend on the console.
void launcher_binds_set_button(LauncherModel* model, int player, int row, int scancode) {
  const Console c = console_of(model);
  if (player < 1 || player > 8 || row < 0) return;
  const int p = player - 1;
  switch (c) {
    case Console::N64:
      if (row >= kN64Inputs) return;
      ltx_n64_binds_set(n64_file(), 0, row, 0, 1, scancode);
      // The key table is shared, so a change made for one player shows in the columns of all.
      launcher_binds_refresh(model);
      return;
    case Console::Psx:
    // These two have a second slot, so the work goes to the slot version, which reloads the
    // player's whole set of cells.
    case Console::Gb: launcher_binds_set_button_slot(model, player, row, 0, scancode); return;
    case Console::Nes:
      if (row >= kNesButtons) return;
      ltx_nes_binds_set(nes_file(), unsigned(p), unsigned(row), scancode);
      launcher_binds_key_label(ltx_nes_binds_get(nes_file(), unsigned(p), unsigned(row)), model->key_cells[p][row]);
      return;
    case Console::Genesis:
      if (player > 2 || row >= kGenButtons) return;
      ltx_genesis_binds_set_key(genesis_file(), p, row, scancode);
      launcher_binds_key_label(scancode, model->key_cells[p][row]);
      return;
    default: {
      if (player > 2) return;
      const RowMap map = generic_rows(c);
      // The row is checked against the map before it is used as an index. A key the file cannot
      // hold is refused here, so that the cell below does not show a key the store ignored.
      if (row >= map.count || !lanternui_keybinds_can_name(scancode)) return;
      lanternui_keybinds_set_button(player, unsigned(map.rows[row]), scancode);
      // A failed save leaves the new key in memory and in the cell; the status line tells that the
      // file lacks it.
      if (!lanternui_keybinds_save()) note_unsaved(model, lanternui_keybinds_path(), lanternui_keybinds_error());
      if (model) launcher_binds_key_label(scancode, model->key_cells[p][row]);
      return;
    }
  }
}

// Only the consoles that use keybinds.ini have keys they cannot write, so the others accept any
// scancode here.
bool launcher_binds_key_can_name(const LauncherModel* model, int scancode) {
  switch (console_of(model)) {
    case Console::Generic:
    case Console::Gba:
    case Console::Snes: return lanternui_keybinds_can_name(scancode);
    default: return true;
  }
}

// Serves the two consoles whose keys are set by slot through this call; the N64's second slot is
// reached through launcher_binds_set_field.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int row, int slot, int scancode) {
  if (row < 0 || slot < 0 || slot > 1) return;
  switch (console_of(model)) {
    case Console::Gb:
      if (player != 1 || row >= kGbButtons) return;
      ltx_gb_binds_set_slot(gb_file(), unsigned(row), unsigned(slot), scancode);
      // The whole player is reloaded because giving a key to one slot takes it from any other slot
      // that held it.
      reload_player_display(model, 1);
      return;
    case Console::Psx:
      if (player < 1 || player > 8 || row >= 24) return;
      ltx_psx_binds_set_slot(psx_file(), player - 1, row, slot, uint32_t(scancode));
      reload_player_display(model, player);
      return;
    default: return;
  }
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int code, int direction) {
  if (!model || player < 1 || player > 8 || row < 0) return;
  const int p = player - 1;
  // PSX and N64 gamepad bindings are filed under this guid, so without one there is nowhere to
  // store them and the call does nothing.
  const char* guid = model->settings.pad_guid[p];
  switch (console_of(model)) {
    case Console::Psx: {
      if (row >= 24 || !guid[0]) return;
      const PadPath path = psx_pad_file();
      ltx_psx_pad_binds_set(path.text, guid, row, kind, code, direction);
      ltx_psx_pad_binds_remember(path.text, guid, model->pad_name[p], -1);
      ltx_psx_pad_binds_label(path.text, guid, row, model->pad_cells[p][row], kBindCellSize);
      return;
    }
    case Console::N64: {
      if (row >= kN64Inputs || !guid[0]) return;
      const PadPath path = n64_pad_file();
      // The change goes to two places: the pad's own entry here, then device 1 of input.cfg, whose
      // kinds are numbered differently. Button kind 1 becomes 2, axis kind 2 becomes 3 for plus or
      // 4 for minus, and 0 stays 0 with value -1. Axis 2 pushed negative is thus stored there as
      // kind 4, value 2.
      ltx_n64_pad_binds_set(path.text, guid, row, kind, code, direction);
      ltx_n64_pad_binds_remember(path.text, guid, model->pad_name[p], -1);
      // The runtime reads the controller device of input.cfg, shared by all gamepads.
      if (kind == 1) ltx_n64_binds_set(n64_file(), 1, row, 0, 2, code);
      else if (kind == 2) ltx_n64_binds_set(n64_file(), 1, row, 0, direction < 0 ? 4 : 3, code);
      else if (kind == 0) ltx_n64_binds_set(n64_file(), 1, row, 0, 0, -1);
      ltx_n64_pad_binds_source(path.text, guid, row, model->pad_cells[p][row], kBindCellSize);
      return;
    }
    case Console::Snes:
      if (player > 2) return;
      snes_gamepad_set_button(model, p, row, kind, code, direction);
      return;
    case Console::Genesis:
      if (player > 2 || row >= kGenButtons) return;
      ltx_genesis_binds_set_pad(genesis_file(), p, row, kind, code, direction);
      // The label can come from the arguments because it reads the direction as the store does:
      // below 0 is minus, anything else plus.
      genesis_pad_label(kind, code, direction, model->pad_cells[p][row]);
      return;
    default: return;
  }
}

void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int value) {
  if (console_of(model) != Console::N64 || player < 1 || player > 8 || input < 0 || input >= kN64Inputs || slot < 0 ||
      slot > 1)
    return;
  // A key always goes to the keyboard device, 0. Other kinds go to device 1 when the player's
  // input source is 2 and to device 0 otherwise.
  const int device = kind == 1 ? 0 : model->settings.input_source[player - 1] == 2 ? 1 : 0;
  // Unbinding stores -1 whatever value was passed.
  ltx_n64_binds_set(n64_file(), device, input, slot, uint32_t(kind), kind == 0 ? -1 : value);
  launcher_binds_refresh(model);
}

// Restores the defaults of the device the player is using, which on PSX and N64 may be the gamepad
// or the keyboard but not both. Cases that leave the switch with break share the reload at the
// end.
void launcher_binds_reset_player(LauncherModel* model, int player) {
  if (player < 1 || player > 8) return;
  const int p = player - 1;
  const Console c = console_of(model);
  // The empty text stands in for a missing model, which can only reach the default branch.
  const char* guid = model ? model->settings.pad_guid[p] : "";
  switch (c) {
    case Console::N64:
      // Both the pad's own entry and the shared controller device are reset, matching the two
      // writes made when a pad button is set.
      if (model->settings.input_source[p] == 2 && guid[0]) {
        ltx_n64_pad_binds_reset(n64_pad_file().text, guid);
        ltx_n64_binds_reset_device(n64_file(), 1);
      } else {
        ltx_n64_binds_reset_device(n64_file(), 0);
      }
      launcher_binds_refresh(model);
      return;
    case Console::Psx:
      // With a gamepad assigned only its bindings are reset and the keys stay; without one the
      // keys are reset.
      if (guid[0]) ltx_psx_pad_binds_reset(psx_pad_file().text, guid);
      else ltx_psx_binds_reset(psx_file(), p);
      break;
    case Console::Nes: ltx_nes_binds_reset(nes_file(), unsigned(p)); break;
    case Console::Genesis:
      if (player > 2) return;
      ltx_genesis_binds_reset(genesis_file(), p);
      break;
    case Console::Gb:
      if (player != 1) return;
      ltx_gb_binds_reset(gb_file());
      break;
    default:
      if (player > 2) return;
      lanternui_keybinds_reset_player(player);
      if (!lanternui_keybinds_save()) note_unsaved(model, lanternui_keybinds_path(), lanternui_keybinds_error());
      // Takes the player from 0, unlike the keyboard store just above.
      if (c == Console::Snes) snes_gamepad_reset_player(p);
      break;
  }
  // Also runs after a failed save, so the cells follow the reset table in memory.
  reload_player_display(model, player);
}

// The cell is labelled from the code passed in, without asking the store again.
void launcher_binds_set_camera(LauncherModel* model, int action, int code) {
  if (console_of(model) != Console::Nes || action < 0 || action >= kNesCameraActions) return;
  ltx_nes_camera_bind_set(nes_file(), unsigned(action), code);
  launcher_binds_key_label(code, model->camera_cells[action]);
}

void launcher_binds_reset_camera(LauncherModel* model) {
  if (console_of(model) != Console::Nes) return;
  ltx_nes_camera_bind_reset(nes_file());
  refill_camera(model);
}

void launcher_binds_refresh_camera(LauncherModel* model) { refill_camera(model); }

// Has no console check of its own; the two toggles below call it only for a model that offers the
// zapper.
void launcher_binds_set_zapper(int mouse_aim, int crosshair) { ltx_nes_zapper_set(nes_file(), mouse_aim, crosshair); }

// The model's zapper switches live in the NES store, so they are switched from here.
void launcher_model_toggle_zapper_mouse(LauncherModel* model) {
  if (!model || !model->offers_zapper) return;
  model->zapper_mouse = model->zapper_mouse ? 0 : 1;
  // The store takes both switches at once, so the unchanged one is passed along with its current
  // value.
  launcher_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* model) {
  if (!model || !model->offers_zapper) return;
  model->zapper_crosshair = model->zapper_crosshair ? 0 : 1;
  launcher_binds_set_zapper(model->zapper_mouse, model->zapper_crosshair);
}
