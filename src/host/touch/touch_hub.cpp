/*
 * Runs all touch traffic behind one mutex. A submitted event gets a sequence number, enters a
 * history ring and a pending queue, and passes through the recognizer, whose gestures take the
 * same kind of route. drain is the per-frame step: it plays the script steps that are due, lets
 * long presses mature and hands over what has piled up since the last drain. While a script plays,
 * time is derived from frame numbers rather than the caller's clock, so the result does not depend
 * on real speed. The JSON reports read the history and consume nothing.
 */
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/appendf.h"
#include "host/touch/touch_input.h"

namespace halvern {

namespace {

// Script time per frame: one GBA frame in milliseconds.
constexpr double kScriptMsPerFrame = 16.7427;
// Clock step per drain once the script has run out but pointers are still down.
constexpr u32 kScriptTailMs = 17;

const char* source_name(u8 s) {
  switch (s) {
    case kSourceFinger: return "finger";
    case kSourceMouse: return "mouse";
    case kSourceTcp: return "tcp";
    default: return "unknown";
  }
}

const char* swipe_name(u8 s) {
  switch (s) {
    case kSwipeLeft: return "left";
    case kSwipeRight: return "right";
    case kSwipeUp: return "up";
    case kSwipeDown: return "down";
    default: return "none";
  }
}

// Sequences from max(since + 1, oldest) to newest, at most `limit`.
void page(u64 since, u64 oldest, u64 newest, u64 limit, u64* first, u64* last) {
  *first = since >= newest ? newest + 1 : std::max(since + 1, oldest);
  *last = newest;
  // With since 10, oldest 1, newest 100 and limit 20, the page is 11 to 30. When since has reached
  // newest, first is newest + 1 and lies past last, which callers see as an empty page.
  if (*first <= *last && *last - *first + 1 > limit) *last = *first + limit - 1;
}

}  // namespace

u32 touch_clock_ms() {
  // The first call sets the epoch. The u32 result wraps after about 49.7 days, so times should be
  // compared by subtraction.
  static const auto epoch = std::chrono::steady_clock::now();
  const auto d = std::chrono::steady_clock::now() - epoch;
  return static_cast<u32>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

const char* touch_phase_name(TouchPhase phase) {
  switch (phase) {
    case kTouchDown: return "down";
    case kTouchMove: return "move";
    case kTouchUp: return "up";
    case kTouchCancel: return "cancel";
    default: return "unknown";
  }
}

const char* gesture_kind_name(GestureKind kind) {
  static const char* const names[] = {"tap",   "long_press",     "drag_begin",       "drag_move", "drag_end",
                                      "swipe", "two_finger_tap", "three_finger_tap", "back",      "cancel"};
  // Callers cast a raw u8 to the enum, so a value beyond the table has to be caught here.
  return kind < sizeof names / sizeof names[0] ? names[kind] : "unknown";
}

TouchHub& TouchHub::instance() {
  // Built on first use; C++ guarantees that concurrent first calls construct it once.
  static TouchHub hub;
  return hub;
}

TouchHub::TouchHub()
    : event_ring_(kEventRing), gesture_ring_(kGestureRing), key_synth_ring_(kKeySynthRing) {
  scratch_.reserve(GestureRecognizer::kMaxPointers * 2);
  // Needs no lock, since no other thread can reach the object during construction.
  update_config_locked();
}

void TouchHub::update_config_locked() {
  GestureConfig& c = recognizer_.config;
  // The floor keeps the millimetre thresholds above zero when the presentation reports 0: a 2.5 mm
  // slop is then 1.25 px, not 0, where the slightest jitter would start a drag.
  c.px_per_mm = std::max(0.5f, presentation_.px_per_mm);
  // A 240 wide view shown 960 px wide gives 0.25. The fallback avoids dividing by an empty layout.
  c.view_per_px = presentation_.layout_w > 0
                      ? static_cast<f32>(presentation_.view_w) / static_cast<f32>(presentation_.layout_w)
                      : 0.25f;
}

void TouchHub::set_presentation(const TouchPresentation& p) {
  std::lock_guard<std::mutex> lock(mu_);
  presentation_ = p;
  // Done under the same lock as the assignment, so no event is judged with the new geometry and
  // the old thresholds.
  update_config_locked();
}

TouchPresentation TouchHub::presentation() const {
  std::lock_guard<std::mutex> lock(mu_);
  return presentation_;
}

void TouchHub::set_claims(u32 claims) {
  std::lock_guard<std::mutex> lock(mu_);
  claims_ = claims;
}

u32 TouchHub::claims() const {
  std::lock_guard<std::mutex> lock(mu_);
  return claims_;
}

void TouchHub::set_timing(u32 tap_ms, u32 long_press_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  recognizer_.config.tap_ms = tap_ms;
  recognizer_.config.long_press_ms = long_press_ms;
  update_config_locked();
}

GestureConfig TouchHub::gesture_config() const {
  std::lock_guard<std::mutex> lock(mu_);
  return recognizer_.config;
}

std::vector<TouchPointSnapshot> TouchHub::points() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<TouchPointSnapshot> out;
  recognizer_.snapshot(out);
  return out;
}

bool TouchHub::drawable_to_view_locked(f32 x, f32 y, f32* vx, f32* vy) const {
  const TouchPresentation& p = presentation_;
  f32 ox = 0, oy = 0;
  bool inside = false;
  // An empty layout or view yields 0,0 and false instead of a division by zero.
  if (p.layout_w > 0 && p.layout_h > 0 && p.view_w > 0 && p.view_h > 0) {
    const f32 vw = static_cast<f32>(p.view_w), vh = static_cast<f32>(p.view_h);
    // With the layout at x = 100, 960 wide and showing a 240 wide view, x = 580 becomes (580 -
    // 100) * 240 / 960 = 120. Points outside the layout are converted too, to negative or too
    // large values, so a drag can be followed past the edge; only the return value tells them
    // apart.
    ox = (x - static_cast<f32>(p.layout_x)) * vw / static_cast<f32>(p.layout_w);
    oy = (y - static_cast<f32>(p.layout_y)) * vh / static_cast<f32>(p.layout_h);
    inside = ox >= 0 && oy >= 0 && ox < vw && oy < vh;
  }
  // Either output pointer may be null when the caller needs just the other value or the inside
  // test.
  if (vx) *vx = ox;
  if (vy) *vy = oy;
  return inside;
}

void TouchHub::view_to_drawable_locked(f32 vx, f32 vy, f32* x, f32* y) const {
  const TouchPresentation& p = presentation_;
  f32 ox = 0, oy = 0;
  if (p.layout_w > 0 && p.layout_h > 0 && p.view_w > 0 && p.view_h > 0) {
    // Inverse of the conversion above: 960 * 120 / 240 + 100 gives 580 again.
    ox = static_cast<f32>(p.layout_w) * vx / static_cast<f32>(p.view_w) + static_cast<f32>(p.layout_x);
    oy = static_cast<f32>(p.layout_h) * vy / static_cast<f32>(p.view_h) + static_cast<f32>(p.layout_y);
  }
  if (x) *x = ox;
  if (y) *y = oy;
}

bool TouchHub::drawable_to_view(f32 x, f32 y, f32* vx, f32* vy) const {
  std::lock_guard<std::mutex> lock(mu_);
  return drawable_to_view_locked(x, y, vx, vy);
}

void TouchHub::view_to_drawable(f32 vx, f32 vy, f32* x, f32* y) const {
  std::lock_guard<std::mutex> lock(mu_);
  view_to_drawable_locked(vx, vy, x, y);
}

void TouchHub::submit_locked(TouchEvent ev) {
  // Numbers start at 1 and map to slot (seq - 1) % size, so event 8193 overwrites event 1 in slot
  // 0. The reports use the same formula to find an entry, so the two must change together.
  ev.seq = next_event_seq_++;
  event_ring_[(ev.seq - 1) % kEventRing] = ev;
  ++event_total_;
  pending_events_.push_back(ev);
  // When nobody drains, the oldest pending events are dropped. The recognizer still gets each
  // event below, so gesture state does not suffer.
  if (pending_events_.size() > kEventRing) pending_events_.pop_front();
  scratch_.clear();
  recognizer_.on_event(ev, scratch_);
  push_gestures_locked(scratch_);
}

void TouchHub::push_gestures_locked(const std::vector<Gesture>& gs) {
  // Iterates by value because each gesture is numbered here while the input stays const.
  for (Gesture g : gs) {
    g.seq = next_gesture_seq_++;
    gesture_ring_[(g.seq - 1) % kGestureRing] = g;
    ++gesture_total_;
    pending_gestures_.push_back(g);
    // A three-finger tap goes to the host whatever the claims say; long press and back go there
    // only while their claim bit is clear. Claims are read at this moment, so a later change does
    // not withdraw an action already queued. The gesture is also pending for drain in either case.
    const bool host = g.kind == kGestureThreeFingerTap ||
                      (g.kind == kGestureLongPress && !(claims_ & kClaimLongPress)) ||
                      (g.kind == kGestureBack && !(claims_ & kClaimBack));
    if (host) host_actions_.push_back(g);
  }
  while (pending_gestures_.size() > kGestureRing) pending_gestures_.pop_front();
  while (host_actions_.size() > kMaxHostActions) host_actions_.pop_front();
}

void TouchHub::submit(TouchEvent ev) {
  std::lock_guard<std::mutex> lock(mu_);
  submit_locked(ev);
}

void TouchHub::submit_gesture(Gesture g) {
  std::lock_guard<std::mutex> lock(mu_);
  // Takes the same path as recognizer output, so an injected gesture is numbered, recorded and
  // checked against the claims too.
  scratch_.clear();
  scratch_.push_back(g);
  push_gestures_locked(scratch_);
}

void TouchHub::advance(u32 now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  // Scripted pointers carry script time. Measuring their hold against the caller's clock could
  // fire a long press too early or too late, so only drain advances them.
  if (script_clock_active_ || recognizer_.multi) return;
  scratch_.clear();
  recognizer_.advance(now_ms, scratch_);
  push_gestures_locked(scratch_);
}

void TouchHub::cancel_all(u32 now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  scratch_.clear();
  recognizer_.cancel_all(now_ms, scratch_);
  push_gestures_locked(scratch_);
}

std::vector<Gesture> TouchHub::take_host_actions() {
  std::lock_guard<std::mutex> lock(mu_);
  // Copies and clears under one lock, so each action is handed out once.
  std::vector<Gesture> out(host_actions_.begin(), host_actions_.end());
  host_actions_.clear();
  return out;
}

bool TouchHub::script_active() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Stays true after the last step has played, until a drain finds no pointer down.
  return !script_.empty() || script_clock_active_;
}

