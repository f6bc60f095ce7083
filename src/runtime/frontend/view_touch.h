// Two services for games that opt in through their start options: the resize-driven view,
// which fits the view and its margins to the window's drawable, and the touch input hooks,
// which hand the touch service's frame to the game's touch handler at every VBlank.
#pragma once
#include <vector>

#include "common/types.h"
#include "host/touch/touch_input.h"

namespace gba {
class GbaPpu;
}

namespace halvern {

class HostWindow;
struct RunSession;

// What the game's touch handler receives once per VBlank; valid only during the call.
struct TouchInputFrame {
  u64 frame;
  u32 clock_ms;
  u16 host_keys;
  u16 reserved;
  u32 view_width, view_height;
  u32 margin_left, margin_right, margin_top, margin_bottom;
  s32 drawable_width, drawable_height;
  s32 layout_x, layout_y, layout_width, layout_height;
  s32 integer_scale;
  f32 px_per_mm;
  f32 view_px_per_mm;
  s32 inset_left, inset_top, inset_right, inset_bottom;
  u8 pad_visible;
  const TouchEvent* events;
  u64 event_count;
  const Gesture* gestures;
  u64 gesture_count;
  const TouchPointSnapshot* points;
  u64 point_count;
};

// The view's new width and height for a drawable of w x h, margins split in halves (rounded down).
struct ResizedView {
  u32 width = 240, height = 160;
  u32 left = 0, right = 0, top = 0, bottom = 0;
};
ResizedView resized_view(const RunSession& s, s32 drawable_w, s32 drawable_h, float px_per_mm, bool native_view);

// Before a rendered frame, while the window is open: true when the view changed (frame is
// then resized and cleared).
bool update_resize_driven_view(RunSession& s, HostWindow& window, std::vector<u8>& frame);

// The presentation a run without a window publishes: the view at scale 4.
void publish_headless_presentation(const gba::GbaPpu& ppu);

// Set-up's touch policy step, for a game with a touch handler: claims, the headless
// presentation, the VBlank input hook and the policy line.
void install_touch_policy(RunSession& s);

}  // namespace halvern
