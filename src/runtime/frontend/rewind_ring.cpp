/*
 * Keeps rewind points as whole save states in a queue: capture appends and trims the oldest,
 * step_back searches from the newest end, relying on ascending frames.
 */
#include "runtime/frontend/rewind_ring.h"

#include <cstdio>
#include <string>
#include <utility>

namespace halvern {

RewindRing::RewindRing(u64 seconds, u64 interval, u64 start_frame)
    : interval_(interval ? interval : 1), next_(start_frame) {
  // Rounds up, plus one because n captures span n - 1 intervals: 10 seconds at interval 7 give 86
  // + 1 = 87, spanning 602 frames.
  capacity_ = seconds == 0 ? 0 : (seconds * 60 + interval_ - 1) / interval_ + 1;
}

void RewindRing::capture(const debug::SnapshotContext& ctx, u64 frame) {
  Point point{frame, {}};
  std::string error;
  if (debug::save_state_bytes(ctx, &point.bytes, &error)) {
    points_.push_back(std::move(point));
    while (points_.size() > capacity_) points_.pop_front();
  } else {
    std::fprintf(stderr, "[halvern:runtime] rewind capture failed: %s\n", error.c_str());
  }
  // Also moves on after a failure, so the next try waits a full interval.
  next_ = frame + interval_;
}

bool RewindRing::step_back(const debug::SnapshotContext& ctx, u64 frame) {
  const u64 target = frame >= 60 ? frame - 60 : 0;
  size_t i = points_.size();
  while (i > 0 && points_[i - 1].frame > target) --i;
  if (i == 0) {
    std::fprintf(stderr, "[halvern:runtime] rewind history is not ready yet\n");
    return false;
  }
  const Point& point = points_[i - 1];
  std::string error;
  if (!debug::load_state_bytes(ctx, point.bytes.data(), point.bytes.size(), &error)) {
    std::fprintf(stderr, "[halvern:runtime] rewind failed: %s\n", error.c_str());
    return false;
  }
  // Reached only after a successful load; the loaded point itself stays for another rewind.
  points_.resize(i);
  return true;
}

void RewindRing::clear(u64 frame) {
  points_.clear();
  next_ = frame;
}

}  // namespace halvern