void TouchHub::record_key_synth(const KeySynthSample& sample) {
  std::lock_guard<std::mutex> lock(mu_);
  // The running count doubles as the write position; once it passes the ring size, the oldest
  // sample is overwritten.
  key_synth_ring_[key_synth_count_ % kKeySynthRing] = sample;
  ++key_synth_count_;
}

void TouchHub::queue_script(std::vector<TouchScriptStep> steps) {
  // Stability matters: steps with the same frame keep their given order, so a down and an up on
  // one frame are not swapped. Sorting first also keeps that work outside the lock.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const TouchScriptStep& a, const TouchScriptStep& b) { return a.frame < b.frame; });
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces any steps still waiting instead of appending. Clearing script_started_ makes the next
  // drain the new script's frame 0.
  script_.assign(steps.begin(), steps.end());
  script_started_ = false;
}

TouchFrame TouchHub::drain(u64 frame, u32 now_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  u32 t = now_ms;
  if (!script_.empty()) {
    u64 elapsed = 0;
    if (!script_started_) {
      script_started_ = true;
      script_start_frame_ = frame;
      // If an earlier script's clock is still running, the new script continues from it, so
      // timestamps do not jump back for pointers that are still down.
      script_base_ms_ = script_clock_active_ ? script_clock_ms_ : now_ms;
      script_clock_active_ = true;
    } else {
      elapsed = frame - script_start_frame_;
    }
    // Computed from the base each time, so rounding does not add up: frame 60 is 1005 ms after the
    // start, whereas adding a rounded 17 per frame would give 1020.
    script_clock_ms_ =
        script_base_ms_ + static_cast<u32>(std::llround(static_cast<double>(elapsed) * kScriptMsPerFrame));
    t = script_clock_ms_;
    // Steps whose frame was skipped are caught up here, in order, and share this drain's
    // timestamp.
    while (!script_.empty() && elapsed >= script_.front().frame) {
      const TouchScriptStep s = script_.front();
      script_.pop_front();
      TouchEvent ev;
      ev.t_ms = t;
      ev.pointer = s.pointer;
      ev.phase = s.phase;
      ev.source = kSourceTcp;
      if (s.drawable) {
        ev.dx = s.x;
        ev.dy = s.y;
        ev.in_view = drawable_to_view_locked(s.x, s.y, &ev.vx, &ev.vy) ? 1 : 0;
      } else {
        ev.vx = s.x;
        ev.vy = s.y;
        view_to_drawable_locked(s.x, s.y, &ev.dx, &ev.dy);
        ev.in_view = s.x >= 0 && s.y >= 0 && s.x < static_cast<f32>(presentation_.view_w) &&
                             s.y < static_cast<f32>(presentation_.view_h)
                         ? 1
                         : 0;
      }
      submit_locked(ev);
    }
  } else if (script_clock_active_) {
    // The steps have run out but the script clock ticks on, so a pointer the script left down can
    // still become a long press.
    script_clock_ms_ += kScriptTailMs;
    t = script_clock_ms_;
    // t was already taken, so this drain still runs on script time and the next one returns to
    // now_ms.
    if (recognizer_.active_count() == 0) script_clock_active_ = false;
  }

  scratch_.clear();
  // Runs after the script's events, so a pointer lifted in this drain is no longer a candidate for
  // a long press.
  recognizer_.advance(t, scratch_);
  push_gestures_locked(scratch_);

  TouchFrame out;
  out.events.reserve(pending_events_.size());
  for (TouchEvent& e : pending_events_) {
    // Events carry frame 0 until a drain hands them over, and that is also what the history shows
    // for them until then.
    e.frame = frame;
    TouchEvent& slot = event_ring_[(e.seq - 1) % kEventRing];
    // The frame is copied into the history only if the slot still holds this very event.
    if (slot.seq == e.seq) slot.frame = frame;
    out.events.push_back(e);
  }
  out.gestures.reserve(pending_gestures_.size());
  for (Gesture& g : pending_gestures_) {
    g.frame = frame;
    Gesture& slot = gesture_ring_[(g.seq - 1) % kGestureRing];
    if (slot.seq == g.seq) slot.frame = frame;
    out.gestures.push_back(g);
  }
  pending_events_.clear();
  pending_gestures_.clear();
  // Taken last, so the points show the state after this frame's events: a pointer lifted now is
  // missing here although its up is in out.events.
  recognizer_.snapshot(out.points);
  out.clock_ms = t;
  return out;
}

