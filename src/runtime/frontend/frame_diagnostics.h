// Per-frame diagnostics of the frame work: frame-phase timings and numbered frame dumps.
#pragma once
#include <memory>
#include <string>

#include "common/types.h"

namespace halvern {

struct FramePhaseEntry {
  u64 frame;
  u32 guest_us, render_us, present_us, audio_us, pump_us, pacer_us, compile_us;
};

// Enabled when HALVERN_FRAME_PHASE names a file; the last 16384 frames are kept.
class FramePhaseRing {
 public:
  static constexpr u64 kCapacity = 16384;

  // Reads HALVERN_FRAME_PHASE.
  static FramePhaseRing from_env();
  explicit FramePhaseRing(std::string path = {});

  bool enabled() const { return !path_.empty(); }
  // t0..t5: steady-clock nanoseconds at the six points of the frame work.
  void record(u64 frame, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, u64 t5);
  // The CSV at shutdown; nothing when disabled, empty or the file cannot be opened.
  void dump() const;

  u64 count() const { return count_; }
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<FramePhaseEntry[]> entries_;
  u64 count_ = 0;
  u64 last_end_ = 0;
  u64 last_compile_ = 0;
  std::string path_;
};

// HALVERN_FRAMEDUMP_DIR, _START and _COUNT.
struct FrameDumpState {
  bool armed = false;
  std::string folder;
  u64 first_frame = 0;
  s32 count = 200;
  s32 dumped = 0;

  static FrameDumpState from_env();
  // Writes frame F when it is due; true when this dump reached the count (the run then stops).
  bool dump(u64 frame, const u8* rgb, u32 width, u32 height);
};

}  // namespace halvern
