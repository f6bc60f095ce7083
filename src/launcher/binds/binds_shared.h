// What the console stores share with the dispatcher above them (launcher_binds): the files the
// bindings opened and the refill of the model's binding cells.
#pragma once

struct LauncherModel;

inline constexpr int kBindCellSize = 32;  // display cells hold at most 31 characters

// config.ini of the binding stores, set when the bindings open; null or empty means
// "config.ini" in the working directory.
extern const char* g_launcher_config_path;
const char* launcher_binds_config_path();

// The console bindings path given to launcher_binds_load; null or empty means the console's own
// default file name.
extern const char* g_launcher_keybinds_path;

// Refills the binding cells of one player (1..8), or of every player with 0, from the stores.
// The dispatcher does the work and installs itself here; until then nothing is refilled.
using LauncherBindsRefill = void (*)(LauncherModel* model, int player);
extern LauncherBindsRefill g_launcher_binds_refill;
void launcher_binds_refill(LauncherModel* model, int player);
