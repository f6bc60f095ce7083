// The desktop host of the running game: window, presentation, input, sound output.
#pragma once
#include <atomic>

#include "common/types.h"
#include "host/host_overlay.h"

namespace halvern {

// With SDL video started: whether its driver shows windows somewhere. SDL falls back to its
// offscreen driver when no display exists; that and the dummy driver count only when asked for
// by name.
bool sdl_video_driver_usable();

struct HostInput {
  u8 quit = 0;
  u16 keyinput = 0x3FF;  // active low, bits 0-9 A B Select Start Right Left Up Down R L
  s32 save_slot = 0;     // 1..9, 0 = none
  s32 load_slot = 0;
  u8 solar_brighter = 0;
  u8 solar_dimmer = 0;
  u8 solar_live = 0;
  u8 fast_forward = 0;  // held now
  u8 rewind = 0;        // pulse: at the press, then every 500 ms
  u8 fullscreen_toggle = 0;
  u8 pause_toggle = 0;
  u8 window_bigger = 0;
  u8 window_smaller = 0;
  u8 volume_up = 0;
  u8 volume_down = 0;
  u8 fps_readout_toggle = 0;
  s32 mouse_dx = 0;
  u8 mouse_tilt = 0;
  float gyro_z = 0;
  u8 background = 0;
  u8 terminating = 0;
};

struct Backend;

class HostWindow {
 public:
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Whether a display can actually be opened (SDL video starts with a driver).
  static bool is_available();

  bool open(int scale, int width, int height, const char* title, const char* screen, bool linear, bool sharp,
            bool resize_driven, bool resizable);
  void close();
  bool is_open() const { return open_; }

  void load_input_config(const char* folder, bool assist_default, int fast_forward_default);
  void configure_touch(bool game_handles_touch, u32 claims, s32 pad_mode, bool mouse_emulation);
  void set_touch_config_dir(const char* folder);
  void set_host_overlay(void (*callback)(HostOverlay*));
  void set_view_margins(u32 left, u32 right, u32 top, u32 bottom);
  void set_presentation_anchor_top(bool on);
  bool set_surface_size(s32 w, s32 h);

  void present(const u8* rgb888);
  void push_audio_samples(const s16* samples, u64 count);
  HostInput pump();
  void service_events();

  int fast_forward_multiplier() const;
  bool assist_tools_enabled() const;
  void set_fullscreen(s32 mode);
  s32 fullscreen() const;
  void adjust_scale(s32 delta);
  s32 window_scale() const;
  void set_linear_filter(bool on);
  bool linear_filter() const;
  void set_resize_driven_view(bool on);
  void set_title(const char* text);
  // Notices in the title bar, before the title: one shown for ms milliseconds (the next one
  // replaces it), and one that stays until it is replaced or cleared (nullptr or "").
  void show_notice(const char* text, u32 ms);
  void set_lasting_notice(const char* text);
  void set_volume(s32 percent);
  s32 volume() const;
  void set_audio_enabled(bool on);
  bool audio_enabled() const;
  void set_fps_readout(bool on);
  bool fps_readout() const;
  bool wait_for_foreground();
  bool drawable_size(s32* w, s32* h) const;
  float px_per_mm() const;
  bool touch_pad_visible() const;
  void set_touch_pad_visible(bool visible);
  void haptic_pulse(int ms, float strength);

  // For tests and diagnostics: the open window's state.
  Backend* backend() const { return b_; }

 private:
  bool open_ = false;
  Backend* b_ = nullptr;
};

extern HostWindow* g_haptic_window;
extern std::atomic<bool> g_settings_menu_requested;

void host_haptic_pulse(int ms, float strength);
void host_request_settings_menu();

}  // namespace halvern
