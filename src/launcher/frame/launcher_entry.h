// The launcher library's entry as the game calls it.
#pragma once
#include <cstddef>

struct LauncherSettings;
struct RecompLauncherCConfig;

extern "C" {

// Runs the launcher window. 0 play (out_path holds the image to run, possibly empty), 1 quit,
// 2 the window did not open (or the picker self-test ran), 3 restart.
int recomp_launcher_run_window(const char* title, LauncherSettings* settings, const RecompLauncherCConfig* descriptor,
                               const char* exe_folder, const char* rom_path, char* out_path, size_t out_size);
// 1 with the program a restart asks for copied into buf; 0 (buf untouched) when there is none.
int recomp_launcher_relaunch_exe(char* buf, size_t size);
// Nonzero: closing the launcher window leaves SDL running for the game.
void recomp_launcher_set_preserve_sdl(int preserve);
}

using LauncherRunWindowFn = int (*)(const char* title, LauncherSettings* settings,
                                    const RecompLauncherCConfig* descriptor, const char* exe_folder,
                                    const char* rom_path, char* out_path, size_t out_size);

// What the preboot calls to open the window: recomp_launcher_run_window unless a test swaps it.
extern LauncherRunWindowFn g_launcher_run_window;
