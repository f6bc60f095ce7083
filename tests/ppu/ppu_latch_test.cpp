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

// With the write counts the renderer keeps each line's row and does not copy it again into a
// buffer row that already holds it: through exchanged and copied latches, mid-frame loads,
// skipped lines, margins, resets and whole-frame latches, two counted units (one exchanging, one
// copying, sharing the renderer's kept rows) show what a unit without counts shows.
struct CountedUnits {
  GbaPpu plain;
  GbaPpu swapping;
  GbaPpu copying;
  Scene s;
  gba::MemoryGenerations gens;
  u32 frame = 0;

  CountedUnits() {
    copying.latch_by_copy = true;
    swapping.generations = copying.generations = &gens;
    s.reg(0, 0x0403);
    s.reg(0x20, 0x100);
    s.reg(0x26, 0x100);
    paint();
  }
  // The picture changes every third frame and stands still in between.
  void paint() {
    if (frame % 3 == 0) {
      for (u32 i = 0; i < 240 * 160; ++i) s.vram16(i * 2, static_cast<u16>(i * 37 + frame * 1001));
      gens.bump_all();
    }
    ++frame;
  }
  void all(const std::function<void(GbaPpu&)>& f) {
    f(plain);
    f(swapping);
    f(copying);
  }
  void frame_to_vblank() {
    all([&](GbaPpu& p) { run_to_vblank(p, s); });
    paint();
  }
  void run_to_line(u32 line) {
    all([&](GbaPpu& p) {
      while (!(p.vcount == line && p.dot > GbaPpu::kHblankDot)) {
        const u32 ev = p.tick(1, 0);
        if ((ev & gba::kPpuHblankStart) && p.vcount < GbaPpu::kVisibleLines)
          p.render_scanline(p.vcount, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
        if (ev & gba::kPpuVblankStart) p.mark_framebuffer_latched();
      }
    });
  }
  void expect_same(const char* where) {
    for (const GbaPpu* u : {&swapping, &copying}) {
      ASSERT_EQ(u->frame_latched, plain.frame_latched) << where;
      EXPECT_EQ(std::memcmp(u->latched_frame.get(), plain.latched_frame.get(), GbaPpu::kFrameBufferBytes), 0)
          << where << (u == &copying ? " (copying)" : " (exchanging)");
    }
  }
  void frames(u32 n, const char* where) {
    for (u32 i = 0; i < n; ++i) {
      frame_to_vblank();
      expect_same(where);
    }
  }
};

TEST(PpuLatch, KeptRowsInPlaceShowWhatDrawingShows) {
  CountedUnits p;
  p.frames(4, "still and changing frames");

  p.run_to_line(90);
  SnapshotWriter saved;
  p.plain.serialize(saved);
  p.frames(2, "before the load");
  p.run_to_line(30);
  p.all([&](GbaPpu& u) {
    SnapshotReader r(saved.buffer.data(), saved.buffer.size());
    u.deserialize(r);
    EXPECT_TRUE(r.ok);
  });
  p.frames(4, "after a mid-frame load");

  p.run_to_line(10);
  p.all([](GbaPpu& u) { u.line = u.vcount = 120; });
  p.frames(4, "after skipped lines");

  p.run_to_line(50);
  p.all([](GbaPpu& u) { u.set_view_margins(8, 8, 4, 4); });
  p.frames(2, "with margins");
  p.all([](GbaPpu& u) { u.set_view_margins(0, 0, 0, 0); });
  p.frames(4, "margins off again");

  // A whole-frame latch of another picture (the bitmap scrolled), then the kept rows' picture again.
  p.run_to_line(70);
  p.s.reg32(0x28, 0x1000);
  p.all([&](GbaPpu& u) { u.latch_framebuffer(p.s.dispcnt(), p.s.io.data(), p.s.vram.data(), p.s.oam.data(), p.s.pal.data()); });
  p.expect_same("whole-frame latch");
  p.s.reg32(0x28, 0);
  p.frames(4, "after a whole-frame latch");

  p.run_to_line(20);
  p.swapping.latch_by_copy = true;
  p.frames(2, "copying turned on");
  p.swapping.latch_by_copy = false;

  p.all([](GbaPpu& u) { u.reset(); });
  p.frames(4, "after a reset");
}

}  // namespace
}  // namespace ppu_test
