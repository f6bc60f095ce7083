// Process-wide touch service: pointer events, gesture recognition, per-frame hand-over,
// presentation geometry and the debug reports over its history rings.
#pragma once
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

using f32 = float;

// phase_from_name uses these values as table positions, so renumbering them means reordering its
// names.
enum TouchPhase : u8 { kTouchDown = 0, kTouchMove = 1, kTouchUp = 2, kTouchCancel = 3 };

// The values index the name table in gesture_kind_name; a new kind needs its name at the same
// position.
enum GestureKind : u8 {
  kGestureTap = 0,
  kGestureLongPress = 1,
  kGestureDragBegin = 2,
  kGestureDragMove = 3,
  kGestureDragEnd = 4,
  kGestureSwipe = 5,
  kGestureTwoFingerTap = 6,
  kGestureThreeFingerTap = 7,
  kGestureBack = 8,
  kGestureCancel = 9,
};

enum TouchSource : u8 { kSourceFinger = 0, kSourceMouse = 1, kSourceTcp = 2 };

enum SwipeDirection : u8 { kSwipeNone = 0, kSwipeLeft = 1, kSwipeRight = 2, kSwipeUp = 3, kSwipeDown = 4 };

// Claim bits the service itself looks at.
constexpr u32 kClaimLongPress = 0x2;
// While a claim bit is set, the matching gesture is still recorded and drained but no longer
// queued as a host action.
constexpr u32 kClaimBack = 0x20;

// Monotonic milliseconds since the first call (which returns 0).
u32 touch_clock_ms();
const char* touch_phase_name(TouchPhase phase);
const char* gesture_kind_name(GestureKind kind);

// One pointer sample in both coordinate systems: dx, dy in drawable pixels and vx, vy in view
// pixels. The hub overwrites seq on submit, and frame is filled in by drain.
struct TouchEvent {
  u64 seq = 0;
  u32 t_ms = 0;
  u64 frame = 0;
  s32 pointer = 0;
  u8 phase = 0;
  u8 source = 0;
  f32 dx = 0, dy = 0;
  f32 vx = 0, vy = 0;
  u8 in_view = 0;
};

// x, y, the start position and the velocity are in view units, the latter per second; the
// drawable_ fields hold the same points in drawable pixels. Velocity is set for drag end and
// swipe, and swipe only for the latter.
struct Gesture {
  u64 seq = 0;
  u8 kind = 0;
  s32 pointer = 0;
  u32 t_ms = 0;
  u64 frame = 0;
  f32 x = 0, y = 0;
  f32 start_x = 0, start_y = 0;
  f32 drawable_x = 0, drawable_y = 0;
  f32 start_drawable_x = 0, start_drawable_y = 0;
  f32 velocity_x = 0, velocity_y = 0;
  u32 duration_ms = 0;
  u8 swipe = 0;
  u8 fingers = 1;
  u8 start_in_view = 0;
  u8 source = 0;
};

// The layout rectangle is the part of the drawable that the view is stretched over. By default 960
// by 640 px show a 240 by 160 view, so one view pixel covers 4 drawable pixels.
struct TouchPresentation {
  s32 drawable_w = 960, drawable_h = 640;
  s32 layout_x = 0, layout_y = 0, layout_w = 960, layout_h = 640;
  s32 scale = 4;
  s32 view_w = 240, view_h = 160;
  u32 margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  f32 px_per_mm = 6.0f;
  s32 inset_left = 0, inset_top = 0, inset_right = 0, inset_bottom = 0;
};

// Distances are in millimetres and swipe_min_speed in millimetres per second; px_per_mm turns both
// into drawable pixels. The hub derives px_per_mm and view_per_px from the presentation, so values
// set here by hand are lost at the next update.
struct GestureConfig {
  f32 px_per_mm = 6.0f;
  f32 view_per_px = 0.25f;
  f32 slop_mm = 2.5f;
  u32 tap_ms = 350;
  u32 long_press_ms = 450;
  f32 swipe_min_mm = 8.0f;
  f32 swipe_min_speed = 120.0f;
  u32 multi_window_ms = 200;
  u32 multi_tap_max_ms = 450;
};

struct KeySynthSample {
  u64 frame = 0;
  u16 host = 0x3FF;
  u16 synth = 0x3FF;
  u16 composed = 0x3FF;
};

// frame counts from the drain that starts the script, not from the global frame number. drawable
// selects the coordinate system of x and y.
struct TouchScriptStep {
  u32 frame = 0;
  u8 phase = 0;
  s32 pointer = 0;
  f32 x = 0, y = 0;
  u8 drawable = 0;
};

struct TouchPointSnapshot {
  s32 pointer = 0;
  f32 x = 0, y = 0;
  f32 drawable_x = 0, drawable_y = 0;
  f32 start_x = 0, start_y = 0;
  u32 down_ms = 0;
  u8 moved = 0;
  u8 long_pressed = 0;
};

// What one drain hands over. clock_ms is the time that drain worked with, which is script time
// while a script plays.
struct TouchFrame {
  std::vector<TouchEvent> events;
  std::vector<Gesture> gestures;
  std::vector<TouchPointSnapshot> points;
  u32 clock_ms = 0;
};

// Turns pointer events into gestures. Never locks and never reads a clock.
class GestureRecognizer {
 public:
  // A further down while all ten slots are taken is ignored, and so are the later events of that
  // pointer.
  static constexpr int kMaxPointers = 10;
  // Includes the up itself, so the release velocity reaches back at most five samples even if the
  // time window would allow more.
  static constexpr int kHistory = 6;

