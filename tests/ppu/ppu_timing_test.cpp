#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ppu_scene.h"

namespace ppu_test {
namespace {

using gba::kPpuFrameWrap;
using gba::kPpuHblankStart;
using gba::kPpuVblankStart;
using gba::kPpuVcountMatch;

TEST(PpuTiming, CyclesBelowADotAreKept) {
  GbaPpu ppu;
  EXPECT_EQ(ppu.tick(3, 0xFF), 0u);
  EXPECT_EQ(ppu.dot, 0u);
  EXPECT_EQ(ppu.cycle_remainder, 3u);
  EXPECT_EQ(ppu.tick(1, 0xFF), 0u);
  EXPECT_EQ(ppu.dot, 1u);
  EXPECT_EQ(ppu.cycle_remainder, 0u);
  // A long tick keeps the leftover.
  ppu.tick(4 * 10 + 2, 0xFF);
  EXPECT_EQ(ppu.dot, 11u);
  EXPECT_EQ(ppu.cycle_remainder, 2u);
}

TEST(PpuTiming, HblankAndLineEdges) {
  GbaPpu ppu;
  ppu.tick(251 * 4, 0xFF);
  ASSERT_EQ(ppu.dot, 251u);
  EXPECT_EQ(ppu.cycles_until_next_event(), 4u);
  EXPECT_EQ(ppu.tick(4, 1), kPpuHblankStart);
  EXPECT_EQ(ppu.dot, 252u);
  EXPECT_EQ(ppu.cycles_until_next_event(), 56u * 4);
  ppu.tick(55 * 4, 1);
  ASSERT_EQ(ppu.dot, 307u);
  EXPECT_EQ(ppu.cycles_until_next_event(), 4u);
  EXPECT_EQ(ppu.tick(4, 1), kPpuVcountMatch);
  EXPECT_EQ(ppu.line, 1u);
  EXPECT_EQ(ppu.vcount, 1u);
  EXPECT_EQ(ppu.dot, 0u);
  // Without a matching setting the new line reports nothing.
  ppu.tick(307 * 4, 1);
  EXPECT_EQ(ppu.tick(4, 1), 0u);
  EXPECT_EQ(ppu.line, 2u);
}

TEST(PpuTiming, NextEventIsNeverZero) {
  GbaPpu ppu;
  ppu.tick(251 * 4 + 3, 0xFF);
  EXPECT_EQ(ppu.cycles_until_next_event(), 1u);
  EXPECT_EQ(ppu.tick(1, 0xFF), kPpuHblankStart);
  ppu.tick(2, 0xFF);
  EXPECT_EQ(ppu.cycles_until_next_event(), 56u * 4 - 2);
}

// DISPSTAT bits 0-2 as the I/O register file derives them from the counters.
u32 dispstat_status(const GbaPpu& p, u16 setting) {
  return (p.line > 159 ? 1u : 0u) | (p.dot > 251 ? 2u : 0u) | (p.vcount == setting ? 4u : 0u);
}

// One frame driven step by step to each next event dot: every event at its dot and line, the
// status bits switching exactly there, and the frame wrap.
TEST(PpuTiming, FrameOfEvents) {
  GbaPpu ppu;
  const u16 setting = 100;
  struct Ev {
    u32 flags, line, dot;
  };
  std::vector<Ev> events;
  u64 cycles = 0;
  GbaPpu probe;
  while (events.empty() || !(events.back().flags & kPpuFrameWrap)) {
    const u32 n = ppu.cycles_until_next_event();
    ASSERT_GE(n, 1u);
    // One cycle short of the step reports nothing and leaves the status bits as they were.
    probe.line = ppu.line;
    probe.vcount = ppu.vcount;
    probe.dot = ppu.dot;
    probe.cycle_remainder = ppu.cycle_remainder;
    EXPECT_EQ(probe.tick(n - 1, setting), 0u);
    EXPECT_EQ(dispstat_status(probe, setting), dispstat_status(ppu, setting));
    const u32 before = dispstat_status(ppu, setting);
    const u32 ev = ppu.tick(n, setting);
    cycles += n;
    EXPECT_EQ(ppu.vcount, ppu.line);
    const u32 after = dispstat_status(ppu, setting);
    if (ev & kPpuHblankStart) {
      EXPECT_EQ(after, before | 2u);
    }
    if (ev & kPpuVblankStart) {
      EXPECT_EQ(after & 1u, 1u);
    }
    if (ev & kPpuVcountMatch) {
      EXPECT_EQ(after & 4u, 4u);
    }
    if (ev) events.push_back({ev, ppu.line, ppu.dot});
  }
  EXPECT_EQ(cycles, 280896u);
  EXPECT_EQ(ppu.frame_count, 1u);
  EXPECT_EQ(ppu.line, 0u);
  u32 hblanks = 0, vblanks = 0, matches = 0;
  for (const Ev& e : events) {
    if (e.flags & kPpuHblankStart) {
      ++hblanks;
      EXPECT_EQ(e.dot, 252u);
      EXPECT_EQ(e.flags, kPpuHblankStart);
    } else {
      EXPECT_EQ(e.dot, 0u);
    }
    if (e.flags & kPpuVblankStart) {
      ++vblanks;
      EXPECT_EQ(e.line, 160u);
    }
    if (e.flags & kPpuVcountMatch) {
      ++matches;
      EXPECT_EQ(e.line, setting);
    }
    if (e.flags & kPpuFrameWrap) {
      EXPECT_EQ(e.line, 0u);
    }
  }
  EXPECT_EQ(hblanks, 228u);
  EXPECT_EQ(vblanks, 1u);
  EXPECT_EQ(matches, 1u);
}

TEST(PpuTiming, VblankAndWrapEdges) {
  GbaPpu ppu;
  ppu.tick(159 * 1232 + 307 * 4, 0xFF);
  ASSERT_EQ(ppu.line, 159u);
  EXPECT_EQ(ppu.tick(4, 0xFF), kPpuVblankStart);
  EXPECT_EQ(ppu.line, 160u);
  EXPECT_EQ(ppu.vcount, 160u);
  ppu.tick(67 * 1232 + 307 * 4, 0);
  ASSERT_EQ(ppu.line, 227u);
  EXPECT_EQ(ppu.tick(4, 0), kPpuFrameWrap | kPpuVcountMatch);
  EXPECT_EQ(ppu.line, 0u);
  EXPECT_EQ(ppu.frame_count, 1u);
  // A setting above 227 never matches; a 16-bit compare does not truncate it.
  u32 seen = 0;
  for (u32 i = 0; i < 228; ++i) seen |= ppu.tick(1232, 0x100);
  EXPECT_FALSE(seen & kPpuVcountMatch);
}

TEST(PpuMargins, ClampAndLatchedFlag) {
  GbaPpu ppu;
  ppu.frame_latched = true;
  ppu.set_view_margins(0, 0, 0, 0);
  EXPECT_TRUE(ppu.frame_latched);
  ppu.set_view_margins(200, 0, 400, 0);
  EXPECT_EQ(ppu.margin_left, 168u);
  EXPECT_EQ(ppu.margin_right, 0u);
  EXPECT_EQ(ppu.margin_top, 352u);
  EXPECT_EQ(ppu.margin_bottom, 0u);
  EXPECT_FALSE(ppu.frame_latched);
  ppu.frame_latched = true;
  ppu.set_view_margins(200, 0, 400, 0);  // same clamped geometry
  EXPECT_TRUE(ppu.frame_latched);
  EXPECT_EQ(ppu.view_width(), 408u);
  EXPECT_EQ(ppu.view_height(), 512u);
}

TEST(PpuMargins, LargestViewFitsTheBuffers) {
  GbaPpu ppu;
  ppu.set_view_margins(168, 168, 352, 352);
  EXPECT_EQ(ppu.view_bytes(), 1492992u);
  EXPECT_EQ(GbaPpu::kFrameBufferBytes, 1492992u);
  Scene s;
  s.reg(0, 0x0400);
  s.bg_color(0, 0x7FFF);
  run_to_vblank(ppu, s);
  EXPECT_TRUE(ppu.frame_latched);
  // The native picture sits at (168, 352), the rows above and below are black.
  EXPECT_EQ(pixel(ppu, 168, 352), rgb555(0x7FFF));
  EXPECT_EQ(pixel(ppu, 168 + 239, 352 + 159), rgb555(0x7FFF));
  EXPECT_EQ(pixel(ppu, 300, 10), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(ppu, 300, 352 + 160), (Rgb{0, 0, 0}));
}

TEST(PpuReset, WhiteBuffersAndZeroCounters) {
  GbaPpu ppu;
  ppu.set_view_margins(4, 4, 0, 0);
  ppu.tick(100000, 0);
  ppu.frame_latched = true;
  ppu.reset();
  EXPECT_EQ(ppu.line, 0u);
  EXPECT_EQ(ppu.dot, 0u);
  EXPECT_EQ(ppu.cycle_remainder, 0u);
  EXPECT_EQ(ppu.frame_count, 0u);
  EXPECT_FALSE(ppu.frame_latched);
  EXPECT_EQ(ppu.margin_left, 4u);
  EXPECT_EQ(ppu.working_frame[GbaPpu::kFrameBufferBytes - 1], 0xFF);
  EXPECT_EQ(ppu.latched_frame[0], 0xFF);
}

// Mode 3 bitmap whose every row carries its own number in red/green, so the row a line shows
// reveals the internal reference point of background 2.
struct RowScene : Scene {
  RowScene() {
    reg(0, 0x0403);  // mode 3, BG2
    reg(0x20, 0x100);
    reg(0x26, 0x100);
    for (u32 y = 0; y < 160; ++y)
      for (u32 x = 0; x < 240; ++x) vram16((y * 240 + x) * 2, static_cast<u16>((y & 31) | (y >> 5) << 5 | 1 << 14));
  }
  static int row_of(const Rgb& p) {
    if (p[2] == 0) return -1;  // backdrop
    return (p[0] >> 3) | ((p[1] >> 3) << 5);
  }
};

TEST(PpuAffineReference, WriteMidFrameRestartsAtTheWrittenValue) {
  GbaPpu ppu;
  RowScene s;
  run_to_vblank(ppu, s, [&](u32 line) {
    if (line == 49) s.write_reg(ppu, 0x2C, 10 << 8);
    if (line == 99) s.reg(0x2C, 3 << 8);  // changed without the write notice: the running point wins
  });
  for (u32 y = 0; y < 50; ++y) EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, y)), int(y)) << y;
  for (u32 y = 50; y < 160; ++y) EXPECT_EQ(RowScene::row_of(pixel(ppu, 5, y)), int(10 + y - 50)) << y;
  // The next frame reloads at line 0 whatever the register holds.
  run_to_vblank(ppu, s);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 0)), 3);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 100)), 103);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 156)), 159);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 157)), -1);
}

