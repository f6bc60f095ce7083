// The few touch-service calls the host window makes: published presentation geometry,
// forwarded finger events and ready-made gestures, and the touch clock. Gesture
// recognition and scripted touches live with the full touch service.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

struct TouchPresentation {
  s32 drawable_w = 0, drawable_h = 0;
  s32 layout_x = 0, layout_y = 0, layout_w = 0, layout_h = 0;
  s32 integer_scale = 0;
  u32 view_w = 0, view_h = 0;
  u32 margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  float px_per_mm = 0;
  s32 inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
};

enum TouchPhase : u8 { kTouchDown = 0, kTouchMotion = 1, kTouchUp = 2 };
enum TouchSource : u8 { kSourceFinger = 0, kSourceMouse = 1 };

struct TouchEvent {
  u64 seq = 0;
  u32 time_ms = 0;
  u64 frame = 0;
  u32 pointer = 0;
  u8 phase = 0;
  u8 source = 0;
  float x = 0, y = 0;            // drawable pixels
  float view_x = 0, view_y = 0;  // game-view pixels
  bool in_view = false;
};

struct Gesture {
  std::string kind;  // "tap", "two_finger_tap", "three_finger_tap", "back", ...
  u8 source = 0;
  s32 fingers = 1;
  u32 time_ms = 0;
  float x = 0, y = 0, start_x = 0, start_y = 0;
  float view_x = 0, view_y = 0;
  bool in_view = false;
};

class TouchHub {
 public:
  static TouchHub& instance();

  void set_claims(u32 claims);
  u32 claims() const;
  void set_timing(u32 tap_ms, u32 long_press_ms);
  TouchPresentation presentation() const;
  void set_presentation(const TouchPresentation& p);
  void submit_event(const TouchEvent& ev);
  void submit_gesture(const Gesture& g);
  void cancel_all(u32 now_ms);
  void advance(u32 now_ms);
  u32 take_host_actions();

  // Pending items since the last take (drained by the full service's frame step).
  std::vector<TouchEvent> take_events();
  std::vector<Gesture> take_gestures();

 private:
  static constexpr size_t kMaxPending = 4096;
  mutable std::mutex mu_;
  u32 claims_ = 0;
  u32 tap_ms_ = 350, long_press_ms_ = 650;
  TouchPresentation presentation_;
  std::vector<TouchEvent> events_;
  std::vector<Gesture> gestures_;
  u64 seq_ = 0;
};

u32 touch_clock_ms();

}  // namespace halvern