  struct Pointer {
    bool active = false;
    s32 id = 0;
    u8 source = 0;
    f32 start_drawable[2] = {0, 0};
    f32 start_view[2] = {0, 0};
    f32 drawable[2] = {0, 0};
    f32 view[2] = {0, 0};
    bool start_in_view = false;
    u32 down_ms = 0;
    u32 last_ms = 0;
    bool moved = false;
    // Set only while the pointer is alone; a second finger landing clears it.
    bool dragging = false;
    bool long_pressed = false;
    f32 hist_x[kHistory] = {};
    f32 hist_y[kHistory] = {};
    u32 hist_t[kHistory] = {};
    s32 hist_count = 0;
    s32 hist_head = 0;
  };

  GestureConfig config;
  Pointer pointers[kMaxPointers];
  bool group_active = false;
  u32 group_start_ms = 0;
  s32 group_max = 0;
  // Set by movement beyond the slop or by a finger landing too late. It rules out the multi-finger
  // tap until a new group starts.
  bool group_invalid = false;
  bool multi = false;

  Pointer* find(s32 id);
  Pointer* allocate(s32 id);
  size_t active_count() const;
  void snapshot(std::vector<TouchPointSnapshot>& out) const;
  Gesture make(const Pointer& p, GestureKind kind, u32 t) const;
  void on_event(const TouchEvent& ev, std::vector<Gesture>& out);
  void advance(u32 now, std::vector<Gesture>& out);
  void cancel_all(u32 now, std::vector<Gesture>& out);
};

// Public methods lock mu_ themselves and hand out copies, so callers on different threads never
// hold references into shared state.
class TouchHub {
 public:
  static constexpr size_t kEventRing = 8192;
  static constexpr size_t kGestureRing = 4096;
  static constexpr size_t kKeySynthRing = 16384;
  // When the host does not collect its actions, the oldest beyond 64 are dropped.
  static constexpr size_t kMaxHostActions = 64;

  static TouchHub& instance();

  TouchHub();
  TouchHub(const TouchHub&) = delete;
  TouchHub& operator=(const TouchHub&) = delete;

  void set_presentation(const TouchPresentation& p);
  TouchPresentation presentation() const;
  void set_claims(u32 claims);
  u32 claims() const;
  void set_timing(u32 tap_ms, u32 long_press_ms);
  GestureConfig gesture_config() const;
  std::vector<TouchPointSnapshot> points() const;
  bool drawable_to_view(f32 x, f32 y, f32* vx, f32* vy) const;
  void view_to_drawable(f32 vx, f32 vy, f32* x, f32* y) const;
  void submit(TouchEvent ev);
  void submit_gesture(Gesture g);
  void advance(u32 now_ms);
  void cancel_all(u32 now_ms);
  std::vector<Gesture> take_host_actions();
  bool script_active() const;
  void record_key_synth(const KeySynthSample& sample);
  TouchFrame drain(u64 frame, u32 now_ms);
  void queue_script(std::vector<TouchScriptStep> steps);
  void reset_for_tests();

  std::string events_json(u64 since, u64 limit) const;
  std::string gestures_json(u64 since, u64 limit) const;
  std::string key_synth_json(u64 since_frame, u64 limit) const;
  std::string status_json() const;
  std::string diagnostics_json() const;

 private:
  // The _locked methods expect the caller to hold mu_. They must not call the public ones, which
  // would lock it a second time.
  void update_config_locked();
  void submit_locked(TouchEvent ev);
  void push_gestures_locked(const std::vector<Gesture>& gs);
  bool drawable_to_view_locked(f32 x, f32 y, f32* vx, f32* vy) const;
  void view_to_drawable_locked(f32 vx, f32 vy, f32* x, f32* y) const;
  void clear_rings_locked();

  mutable std::mutex mu_;
  GestureRecognizer recognizer_;
  TouchPresentation presentation_;
  u32 claims_ = 0;
  // Starting at 1 lets a since of 0 mean everything still held, and leaves 0 for ring slots not
  // yet written.
  u64 next_event_seq_ = 1;
  u64 next_gesture_seq_ = 1;
  u64 event_total_ = 0;
  u64 gesture_total_ = 0;
  u64 key_synth_count_ = 0;
  std::vector<TouchEvent> event_ring_;
  std::vector<Gesture> gesture_ring_;
  std::vector<KeySynthSample> key_synth_ring_;
  std::deque<TouchEvent> pending_events_;
  std::deque<Gesture> pending_gestures_;
  std::deque<Gesture> host_actions_;
  std::deque<TouchScriptStep> script_;
  std::vector<Gesture> scratch_;  // recognizer output, reused so submits do not allocate
  bool script_started_ = false;
  // Frame and time of the script's first drain. Both stay fixed while it plays, and the script
  // clock is computed from them.
  u64 script_start_frame_ = 0;
  u32 script_base_ms_ = 0;
  // Outlives script_ on purpose: it stays set until the pointers of a finished script are up.
  bool script_clock_active_ = false;
  u32 script_clock_ms_ = 0;
};

// Debug-protocol touch commands: true when the line is a touch request and `reply` was written.
bool touch_tcp_command(const std::string& line, std::string& reply);

}  // namespace halvern
