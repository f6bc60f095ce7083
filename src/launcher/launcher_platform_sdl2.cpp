/*
 * Opens, measures and closes the launcher's SDL2 window and its OpenGL 3.3 core context. Opening
 * sizes the window twice: a first size is fitted to the display before creation, then the real
 * window is measured and place_final corrects its size and position. The measurements go into
 * LauncherPlatform, where the later steps read them. A process-wide flag decides whether closing
 * or a late failure to open also shuts SDL down. Two environment variables can replace the
 * measured scale and the usable display area.
 */
#include "launcher/launcher_platform_sdl2.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_window.h"
#include "host/utf8_locale.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_gl.h"

namespace {

// Shared by the whole process and not reset by opening. At 0, SDL stays initialised after a close
// or a failed open.
int s_quit_sdl = 1;

bool env_set(const char* name) { return SDL_getenv(name) != nullptr; }

}  // namespace

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit ? 1 : 0; }
int launcher_platform_quit_sdl() { return s_quit_sdl; }

// Returns 0 for no override. Only values above 1 and up to 4 count: "1.5" gives 1.5, while "1",
// "5" and text that is not a number give 0.
float launcher_platform_forced_scale() {
  const char* v = SDL_getenv("RAZ_FORCE_SCALE");
  if (!v || !*v) return 0.0f;
  float f = static_cast<float>(std::atof(v));
  return (f > 1.0f && f <= 4.0f) ? f : 0.0f;
}

// Writes the outputs only on success, so callers can preset them. "1280x800" gives 1280 and 800; a
// missing or non-positive number is refused.
bool launcher_platform_forced_bounds(int* w, int* h) {
  const char* v = SDL_getenv("RAZ_FORCE_USABLE_BOUNDS");
  int bw = 0, bh = 0;
  if (!v || !*v || std::sscanf(v, "%dx%d", &bw, &bh) != 2 || bw <= 0 || bh <= 0) return false;
  *w = bw;
  *h = bh;
  return true;
}

void launcher_platform_fit_first_size(int width, int height, int bounds_w, int bounds_h, int* out_w, int* out_h) {
  *out_w = width;
  *out_h = height;
  if (width <= 0 || height <= 0 || bounds_w <= 0 || bounds_h <= 0) return;
  const int aw = bounds_w - 64;
  const int ah = bounds_h - 64;
  if (aw <= 0 || ah <= 0) return;
  if (width <= aw && height <= ah) return;
  const double f = std::min(static_cast<double>(aw) / width, static_cast<double>(ah) / height);
  if (f >= 1.0) return;
  const int sw = static_cast<int>(width * f);
  const int sh = static_cast<int>(height * f);
  // The floors of 820 and 600 apply only where the room allows them, and they take precedence over
  // the aspect ratio.
  int nw = (sw < 820 && aw >= 820) ? 820 : std::min(sw, aw);
  int nh = (sh < 600 && ah >= 600) ? 600 : std::min(sh, ah);
  *out_w = nw != 0 ? nw : width;
  *out_h = nh != 0 ? nh : height;
}

// Takes plain numbers and makes no SDL calls. A 1280 wide window with a 2560 drawable gets scale
// 2, keeps 1280 and has pixel ratio 1. With both at 1920 and 144 dpi the scale is 1.5, the logical
// width 1280 and the pixel ratio 1.5.
void launcher_platform_compute_metrics(LauncherPlatform* p, int ww, int wh, int dw, int dh, float dpi,
                                       float forced_scale) {
  p->drawable_width = dw;
  p->drawable_height = dh;
  float scale = 1.0f;
  bool drawable_scaled = false;
  if (ww > 0 && dw > 0) {
    scale = static_cast<float>(dw) / static_cast<float>(ww);
    drawable_scaled = scale > 1.001f;
  }
  // A drawable larger than the window already expresses the density, so the DPI counts only
  // otherwise. 96 dpi means scale 1, and a lower DPI cannot reduce the scale.
  if (!drawable_scaled && dpi > 0.0f) scale = std::max(scale, dpi / 96.0f);
  const bool forced = forced_scale > 0.0f;
  if (forced) scale = forced_scale;
  p->scale = scale;
  p->pixel_ratio = 1.0f;
  p->window_width = ww;
  p->window_height = wh;
  // The logical size comes from the drawable here. A forced scale enters even when window and
  // drawable differ, because it has replaced their measured ratio.
  if (ww > 0 && scale > 1.0f && (ww == dw || forced)) {
    const int lw = static_cast<int>(static_cast<float>(dw) / scale);
    const int lh = static_cast<int>(static_cast<float>(dh) / scale);
    p->window_width = lw;
    p->window_height = lh;
    if (lw > 0) p->pixel_ratio = static_cast<float>(ww) / static_cast<float>(lw);
  }
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(p->window, &ww, &wh);
  SDL_GL_GetDrawableSize(p->window, &dw, &dh);
  float dpi = 0.0f;
  const int display = SDL_GetWindowDisplayIndex(p->window);
  float hdpi = 0.0f;
  // A failed query leaves dpi at 0, which makes the computation rely on the drawable ratio alone.
  if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0 && hdpi > 0.0f) dpi = hdpi;
  launcher_platform_compute_metrics(p, ww, wh, dw, dh, dpi, launcher_platform_forced_scale());
}

