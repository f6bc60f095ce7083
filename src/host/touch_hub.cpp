/*
 * Holds touch state and queues finger events and gestures until a consumer takes them. One mutex
 * guards the shared members, and getters and take methods return by value, so callers never hold
 * references into guarded data.
 */
#include "host/touch_hub.h"

#include <chrono>

namespace halvern {

TouchHub& TouchHub::instance() {
  static TouchHub hub;
  return hub;
}

void TouchHub::set_claims(u32 claims) {
  std::lock_guard<std::mutex> lk(mu_);
  claims_ = claims;
}

u32 TouchHub::claims() const {
  std::lock_guard<std::mutex> lk(mu_);
  return claims_;
}

void TouchHub::set_timing(u32 tap_ms, u32 long_press_ms) {
  std::lock_guard<std::mutex> lk(mu_);
  tap_ms_ = tap_ms;
  long_press_ms_ = long_press_ms;
}

TouchPresentation TouchHub::presentation() const {
  std::lock_guard<std::mutex> lk(mu_);
  return presentation_;
}

void TouchHub::set_presentation(const TouchPresentation& p) {
  std::lock_guard<std::mutex> lk(mu_);
  presentation_ = p;
}

void TouchHub::submit_event(const TouchEvent& ev) {
  std::lock_guard<std::mutex> lk(mu_);
  // A full queue drops its oldest event, so a stalled consumer cannot grow it without limit.
  if (events_.size() >= kMaxPending) events_.erase(events_.begin());
  events_.push_back(ev);
  // Overwrites the sender's seq; a gap in the numbers shows the reader that events were dropped.
  events_.back().seq = ++seq_;
}

void TouchHub::submit_gesture(const Gesture& g) {
  std::lock_guard<std::mutex> lk(mu_);
  if (gestures_.size() >= kMaxPending) gestures_.erase(gestures_.begin());
  gestures_.push_back(g);
}

void TouchHub::cancel_all(u32) {
  std::lock_guard<std::mutex> lk(mu_);
  events_.clear();
}

void TouchHub::advance(u32) {}

u32 TouchHub::take_host_actions() { return 0; }

std::vector<TouchEvent> TouchHub::take_events() {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<TouchEvent> out;
  // Swapping empties the queue without copying events under the lock.
  out.swap(events_);
  return out;
}

std::vector<Gesture> TouchHub::take_gestures() {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Gesture> out;
  out.swap(gestures_);
  return out;
}

u32 touch_clock_ms() {
  using namespace std::chrono;
  // Time starts at zero on the first call, and the 32-bit result wraps after about 49.7 days.
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<u32>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

}  // namespace halvern
