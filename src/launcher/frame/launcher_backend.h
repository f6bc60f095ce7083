// Frame room: the launcher's entry, the run window, the back end with its frame and main loop,
// the footer and the dashboard. The top of the launcher: it may use every room.
//
// The launcher's user-interface back end: Dear ImGui over the launcher window, the frame loop
// and the per-frame drawing of the whole launcher.
#pragma once
#include <SDL.h>

#include <string>

#include "launcher/platform/launcher_input.h"
#include "launcher/util/launcher_paths.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherPlatform;
struct LauncherModel;

// Runs the launcher until the user leaves; the model's exit action (1 play, 2 quit, 3 restart).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);
const char* launcher_backend_name();
// Gamepad navigation of the pages: only after a controller button was pressed in this run, and
// never while a capture or the controller page's auto-map sequence takes the pad.
bool launcher_gamepad_nav_allowed(const LauncherModel* model, bool pad_pressed);
// A frame's controller poll: g_pads, then the PlayStation and SNES pad bookkeeping.
void launcher_frame_poll_pads(LauncherModel* model);
// The end of a run: a window closed without a choice quits, or in resume mode applies the mods
// and resumes; play and restart prepare the PlayStation pads. Returns the exit action.
int launcher_backend_finish(LauncherModel* model, bool quit_requested);

// The font files the font builds use from now on (null or empty: none), read at once: the main
// face, then the Japanese, symbol and monochrome emoji faces merged into it. A run resolves the
// four under assets/fonts; without a main face the build takes ImGui's own font.
void launcher_fonts_use(const char* main, const char* japanese, const char* symbols, const char* emoji);
// Fonts (rebuilt for the UI scale) and style from the theme, into the current ImGui context.
// The renderer's font texture is the caller's to recreate.
void launcher_apply_scale(const LauncherTheme& theme, float scale);

// One frame of the launcher: backdrop, header, the body of the model's view, footer.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
// View 4's ROM PATCH box: the patch switch, its file and the last preparation's outcome; drawn
// only for games that offer ROM patches.
void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);
// What a disabled PLAY says when hovered: the missing BIOS first, then the image.
std::string launcher_play_tooltip(const LauncherModel* model);
// Mouse events from drawable into logical pixels (ratio: drawable / logical size).
void launcher_scale_mouse_event(SDL_Event& event, float ratio);
// A controller button press (SDL game-controller button) for the footer's focus shortcut.
void launcher_footer_pad_press(int button);
// View 0: the game panel and the controller panel with their companions.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, int width);
