// On-screen pad: layout, hit test and its [Touch] settings in config.ini.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "host/touch/touch_input.h"

namespace halvern {

// KEYINPUT bits the pad presses (a 1 for each pressed key).
enum PadButton : u16 {
  kPadA = 1u << 0,
  kPadB = 1u << 1,
  kPadSelect = 1u << 2,
  kPadStart = 1u << 3,
  kPadRight = 1u << 4,
  kPadLeft = 1u << 5,
  kPadUp = 1u << 6,
  kPadDown = 1u << 7,
  kPadR = 1u << 8,
  kPadL = 1u << 9,
};

struct PadRect {
  f32 x = 0, y = 0, w = 0, h = 0;
};

struct PadLayout {
  f32 dpad_x = 0, dpad_y = 0;
  f32 dpad_half = 0;
  f32 dpad_bar = 0;
  f32 a_x = 0, a_y = 0, a_radius = 0;
  f32 b_x = 0, b_y = 0, b_radius = 0;
  PadRect l, r, select, start, toggle;
};

// The touch settings the host window keeps.
struct TouchPadSettings {
  bool touch_controls = false;
  bool pad_visible = false;
  bool pad_saved = false;
  bool toggle_custom = false;
  f32 toggle_x = 0, toggle_y = 0;
  std::string touch_config_dir;
};

// What the pad reads of the window: drawable size, image layout, safe insets, pixels per mm.
struct PadGeometry {
  f32 drawable_w = 0, drawable_h = 0;
  f32 layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
  s32 inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
  f32 px_per_mm = 6.0f;
};

PadLayout compute_pad_layout(const PadGeometry& g, const TouchPadSettings& s);
u16 pad_buttons_at(const PadLayout& layout, f32 x, f32 y, f32 px_per_mm);
// True when (x, y) lies in the rectangle grown by `grow` on every side.
bool pad_rect_hit(const PadRect& r, f32 x, f32 y, f32 grow);

// Hands each key and value of the named section (case-insensitive) to `handler`; false when unreadable.
bool ini_scan_section(const std::string& path, std::string_view section,
                      const std::function<void(std::string_view key, std::string_view value)>& handler);

// Stores the folder and applies its config.ini [Touch] section.
void set_touch_config_dir(TouchPadSettings& s, const char* dir);
// Rewrites the [Touch] section of config.ini, keeping every other line; nothing without a folder.
void save_touch_config(const TouchPadSettings& s);
// Shows or hides the pad and saves; true when the caller must release held pad keys and log.
bool touch_pad_set_visible(TouchPadSettings& s, bool visible);

}  // namespace halvern

namespace halvern {

// The pad side of the window's finger routing: ten finger slots, each forwarded to the touch
// service, held by the pad, or dragging/tapping the toggle button.
class TouchPadFingers {
 public:
  static constexpr int kSlots = 10;
  enum Route : u8 { kIgnored = 0, kForward = 1, kPad = 2, kToggle = 3 };

  struct Context {
    TouchPadSettings* settings = nullptr;
    PadGeometry geometry;
    PadLayout layout;
    bool touch_policy = false;
    bool mouse_emulation = false;
  };

  struct Slot {
    bool active = false;
    s64 finger = 0;
    Route route = kIgnored;
    u16 buttons = 0;
    f32 down_x = 0, down_y = 0;
    f32 grab_x = 0, grab_y = 0;
    bool dragging = false;
  };

  // Each returns how the event was routed; kForward means the caller submits it to the touch service.
  Route down(s64 finger, f32 x, f32 y, Context& c);
  Route motion(s64 finger, f32 x, f32 y, Context& c);
  Route up(s64 finger, f32 x, f32 y, Context& c);
  // OR of the buttons every pad finger holds.
  u16 pressed() const;
  bool toggle_pressed() const;
  void release_buttons();

  Slot slots[kSlots];

 private:
  Slot* find(s64 finger);
  void drag_toggle(Slot& s, f32 x, f32 y, Context& c);
};

}  // namespace halvern
