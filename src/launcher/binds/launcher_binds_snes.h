// SNES gamepad bindings in config.ini: the [GamepadMap] lists of players 1 and 2 and the
// per-controller [Controller.<GUID>] profiles, all written one key at a time.
#pragma once
#include <cstddef>

#include "launcher/platform/launcher_input.h"

struct LauncherModel;

inline constexpr int kSnesPadItems = 12;
inline constexpr int kSnesPadItemSize = 48;  // 47 characters
extern const char* const kSnesGamepadDefaultControls[kSnesPadItems];
// Display row (up, down, left, right, a, b, x, y, l, r, start, select) -> list position.
extern const int kSnesUiToGamepadConfig[kSnesPadItems];

// index 0 player 1 ("Controls"), 1 player 2 ("ControlsP2").
void snes_gamepad_read_config_order(int index, char items[kSnesPadItems][kSnesPadItemSize]);
void snes_gamepad_write_config_order(int index, const char items[kSnesPadItems][kSnesPadItemSize]);
void snes_gamepad_reset_player(int index);
// Display row 0..11; kind 0 clears, 1 button 0..14, 2 a trigger axis pushed forward.
void snes_gamepad_set_button(LauncherModel* model, int index, int row, int kind, int code, int direction);
void snes_gamepad_label(const char* name, char cell[32]);
// 1 with the value when the pad's profile holds the key with a non-empty value.
int snes_profile_get(const char* guid, const char* key, char* out, size_t out_size);
// The twelve pad cells of a player (index) from [GamepadMap].
void snes_gamepad_fill_cells(LauncherModel* model, int index);

// Players 1 and 2 on the SNES only.
int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// Every frame after the controllers are polled: pads for gamepad players without one, and names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int pad_count);
