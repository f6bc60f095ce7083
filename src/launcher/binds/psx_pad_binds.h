// PlayStation gamepad profiles (the generic profile store with the PlayStation description) and
// the launcher functions that keep players, pads, names and dead zones in step with them; and the
// tables of the PlayStation binding boxes of the controller view.
#pragma once
#include <cstddef>

#include "launcher/platform/launcher_input.h"
#include "launcher/binds/pad_binds.h"

struct LauncherModel;

extern const PadBindsSpec kPsxPadSpec;

void ltx_psx_pad_binds_init(const char* path);
void ltx_psx_pad_binds_label(const char* path, const char* key, int row, char* out, int out_size);
void ltx_psx_pad_binds_set(const char* path, const char* key, int row, int kind, int code, int direction);
void ltx_psx_pad_binds_reset(const char* path, const char* key);
void ltx_psx_pad_binds_remember(const char* path, const char* key, const char* name, int dead_zone);
void ltx_psx_pad_binds_save_profile(const char* path, const char* key, const char* name, int name_custom,
                                    int dead_zone);
void ltx_psx_pad_binds_rename(const char* path, const char* key, const char* name);
void ltx_psx_pad_binds_delete(const char* path, const char* key);
int ltx_psx_pad_binds_known_count(const char* path);
int ltx_psx_pad_binds_known_at(const char* path, int index, char* key_out, int key_size, char* name_out,
                               int name_size);
void ltx_psx_pad_binds_name(const char* path, const char* key, char* out, int out_size);
int ltx_psx_pad_binds_name_is_custom(const char* path, const char* key);
int ltx_psx_pad_binds_deadzone(const char* path, const char* key);

// input.ini beside the console bindings path (default "keybinds.ini"), into out (1024 bytes).
void launcher_binds_psx_pad_path(char out[1024]);

// Launcher functions: nothing unless the console is "psx"; players count from 1 unless noted.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int pad_count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int index);  // index from 0
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char* key_out, int key_size, char* name_out, int name_size);
int launcher_binds_psx_name_is_custom(const char* key);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int pad_count);

// ---------------------------------------------------------------------------------------------
// The PlayStation binding tables of the controller view (the drawing is the page's).

// Three columns of eight button indexes; row r of a table shows each column's entry r.
extern const int kPsxGamepadBindOrder[3][8];
// The player (index from 0) plays on a controller with a known GUID: the gamepad table shows.
int psx_bind_pad_ready(const LauncherModel* model, int player);
// 1 when the text of a bound cell occurs two or more times among the player's 24 key and 24
// second-key cells (unbound cells never count).
int psx_bind_cell_duplicate(const LauncherModel* model, int player, const char* text);
// Hover text of a keyboard slot (0 primary, 1 alternate), naming the other rows the key is also
// bound to.
void psx_bind_slot_tooltip(const LauncherModel* model, int player, int button, int slot, char* out,
                           size_t out_size);
// The capture line under each table for the capture running now, or empty.
void psx_bind_pad_status(const LauncherModel* model, char* out, size_t out_size);
void psx_bind_key_status(const LauncherModel* model, char* out, size_t out_size);
// Text of a gamepad cell's button: the capture prompts, the pad cell, or "(unbound)".
void psx_bind_pad_button_text(const LauncherModel* model, int player, int button, char* out, size_t out_size);