namespace {

// After the window exists: the requested size in window units, kept inside the usable area.
void place_final(LauncherPlatform* p, int width, int height) {
  // The requested size is logical, so the pixel ratio turns it into SDL window units: 1280 at
  // ratio 1.5 becomes 1920.
  float g = p->pixel_ratio > 0.0f ? p->pixel_ratio : 1.0f;
  const int tw = static_cast<int>(width * g);
  const int th = static_cast<int>(height * g);
  SDL_Rect bounds{0, 0, 0, 0};
  bool have_bounds = launcher_platform_forced_bounds(&bounds.w, &bounds.h);
  if (!have_bounds) {
    const int display = SDL_GetWindowDisplayIndex(p->window);
    have_bounds = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
  }
  // With no bounds there is nothing to clamp to; the window changes only if the pixel ratio makes
  // its size differ from the request.
  if (!have_bounds) {
    if (g != 1.0f) {
      SDL_SetWindowSize(p->window, tw, th);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      launcher_platform_refresh_metrics(p);
    }
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  // Some window systems cannot report the borders; they then count as zero.
  if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  // 16 logical units on each side: at ratio 1.5 the total is 48.
  const int margin = 2 * static_cast<int>(16.0f * g);
  const int aw = bounds.w - left - right - margin;
  const int ah = bounds.h - top - bottom - margin;
  int nw = tw, nh = th;
  bool maximise = false;
  // Each axis is clamped separately, so the aspect ratio may change.
  if (aw > 0 && ah > 0 && !(tw <= aw && th <= ah)) {
    nw = std::min(tw, aw);
    nh = std::min(th, ah);
    maximise = true;
  }
  SDL_SetWindowSize(p->window, nw, nh);
  // SDL positions the client area, so the left and top borders are added after centring the whole
  // frame.
  int x = bounds.x + left + (bounds.w - (nw + left + right)) / 2;
  int y = bounds.y + top + (bounds.h - (nh + top + bottom)) / 2;
  // Centring falls before the edge only when the frame is larger than the bounds; this pins its
  // top left corner inside.
  x = std::max(x, bounds.x + left);
  y = std::max(y, bounds.y + top);
  SDL_SetWindowPosition(p->window, x, y);
  // Maximising comes last so that the clamped size and position are the ones to restore.
  if (maximise) SDL_MaximizeWindow(p->window);
  launcher_platform_refresh_metrics(p);
}

}  // namespace

// Returns 1 on success and 0 on failure, when both handles are null. The struct is cleared first,
// so one that still holds a window must be closed before it is passed in again.
int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return 0;
  std::memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("ltx:platform_open:begin");

  SDL_SetMainReady();
  // The two Windows hints are inert elsewhere; the other three only fill in what nobody chose.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "0");
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0", SDL_HINT_DEFAULT);

  // The title carries an em dash.
  halvern::use_utf8_character_locale();
  // The hints above have to be set before this call, because the drivers read them while they
  // start.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  // Without a display SDL starts its offscreen driver: a launcher nobody can see would never end.
  if (!halvern::sdl_video_driver_usable()) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: no display (video driver %s)\n",
                 SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
    if (s_quit_sdl) SDL_Quit();
    return 0;
  }
  SDL_version v{};
  SDL_GetVersion(&v);
  std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());

  // Attributes affect only windows and contexts created afterwards, so they precede
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int cw = width, ch = height;
  if (width > 0 && height > 0) {
    int bw = 0, bh = 0;
    // If neither source gives bounds, both stay 0 and the fit leaves the requested size alone.
    if (!launcher_platform_forced_bounds(&bw, &bh)) {
      SDL_Rect r{};
      if (SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
        bw = r.w;
        bh = r.h;
      }
    }
    launcher_platform_fit_first_size(width, height, bw, bh, &cw, &ch);
  }
  // A forced scale discards the fitted size, even past the bounds; place_final clamps the result
  // later.
  if (float forced = launcher_platform_forced_scale(); forced > 0.0f) {
    cw = static_cast<int>(width * forced);
    ch = static_cast<int>(height * forced);
  }

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // Both variables must be present; their values do not matter.
  const bool hidden = env_set("RAZ_SCRIPT") && env_set("RAZ_TEST_HIDDEN");
  if (hidden) flags |= SDL_WINDOW_HIDDEN;

  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cw, ch,
                               flags);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    if (s_quit_sdl) SDL_Quit();
    return 0;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    if (s_quit_sdl) SDL_Quit();
    return 0;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  if (!hidden) SDL_RaiseWindow(p->window);
  // place_final reads the pixel ratio, so the metrics must be measured first.
  launcher_platform_refresh_metrics(p);

  if (width > 0 && height > 0) place_final(p, width, height);

  launcher_boot_timing_mark("ltx:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// The context goes before its window. Cleared handles keep a second call from deleting them twice.
void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  if (p->gl_context) {
    SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
  }
  if (p->window) {
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
  }
  // When SDL stays up, a window created later must not inherit the attributes set here. The reset
  // needs the video subsystem, so it comes before SDL_Quit.
  SDL_GL_ResetAttributes();
  if (s_quit_sdl) SDL_Quit();
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
  if (!p || !p->window || !path || !*path) return;
  int w = 0, h = 0;
  unsigned char* pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return;
  // The surface borrows the pixels instead of copying them, so they are freed last. The masks read
  // R, G, B, A byte order on a little-endian machine.
  SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u,
                                                  0xFF000000u);
  if (surface) {
    SDL_SetWindowIcon(p->window, surface);
    SDL_FreeSurface(surface);
  }
  launcher_image_free(pixels);
}
