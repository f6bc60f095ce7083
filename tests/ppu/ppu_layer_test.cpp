// Which layers each mode draws and a few composition rules, on small direct renders.
#include <gtest/gtest.h>

#include <vector>

#include "gba/ppu/ppu_render.h"
#include "ppu_scene.h"

namespace ppu_test {
namespace {

u16 bgr(u32 r, u32 g, u32 b) { return static_cast<u16>(r | g << 5 | b << 10); }

Rgb render_pixel(Scene& s, u32 x, u32 y) {
  GbaPpu ppu;
  std::vector<u8> frame(240 * 160 * 3);
  ppu.render(frame.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  const u8* p = frame.data() + (y * 240 + x) * 3;
  return {p[0], p[1], p[2]};
}

// Every background layer covers the screen with its own colour; BGn has priority 0 and the
// lowest number wins, so the pixel names the front layer. Text layers use 4-bit tile 1 (index 1,
// bank n), affine layers 8-bit tile 1 (index 16 + n), the bitmap modes their own data.
struct AllLayers : Scene {
  static constexpr u16 kText[4] = {0x001F, 0x03E0, 0x7C00, 0x7FE0};
  static constexpr u16 kAffine[4] = {0, 0, 0x03FF, 0x7C1F};
  static constexpr u16 kBackdrop = 0x1084;
  static constexpr u16 kSprite = 0x5294;

  AllLayers() {
    bg_color(0, kBackdrop);
    for (u32 n = 0; n < 4; ++n) bg_color(n * 16 + 1, kText[n]);
    bg_color(16 + 2, kAffine[2]);
    bg_color(16 + 3, kAffine[3]);
    for (u32 base : {0x0000u, 0x4000u, 0x8000u}) tile4(base, 1, [](u32, u32) { return 1u; });
    tile8(0x4000, 1, [](u32, u32) { return 18u; });  // BG2 affine
    tile8(0x8000, 1, [](u32, u32) { return 19u; });  // BG3 affine
    for (u32 n = 0; n < 4; ++n) {
      const u32 sb = 24 + 2 * n;
      const u32 cbase = n == 2 ? 1 : n == 3 ? 2 : 0;
      reg(0x08 + 2 * n, static_cast<u16>(cbase << 2 | sb << 8));
      for (u32 i = 0; i < 1024; ++i) vram16(sb * 0x800 + i * 2, static_cast<u16>(1 | n << 12));
    }
    reg(0x20, 0x100);
    reg(0x26, 0x100);
    reg(0x30, 0x100);
    reg(0x36, 0x100);
    obj_color(1, kSprite);
    for (u32 t = 0; t < 1024; ++t) tile4(0x10000, t, [](u32, u32) { return 1u; });
  }
  // Affine maps are bytes: in modes 1 and 2 every cell of BG2's and BG3's maps is tile 1.
  void affine_maps() {
    for (u32 n = 2; n < 4; ++n)
      for (u32 i = 0; i < 2048; ++i) vram[(24 + 2 * n) * 0x800 + i] = 1;
  }
};

TEST(PpuLayers, ModesDrawOnlyTheirBackgrounds) {
  const struct {
    u16 dispcnt;
    u16 want;
  } cases[] = {
      {0x0F00, AllLayers::kText[0]},    // mode 0: BG0 in front
      {0x0C00, AllLayers::kText[2]},    // mode 0: BG2 over BG3
      {0x0F01, AllLayers::kText[0]},    // mode 1: text BG0
      {0x0C01, AllLayers::kAffine[2]},  // mode 1: affine BG2, BG3 never drawn
      {0x0801, AllLayers::kBackdrop},   // mode 1: BG3 alone draws nothing
      {0x0B02, AllLayers::kAffine[3]},  // mode 2: BG0 and BG1 never drawn
      {0x0F02, AllLayers::kAffine[2]},  // mode 2: BG2 over BG3
      {0x0F06, AllLayers::kBackdrop},   // mode 6: no background
      {0x1F07, AllLayers::kSprite},     // mode 7: sprites only
  };
  for (const auto& c : cases) {
    AllLayers s;
    s.reg(0, c.dispcnt);
    if ((c.dispcnt & 7) == 1 || (c.dispcnt & 7) == 2) s.affine_maps();
    s.sprite(0, 0, 3 << 14 | 0, 600);  // 64 x 64 sprite at (0, 0), priority 0
    EXPECT_EQ(render_pixel(s, 10, 10), rgb555(c.want)) << std::hex << c.dispcnt;
  }
}

TEST(PpuLayers, BitmapModesDrawOnlyHighSpriteTiles) {
  for (u16 tile : {100, 511, 512, 600}) {
    AllLayers s;
    s.reg(0, 0x1003);  // mode 3, OBJ only
    s.sprite(0, 0, 1 << 14 | 0, tile);
    EXPECT_EQ(render_pixel(s, 4, 4), rgb555(tile >= 512 ? AllLayers::kSprite : AllLayers::kBackdrop)) << tile;
  }
  // Mode 0 draws low tiles.
  AllLayers s;
  s.reg(0, 0x1000);
  s.sprite(0, 0, 1 << 14 | 0, 100);
  EXPECT_EQ(render_pixel(s, 4, 4), rgb555(AllLayers::kSprite));
}

// Mode 3 has one frame: the frame-select bit does not move it.
TEST(PpuLayers, Mode3IgnoresFrameSelect) {
  Scene s;
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  s.vram16(0, bgr(1, 2, 3));
  s.vram16(0xA000, bgr(30, 30, 30));
  s.reg(0, 0x0413);
  EXPECT_EQ(render_pixel(s, 0, 0), rgb5(1, 2, 3));
}

// Alpha blending between two sprites never happens, even when both are targets; a sprite over a
// background that is a second target does blend.
TEST(PpuLayers, SpriteOverSpriteNeverBlends) {
  Scene s;
  s.reg(0, 0x1140);
  s.bg_color(0, 0);
  s.bg_color(1, bgr(0, 0, 31));
  s.tile4(0, 1, [](u32, u32) { return 1u; });
  s.reg(0x08, 3 | 8 << 8);
  for (u32 i = 0; i < 1024; ++i) s.vram16(8 * 0x800 + i * 2, 1);
  for (u32 t = 0; t < 4; ++t) s.tile4(0x10000, t, [](u32, u32) { return 1u; });
  s.obj_color(1, bgr(31, 0, 0));
  s.obj_color(17, bgr(0, 31, 0));
  s.reg(0x50, 0x1150);  // effect 1: OBJ first; OBJ and BG0 second
  s.reg(0x52, 8 << 8 | 8);
  s.sprite(0, 0, 1 << 14 | 0, 0);           // red, front
  s.sprite(1, 0, 1 << 14 | 8, 1 << 12);     // green, behind red from x = 8
  EXPECT_EQ(render_pixel(s, 4, 4), rgb5(16, 0, 16));   // red over BG0: blended
  EXPECT_EQ(render_pixel(s, 10, 4), rgb5(31, 0, 0));   // red over green: unchanged
  // green over BG0: green at 6 bits (62 * 8 + 8) >> 4 = 31 -> 15.
  EXPECT_EQ(render_pixel(s, 20, 4), rgb5(0, 15, 16));
}

// Blend weights above 16 count as 16; the sum is capped at 31 (63 for green).
TEST(PpuLayers, BlendWeightsAreCapped) {
  Scene s;
  s.reg(0, 0x0100);
  s.bg_color(0, bgr(20, 20, 20));
  s.bg_color(1, bgr(20, 10, 2));
  s.tile4(0, 1, [](u32, u32) { return 1u; });
  s.reg(0x08, 8 << 8);
  for (u32 i = 0; i < 1024; ++i) s.vram16(8 * 0x800 + i * 2, 1);
  s.reg(0x50, 0x2041);
  s.reg(0x52, 31 << 8 | 20);  // both read as 16
  // red min(31, (20 * 16 + 20 * 16 + 8) >> 4) = 31; green (20 + 40) -> 60 >> 1 = 30;
  // blue (2 * 16 + 20 * 16 + 8) >> 4 = 22.
  EXPECT_EQ(render_pixel(s, 0, 1), rgb5(31, 30, 22));
}

// The sprite-window mask marks opaque texels of mode-2 sprites only, clipped to the screen.
TEST(PpuLayers, ObjWindowMask) {
  Scene s;
  s.tile4(0x10000, 1, [](u32 c, u32) { return c == 3 ? 0u : 1u; });
  s.sprite(0, 2 << 10 | 4, 10, 1);           // window sprite at (10, 4), column 3 transparent
  s.sprite(1, 2 << 10 | 4, 508, 1);          // x = -4: columns 0..3 (its columns 4..7)
  s.sprite(2, 4, 100, 1);                    // visible sprite: not part of the mask
  s.sprite(3, 1 << 10 | 2 << 10 | 4, 200, 1);  // mode 3: skipped
  bool mask[240] = {};
  gba::mark_obj_window_scanline(mask, 6, 0x8000, s.vram.data(), s.oam.data());
  for (u32 x = 0; x < 240; ++x) {
    const bool want = (x >= 10 && x < 18 && x != 13) || x < 4;
    EXPECT_EQ(mask[x], want) << x;
  }
  bool other_line[240] = {};
  gba::mark_obj_window_scanline(other_line, 12, 0x8000, s.vram.data(), s.oam.data());
  for (u32 x = 0; x < 240; ++x) EXPECT_FALSE(other_line[x]) << x;
}

}  // namespace
}  // namespace ppu_test
