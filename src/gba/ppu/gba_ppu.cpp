#include "gba/ppu/gba_ppu.h"

#include <algorithm>
#include <cstring>

namespace gba {

GbaPpu::GbaPpu()
    : working_frame(new u8[kFrameBufferBytes]()), latched_frame(new u8[kFrameBufferBytes]()) {}

GbaPpu::~GbaPpu() = default;

void GbaPpu::reset() {
  line = dot = cycle_remainder = 0;
  vcount = 0;
  frame_count = 0;
  frame_latched = false;
  bg2_ref = {};
  bg3_ref = {};
  std::memset(working_frame.get(), 0xFF, kFrameBufferBytes);
  std::memset(latched_frame.get(), 0xFF, kFrameBufferBytes);
}

void GbaPpu::set_view_margins(u32 left, u32 right, u32 top, u32 bottom) {
  left = std::min(left, kMaxMarginX);
  right = std::min(right, kMaxMarginX);
  top = std::min(top, kMaxMarginY);
  bottom = std::min(bottom, kMaxMarginY);
  if (left != margin_left || right != margin_right || top != margin_top || bottom != margin_bottom)
    frame_latched = false;
  margin_left = left;
  margin_right = right;
  margin_top = top;
  margin_bottom = bottom;
}

u32 GbaPpu::tick(u32 cycles, u16 vcount_setting) {
  u32 total = cycle_remainder + cycles;
  u32 events = 0;
  while (total >= kCyclesPerDot) {
    total -= kCyclesPerDot;
    ++dot;
    if (dot == kHblankDot) events |= kPpuHblankStart;
    if (dot == kDotsPerLine) {
      dot = 0;
      ++line;
      if (line == kVisibleLines) events |= kPpuVblankStart;
      if (line == kLinesPerFrame) {
        line = 0;
        ++frame_count;
        events |= kPpuFrameWrap;
      }
      vcount = static_cast<u16>(line);
      if (vcount == vcount_setting) events |= kPpuVcountMatch;
    }
  }
  cycle_remainder = total;
  return events;
}

u32 GbaPpu::cycles_until_next_event() const {
  u32 distance = kCyclesPerDot * (dot < kHblankDot ? kHblankDot - dot : kDotsPerLine - dot);
  return cycle_remainder >= distance ? 1 : distance - cycle_remainder;
}

void GbaPpu::note_affine_reference_write(u32 bg, bool is_y) {
  AffineReference* ref = bg == 2 ? &bg2_ref : bg == 3 ? &bg3_ref : nullptr;
  if (!ref) return;
  (is_y ? ref->y_written : ref->x_written) = true;
}

void GbaPpu::mark_framebuffer_latched() {
  std::memcpy(latched_frame.get(), working_frame.get(), view_bytes());
  frame_latched = true;
  if (observer) observer->on_frame_latched();
}

void GbaPpu::latch_framebuffer(u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal) {
  render(working_frame.get(), dispcnt, io, vram, oam, pal);
  mark_framebuffer_latched();
}

// Rendering and the state payload are stand-ins until the scanline renderer lands.
void GbaPpu::render_scanline(u32, u16, const u8*, const u8*, const u8*, const u8*) {}
void GbaPpu::render(u8*, u16, const u8*, const u8*, const u8*, const u8*) const {}
void GbaPpu::render_presentation_scanline(const GbaPpu& source, u32 l, u16 dispcnt, const u8* io, const u8* vram,
                                          const u8* oam, const u8* pal) {
  bg2_ref = source.bg2_ref;
  bg3_ref = source.bg3_ref;
  render_scanline(l, dispcnt, io, vram, oam, pal);
}
void GbaPpu::serialize(halvern::debug::SnapshotWriter&) const {}
void GbaPpu::deserialize(halvern::debug::SnapshotReader&) {}

}  // namespace gba
