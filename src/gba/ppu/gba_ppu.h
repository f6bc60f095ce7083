// Picture unit: dot and line timing in CPU cycles, frame buffers, affine reference points.
#pragma once
#include <memory>

#include "common/types.h"
#include "gba/bus/memory_generations.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

class GbaPpu;

class PpuObserver {
 public:
  virtual ~PpuObserver() = default;
  virtual void on_scanline(const GbaPpu& ppu, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                           const u8* pal) = 0;
  virtual void on_frame_latched() = 0;
};

// Result flags of GbaPpu::tick, one byte each.
enum PpuTickEvents : u32 {
  kPpuVblankStart = 0x1,
  kPpuHblankStart = 0x100,
  kPpuVcountMatch = 0x10000,
  kPpuFrameWrap = 0x1000000,
};

struct AffineReference {
  s32 x = 0;
  s32 y = 0;
  bool x_loaded = false;
  bool y_loaded = false;
  bool x_written = false;
  bool y_written = false;
};

class GbaPpu {
 public:
  static constexpr u32 kCyclesPerDot = 4;
  static constexpr u32 kDotsPerLine = 308;
  static constexpr u32 kLinesPerFrame = 228;
  static constexpr u32 kHblankDot = 252;
  static constexpr u32 kVisibleLines = 160;
  static constexpr u32 kMaxMarginX = 168;
  static constexpr u32 kMaxMarginY = 352;
  static constexpr u32 kMaxWidth = 240 + 2 * kMaxMarginX;
  static constexpr u32 kMaxHeight = 160 + 2 * kMaxMarginY;
  static constexpr u32 kFrameBufferBytes = kMaxWidth * kMaxHeight * 3;

  GbaPpu();
  ~GbaPpu();
  GbaPpu(const GbaPpu&) = delete;
  GbaPpu& operator=(const GbaPpu&) = delete;

  void reset();
  void set_view_margins(u32 left, u32 right, u32 top, u32 bottom);
  u32 tick(u32 cycles, u16 vcount_setting);
  u32 cycles_until_next_event() const {
    const u32 distance = kCyclesPerDot * (dot < kHblankDot ? kHblankDot - dot : kDotsPerLine - dot);
    return cycle_remainder >= distance ? 1 : distance - cycle_remainder;
  }

  void render_scanline(u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal);
  void render(u8* out, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal) const;
  void note_affine_reference_write(u32 bg, bool is_y);
  void mark_framebuffer_latched();
  void latch_framebuffer(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal);
  void render_presentation_scanline(const GbaPpu& source, u32 line, u16 dispcnt, const u8* io, const u8* vram,
                                    const u8* oam, const u8* pal);

  void serialize(halvern::debug::SnapshotWriter& w) const;
  void deserialize(halvern::debug::SnapshotReader& r);

  u32 view_width() const { return 240 + margin_left + margin_right; }
  u32 view_height() const { return 160 + margin_top + margin_bottom; }
  u32 view_bytes() const { return view_width() * view_height() * 3; }

  // A reader on another thread (the observe server) needs the latched picture to stay in
  // place: the latch then copies the frame instead of exchanging the two buffers.
  bool latch_by_copy = false;

  PpuObserver* observer = nullptr;
  // Write counts of the bus memories render_scanline is given; null: its caches compare them.
  const MemoryGenerations* generations = nullptr;
  u32 line = 0;
  u32 dot = 0;
  u32 cycle_remainder = 0;
  u16 vcount = 0;
  u64 frame_count = 0;
  std::unique_ptr<u8[]> working_frame;
  std::unique_ptr<u8[]> latched_frame;
  bool frame_latched = false;
  AffineReference bg2_ref;
  AffineReference bg3_ref;
  u32 margin_left = 0;
  u32 margin_right = 0;
  u32 margin_top = 0;
  u32 margin_bottom = 0;

 private:
  bool latch_by_swap() const;
  void fill_undrawn_rows();

  // The latch exchanges the buffers where a copy would leave the working buffer holding the
  // latched picture; rows not drawn again before the next latch (after a mid-frame state
  // load) are then filled from the latched picture, so every reader sees what a copy gives.
  u64 rows_drawn_[3] = {};        // native rows drawn into working_frame since the last latch
  bool working_mirrors_ = true;   // working_frame holds what a copying latch would have left
  bool tails_equal_ = true;       // the bytes past the native picture match in both buffers

  // Which kept row of the renderer each native row of the two buffers holds (0 not known), so
  // that a kept row already in place is not copied again; [working_side_] is working_frame's.
  void forget_rows(u32 side);
  u64 row_stamps_[2][kVisibleLines] = {};
  u32 working_side_ = 0;
};

}  // namespace gba
