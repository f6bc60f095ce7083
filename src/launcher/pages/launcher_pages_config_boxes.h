// Console-specific parts of the controller configuration view: profile buttons and rename
// dialogs (SNES, N64, PlayStation), and the Controller Pak, mouse, motion, 3D camera and Zapper
// boxes. Each draws nothing where its console or game does not use it.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The motion meter's output for a gyro reading (rad/s) at a sensitivity, within -1536..1536.
float gyro_meter_output(float sensor, float sensitivity);

// Profile buttons on the source box's line (player is the view's index, 0-based).
void draw_config_profile_buttons(LauncherModel* model, const LauncherTheme& theme, int player);
// The Controller Pak, mouse, motion and 3D camera boxes between the source box and the binding
// editor, each after a small gap.
void draw_config_console_boxes(LauncherModel* model, const LauncherTheme& theme, int player);
// The Zapper box below the binding editor, for a game that offers the Zapper.
void draw_config_zapper_box(LauncherModel* model, const LauncherTheme& theme);
// Forgets the rename dialogs and the saved-profile notice (tests).
void config_boxes_reset();
