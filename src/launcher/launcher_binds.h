// Launcher bindings: the shared config.ini key writer and the hotkey map of [KeyMap].
#pragma once
#include <cstddef>

struct LauncherModel;

// One setting of one section set in place: comments, order and every other key survive.
// A null value is written as empty. Path, section and key must not be null.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

// The hotkeys of the game window, in [KeyMap] order. kHotkeyDef is what the launcher shows
// while config.ini has no value; it is never written into the file.
inline constexpr int kLauncherHotkeyCount = 18;
inline constexpr int kHotkeyCellSize = 32;   // display cells hold at most 31 characters
inline constexpr int kHotkeyValueSize = 64;  // stored values at most 63
extern const char* const kHotkeyKey[kLauncherHotkeyCount];
extern const char* const kHotkeyDef[kLauncherHotkeyCount];

// The [KeyMap] value of an SDL keycode and key-modifier mask: "Ctrl+", "Alt+", "Shift+" in
// that order before SDL's key name, or "None" for keycode 0 or a key SDL cannot name.
// out receives at most 63 characters.
void launcher_hotkey_value(int keycode, unsigned modifiers, char out[kHotkeyValueSize]);

// The display cell of a stored value: "(unbound)" for "None", else the value cut to 31.
void launcher_hotkey_cell_from_value(const char* value, char cell[kHotkeyCellSize]);

// Fills the eighteen cells from the defaults, then from every [KeyMap] section of the file at
// path; a missing or unreadable file leaves the defaults.
void launcher_hotkey_cells_load(const char* path, char cells[kLauncherHotkeyCount][kHotkeyCellSize]);

// config.ini of the binding stores, set when the bindings open; null or empty means
// "config.ini" in the working directory.
extern const char* g_launcher_config_path;
const char* launcher_binds_config_path();

// Binds hotkey index (0..17, larger does nothing) to an SDL keycode with a modifier mask, or
// clears it for keycode 0: writes [KeyMap] at once and updates the model's display cell.
void launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int keycode, unsigned modifiers);
