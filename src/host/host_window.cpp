/*
 * Runs the host's SDL window: it opens the window, renderer, audio and input devices, shows game
 * frames, and closes everything again. The state lives in one Backend object, which open builds
 * and publishes in b_ and close deletes. The setters mostly store a value there, and present picks
 * it up at the next frame. For a frame, present converts colours, uploads the texture, computes
 * the layout, passes it to the touch code, draws the picture and overlay, and then swaps. Before
 * open succeeds and after close, present and the setters return at once.
 */
#include "host/host_window.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/host_window_backend.h"
#include "host/present_layout.h"
#include "host/sdl_overlay.h"
#include "host/utf8_locale.h"
#include "host/touch/touch_input.h"
#include "host/touch/touch_pad_draw.h"

namespace halvern {

// Set by a successful open to the window that was opened last. A window clears it on close only if
// it still points to that window, so closing an older one does not detach a newer one.
HostWindow* g_haptic_window = nullptr;

namespace {

// Declared apart from its body because GCC does not accept the format attribute on a definition.
// With it the compiler checks the arguments against the format string.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

// The title bar: the notices first, so that a narrow window still shows them, then the title
// and the frame-rate readout. Set only when it changed.
void refresh_title(Backend* b) {
  // With the notice "Saved", the title "Game" and the readout " — 59.8 fps", the result is "Saved
  // — Game — 59.8 fps". The readout brings its own separator, while the notices get theirs here.
  std::string text;
  for (const std::string* n : {&b->notice, &b->lasting_notice}) {
    if (n->empty()) continue;
    text += *n;
    text += " — ";
  }
  text += b->title;
  text += b->fps_text;
  if (text == b->shown_title) return;
  b->shown_title = text;
  SDL_SetWindowTitle(b->window, text.c_str());
}

void log_display_mode(Backend* b, const char* label) {
  const int idx = SDL_GetWindowDisplayIndex(b->window);
  SDL_DisplayMode mode;
  if (idx < 0 || SDL_GetCurrentDisplayMode(idx, &mode) != 0) return;
  logf("host_window: %s display=%d mode=%dx%d@%dHz\n", label, idx, mode.w, mode.h, mode.refresh_rate);
}

// The window at the largest whole scale up to `wanted` that fits the usable area of its display
// (its frame's borders included), centred there with its title bar on screen. The scale the
// window got is kept; what was asked for is only said on standard error.
void fit_to_display(Backend* b, s32 wanted) {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(b->window));
  SDL_Rect area{};
  // Without a usable area nothing is moved or resized, and b->scale keeps the value that open
  // stored.
  if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(b->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const s32 room_w = area.w - left - right, room_h = area.h - top - bottom;
  const s32 s = fitting_window_scale(wanted, b->view_w, b->view_h, room_w, room_h);
  if (s != wanted)
    logf("host_window: window scale %d does not fit the screen's usable area (%dx%d); using scale %d\n", wanted,
         area.w, area.h, s);
  b->scale = s;
  const int w = b->view_w * s, h = b->view_h * s;
  SDL_SetWindowSize(b->window, w, h);
  // Positions are the client area's: the frame sits left and above it.
  const int x = area.x + left + std::max(0, (room_w - w) / 2);
  // The frame offset is added because SDL positions the client area. With a usable area starting
  // at y 25, a top border of 30 and 100 spare pixels, y is 25 + 30 + 50 = 105. The max keeps the
  // title bar on screen when the picture is taller than the room.
  const int y = area.y + top + std::max(0, (room_h - h) / 2);
  SDL_SetWindowPosition(b->window, x, y);
}

void read_touch_env(Backend* b) {
  // An unset variable leaves both fields as Backend made them. A variable that is set, even to an
  // empty string, overrides both, so the controls and their visibility start out equal.
  const char* tc = std::getenv("HALVERN_TOUCH_CONTROLS");
  if (tc) {
    const bool on = env_switch("HALVERN_TOUCH_CONTROLS");
    b->touch_controls = on;
    b->pad_visible = on;
  }
  if (const char* si = std::getenv("HALVERN_SAFE_INSETS")) {
    int l = 0, t = 0, r = 0, bo = 0;
    // The order is left, top, right, bottom. Unless four numbers are read, none is applied, so a
    // partial value cannot mix with the defaults; negative numbers become 0.
    if (std::sscanf(si, "%d,%d,%d,%d", &l, &t, &r, &bo) == 4) {
      b->inset_left = std::max(0, l);
      b->inset_top = std::max(0, t);
      b->inset_right = std::max(0, r);
      b->inset_bottom = std::max(0, bo);
    }
  }
}

void build_color_table(Backend* b, const char* screen) {
  // The environment is read after the argument and so wins over it. A name that is not recognised
  // leaves the earlier choice standing. The conversion buffer takes its size from the view, so
  // view_w and view_h must be set before this runs.
  runtime::ColorSettings cs;
  runtime::ScreenKind kind;
  if (screen && runtime::screen_kind_from_name(screen, kind)) cs.kind = kind;
  if (const char* env = std::getenv("HALVERN_SCREEN")) {
    if (runtime::screen_kind_from_name(env, kind)) cs.kind = kind;
  }
  b->lut = std::make_unique<runtime::ColorLut>(cs);
  b->convert.clear();
  if (!b->lut->identity) b->convert.resize(static_cast<size_t>(b->view_w) * b->view_h * 3);
}

SDL_ScaleMode frame_scale_mode(const Backend* b) { return b->linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest; }

void drop_sharp_target(Backend* b) {
  if (b->sharp_tex) SDL_DestroyTexture(b->sharp_tex);
  b->sharp_tex = nullptr;
  b->sharp_w = b->sharp_h = 0;
}

// Textures go before the renderer that owns them, and the renderer before its window. The null
// checks let open call this after a failure part of the way through.
void destroy_video(Backend* b) {
  drop_sharp_target(b);
  if (b->frame_tex) SDL_DestroyTexture(b->frame_tex);
  if (b->renderer) SDL_DestroyRenderer(b->renderer);
  if (b->window) SDL_DestroyWindow(b->window);
  b->frame_tex = nullptr;
  b->renderer = nullptr;
  b->window = nullptr;
}

// Copies through a whole-factor nearest prescale; false when the caller must copy directly.
bool draw_sharp(Backend* b, const SDL_Rect& dst) {
  // The whole factor that fits both ways. A 240x160 view in a 900x600 layout gives 3.75 both ways,
  // so k is 3: the frame is enlarged to 720x480 with hard pixels, then stretched smoothly to
  // 900x600. With k at 1 or below the enlargement would gain nothing.
  const s32 k = std::min(b->layout_w / b->view_w, b->layout_h / b->view_h);
  if (k <= 1) return false;
  const s32 tw = b->view_w * k, th = b->view_h * k;
  if (!b->sharp_tex || b->sharp_w != tw || b->sharp_h != th) {
    SDL_RendererInfo info;
    // SDL reports a limit of 0 when it does not know one, so 0 is not taken as too small. The
    // reported flag keeps a failure that recurs at each frame from filling the log.
    if (SDL_GetRendererInfo(b->renderer, &info) == 0 &&
        ((info.max_texture_width > 0 && info.max_texture_width < tw) ||
         (info.max_texture_height > 0 && info.max_texture_height < th))) {
      if (!b->sharp_fallback_reported) {
        logf("host_window: sharp scaler target %dx%d exceeds renderer limit %dx%d; using nearest fallback\n", tw, th,
             info.max_texture_width, info.max_texture_height);
        b->sharp_fallback_reported = true;
      }
      drop_sharp_target(b);
      return false;
    }
    drop_sharp_target(b);
    b->sharp_tex = SDL_CreateTexture(b->renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, tw, th);
    if (!b->sharp_tex) {
      if (!b->sharp_fallback_reported) {
        logf("host_window: sharp scaler target creation failed: %s; using nearest fallback\n", SDL_GetError());
        b->sharp_fallback_reported = true;
      }
      return false;
    }
    // Cleared on success, so that a failure after a later size change is logged again.
    b->sharp_fallback_reported = false;
    b->sharp_w = tw;
    b->sharp_h = th;
    SDL_SetTextureBlendMode(b->sharp_tex, SDL_BLENDMODE_NONE);
    // This filter serves the second step, from the enlarged copy to the window. The first step
    // uses nearest, which is set on frame_tex below.
    SDL_SetTextureScaleMode(b->sharp_tex, SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(b->renderer, b->sharp_tex) != 0) {
    // The target has to go back to the window on failure too, or the caller's direct copy and the
    // overlay would land in the texture.
    SDL_SetRenderTarget(b->renderer, nullptr);
    return false;
  }
  // This stays in force after the return, so present sets the scale mode again before a direct
  // copy.
  SDL_SetTextureScaleMode(b->frame_tex, SDL_ScaleModeNearest);
  const bool drawn = SDL_RenderCopy(b->renderer, b->frame_tex, nullptr, nullptr) == 0;
  SDL_SetRenderTarget(b->renderer, nullptr);
  if (!drawn) return false;
  return SDL_RenderCopy(b->renderer, b->sharp_tex, nullptr, &dst) == 0;
}

// The pad's layout for the current presentation, from the same inputs the finger routing uses.
PadLayout current_pad_layout(const Backend* b) { return compute_pad_layout(pad_geometry(b), pad_settings(b)); }

}  // namespace

// The first character decides: unset, empty or starting with '0' means off, and other values mean
// on. So "01" is off and "yes" is on.
bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && *v != '0';
}

HostWindow::HostWindow() = default;
HostWindow::~HostWindow() { close(); }

// SDL falls back to its offscreen driver when no display exists; that and the dummy driver
// count only when asked for by name.
bool sdl_video_driver_usable() {
  const char* name = SDL_GetCurrentVideoDriver();
  if (!name) return false;
  if (std::strcmp(name, "offscreen") != 0 && std::strcmp(name, "dummy") != 0) return true;
  // The hint comes first, then the environment. The search ignores case and accepts a part of the
  // text, so a list such as "x11,dummy" counts as asking for the dummy driver.
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!asked) asked = std::getenv("SDL_VIDEODRIVER");
  return asked && strcasestr(asked, name) != nullptr;
}

