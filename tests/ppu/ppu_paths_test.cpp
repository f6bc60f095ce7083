// A row without windows and the same row under a window that changes nothing give the same
// picture, and the timing loop gives the same events however the cycles are cut.
#include <gtest/gtest.h>

#include <vector>

#include "gba/ppu/ppu_render.h"
#include "ppu_scene.h"

namespace ppu_test {
namespace {

// A scene of random memories with no semi-transparent or window sprites and no alpha
// blending, so that the row needs only its front pixels.
Scene front_only_scene(Random& r) {
  Scene s;
  for (u8& b : s.vram) b = r.next() % 3 == 0 ? 0 : static_cast<u8>(r.next());
  for (u8& b : s.pal) b = static_cast<u8>(r.next());
  for (u8& b : s.oam) b = static_cast<u8>(r.next());
  for (u32 i = 0; i < 128; ++i) s.oam[i * 8 + 1] &= static_cast<u8>(~0x0C);  // normal sprites only
  for (u32 off = 0x08; off < 0x40; ++off) s.io[off] = static_cast<u8>(r.next());
  const u16 effect = static_cast<u16>((r.next() % 3) * 2 % 4);  // none, brighten or darken
  s.reg(0x50, static_cast<u16>((r.next() & 0x3F3F) | effect << 6));
  s.reg(0x54, static_cast<u16>(r.next() & 31));
  s.reg(0, static_cast<u16>((r.next() % 6) | (r.next() & 0x1F50)));
  return s;
}

std::vector<u8> render_frame(const Scene& s, u16 dispcnt) {
  std::vector<u8> frame(240 * 160 * 3);
  for (u32 line = 0; line < 160; ++line)
    gba::render_scanline_internal(frame.data(), line, dispcnt, s.io.data(), s.vram.data(), s.oam.data(),
                                  s.pal.data());
  return frame;
}

TEST(PpuPaths, FrontOnlyRowsMatchTheWindowedPath) {
  Random r{7};
  for (int scene = 0; scene < 40; ++scene) {
    SCOPED_TRACE(scene);
    Scene s = front_only_scene(r);
    const std::vector<u8> plain = render_frame(s, s.dispcnt());
    // WIN0 over the whole screen with every layer and the effects on inside changes nothing,
    // but sends every row through the compositor's windowed code.
    s.reg(0x40, 0x00F0);
    s.reg(0x44, 0x00A0);
    s.reg(0x48, 0x003F);
    const std::vector<u8> windowed = render_frame(s, static_cast<u16>(s.dispcnt() | 0x2000));
    ASSERT_EQ(plain, windowed);
  }
}

TEST(PpuPaths, RepeatedRowsFollowAChangeInTheMap) {
  // Two text rows of one solid tile; then one map entry of the second row changes.
  Scene s;
  s.bg_color(1, 0x001F);
  s.bg_color(2, 0x03E0);
  s.tile4(0, 1, [](u32, u32) { return 1u; });
  s.tile4(0, 2, [](u32, u32) { return 2u; });
  for (u32 e = 0; e < 64; ++e) s.vram16(0xF800 + e * 2, 1);
  s.reg(0x08, 31 << 8);
  std::vector<u8> frame = render_frame(s, 0x0100);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 720, frame.begin() + 8 * 720));
  s.vram16(0xF800 + (32 + 5) * 2, 2);
  frame = render_frame(s, 0x0100);
  EXPECT_FALSE(std::equal(frame.begin(), frame.begin() + 720, frame.begin() + 8 * 720));
  const u8* px = frame.data() + 8 * 720 + 40 * 3;  // column 40 lies in map entry 5
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0xFF);
}

TEST(PpuPaths, OneLongTickGivesTheEventsOfManySmallOnes) {
  Random r{11};
  GbaPpu whole, steps;
  for (int chunk = 0; chunk < 400; ++chunk) {
    SCOPED_TRACE(chunk);
    const u32 cycles = r.next() % 3000;
    const u16 setting = static_cast<u16>(r.next() % 228);
    u32 stepped = 0;
    for (u32 c = 0; c < cycles; ++c) stepped |= steps.tick(1, setting);
    ASSERT_EQ(whole.tick(cycles, setting), stepped);
    ASSERT_EQ(whole.line, steps.line);
    ASSERT_EQ(whole.dot, steps.dot);
    ASSERT_EQ(whole.cycle_remainder, steps.cycle_remainder);
    ASSERT_EQ(whole.vcount, steps.vcount);
    ASSERT_EQ(whole.frame_count, steps.frame_count);
  }
}

}  // namespace
}  // namespace ppu_test
