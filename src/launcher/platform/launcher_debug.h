// The RAZ_SCRIPT automation script (page switches, captures, resizes, clicks, keys, text, waits,
// screenshots, quit) and PNG screenshots of the launcher's frame. Log lines start "[dbg] ".
#pragma once

struct LauncherPlatform;
struct LauncherModel;

// Reads and splits RAZ_SCRIPT (up to 64 commands); arms the script when it holds any.
void launcher_debug_init();
int launcher_debug_active();
// Once per frame, after drawing and before presenting: runs at most one command; one frame
// after the last command the model's exit action becomes quit (2).
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// The current back buffer (width x height from the origin) as an RGB PNG: 1 written, 0 not.
int launcher_capture_png(const char* path, int width, int height);

// The stored commands, for inspection.
int launcher_debug_command_count();
const char* launcher_debug_command(int index);
