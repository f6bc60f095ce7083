// State of an open host window, shared by its presentation, input and audio parts.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "gba/ppu/color_lut.h"
#include "host/host_overlay.h"
#include "host/input_config.h"
#include "host/present_cadence.h"
#include "host/resample_bridge.h"
#include "host/touch/touch_pad.h"

namespace halvern {

struct DirectAudioStats {
  u64 pushes = 0;
  u64 samples = 0;
  u64 underruns = 0;
  u64 window_samples = 0;
  u64 window_nonzero = 0;
  long double sum_squares = 0;
  s32 peak = 0;
  u32 min_queued = 0xFFFFFFFFu;
  u32 max_queued = 0;
};

// HALVERN_FORCE_DRAWABLE is read once per process; this makes the next use read it again,
// so that tests in one process each start as a fresh process would.
void forget_forced_drawable();

struct Backend {
  // SDL objects
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame_tex = nullptr;
  SDL_Texture* sharp_tex = nullptr;
  s32 sharp_w = 0, sharp_h = 0;
  bool sharp_fallback_reported = false;
  // audio
  SDL_AudioDeviceID audio_dev = 0;
  // controller
  SDL_GameController* controller = nullptr;
  s32 joystick_id = -1;
  bool controller_gyro = false;
  SDL_Sensor* gyro = nullptr;
  bool gyro_logged = false;
  // touch
  TouchPadFingers fingers;
  bool touch_controls = false;
  bool pad_visible = false;
  bool pad_saved = false;
  bool toggle_custom = false;
  float toggle_x = 0, toggle_y = 0;
  std::string touch_config_dir;
  bool touch_policy = false;
  u32 touch_claims = 0;
  bool mouse_emulation = false;
  // display density
  float touch_px_per_mm = 3.7795277f;
  float display_px_per_mm = 3.7795277f;
  bool touch_density_overridden = false;
  // geometry
  s32 inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
  u32 margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  s32 drawable_w = 0, drawable_h = 0;
  s32 layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
  s32 integer_scale = 0;
  // overlay
  void (*overlay_cb)(HostOverlay*) = nullptr;
  bool anchor_top = false;
  bool in_background = false;
  // haptics
  SDL_Haptic* haptic = nullptr;
  bool haptics_tried = false;
  // audio bridge
  rab_bridge bridge{};
  bool bridge_ready = false;
  SDL_mutex* audio_mutex = nullptr;
  bool direct_mode = false;
  bool direct_started = false;
  s32 device_rate = 65536;
  DirectAudioStats direct;
  // colour
  std::unique_ptr<runtime::ColorLut> lut;
  std::vector<u8> convert;
  // view
  s32 view_w = 240, view_h = 160;
  bool extended = false;
  bool resize_driven = false;
  bool resizable = false;
  bool linear = false;
  bool sharp = false;
  // input
  InputConfig input;
  bool rewind_held = false;
  u32 next_rewind = 0;
  // window
  s32 scale = 1;
  s32 fullscreen = 0;
  s32 volume = 100;
  std::vector<s16> volume_scratch;
  // title
  bool fps_on = false;
  std::string title;
  u32 fps_window_start = 0;
  u32 fps_frames = 0;
  std::string fps_text;        // " — 59.7 fps" while the readout is on
  std::string notice;          // a short notice, until notice_until
  u32 notice_until = 0;
  std::string lasting_notice;  // until it is replaced or cleared
  std::string shown_title;     // what the window's title bar holds
  // cadence
  PresentCadence cadence;
};

// Environment switch: set, non-empty and not starting with '0'.
bool env_switch(const char* name);

// Audio side of open and close.
void open_audio_device(Backend* b);
void close_audio_device(Backend* b);
// Device side of open and close (controllers, gyro).
bool open_game_controller(Backend* b, int device_index);
void open_first_game_controller(Backend* b);
void close_input_devices(Backend* b);

// The pad's view of the window: its settings (which a toggle tap or drag may change) and geometry.
TouchPadSettings pad_settings(const Backend* b);
PadGeometry pad_geometry(const Backend* b);

}  // namespace halvern