TEST(PpuAffineReference, UnloadedPointTakesTheRegisterAndWholeFrameUsesRegisters) {
  RowScene s;
  s.reg32(0x2C, 20 << 8);
  GbaPpu ppu;
  ppu.render_scanline(5, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  EXPECT_TRUE(ppu.bg2_ref.y_loaded);
  EXPECT_EQ(ppu.bg2_ref.y, 21 << 8);  // advanced by PD for the next line
  const u8* row5 = ppu.working_frame.get() + 5 * 720;
  EXPECT_EQ(RowScene::row_of({row5[0], row5[1], row5[2]}), 20);
  std::vector<u8> frame(240 * 160 * 3);
  ppu.render(frame.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  EXPECT_EQ(RowScene::row_of({frame[5 * 720], frame[5 * 720 + 1], frame[5 * 720 + 2]}), 25);
  // render() changes nothing in the unit.
  EXPECT_EQ(ppu.bg2_ref.y, 21 << 8);
}

TEST(PpuAffineReference, RegisterIsA28BitSignedValue) {
  RowScene s;
  s.reg32(0x2C, 0xF0000000u | (7 << 8));  // bits 28-31 ignored
  GbaPpu ppu;
  run_to_vblank(ppu, s);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 0)), 7);
  s.reg32(0x2C, 0x0FFFF000u);  // -16 rows
  run_to_vblank(ppu, s);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 15)), -1);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 0, 16)), 0);
}

