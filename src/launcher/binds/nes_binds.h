// The NES runtime's keybinds file: four players' button keys, the Zapper switches and the 3D
// camera keys. Single keys go through the config.ini key writer, so the rest of the file survives.
#pragma once

inline constexpr int kNesPlayers = 4;
inline constexpr int kNesButtons = 8;
inline constexpr int kNesCameraActions = 12;
extern const char* const kNesKbKeyName[kNesButtons];
extern const char* const kNesCameraKeyName[kNesCameraActions];

// A null path means "keybinds.ini". Every operation but the Zapper setter opens the store first.
void ltx_nes_binds_init(const char* path);
int ltx_nes_binds_get(const char* path, unsigned player, unsigned button);
void ltx_nes_binds_set(const char* path, unsigned player, unsigned button, int scancode);
void ltx_nes_binds_reset(const char* path, unsigned player);
void ltx_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out);
void ltx_nes_zapper_set(const char* path, int mouse, int crosshair);
int ltx_nes_camera_bind_get(const char* path, unsigned action);
void ltx_nes_camera_bind_set(const char* path, unsigned action, int scancode);
void ltx_nes_camera_bind_reset(const char* path);
