// N64 gamepad profiles: the generic profile store with the N64 description, in "input.ini"
// beside input.cfg; and the N64 profile commands of the controller view.
#pragma once
#include "launcher/binds/pad_binds.h"

struct LauncherModel;

extern const PadBindsSpec kN64PadSpec;

void ltx_n64_pad_binds_path(const char* base, char* out, int out_size);
void ltx_n64_pad_binds_source(const char* path, const char* key, int row, char* out, int out_size);
void ltx_n64_pad_binds_init(const char* path);
void ltx_n64_pad_binds_set(const char* path, const char* key, int row, int kind, int code, int direction);
void ltx_n64_pad_binds_reset(const char* path, const char* key);
void ltx_n64_pad_binds_remember(const char* path, const char* key, const char* name, int dead_zone);
void ltx_n64_pad_binds_save_profile(const char* path, const char* key, const char* name, int name_custom,
                                    int dead_zone);
void ltx_n64_pad_binds_rename(const char* path, const char* key, const char* name);
void ltx_n64_pad_binds_delete(const char* path, const char* key);
int ltx_n64_pad_binds_known_count(const char* path);
int ltx_n64_pad_binds_known_at(const char* path, int index, char* key_out, int key_size, char* name_out,
                               int name_size);
void ltx_n64_pad_binds_name(const char* path, const char* key, char* out, int out_size);
int ltx_n64_pad_binds_name_is_custom(const char* path, const char* key);
int ltx_n64_pad_binds_deadzone(const char* path, const char* key);

// Profile commands (players 1..8; nothing unless the console is "n64").
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);
// input.ini beside the console bindings path (default "input.cfg"), into out (1024 bytes).
void launcher_binds_n64_pad_path(char out[1024]);