void TouchHub::clear_rings_locked() {
  std::fill(event_ring_.begin(), event_ring_.end(), TouchEvent{});
  Gesture g0;
  g0.fingers = 1;
  std::fill(gesture_ring_.begin(), gesture_ring_.end(), g0);
  std::fill(key_synth_ring_.begin(), key_synth_ring_.end(), KeySynthSample{});
}

void TouchHub::reset_for_tests() {
  std::lock_guard<std::mutex> lock(mu_);
  scratch_.clear();
  // Called for its side effect of releasing pointers and group state; the cancels it produces are
  // thrown away.
  recognizer_.cancel_all(0, scratch_);
  scratch_.clear();
  // Numbering and rings are reset together because the reports compute slots from the sequence
  // numbers. Presentation and gesture timing keep their current values.
  next_event_seq_ = next_gesture_seq_ = 1;
  event_total_ = gesture_total_ = key_synth_count_ = 0;
  clear_rings_locked();
  pending_events_.clear();
  pending_gestures_.clear();
  host_actions_.clear();
  script_.clear();
  script_started_ = false;
  script_clock_active_ = false;
  claims_ = 0;
}

std::string TouchHub::events_json(u64 since, u64 limit) const {
  std::lock_guard<std::mutex> lock(mu_);
  const u64 newest = next_event_seq_ - 1;
  // With 8193 events recorded, the oldest one still held is 8193 - 8191 = 2. With none recorded,
  // both ends are 0.
  const u64 oldest = newest == 0 ? 0 : (newest < kEventRing ? 1 : newest - (kEventRing - 1));
  std::string out;
  appendf(out, "{\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"newest\":%" PRIu64 ",\"events\":[",
          event_total_, oldest, newest);
  if (newest != 0) {
    u64 first, last;
    // A limit of 0 means 512. A reader pages on by passing the last seq it received as since; if
    // the ring has already overwritten the next ones, the page starts at oldest.
    page(since, oldest, newest, limit == 0 ? 512 : limit, &first, &last);
    for (u64 s = first; s <= last; ++s) {
      const TouchEvent& e = event_ring_[(s - 1) % kEventRing];
      appendf(out,
              "%s{\"seq\":%" PRIu64 ",\"t_ms\":%u,\"frame\":%" PRIu64
              ",\"pointer\":%d,\"phase\":\"%s\",\"source\":\"%s\",\"dx\":%.1f,\"dy\":%.1f,\"vx\":%.2f,\"vy\":%.2f,"
              "\"in_view\":%s}",
              s == first ? "" : ",", e.seq, e.t_ms, e.frame, e.pointer, touch_phase_name(TouchPhase(e.phase)),
              source_name(e.source), double(e.dx), double(e.dy), double(e.vx), double(e.vy),
              e.in_view ? "true" : "false");
      if (s == last) break;
    }
  }
  out += "]}";
  return out;
}

