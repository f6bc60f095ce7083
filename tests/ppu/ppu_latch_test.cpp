// The frame latch: exchanging the two buffers shows every reader what a copying latch shows,
// through mid-frame state loads, skipped lines, margin changes and resets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/snapshot.h"
#include "ppu_scene.h"

namespace ppu_test {
namespace {

using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

// The same scene drawn by a unit that copies at the latch and one that may exchange buffers.
struct LatchPair {
  GbaPpu copying;
  GbaPpu swapping;
  Scene s;
  u32 frame = 0;

  LatchPair() {
    copying.latch_by_copy = true;
    s.reg(0, 0x0403);  // mode 3: every pixel from VRAM
    s.reg(0x20, 0x100);
    s.reg(0x26, 0x100);
    paint();
  }
  // New content each frame, so that a row left from an older frame shows.
  void paint() {
    for (u32 i = 0; i < 240 * 160; ++i) s.vram16(i * 2, static_cast<u16>(i * 37 + frame * 1001));
    ++frame;
  }
  void both(const std::function<void(GbaPpu&)>& f) {
    f(copying);
    f(swapping);
  }
  void frame_to_vblank() {
    both([&](GbaPpu& p) { run_to_vblank(p, s); });
    paint();
  }
  // Runs both to the given line's end of HBlank, drawing as the scheduler does.
  void run_to_line(u32 line) {
    both([&](GbaPpu& p) {
      while (!(p.vcount == line && p.dot > GbaPpu::kHblankDot)) {
        const u32 ev = p.tick(1, 0);
        if ((ev & gba::kPpuHblankStart) && p.vcount < GbaPpu::kVisibleLines)
          p.render_scanline(p.vcount, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        if (ev & gba::kPpuVblankStart) p.mark_framebuffer_latched();
      }
    });
  }
  void expect_same(const char* where) {
    ASSERT_EQ(copying.frame_latched, swapping.frame_latched) << where;
    EXPECT_EQ(std::memcmp(copying.latched_frame.get(), swapping.latched_frame.get(), GbaPpu::kFrameBufferBytes), 0)
        << where;
    SnapshotWriter a, b;
    copying.serialize(a);
    swapping.serialize(b);
    EXPECT_EQ(a.buffer, b.buffer) << where;
  }
};

TEST(PpuLatch, ExchangedBuffersShowWhatACopyShows) {
  LatchPair p;
  const u8* before = p.swapping.latched_frame.get();
  const u8* copied = p.copying.latched_frame.get();
  p.frame_to_vblank();
  EXPECT_NE(p.swapping.latched_frame.get(), before);  // exchanged, not copied
  EXPECT_EQ(p.copying.latched_frame.get(), copied);
  p.expect_same("first frame");
  p.frame_to_vblank();
  p.expect_same("second frame");

  // A state saved at line 90 and loaded at line 30 of a later frame: the rows above the
  // load point are not drawn again before the latch.
  p.run_to_line(90);
  SnapshotWriter saved;
  p.copying.serialize(saved);
  p.frame_to_vblank();
  p.run_to_line(30);
  p.both([&](GbaPpu& u) {
    SnapshotReader r(saved.buffer.data(), saved.buffer.size());
    u.deserialize(r);
    EXPECT_TRUE(r.ok);
  });
  p.frame_to_vblank();
  p.expect_same("after a mid-frame load");
  p.frame_to_vblank();
  p.expect_same("the frame after");

  // Lines skipped by moving the unit ahead.
  p.run_to_line(10);
  p.both([](GbaPpu& u) { u.line = u.vcount = 120; });
  p.frame_to_vblank();
  p.expect_same("after skipped lines");

  // Margins on mid-frame and off again: from then on the latch copies.
  p.run_to_line(50);
  p.both([](GbaPpu& u) { u.set_view_margins(8, 8, 4, 4); });
  p.frame_to_vblank();
  p.expect_same("with margins");
  p.both([](GbaPpu& u) { u.set_view_margins(0, 0, 0, 0); });
  p.frame_to_vblank();
  p.frame_to_vblank();
  p.expect_same("margins off again");

  // After a reset the buffers are exchanged again.
  p.both([](GbaPpu& u) { u.reset(); });
  p.frame_to_vblank();
  before = p.swapping.latched_frame.get();
  p.frame_to_vblank();
  EXPECT_NE(p.swapping.latched_frame.get(), before);
  p.expect_same("after a reset");
}

TEST(PpuLatch, WholeFrameLatchAndCopyingSwitchKeepTheLatchedPicture) {
  LatchPair p;
  p.frame_to_vblank();
  p.run_to_line(70);
  p.both([&](GbaPpu& u) { u.latch_framebuffer(p.s.dispcnt(), p.s.io.data(), p.s.vram.data(), p.s.oam.data(), p.s.pal.data()); });
  p.expect_same("whole-frame latch");
  p.frame_to_vblank();
  // A reader on another thread turns copying on between latches.
  p.run_to_line(20);
  p.swapping.latch_by_copy = true;
  const u8* latched = p.swapping.latched_frame.get();
  p.frame_to_vblank();
  EXPECT_EQ(p.swapping.latched_frame.get(), latched);
  p.expect_same("copying turned on");
}

}  // namespace
}  // namespace ppu_test
