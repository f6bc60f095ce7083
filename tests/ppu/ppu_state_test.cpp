#include <gtest/gtest.h>

#include <cstring>

#include "common/snapshot.h"
#include "gba/ppu/ppu_render.h"
#include "ppu_scene.h"

namespace ppu_test {
namespace {

using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

constexpr size_t kPayload = 115223;

// A latched picture with distinct content in every native pixel.
void paint(GbaPpu& ppu) {
  Scene s;
  s.reg(0, 0x0403);
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  for (u32 i = 0; i < 240 * 160; ++i) s.vram16(i * 2, static_cast<u16>(i * 37));
  run_to_vblank(ppu, s);
  ppu.tick(1234, 0);
}

TEST(PpuPayload, SizeWithAndWithoutMargins) {
  GbaPpu plain, wide;
  wide.set_view_margins(40, 40, 16, 16);
  for (GbaPpu* p : {&plain, &wide}) {
    SnapshotWriter w;
    p->serialize(w);
    EXPECT_EQ(w.buffer.size(), kPayload);
  }
}

TEST(PpuPayload, RoundTripWithoutMargins) {
  GbaPpu a;
  paint(a);
  SnapshotWriter w;
  a.serialize(w);
  GbaPpu b;
  b.bg2_ref.x_loaded = b.bg2_ref.y_written = true;
  SnapshotReader r(w.buffer.data(), w.buffer.size());
  b.deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(b.line, a.line);
  EXPECT_EQ(b.dot, a.dot);
  EXPECT_EQ(b.cycle_remainder, a.cycle_remainder);
  EXPECT_EQ(b.vcount, a.vcount);
  EXPECT_EQ(b.frame_count, a.frame_count);
  EXPECT_TRUE(b.frame_latched);
  EXPECT_EQ(std::memcmp(b.latched_frame.get(), a.latched_frame.get(), 115200), 0);
  EXPECT_EQ(std::memcmp(b.working_frame.get(), a.latched_frame.get(), 115200), 0);
  EXPECT_FALSE(b.bg2_ref.x_loaded || b.bg2_ref.y_written);
  // Saving again gives the same bytes.
  SnapshotWriter w2;
  b.serialize(w2);
  EXPECT_EQ(w2.buffer, w.buffer);
}

TEST(PpuPayload, RoundTripWithMarginsFillsTheInsetAndClearsThePillarbox) {
  for (int authored : {0, 1}) {
    g_ws_authored_margin_layers = authored;
    g_ws_pillarbox = g_ws_pillarbox_left = g_ws_pillarbox_right = 1;
    GbaPpu a, plain;
    a.set_view_margins(40, 24, 16, 8);
    plain.set_view_margins(0, 0, 0, 0);
    paint(a);
    paint(plain);
    SnapshotWriter w;
    a.serialize(w);
    ASSERT_EQ(w.buffer.size(), kPayload);
    // The saved image is the native inset: the same bytes a unit without margins saves.
    SnapshotWriter wp;
    plain.serialize(wp);
    EXPECT_EQ(std::memcmp(w.buffer.data() + 23, wp.buffer.data() + 23, 115200), 0);

    GbaPpu b;
    b.set_view_margins(40, 24, 16, 8);
    b.frame_latched = true;
    SnapshotReader r(w.buffer.data(), w.buffer.size());
    b.deserialize(r);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(b.frame_latched);
    // As a fresh run has them: the next frame is drawn whole, margins included.
    EXPECT_EQ(g_ws_pillarbox, 0);
    EXPECT_EQ(g_ws_pillarbox_left, 0);
    EXPECT_EQ(g_ws_pillarbox_right, 0);
    const u32 stride = b.view_width() * 3;
    for (u32 y = 0; y < 160; ++y)
      ASSERT_EQ(std::memcmp(b.working_frame.get() + (16 + y) * stride + 40 * 3, plain.latched_frame.get() + y * 720, 720),
                0)
          << y;
    EXPECT_EQ(b.working_frame[0], 0);  // margins untouched
  }
  g_ws_authored_margin_layers = g_ws_pillarbox = g_ws_pillarbox_left = g_ws_pillarbox_right = 0;
}

TEST(PpuPayload, ShortPayloadGivesBlackUnlatchedPicture) {
  GbaPpu a;
  paint(a);
  SnapshotWriter w;
  a.serialize(w);
  GbaPpu b;
  paint(b);
  SnapshotReader r(w.buffer.data(), 4 + 4 + 4 + 2 + 8);  // cut after the frame count
  b.deserialize(r);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(b.frame_count, a.frame_count);
  EXPECT_FALSE(b.frame_latched);
  for (u32 i = 0; i < 115200; ++i) ASSERT_EQ(b.latched_frame[i], 0) << i;
  for (u32 i = 0; i < 115200; ++i) ASSERT_EQ(b.working_frame[i], 0) << i;

  // Cut inside the image: still all black, not a partial picture.
  GbaPpu c;
  SnapshotReader r2(w.buffer.data(), 23 + 1000);
  c.deserialize(r2);
  EXPECT_FALSE(r2.ok);
  EXPECT_TRUE(c.frame_latched);
  for (u32 i = 0; i < 115200; ++i) ASSERT_EQ(c.latched_frame[i], 0) << i;
}

// Counters beyond a frame would stall the timing loop; a load keeps them in range.
TEST(PpuPayload, OutOfRangeCountersAreClamped) {
  SnapshotWriter w;
  w.u32(5000);
  w.u32(4000);
  w.u32(77);
  w.u16(9999);
  w.u64(3);
  w.u8(2);  // nonzero reads as latched
  std::vector<u8> image(115200, 0x42);
  w.bytes(image.data(), image.size());
  GbaPpu b;
  SnapshotReader r(w.buffer.data(), w.buffer.size());
  b.deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(b.line, 227u);
  EXPECT_EQ(b.dot, 307u);
  EXPECT_EQ(b.cycle_remainder, 3u);
  EXPECT_EQ(b.vcount, 227u);
  EXPECT_TRUE(b.frame_latched);
  EXPECT_EQ(b.latched_frame[115199], 0x42);
  EXPECT_GE(b.cycles_until_next_event(), 1u);
  EXPECT_LE(b.cycles_until_next_event(), 4u);
  EXPECT_EQ(b.tick(b.cycles_until_next_event(), 0), gba::kPpuFrameWrap | gba::kPpuVcountMatch);
}

}  // namespace
}  // namespace ppu_test