std::string TouchHub::gestures_json(u64 since, u64 limit) const {
  std::lock_guard<std::mutex> lock(mu_);
  const u64 newest = next_gesture_seq_ - 1;
  // Same rule for the smaller ring: after 5000 gestures the oldest held is 5000 - 4095 = 905.
  const u64 oldest = newest == 0 ? 0 : (newest < kGestureRing ? 1 : newest - (kGestureRing - 1));
  std::string out;
  appendf(out,
          "{\"ok\":true,\"total\":%" PRIu64 ",\"oldest\":%" PRIu64 ",\"newest\":%" PRIu64 ",\"gestures\":[",
          gesture_total_, oldest, newest);
  if (newest != 0) {
    u64 first, last;
    page(since, oldest, newest, limit == 0 ? 512 : limit, &first, &last);
    for (u64 s = first; s <= last; ++s) {
      const Gesture& g = gesture_ring_[(s - 1) % kGestureRing];
      appendf(out,
              "%s{\"seq\":%" PRIu64 ",\"kind\":\"%s\",\"t_ms\":%u,\"frame\":%" PRIu64
              ",\"pointer\":%d,\"x\":%.2f,\"y\":%.2f,\"start_x\":%.2f,\"start_y\":%.2f,\"velocity_x\":%.1f,"
              "\"velocity_y\":%.1f,\"duration_ms\":%u,\"swipe\":\"%s\",\"fingers\":%u,\"start_in_view\":%s,"
              "\"source\":\"%s\"}",
              s == first ? "" : ",", g.seq, gesture_kind_name(GestureKind(g.kind)), g.t_ms, g.frame, g.pointer,
              double(g.x), double(g.y), double(g.start_x), double(g.start_y), double(g.velocity_x),
              double(g.velocity_y), g.duration_ms, swipe_name(g.swipe), unsigned(g.fingers),
              g.start_in_view ? "true" : "false", source_name(g.source));
      if (s == last) break;
    }
  }
  out += "]}";
  return out;
}