bool HostWindow::is_available() {
  // When video already runs, the probe must not start or stop it. Otherwise it is started just for
  // the question and shut down again before returning.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return sdl_video_driver_usable();
  use_utf8_character_locale();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const bool ok = sdl_video_driver_usable();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

bool HostWindow::open(int scale, int width, int height, const char* title, const char* screen, bool linear,
                      bool sharp, bool resize_driven, bool resizable) {
  // A second call on an open window reports success and ignores its arguments, so a new size or
  // title needs the setters or a close first.
  if (open_) return true;
  if (width < 1) width = 240;
  if (height < 1) height = 160;
  if (scale < 1) scale = 1;
  use_utf8_character_locale();
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    logf("host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
    return false;
  }
  // Video is required, but a failure of audio here, or of controllers and sensors below, is logged
  // and the window still opens.
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    logf("host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
  }
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != (SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR)) {
    // The hints come before the subsystem starts, because the controller drivers read them then.
    // Default priority lets a value from the user's environment win.
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
      logf("host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
    }
  }

  // Kept in a local pointer until the required parts exist. The failure paths below free it and
  // leave b_ and open_ untouched, so open can be tried again.
  auto* b = new Backend();
  b->input = default_input_config();
  b->view_w = width;
  b->view_h = height;
  b->extended = width != 240 || height != 160;
  b->resize_driven = resize_driven;
  b->resizable = resizable;
  // Sharp wins when both are asked for. With linear off, the direct copy falls back to nearest
  // whenever the sharp path is not taken.
  b->linear = linear && !sharp;
  b->sharp = sharp;
  b->scale = scale;
  b->title = title ? title : "halvern";
  read_touch_env(b);

  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "linear" : "nearest");
  Uint32 wflags = SDL_WINDOW_SHOWN;
  if (b->extended || resize_driven || resizable) wflags |= SDL_WINDOW_RESIZABLE;
  // Made at a size that fits the first display, then fitted again once its frame is known.
  SDL_Rect first{};
  const s32 first_scale = SDL_GetDisplayUsableBounds(0, &first) == 0
                              ? fitting_window_scale(scale, width, height, first.w, first.h)
                              : scale;
  b->window = SDL_CreateWindow(b->title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * first_scale,
                               height * first_scale, wflags);
  if (!b->window) {
    logf("host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
    delete b;
    return false;
  }
  fit_to_display(b, scale);
  // SDL_CreateWindow has already set this text, so recording it saves refresh_title a needless
  // call.
  b->shown_title = b->title;

  float ddpi = 0;
  const int display = SDL_GetWindowDisplayIndex(b->window);
  // A reading below 40 dpi is treated as unusable and replaced by 96, which is 96 / 25.4 = 3.78
  // pixels per millimetre.
  if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi >= 40) {
    b->display_px_per_mm = ddpi / 25.4f;
  } else {
    ddpi = 96;
    b->display_px_per_mm = 3.7795277f;
  }
  const char* tdpi = std::getenv("HALVERN_TOUCH_DPI");
  const double touch_dpi = tdpi ? std::atof(tdpi) : 0.0;
  // The override has the same lower bound, so an unset or unreadable value (0) falls through to
  // the display's density. A value of 160 gives 160 / 25.4 = 6.3 pixels per millimetre.
  if (touch_dpi >= 40) {
    b->touch_px_per_mm = static_cast<float>(touch_dpi / 25.4);
    b->touch_density_overridden = true;
  } else {
    b->touch_px_per_mm = ddpi / 25.4f;
  }

  // The render-driver hint of the desktop build names a Windows driver; SDL picks Linux's own.
  if (env_switch("HALVERN_VSYNC") && !env_switch("HALVERN_NO_VSYNC")) {
    b->renderer = SDL_CreateRenderer(b->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!b->renderer) {
      logf("host_window: synchronized renderer unavailable; falling back to unsynchronized presentation: %s\n",
           SDL_GetError());
    }
  }
  // The attempts run from best to plainest: synchronized if asked for, then accelerated, then
  // software. A later one runs only while the pointer is still null.
  if (!b->renderer) b->renderer = SDL_CreateRenderer(b->window, -1, SDL_RENDERER_ACCELERATED);
  if (!b->renderer) b->renderer = SDL_CreateRenderer(b->window, -1, SDL_RENDERER_SOFTWARE);
  if (!b->renderer) {
    logf("host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
    destroy_video(b);
    delete b;
    return false;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(b->renderer, &info) == 0) {
    logf("host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n", info.name ? info.name : "unknown",
         info.flags, (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no", resize_driven ? " (adaptive)" : "",
         sharp ? "sharp" : (linear ? "linear" : "nearest"));
    log_display_mode(b, "open");
  }

  if (env_switch("HALVERN_PRESENT_CADENCE")) {
    const char* dump = std::getenv("HALVERN_PRESENT_CADENCE_DUMP");
    b->cadence.enable(dump && *dump ? dump : "_present_cadence.csv", SDL_GetPerformanceFrequency());
  }

  // A fixed view lets SDL scale it through the logical size. The other modes leave that unset,
  // because present places the picture itself in output coordinates.
  if (b->extended || resize_driven) {
    SDL_SetRenderDrawColor(b->renderer, 0, 0, 0, 255);
  } else {
    SDL_RenderSetLogicalSize(b->renderer, width, height);
  }

  // Three bytes per pixel, matching the view_w * 3 row length that present passes. Streaming
  // access suits a texture that is rewritten for each frame.
  b->frame_tex = SDL_CreateTexture(b->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!b->frame_tex) {
    logf("host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
    destroy_video(b);
    delete b;
    return false;
  }
  SDL_SetTextureScaleMode(b->frame_tex, frame_scale_mode(b));

  open_first_game_controller(b);
  // The device's own sensor is a fallback for when opening the controller left b->gyro null. The
  // search ends at the first gyro found, even if it does not open.
  if (!b->gyro && SDL_WasInit(SDL_INIT_SENSOR)) {
    const int n = SDL_NumSensors();
    for (int i = 0; i < n; ++i) {
      if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
      b->gyro = SDL_SensorOpen(i);
      if (b->gyro) {
        const char* name = SDL_SensorGetName(b->gyro);
        logf("host_window: device gyro=%s\n", name ? name : "available");
      }
      break;
    }
  }

  open_audio_device(b);
  build_color_table(b, screen);

  b_ = b;
  open_ = true;
  g_haptic_window = this;
  return true;
}

// Also run by the destructor, so it must cope with a window that was never opened or is already
// closed. The cadence file is written first, while its data still exists, and the Backend is
// deleted last, since the other steps read it.
void HostWindow::close() {
  Backend* b = b_;
  if (b) {
    if (b->cadence.enabled) b->cadence.write_csv();
    close_audio_device(b);
    close_input_devices(b);
    if (b->haptic) SDL_HapticClose(b->haptic);
    b->haptic = nullptr;
    destroy_video(b);
    delete b;
  }
  if (g_haptic_window == this) g_haptic_window = nullptr;
  b_ = nullptr;
  open_ = false;
}

bool HostWindow::set_surface_size(s32 w, s32 h) {
  Backend* b = b_;
  if (!open_ || !b || w <= 0 || h <= 0) return false;
  if (w == b->view_w && h == b->view_h) return true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, b->linear ? "linear" : "nearest");
  // The new texture is made before anything is given up. If that fails, the old view, its texture
  // and its buffer stay in use.
  SDL_Texture* t = SDL_CreateTexture(b->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!t) {
    logf("host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(t, frame_scale_mode(b));
  SDL_DestroyTexture(b->frame_tex);
  // The prescale target was sized from the old view, so draw_sharp has to build it anew.
  drop_sharp_target(b);
  b->frame_tex = t;
  b->view_w = w;
  b->view_h = h;
  b->extended = w != 240 || h != 160;
  // present uses the colour table only when this buffer is exactly w * h * 3 bytes; at the old
  // size, frames would be uploaded unconverted.
  if (b->lut && !b->lut->identity) b->convert.assign(static_cast<size_t>(w) * h * 3, 0);
  return true;
}

namespace {

// HALVERN_FORCE_DRAWABLE, read at the first use in the process.
struct ForcedDrawable {
  bool read = false;
  int w = 0, h = 0;
};
ForcedDrawable g_forced_drawable;

const ForcedDrawable& forced_drawable() {
  ForcedDrawable& f = g_forced_drawable;
  if (!f.read) {
    // Marked before parsing, so a missing or malformed value is not looked up again until
    // forget_forced_drawable resets the record. "1280x720" gives 1280 by 720; otherwise both stay
    // 0, which means not forced.
    f.read = true;
    if (const char* v = std::getenv("HALVERN_FORCE_DRAWABLE")) {
      int a = 0, c = 0;
      if (std::sscanf(v, "%dx%d", &a, &c) == 2 && a > 0 && c > 0) {
        f.w = a;
        f.h = c;
      }
    }
  }
  return f;
}

}  // namespace

void forget_forced_drawable() { g_forced_drawable = ForcedDrawable{}; }

bool HostWindow::drawable_size(s32* w, s32* h) const {
  if (!w || !h || !open_ || !b_) return false;
  const ForcedDrawable& forced = forced_drawable();
  // Testing w is enough, since forced_drawable sets both sides together and only when both are
  // positive. After the forced size come the window size and, if that is empty, the renderer's
  // output size.
  if (forced.w > 0) {
    *w = forced.w;
    *h = forced.h;
    return true;
  }
  const Backend* b = b_;
  SDL_GetWindowSize(b->window, w, h);
  if (*w > 0 && *h > 0) return true;
  return SDL_GetRendererOutputSize(b->renderer, w, h) == 0 && *w > 0 && *h > 0;
}

void HostWindow::present(const u8* frame) {
  Backend* b = b_;
  if (!open_ || !b || !frame) return;

  // The caller's frame must hold at least this many bytes, and no length is passed to check it:
  // 240 * 160 * 3 = 115200 for the standard view. After set_surface_size succeeds, frames must
  // have the new size.
  const size_t bytes = static_cast<size_t>(b->view_w) * b->view_h * 3;
  const u8* upload = frame;
  if (b->lut && !b->lut->identity && b->convert.size() == bytes) {
    b->lut->map_rgb888(frame, b->convert.data(), b->view_w, b->view_h);
    upload = b->convert.data();
  }
  SDL_UpdateTexture(b->frame_tex, nullptr, upload, b->view_w * 3);

  SDL_SetRenderDrawColor(b->renderer, 7, 11, 20, 255);
  SDL_RenderClear(b->renderer);

  s32 ww = 0, wh = 0, rw = 0, rh = 0;
  SDL_GetWindowSize(b->window, &ww, &wh);
  const bool have_out = SDL_GetRendererOutputSize(b->renderer, &rw, &rh) == 0;
  s32 ow, oh;
  // A resize-driven view is laid out in window units, the others in the renderer's output pixels.
  // The window size also stands in when the output size cannot be read.
  if (b->resize_driven || !have_out) {
    ow = ww;
    oh = wh;
  } else {
    ow = rw;
    oh = rh;
  }
  LayoutInput li;
  li.output_w = ow;
  li.output_h = oh;
  li.view_w = b->view_w;
  li.view_h = b->view_h;
  li.extended = b->extended;
  li.resize_driven = b->resize_driven;
  li.anchor_top = b->anchor_top;
  li.top_inset = b->inset_top;
  const PresentLayout l = compute_present_layout(li);

  // The stored layout is refreshed, and logged, only when something moved. It has to happen before
  // drawing, because draw_sharp, the pad layout and the touch presentation below read these
  // fields.
  if (ow != b->drawable_w || oh != b->drawable_h || l.x != b->layout_x || l.y != b->layout_y ||
      l.w != b->layout_w || l.h != b->layout_h) {
    SDL_Rect vp;
    SDL_RenderGetViewport(b->renderer, &vp);
    logf("host_window: presentation drawable=%dx%d output=%dx%d window=%dx%d viewport=%d,%d %dx%d logical=%dx%d "
         "layout=%d,%d %dx%d\n",
         ow, oh, rw, rh, ww, wh, vp.x, vp.y, vp.w, vp.h, b->view_w, b->view_h, l.x, l.y, l.w, l.h);
    b->drawable_w = ow;
    b->drawable_h = oh;
    b->layout_x = l.x;
    b->layout_y = l.y;
    b->layout_w = l.w;
    b->layout_h = l.h;
    if (b->touch_controls) {
      const PadLayout pl = current_pad_layout(b);
      logf("host_window: pad insets=%d,%d,%d,%d dpad=%.0f,%.0f r=%.0f a=%.0f,%.0f b=%.0f,%.0f r=%.0f select=%.0f,%.0f "
           "start=%.0f,%.0f\n",
           b->inset_left, b->inset_top, b->inset_right, b->inset_bottom, static_cast<double>(pl.dpad_x),
           static_cast<double>(pl.dpad_y), static_cast<double>(pl.dpad_half), static_cast<double>(pl.a_x),
           static_cast<double>(pl.a_y), static_cast<double>(pl.b_x), static_cast<double>(pl.b_y),
           static_cast<double>(pl.a_radius), static_cast<double>(pl.select.x + pl.select.w / 2),
           static_cast<double>(pl.select.y + pl.select.h / 2), static_cast<double>(pl.start.x + pl.start.w / 2),
           static_cast<double>(pl.start.y + pl.start.h / 2));
    }
  }
  b->integer_scale = l.integer_scale;

  const bool touch_any = b->touch_controls || b->touch_policy || b->mouse_emulation;
  // The touch code gets the same numbers that this frame is drawn with, so a finger position can
  // be matched to what is on screen.
  if (touch_any) {
    TouchPresentation p;
    p.drawable_w = b->drawable_w;
    p.drawable_h = b->drawable_h;
    p.layout_x = b->layout_x;
    p.layout_y = b->layout_y;
    p.layout_w = b->layout_w;
    p.layout_h = b->layout_h;
    p.scale = b->integer_scale;
    p.view_w = b->view_w;
    p.view_h = b->view_h;
    p.margin_left = b->margin_left;
    p.margin_right = b->margin_right;
    p.margin_top = b->margin_top;
    p.margin_bottom = b->margin_bottom;
    p.px_per_mm = b->touch_px_per_mm;
    p.inset_left = b->inset_left;
    p.inset_top = b->inset_top;
    p.inset_right = b->inset_right;
    p.inset_bottom = b->inset_bottom;
    TouchHub::instance().set_presentation(p);
  }

  // With the logical size set in open, a copy without a target rectangle fills the fixed view's
  // area. The other modes need the computed rectangle and draw nothing while it is empty.
  if (!b->extended && !b->resize_driven) {
    SDL_RenderCopy(b->renderer, b->frame_tex, nullptr, nullptr);
  } else if (b->layout_w > 0 && b->layout_h > 0) {
    const SDL_Rect dst{b->layout_x, b->layout_y, b->layout_w, b->layout_h};
    bool done = false;
    // The prescale is tried only while integer_scale is below 1. When it is skipped or returns
    // false, the frame is copied directly with the target and scale mode set again, as draw_sharp
    // may have changed both.
    if (b->sharp && b->view_w > 0 && b->view_h > 0 && b->integer_scale < 1) done = draw_sharp(b, dst);
    if (!done) {
      SDL_SetRenderTarget(b->renderer, nullptr);
      SDL_SetTextureScaleMode(b->frame_tex, frame_scale_mode(b));
      SDL_RenderCopy(b->renderer, b->frame_tex, nullptr, &dst);
    }
  }

  if (b->overlay_cb || touch_any) {
    int lw = 0, lh = 0;
    SDL_Rect vp;
    SDL_RenderGetLogicalSize(b->renderer, &lw, &lh);
    SDL_RenderGetViewport(b->renderer, &vp);
    // Logical size and viewport are saved and then cleared, so that overlay drawing covers the
    // whole output and is not confined to the scaled game area.
    SDL_RenderSetLogicalSize(b->renderer, 0, 0);
    SDL_RenderSetViewport(b->renderer, nullptr);
    // The overlay object lives for this block alone, so a callback must not keep the pointer after
    // it returns.
    SdlOverlay ov(b, touch_clock_ms(), b->renderer);
    if (b->overlay_cb) b->overlay_cb(&ov);
    // The pad goes on top of the game's overlay.
    PadDrawState st;
    st.draw_pad = b->pad_visible && b->touch_controls;
    st.draw_toggle = b->touch_policy && (b->touch_controls || b->mouse_emulation);
    if (st.draw_pad || st.draw_toggle) {
      st.pressed = b->fingers.pressed();
      st.px_per_mm = b->touch_px_per_mm;
      st.toggle_pressed = b->fingers.toggle_pressed();
      st.pad_visible = b->pad_visible;
      draw_touch_pad<OverlayColor>(ov, current_pad_layout(b), st, OverlaySpace::kDrawable, OverlayAlign::kCenter);
    }
    // The logical size comes first because setting it makes SDL recompute the viewport, which
    // would undo the next line. A saved size of 0 means none was set.
    if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(b->renderer, lw, lh);
    SDL_RenderSetViewport(b->renderer, &vp);
    SDL_SetRenderDrawBlendMode(b->renderer, SDL_BLENDMODE_NONE);
  }

  if (b->cadence.enabled) {
    const u64 t0 = SDL_GetPerformanceCounter();
    SDL_RenderPresent(b->renderer);
    const u64 t1 = SDL_GetPerformanceCounter();
    // The two counter readings enclose just the present call. record returns an empty string when
    // there is nothing to log.
    const std::string line = b->cadence.record(t0, t1, b->fullscreen != 0);
    if (!line.empty()) logf("%s", line.c_str());
  } else {
    SDL_RenderPresent(b->renderer);
  }

  if (b->fps_on) {
    b->fps_frames++;
    const u32 now = SDL_GetTicks();
    // A start of 0 means that no measurement is running, so a tick count of 0 is stored as 1.
    // After at least 500 ms the rate is worked out: 30 frames in 500 ms give 30 * 1000 / 500 =
    // 60.0.
    if (b->fps_window_start == 0) {
      b->fps_window_start = now ? now : 1;
    } else if (now - b->fps_window_start >= 500) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " — %.1f fps",
                    b->fps_frames * 1000.0 / static_cast<double>(now - b->fps_window_start));
      b->fps_text = buf;
      refresh_title(b);
      b->fps_window_start = now;
      b->fps_frames = 0;
    }
  }
  // The signed difference stays right when the tick counter wraps: with a deadline of 5 and a
  // clock of 0xFFFFFFFE it is -7, so the notice stays. Expiry is checked here alone, so a notice
  // outlasts its time while no frames are presented.
  if (b->notice_until != 0 && static_cast<s32>(SDL_GetTicks() - b->notice_until) >= 0) {
    b->notice.clear();
    b->notice_until = 0;
    refresh_title(b);
  }
}

void HostWindow::set_title(const char* text) {
  Backend* b = b_;
  if (!open_ || !b || !text) return;
  b->title = text;
  refresh_title(b);
}

void HostWindow::show_notice(const char* text, u32 ms) {
  Backend* b = b_;
  if (!open_ || !b) return;
  // Null or empty text removes the current notice at once, and new text replaces the old one along
  // with its deadline.
  b->notice = text ? text : "";
  // 0 is "no notice"; a tick count that wraps to it is a millisecond early.
  b->notice_until = b->notice.empty() ? 0 : (SDL_GetTicks() + ms) | 1u;
  refresh_title(b);
}

void HostWindow::set_lasting_notice(const char* text) {
  Backend* b = b_;
  if (!open_ || !b) return;
  // Has no deadline, so it stays until another call replaces it; null or empty text removes it.
  b->lasting_notice = text ? text : "";
  refresh_title(b);
}

void HostWindow::set_fullscreen(s32 mode) {
  Backend* b = b_;
  if (!open_ || !b) return;
  mode = std::clamp(mode, 0, 2);
  if (mode == b->fullscreen) return;
  const Uint32 flags = mode == 0 ? 0 : (mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN);
  // The new mode is recorded only after SDL accepts it. After a failure the old value stands, and
  // the same request can be made again.
  if (SDL_SetWindowFullscreen(b->window, flags) != 0) return;
  b->fullscreen = mode;
  log_display_mode(b, mode == 0 ? "windowed" : (mode == 1 ? "fullscreen-borderless" : "fullscreen-exclusive"));
}

s32 HostWindow::fullscreen() const { return open_ && b_ ? b_->fullscreen : 0; }

void HostWindow::adjust_scale(s32 delta) {
  Backend* b = b_;
  if (!open_ || !b || b->fullscreen != 0) return;
  // Scale 7 with a delta of 3 becomes 8. At either limit the result equals the current scale, and
  // the window is neither resized nor centred again.
  const s32 s = std::clamp(b->scale + delta, 1, 8);
  if (s == b->scale) return;
  b->scale = s;
  SDL_SetWindowSize(b->window, b->view_w * s, b->view_h * s);
  const int display = std::max(0, SDL_GetWindowDisplayIndex(b->window));
  SDL_SetWindowPosition(b->window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

s32 HostWindow::window_scale() const { return open_ && b_ ? b_->scale : 1; }

void HostWindow::set_linear_filter(bool on) {
  Backend* b = b_;
  if (!open_ || !b) return;
  b->linear = on;
  // Smooth filtering replaces the sharp path, so its target is freed. Turning the filter off
  // selects nearest and does not bring sharp back.
  if (on) {
    b->sharp = false;
    drop_sharp_target(b);
  }
  SDL_SetTextureScaleMode(b->frame_tex, on ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool HostWindow::linear_filter() const { return open_ && b_ ? b_->linear : false; }

void HostWindow::set_resize_driven_view(bool on) {
  Backend* b = b_;
  if (!open_ || !b) return;
  b->resize_driven = on;
  // Turning the mode off does not lock a window that is resizable for another reason: an extended
  // view, or the request made at open.
  SDL_SetWindowResizable(b->window, (on || b->extended || b->resizable) ? SDL_TRUE : SDL_FALSE);
}

void HostWindow::set_view_margins(u32 left, u32 right, u32 top, u32 bottom) {
  Backend* b = b_;
  if (!open_ || !b) return;
  b->margin_left = left;
  b->margin_right = right;
  b->margin_top = top;
  b->margin_bottom = bottom;
}

void HostWindow::set_presentation_anchor_top(bool on) {
  if (open_ && b_) b_->anchor_top = on;
}

float HostWindow::px_per_mm() const { return open_ && b_ ? b_->touch_px_per_mm : 3.7795277f; }

void HostWindow::set_fps_readout(bool on) {
  Backend* b = b_;
  if (!open_ || !b || b->fps_on == on) return;
  b->fps_on = on;
  // A zero start makes present begin a new measurement, so frames from an earlier one are not
  // counted. When switched on, the text appears after the first interval of 500 ms; when switched
  // off, it goes at once.
  b->fps_window_start = 0;
  b->fps_frames = 0;
  if (!on) {
    b->fps_text.clear();
    refresh_title(b);
  }
}

bool HostWindow::fps_readout() const { return open_ && b_ ? b_->fps_on : false; }

void HostWindow::service_events() {
  // Pumping gathers pending events into SDL's queue without removing them, so whoever polls the
  // queue still sees them.
  if (open_ && b_) SDL_PumpEvents();
}

void HostWindow::set_host_overlay(void (*callback)(HostOverlay*)) {
  if (open_ && b_) b_->overlay_cb = callback;
}

bool HostWindow::wait_for_foreground() {
  Backend* b = b_;
  if (!open_ || !b) return false;
  logf("host_window: background — emulation suspended\n");
  if (b->audio_dev) SDL_PauseAudioDevice(b->audio_dev, 1);
  // Touches are cancelled and the finger state reset before waiting, because a finger lifted in
  // the background might never be reported and its button would stay held.
  TouchHub::instance().cancel_all(touch_clock_ms());
  b->fingers = TouchPadFingers{};
  SDL_Event ev;
  for (;;) {
    // Blocks until the program returns to the foreground (true) or is told to quit (false); a
    // failed wait also counts as quitting. Other events taken from the queue meanwhile are
    // dropped.
    if (!SDL_WaitEvent(&ev) || ev.type == SDL_QUIT || ev.type == SDL_APP_TERMINATING) {
      b->in_background = false;
      logf("host_window: %s\n", "terminated while suspended");
      return false;
    }
    if (ev.type == SDL_APP_WILLENTERFOREGROUND || ev.type == SDL_APP_DIDENTERFOREGROUND) {
      b->in_background = false;
      if (b->audio_dev) {
        if (b->direct_mode) {
          // Sound queued before the pause is stale by now, so direct mode discards it and marks
          // itself as not started. The other mode simply lets the device run on.
          SDL_ClearQueuedAudio(b->audio_dev);
          b->direct_started = false;
        } else {
          SDL_PauseAudioDevice(b->audio_dev, 0);
        }
      }
      logf("host_window: %s\n", "foreground — emulation resumed");
      return true;
    }
  }
}

}  // namespace halvern