TEST(PpuAffineReference, NoticeForOtherBackgroundsIsIgnored) {
  GbaPpu ppu;
  ppu.note_affine_reference_write(1, false);
  ppu.note_affine_reference_write(4, true);
  EXPECT_FALSE(ppu.bg2_ref.x_written || ppu.bg2_ref.y_written || ppu.bg3_ref.x_written || ppu.bg3_ref.y_written);
  ppu.note_affine_reference_write(3, true);
  EXPECT_TRUE(ppu.bg3_ref.y_written);
  EXPECT_FALSE(ppu.bg3_ref.x_written);
  ppu.note_affine_reference_write(2, false);
  EXPECT_TRUE(ppu.bg2_ref.x_written);
  EXPECT_FALSE(ppu.bg2_ref.y_written);
}

}  // namespace
}  // namespace ppu_test

namespace ppu_test {
namespace {

// Lines past the visible area have no row: nothing is drawn and the reference points stay.
TEST(PpuPlacement, LinesPastTheScreenAreIgnored) {
  RowScene s;
  GbaPpu ppu;
  ppu.render_scanline(0, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  const s32 y = ppu.bg2_ref.y;
  std::vector<u8> before(ppu.working_frame.get(), ppu.working_frame.get() + GbaPpu::kFrameBufferBytes);
  for (u32 l : {160u, 227u, 100000u})
    ppu.render_scanline(l, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  EXPECT_EQ(ppu.bg2_ref.y, y);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ppu.working_frame.get()));
}

// With margins the native picture is placed at (left, top) with the wide row stride, margins
// black; a forced-blank line is white across the whole wide row.
TEST(PpuPlacement, MarginsPlaceTheNativePicture) {
  RowScene s;
  GbaPpu ppu;
  ppu.set_view_margins(40, 24, 16, 8);
  run_to_vblank(ppu, s, [&](u32 line) {
    if (line == 9) s.reg(0, 0x0483);
    if (line == 10) s.reg(0, 0x0403);
  });
  EXPECT_EQ(ppu.view_width(), 304u);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 40, 16)), 0);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 40 + 239, 16 + 159)), 159);
  EXPECT_EQ(RowScene::row_of(pixel(ppu, 40 + 100, 16 + 50)), 50);
  EXPECT_EQ(pixel(ppu, 39, 16 + 50), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(ppu, 40 + 240, 16 + 50), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(ppu, 100, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(ppu, 100, 16 + 160 + 7), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(ppu, 0, 16 + 10), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(ppu, 303, 16 + 10), (Rgb{255, 255, 255}));
  // A whole-frame render of the same registers gives the same picture as the timing loop.
  std::vector<u8> frame(ppu.view_bytes());
  s.reg(0, 0x0403);
  GbaPpu fresh;
  fresh.set_view_margins(40, 24, 16, 8);
  fresh.render(frame.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  const u8* row50 = frame.data() + (16 + 50) * 304 * 3;
  EXPECT_TRUE(std::equal(row50, row50 + 304 * 3, ppu.latched_frame.get() + (16 + 50) * 304 * 3));
}

}  // namespace
}  // namespace ppu_test
