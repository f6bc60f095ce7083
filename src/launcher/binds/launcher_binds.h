// Bindings room: the dispatcher (launcher_binds) that fills the model's binding cells from each
// console's store, the stores themselves, keybinds.ini and the capture of a new binding. The
// stores use binds_shared below the dispatcher, never the dispatcher. It may use the rooms below
// it (utilities to UI).
//
// Launcher bindings: the hotkey map of [KeyMap] and the binding cells of every console.
#pragma once
#include <cstddef>

#include "launcher/binds/binds_shared.h"
#include "launcher/util/launcher_ini_kv.h"

struct LauncherModel;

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

// Whether [KeyMap] can hold the key: its readers cut a value at the first '#', and SDL spells
// "#" and "Keypad #" no other way. Keycode 0 (clear) can.
bool launcher_hotkey_can_name(int keycode);

// The display cell of a stored value: "(unbound)" for "None", else the value cut to 31.
void launcher_hotkey_cell_from_value(const char* value, char cell[kHotkeyCellSize]);

// Fills the eighteen cells from the defaults (null: kHotkeyDef), then from every [KeyMap] section
// of the file at path; a missing or unreadable file leaves the defaults.
void launcher_hotkey_cells_load(const char* path, char cells[kLauncherHotkeyCount][kHotkeyCellSize],
                                const char* const* defaults = nullptr);

// Binds hotkey index (0..17, larger does nothing) to an SDL keycode with a modifier mask, or
// clears it for keycode 0: writes [KeyMap] at once and updates the model's display cell. A key
// [KeyMap] cannot hold changes nothing.
void launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int keycode, unsigned modifiers);

// ---------------------------------------------------------------------------------------------
// Binding dispatch: every page and the event loop read and change bindings here. It forwards to
// the console's store (by the profile's id) and renders the display cells of the model.
// Players count from 1, rows from 0; out-of-range arguments do nothing.

// "(unbound)" for 0, "Mouse1".."Mouse5" for 513..517, else SDL's scancode name.
void launcher_binds_key_label(int code, char out[kBindCellSize]);

// Keeps both paths, opens the console's stores and fills every display cell.
void launcher_binds_load(LauncherModel* model, const char* config_path, const char* bindings_path);
void launcher_binds_refresh(LauncherModel* model);
void reload_player_display(LauncherModel* model, int player);
void launcher_binds_set_button(LauncherModel* model, int player, int row, int scancode);
// Whether the console's keyboard store can hold the key (keybinds.ini cannot hold "#" and
// "Keypad #"); a capture passes over keys it cannot and keeps listening.
bool launcher_binds_key_can_name(const LauncherModel* model, int scancode);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int row, int slot, int scancode);
// kind 1 button (SDL game-controller button), 2 axis with direction -1 or +1, 0 clear.
void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int code, int direction);
// N64 raw binding: a slot of an input with an input.cfg kind and value.
void launcher_binds_set_field(LauncherModel* model, int player, int input, int slot, int kind, int value);
void launcher_binds_reset_player(LauncherModel* model, int player);
// NES camera actions 0..11; nothing on other consoles.
void launcher_binds_set_camera(LauncherModel* model, int action, int code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);
// The two NES Zapper switches, written to the NES bindings file.
void launcher_binds_set_zapper(int mouse_aim, int crosshair);
