#include "gba/ppu/gba_ppu.h"

#include <algorithm>
#include <cstring>

#include "common/snapshot.h"
#include "gba/ppu/ppu_render.h"

namespace gba {
namespace {

constexpr u32 kRegisterCopyBytes = 96;
constexpr u32 kNativeImageBytes = kNativeStride * kNativeHeight;

// Little-endian images (ppu_render.h asserts the host order).
inline u32 rd32(const u8* p, u32 off) {
  u32 v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline void wr32(u8* p, u32 off, u32 v) { std::memcpy(p + off, &v, 4); }
inline s32 rd_s16(const u8* p, u32 off) { return static_cast<s16>(rd16(p, off)); }
inline s32 sext28(u32 v) { return static_cast<s32>(v << 4) >> 4; }

// Loads and advances one background's internal point; returns the point of this line. Reads
// the registers from `io`, not from a register copy being stored: a load that waits for those
// stores to drain costs more than the rest of the step.
struct LinePoint {
  u32 x, y;
};

[[gnu::always_inline]] inline LinePoint step_affine_reference(AffineReference& ref, const u8* io, u32 line,
                                                           u32 param_base, u32 ref_base) {
  if (line == 0 || !ref.x_loaded || ref.x_written) ref.x = sext28(rd32(io, ref_base));
  if (line == 0 || !ref.y_loaded || ref.y_written) ref.y = sext28(rd32(io, ref_base + 4));
  ref.x_loaded = ref.y_loaded = true;
  ref.x_written = ref.y_written = false;
  const LinePoint p{static_cast<u32>(ref.x), static_cast<u32>(ref.y)};
  ref.x = static_cast<s32>(p.x + static_cast<u32>(rd_s16(io, param_base + 2)));
  ref.y = static_cast<s32>(p.y + static_cast<u32>(rd_s16(io, param_base + 6)));
  return p;
}

// The register images the renderer is given for a line's point: it starts a line at register
// + line * PB (PD), so the point minus that.
[[gnu::always_inline]] inline void hand_over(LinePoint p, const u8* io, u32 line, u32 param_base, u32 handed[2]) {
  handed[0] = (p.x - line * static_cast<u32>(rd_s16(io, param_base + 2))) & 0x0FFFFFFF;
  handed[1] = (p.y - line * static_cast<u32>(rd_s16(io, param_base + 6))) & 0x0FFFFFFF;
}

}  // namespace

GbaPpu::GbaPpu()
    : working_frame(new u8[kFrameBufferBytes]()), latched_frame(new u8[kFrameBufferBytes]()) {}

GbaPpu::~GbaPpu() = default;

void GbaPpu::reset() {
  foreign_presentation_internal::clear();
  line = dot = cycle_remainder = 0;
  vcount = 0;
  frame_count = 0;
  frame_latched = false;
  bg2_ref = {};
  bg3_ref = {};
  std::memset(working_frame.get(), 0xFF, kFrameBufferBytes);
  std::memset(latched_frame.get(), 0xFF, kFrameBufferBytes);
  forget_rows(0);
  forget_rows(1);
  for (u64& r : rows_drawn_) r = 0;
  working_mirrors_ = true;
  // With margins the first frame draws past the native picture.
  tails_equal_ = !margin_left && !margin_right && !margin_top && !margin_bottom;
}

void GbaPpu::set_view_margins(u32 left, u32 right, u32 top, u32 bottom) {
  left = std::min(left, kMaxMarginX);
  right = std::min(right, kMaxMarginX);
  top = std::min(top, kMaxMarginY);
  bottom = std::min(bottom, kMaxMarginY);
  if (left != margin_left || right != margin_right || top != margin_top || bottom != margin_bottom) {
    frame_latched = false;
    forget_rows(0);  // the rows move
    forget_rows(1);
    // From here on the latch copies: the working buffer first takes what a copy left in it.
    if (!working_mirrors_) fill_undrawn_rows();
    if (left || right || top || bottom) tails_equal_ = false;
  }
  margin_left = left;
  margin_right = right;
  margin_top = top;
  margin_bottom = bottom;
}

u32 GbaPpu::tick(u32 cycles, u16 vcount_setting) {
  // Whole dots at once, stopping only where something happens: the HBlank dot and the line end.
  const u32 total = cycle_remainder + cycles;
  u32 dots = total / kCyclesPerDot;
  cycle_remainder = total % kCyclesPerDot;
  u32 d = dot;
  u32 to_event = d < kHblankDot ? kHblankDot - d : kDotsPerLine - d;
  if (dots < to_event) {
    dot = d + dots;
    return 0;
  }
  // Counters in locals: the stores through this would otherwise reload them every turn.
  u32 l = line;
  bool new_line = false;
  u32 events = 0;
  do {
    dots -= to_event;
    d += to_event;
    if (d == kHblankDot) {
      events |= kPpuHblankStart;
    } else {
      d = 0;
      ++l;
      new_line = true;
      if (l == kVisibleLines) events |= kPpuVblankStart;
      if (l == kLinesPerFrame) {
        l = 0;
        ++frame_count;
        events |= kPpuFrameWrap;
      }
      if (static_cast<u16>(l) == vcount_setting) events |= kPpuVcountMatch;
    }
    to_event = d < kHblankDot ? kHblankDot - d : kDotsPerLine - d;
  } while (dots >= to_event);
  dot = d + dots;
  line = l;
  if (new_line) vcount = static_cast<u16>(l);
  return events;
}

void GbaPpu::note_affine_reference_write(u32 bg, bool is_y) {
  AffineReference* ref = bg == 2 ? &bg2_ref : bg == 3 ? &bg3_ref : nullptr;
  if (!ref) return;
  (is_y ? ref->y_written : ref->x_written) = true;
}

void GbaPpu::forget_rows(u32 side) { std::memset(row_stamps_[side], 0, sizeof row_stamps_[side]); }

bool GbaPpu::latch_by_swap() const {
  return !latch_by_copy && tails_equal_ && !margin_left && !margin_right && !margin_top && !margin_bottom;
}

void GbaPpu::fill_undrawn_rows() {
  // Only reached in the native geometry: the buffers are exchanged only there.
  for (u32 row = 0; row < kNativeHeight; ++row) {
    if (rows_drawn_[row >> 6] & (1ull << (row & 63))) continue;
    std::memcpy(working_frame.get() + row * kNativeStride, latched_frame.get() + row * kNativeStride, kNativeStride);
    row_stamps_[working_side_][row] = row_stamps_[working_side_ ^ 1][row];
  }
  working_mirrors_ = true;
}

void GbaPpu::mark_framebuffer_latched() {
  if (!working_mirrors_) fill_undrawn_rows();
  if (latch_by_swap()) {
    working_frame.swap(latched_frame);
    working_side_ ^= 1;
    working_mirrors_ = false;
  } else {
    std::memcpy(latched_frame.get(), working_frame.get(), view_bytes());
    std::memcpy(row_stamps_[working_side_ ^ 1], row_stamps_[working_side_], sizeof row_stamps_[0]);
  }
  for (u64& r : rows_drawn_) r = 0;
  frame_latched = true;
  if (observer) observer->on_frame_latched();
}

void GbaPpu::latch_framebuffer(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal) {
  render(working_frame.get(), dispcnt, io, vram, oam, pal);
  forget_rows(working_side_);
  working_mirrors_ = true;
  mark_framebuffer_latched();
}

void GbaPpu::render_scanline(u32 l, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal) {
  // Only visible lines have a row to draw into.
  if (l >= kVisibleLines) return;
  if (observer) observer->on_scanline(*this, l, dispcnt, io, vram, oam, pal);
  rows_drawn_[l >> 6] |= 1ull << (l & 63);

  const LinePoint bg2 = step_affine_reference(bg2_ref, io, l, 0x20, 0x28);
  const LinePoint bg3 = step_affine_reference(bg3_ref, io, l, 0x30, 0x38);
  u32 handed[4];  // BG2X, BG2Y, BG3X, BG3Y as the renderer is given them
  hand_over(bg2, io, l, 0x20, handed);

  u8* out = working_frame.get();
  const bool native = !margin_left && !margin_right && !margin_top && !margin_bottom;
  // Without write counts no row is kept, and a plain bitmap row needs no register copy.
  if (plain_bitmap_mode(dispcnt) && native && !generations &&
      render_plain_bitmap_row(out + l * kNativeStride, l, dispcnt, io, handed[0], handed[1], vram, pal)) {
    row_stamps_[working_side_][l] = 0;
    return;
  }
  // Mode 0 has no affine background, so nothing reads the points: the registers go as they are.
  if ((dispcnt & 7) == 0 && native) {
    render_row_internal(out + l * kNativeStride, l, dispcnt, io, vram, oam, pal, generations,
                        &row_stamps_[working_side_][l]);
    return;
  }
  hand_over(bg3, io, l, 0x30, handed + 2);
  u8 regs[kRegisterCopyBytes];
  std::memcpy(regs, io, kRegisterCopyBytes);
  wr32(regs, 0x28, handed[0]);
  wr32(regs, 0x2C, handed[1]);
  wr32(regs, 0x38, handed[2]);
  wr32(regs, 0x3C, handed[3]);
  if (native) {
    render_row_internal(out + l * kNativeStride, l, dispcnt, regs, vram, oam, pal, generations,
                        &row_stamps_[working_side_][l]);
    return;
  }
  const u32 width = view_width();
  if (l == 0 && (margin_top || margin_bottom)) {
    // Margin rows show the registers as they stand at line 0's HBlank.
    for (int y = -static_cast<int>(margin_top); y < 0; ++y)
      render_scanline_wide(out, y, dispcnt, io, vram, oam, pal, width, margin_left, margin_top);
    for (int y = 160; y < 160 + static_cast<int>(margin_bottom); ++y)
      render_scanline_wide(out, y, dispcnt, io, vram, oam, pal, width, margin_left, margin_top);
  }
  render_scanline_wide(out, static_cast<int>(l), dispcnt, regs, vram, oam, pal, width, margin_left, margin_top);
}

void GbaPpu::render(u8* out, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal) const {
  if (!margin_left && !margin_right && !margin_top && !margin_bottom) {
    for (u32 l = 0; l < kVisibleLines; ++l) render_scanline_internal(out, l, dispcnt, io, vram, oam, pal);
    return;
  }
  const u32 width = view_width();
  for (int y = -static_cast<int>(margin_top); y < 160 + static_cast<int>(margin_bottom); ++y)
    render_scanline_wide(out, y, dispcnt, io, vram, oam, pal, width, margin_left, margin_top);
}

void GbaPpu::render_presentation_scanline(const GbaPpu& source, u32 l, u16 dispcnt, const u8* io, const u8* vram,
                                          const u8* oam, const u8* pal) {
  bg2_ref = source.bg2_ref;
  bg3_ref = source.bg3_ref;
  render_scanline(l, dispcnt, io, vram, oam, pal);
}

void GbaPpu::serialize(halvern::debug::SnapshotWriter& w) const {
  w.u32(line);
  w.u32(dot);
  w.u32(cycle_remainder);
  w.u16(vcount);
  w.u64(frame_count);
  w.boolean(frame_latched);
  const u32 stride = view_width() * 3;
  const u8* inset = latched_frame.get() + margin_top * stride + margin_left * 3;
  for (u32 r = 0; r < kNativeHeight; ++r) w.bytes(inset + r * stride, kNativeStride);
}

void GbaPpu::deserialize(halvern::debug::SnapshotReader& r) {
  foreign_presentation_internal::clear();
  // Counters out of range would stall the timing loop; keep them inside a frame.
  line = std::min(r.u32(), kLinesPerFrame - 1);
  dot = std::min(r.u32(), kDotsPerLine - 1);
  cycle_remainder = std::min(r.u32(), kCyclesPerDot - 1);
  vcount = static_cast<u16>(std::min<u32>(r.u16(), kLinesPerFrame - 1));
  frame_count = r.u64();
  const bool stored_latched = r.boolean();
  forget_rows(0);
  forget_rows(1);
  if (!margin_left && !margin_right && !margin_top && !margin_bottom) {
    frame_latched = stored_latched;
    r.bytes(latched_frame.get(), kNativeImageBytes);
    std::memcpy(working_frame.get(), latched_frame.get(), kNativeImageBytes);
    working_mirrors_ = true;
  } else {
    // Read the whole image first: a short payload must give a black picture, not a partial one.
    std::unique_ptr<u8[]> image(new u8[kNativeImageBytes]);
    r.bytes(image.get(), kNativeImageBytes);
    const u32 stride = view_width() * 3;
    u8* inset = working_frame.get() + margin_top * stride + margin_left * 3;
    for (u32 row = 0; row < kNativeHeight; ++row)
      std::memcpy(inset + row * stride, image.get() + row * kNativeStride, kNativeStride);
    // The front end draws the next frame whole, margins included: a load leaves the pillarbox
    // switches as a fresh run has them (the sidecar's active fill sets its own each frame).
    frame_latched = false;
    g_ws_pillarbox_left = 0;
    g_ws_pillarbox_right = 0;
    g_ws_pillarbox = 0;
  }
  bg2_ref = {};
  bg3_ref = {};
}

}  // namespace gba
