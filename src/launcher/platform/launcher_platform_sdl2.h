// Platform room: the window and GL context, textures and images, controller input, the desktop's
// file dialogs, boot timing and the scripted test driver. It may use the rooms below it
// (utilities, services, emoji, model), never ImGui pages.
//
// The launcher's desktop window: SDL2 with an OpenGL 3.3 core context, its metrics and icon.
#pragma once
#include <SDL.h>

#include <cstdint>

struct LauncherPlatform {
  SDL_Window* window;
  SDL_GLContext gl_context;
  int window_width;  // logical units (ImGui's display size)
  int window_height;
  int drawable_width;  // GL drawable pixels (viewport, screenshots)
  int drawable_height;
  float scale;        // UI scale; fonts are rebuilt when it changes
  float pixel_ratio;  // window units per logical unit
  uint8_t quit_requested;  // window closed or quit asked for; the frame loop ends
};

// 1 when the window and its GL context are ready; 0 (record left with a null window) otherwise.
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
// Whether closing the window also quits SDL (1 until changed).
void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_quit_sdl();

// The pieces of the sizing rules, on plain numbers.

// First window size for a request on a usable area; a non-positive area keeps the request.
void launcher_platform_fit_first_size(int width, int height, int bounds_w, int bounds_h, int* out_w, int* out_h);

// Metrics from window size, drawable size, horizontal DPI (0 = unknown) and a forced scale
// (0 = none). Fills scale, pixel ratio and the logical window size of the record.
void launcher_platform_compute_metrics(LauncherPlatform* platform, int ww, int wh, int dw, int dh, float dpi,
                                       float forced_scale);

// RAZ_FORCE_SCALE when it lies in (1, 4], else 0.
float launcher_platform_forced_scale();
// RAZ_FORCE_USABLE_BOUNDS ("WxH", both positive): true with the size.
bool launcher_platform_forced_bounds(int* w, int* h);