std::string TouchHub::key_synth_json(u64 since_frame, u64 limit) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (limit == 0) limit = 1024;
  std::string out;
  appendf(out, "{\"ok\":true,\"total\":%" PRIu64 ",\"samples\":[", key_synth_count_);
  // After 20000 samples only 16384 are held, so the scan starts at index 3616, the oldest one
  // left.
  const u64 held = std::min<u64>(key_synth_count_, kKeySynthRing);
  u64 written = 0;
  for (u64 i = key_synth_count_ - held; i < key_synth_count_ && written < limit; ++i) {
    const KeySynthSample& k = key_synth_ring_[i % kKeySynthRing];
    // since_frame is inclusive, unlike the since of the other two reports. Skipped samples do not
    // use up the limit.
    if (k.frame < since_frame) continue;
    // The comma depends on samples written, not on the index, because leading samples may have
    // been skipped.
    appendf(out, "%s{\"frame\":%" PRIu64 ",\"host\":%u,\"synth\":%u,\"composed\":%u}", written ? "," : "",
            k.frame, unsigned(k.host), unsigned(k.synth), unsigned(k.composed));
    ++written;
  }
  out += "]}";
  return out;
}

std::string TouchHub::status_json() const {
  std::lock_guard<std::mutex> lock(mu_);
  const TouchPresentation& p = presentation_;
  std::string out;
  // The lock is held for the whole report, so counters, script state and geometry belong to one
  // moment.
  appendf(out,
          "{\"ok\":true,\"claims\":%u,\"active_pointers\":%zu,\"script_pending\":%zu,\"script_clock\":%s,"
          "\"events\":%" PRIu64 ",\"gestures\":%" PRIu64 ",\"synth_frames\":%" PRIu64
          ",\"drawable\":[%d,%d],\"layout\":[%d,%d,%d,%d],\"view\":[%d,%d],\"margins\":[%u,%u,%u,%u],"
          "\"px_per_mm\":%.3f,\"insets\":[%d,%d,%d,%d]}",
          claims_, recognizer_.active_count(), script_.size(), script_clock_active_ ? "true" : "false", event_total_,
          gesture_total_, key_synth_count_, p.drawable_w, p.drawable_h, p.layout_x, p.layout_y, p.layout_w,
          p.layout_h, p.view_w, p.view_h, p.margin_left, p.margin_right, p.margin_top, p.margin_bottom,
          double(p.px_per_mm), p.inset_left, p.inset_top, p.inset_right, p.inset_bottom);
  return out;
}

std::string TouchHub::diagnostics_json() const {
  // Takes no lock itself: each report below locks mu_, which is not recursive, so holding it here
  // would deadlock. Events may therefore arrive between the sections, and their totals can differ
  // slightly.
  std::string out = "{\"status\":";
  out += status_json();
  out += ",\"events\":";
  out += events_json(0, kEventRing);
  out += ",\"gestures\":";
  out += gestures_json(0, kGestureRing);
  out += ",\"key_synth\":";
  out += key_synth_json(0, kKeySynthRing);
  out += "}";
  return out;
}

}  // namespace halvern
