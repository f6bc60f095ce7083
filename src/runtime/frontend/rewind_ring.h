// The in-memory rewind history: whole save states captured every interval frames, the newest
// `capacity` of them kept, oldest first.
#pragma once
#include <deque>
#include <vector>

#include "common/types.h"
#include "debug/snapshot/save_state.h"

namespace halvern {

class RewindRing {
 public:
  // No history when seconds is 0; an interval of 0 counts as 1.
  RewindRing(u64 seconds, u64 interval, u64 start_frame);

  u64 capacity() const { return capacity_; }
  u64 interval() const { return interval_; }
  size_t size() const { return points_.size(); }
  u64 next_capture() const { return next_; }
  bool due(u64 frame) const { return capacity_ != 0 && frame >= next_; }
  // The bytes and frame of entry i (0 = oldest).
  const std::vector<u8>& bytes(size_t i) const { return points_[i].bytes; }
  u64 frame(size_t i) const { return points_[i].frame; }

  // Captures the state at frame; a failure is reported and the ring keeps what it had.
  void capture(const debug::SnapshotContext& ctx, u64 frame);
  // Loads the newest capture at least 60 frames before frame and drops the ones after it;
  // false, with the reason reported, when there is none or the load failed.
  bool step_back(const debug::SnapshotContext& ctx, u64 frame);
  // After a rewind to restored_frame: captures resume one interval later.
  void resume_after(u64 restored_frame) { next_ = restored_frame + interval_; }
  // After any other load: the history no longer leads to the running game.
  void clear(u64 frame);

 private:
  struct Point {
    u64 frame;
    std::vector<u8> bytes;
  };
  std::deque<Point> points_;
  u64 interval_ = 1;
  u64 capacity_ = 0;
  u64 next_ = 0;
};

}  // namespace halvern
