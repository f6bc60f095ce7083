// Per-frame diagnostics of the frame work: frame-phase timings and numbered frame dumps.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

namespace gba {
class GbaBus;
}

namespace halvern {

// Byte-level trace of memory changes, one JSON line per changed byte and frame; armed by
// HALVERN_WRAM_TRACE (the file; empty: "halvern_trace.jsonl") within HALVERN_WRAM_TRACE_LO/_HI.
class MemoryTrace {
 public:
  struct Region {
    u32 base;
    const u8* data;
    u64 length;
    std::vector<u8> shadow;
  };

  MemoryTrace() = default;
  ~MemoryTrace();
  MemoryTrace(const MemoryTrace&) = delete;
  MemoryTrace& operator=(const MemoryTrace&) = delete;

  void setup_from_env(const gba::GbaBus& bus);
  void add_trace_region(u32 base, const u8* data, u64 length);
  bool open() const { return file_ != nullptr; }
  void write_frame();
  const std::vector<Region>& regions() const { return regions_; }

 private:
  std::FILE* file_ = nullptr;
  std::vector<Region> regions_;
  bool primed_ = false;
  u32 low_ = 0;
  u32 high_ = 0xFFFFFFFFu;
  u64 frame_ = 0;
};

}  // namespace halvern
