/*
 * Splits a script from the environment into commands and runs at most one per frame, either by
 * changing the model directly or by queueing SDL events for the normal input path.
 * launcher_debug_init has to run first, since it fills the command table that launcher_debug_step
 * walks. Screenshots read the current GL buffer, so stepping needs a current context and a
 * finished frame.
 */
#include "launcher/platform/launcher_debug.h"

#include <GL/gl.h>
#include <SDL.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform_sdl2.h"

namespace {

constexpr int kMaxCommands = 64;

char g_script[2048];
// Points into g_script, so the entries hold only until the next launcher_debug_init rewrites that
// buffer.
char* g_cmds[kMaxCommands];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
int g_active = 0;
char s_text[256];

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A name that is not in the table leaves the view unchanged and logs nothing.
void run_view(LauncherModel* model, const char* name) {
  static const struct {
    const char* name;
    int view;
  } kViews[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"netplay", 3},
                {"assist_tools", 5}, {"credits", 6}, {"lobby", 7},       {"netplay_mode", 8}};
  for (const auto& v : kViews) {
    if (std::strcmp(name, v.name) != 0) continue;
    if (v.view == 3) model->np_list_requested = 0;
    launcher_model_set_view(model, v.view);
    return;
  }
}

void push_click(LauncherPlatform* platform, const char* arg) {
  float fx = 0, fy = 0;
  // Both numbers are required; fractions are cut, so "120.7,45" clicks at 120, 45.
  if (std::sscanf(arg, "%f,%f", &fx, &fy) != 2 || !platform || !platform->window) return;
  const int x = static_cast<int>(fx), y = static_cast<int>(fy);
  const Uint32 window_id = SDL_GetWindowID(platform->window);
  // Moves the real pointer as well, so code that polls the mouse agrees with the queued events.
  SDL_WarpMouseInWindow(platform->window, x, y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  // Press comes before release, and both are queued in the same step.
  for (int down = 1; down >= 0; --down) {
    e = SDL_Event{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void push_key(const char* name) {
  // Names other than "escape" are looked up by SDL; an unknown one is logged and queues nothing.
  const SDL_Keycode key = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  for (int down = 1; down >= 0; --down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  }
}

void push_text(const char* text) {
  std::snprintf(s_text, sizeof s_text, "%s", text);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // An SDL2 text event holds 32 bytes with the terminator, so one command delivers at most 31
  // bytes of text.
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  SDL_PushEvent(&e);
}

void run_size(LauncherPlatform* platform, const char* arg) {
  int w = 0, h = 0;
  if (std::sscanf(arg, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || !platform || !platform->window) return;
  SDL_SetWindowSize(platform->window, w, h);
  // Refreshed at once because a later "shot:" takes its size from the platform's drawable fields.
  launcher_platform_refresh_metrics(platform);
}

int clamp_player(int n) { return n < 0 ? 0 : n > 7 ? 7 : n; }

// Encodes into memory first, so a failed encode neither creates nor truncates the file.
int png_write(const char* path, const unsigned char* rgb, int width, int height) {
  std::vector<unsigned char> png;
  auto sink = [](void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(ctx);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (!stbi_write_png_to_func(sink, &png, width, height, 3, rgb, width * 3) || png.empty()) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose is evaluated first so the file is closed even after a short write, and an error while
  // flushing counts as failure.
  return (std::fclose(f) == 0 && written) ? 1 : 0;
}

}  // namespace

void launcher_debug_init() {
  g_cmd_count = 0;
  g_cmd_index = 0;
  g_wait_frames = 0;
  g_active = 0;
  const char* value = SDL_getenv("RAZ_SCRIPT");
  if (!value || !*value) return;
  // strtok_r writes terminators into its input, so it works on this copy, which keeps at most 2047
  // bytes.
  std::snprintf(g_script, sizeof g_script, "%s", value);
  char* save = nullptr;
  // Empty pieces vanish and only leading spaces are trimmed: "view:settings; wait:30 ;;quit" gives
  // "view:settings", "wait:30 " and "quit".
  for (char* piece = strtok_r(g_script, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
    if (g_cmd_count == kMaxCommands) break;
    while (*piece == ' ') ++piece;
    if (*piece) g_cmds[g_cmd_count++] = piece;
  }
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

int launcher_debug_active() { return g_active; }

int launcher_debug_command_count() { return g_cmd_count; }

const char* launcher_debug_command(int index) {
  return index >= 0 && index < g_cmd_count ? g_cmds[index] : nullptr;
}

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
  if (!g_active || !model || model->exit_action != 0) return;
  // After "wait:3" the next three steps do nothing and the fourth runs the following command.
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return;
  }
  // Quitting one step later gives a final click or key a frame in which to be handled.
  if (g_cmd_index >= g_cmd_count) {
    model->exit_action = 2;
    return;
  }
  const char* cmd = g_cmds[g_cmd_index++];
  if (starts_with(cmd, "view:")) {
    run_view(model, cmd + 5);
  } else if (starts_with(cmd, "player:")) {
    // atoi yields 0 for text that is no number, so "player:x" selects player 0, and "player:9" is
    // clamped to 7.
    model->config_player = clamp_player(std::atoi(cmd + 7));
  } else if (starts_with(cmd, "capbtn:")) {
    launcher_model_begin_capture(model, std::atoi(cmd + 7));
  } else if (starts_with(cmd, "caphk:")) {
    launcher_model_begin_hk_capture(model, std::atoi(cmd + 6));
  } else if (starts_with(cmd, "size:")) {
    run_size(platform, cmd + 5);
  } else if (starts_with(cmd, "click:")) {
    push_click(platform, cmd + 6);
  } else if (starts_with(cmd, "key:")) {
    push_key(cmd + 4);
  } else if (starts_with(cmd, "text:")) {
    push_text(cmd + 5);
  } else if (starts_with(cmd, "wait:")) {
    g_wait_frames = std::atoi(cmd + 5);
  } else if (starts_with(cmd, "shot:")) {
    if (platform && platform->drawable_width > 0 && platform->drawable_height > 0)
      launcher_capture_png(cmd + 5, platform->drawable_width, platform->drawable_height);
  } else if (std::strcmp(cmd, "quit") == 0) {
    model->exit_action = 2;
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
}

int launcher_capture_png(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<unsigned char> rgba(w * h * 4);
  std::vector<unsigned char> rgb(w * h * 3);
  // Packs rows without padding, as the offsets below assume, even if a larger alignment was set
  // before. The setting stays changed afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL rows run bottom-up; the PNG's first row is the top of the frame.
  for (size_t y = 0; y < h; ++y) {
    // For a 2 x 3 frame, output row 0 reads from byte (3 - 1 - 0) * 2 * 4 = 16, the last GL row.
    const unsigned char* src = rgba.data() + (h - 1 - y) * w * 4;
    unsigned char* dst = rgb.data() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      // Alpha is dropped, so translucent pixels do not make the image see-through.
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  if (!path || !*path || !png_write(path, rgb.data(), width, height)) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
