// The wide view without providers: what the margins show of the console's own layers, the rows
// above and below, windows across the wide row and the pillarbox switches.
#include <gtest/gtest.h>

#include <set>

#include "wide_fixture.h"

namespace wide_test {
namespace {

using WideRows = Wide;

TEST_F(WideRows, MarginRowsAreBlackAndForcedBlankIsWhiteAcross) {
  TextScene s;
  WideFrame f;
  f.render(s);
  for (int y : {-16, -1, 160, 175})
    for (int x : {-40, 0, 120, 279}) EXPECT_EQ(f.at(x, y), kBlack) << x << "," << y;
  EXPECT_EQ(f.at(-1, 0), TextScene::bg0(255, 0));  // the layer itself reaches the side margins

  s.reg(0, 0x0180);
  f.render(s);
  for (int x : {-40, -1, 0, 239, 240, 279}) EXPECT_EQ(f.at(x, 80), (Rgb{255, 255, 255})) << x;
  EXPECT_EQ(f.at(0, -1), kBlack);
  EXPECT_EQ(f.at(0, 160), kBlack);
}

// Side margins continue the text background along its wrapping map.
TEST_F(WideRows, TextBackgroundWrapsIntoTheMargins) {
  const struct {
    bool wide_map;
    u32 hofs, vofs;
    int x, y;
    u32 mx, my;  // expected map position
  } cases[] = {
      {false, 3, 0, -8, 10, 251, 10},                                  // (HOFS - 8) & 255
      {false, 0, 0, -40, 0, 216, 0},   {false, 3, 0, 270, 5, 17, 5},   // past the right edge wraps to the start
      {false, 100, 7, -1, 20, 99, 27}, {true, 3, 0, -8, 10, 507, 10},  // 512 wide: the second screen block
      {true, 300, 0, 250, 0, 38, 0},                                   // (300 + 250) & 511
      {true, 255, 0, -1, 0, 254, 0},
  };
  for (const auto& c : cases) {
    TextScene s(c.wide_map);
    s.reg(0x10, static_cast<u16>(c.hofs));
    s.reg(0x12, static_cast<u16>(c.vofs));
    WideFrame f;
    f.row(s, c.y);
    EXPECT_EQ(f.at(c.x, c.y), TextScene::bg0(c.mx, c.my)) << "x " << c.x << " hofs " << c.hofs;
  }
}

TEST_F(WideRows, SpritesReachIntoTheSideMargins) {
  const u16 kSprite = bgr(31, 31, 0);
  const struct {
    u16 raw_x;
    int clip;
    int first, last;  // native x range the sprite covers on row 50
  } cases[] = {
      {236, 0, 236, 251},                      // last 12 columns in the right margin
      {236, 1, 236, 239},                      // cut at the native edge
      {502, 0, -10, 5},                        // x = -10: the left margin shows its first 10 columns
      {502, 1, 0, 5},     {250, 0, 250, 265},  // wholly in the right margin
      {250, 1, 1, 0},                          // nothing with the native clip
      {300, 0, 1, 0},                          // 9-bit x 300 is -212: left of the whole row
  };
  for (const auto& c : cases) {
    TextScene s;
    fill_sprite_tiles(s, kSprite);
    s.reg(0, 0x1140);
    s.sprite(0, 44, static_cast<u16>(c.raw_x | 1 << 14), 0);  // 16 x 16 at y 44
    g_ws_obj_native_clip = c.clip;
    WideFrame f;
    f.row(s, 50);
    for (int x = -40; x < 280; ++x) {
      const bool inside = x >= c.first && x <= c.last;
      EXPECT_EQ(f.at(x, 50) == rgb555(kSprite), inside) << "raw " << c.raw_x << " clip " << c.clip << " x " << x;
    }
  }
}

// Affine mode 2, BG2 128 x 128: tile k is colour k all over, map cell (cx, cy) is tile cx + 1.
struct AffineScene : Scene {
  static Rgb tile_color(u32 k) { return rgb555(bgr(k, 0, 31)); }
  AffineScene(bool wrap, s16 pa, s32 ref_x) {
    bg_color(0, 0);
    for (u32 k = 1; k <= 16; ++k) {
      bg_color(k, bgr(k, 0, 31));
      tile8(0x4000, k, [k](u32, u32) { return k; });
    }
    for (u32 cy = 0; cy < 16; ++cy)
      for (u32 cx = 0; cx < 16; ++cx) vram[24 * 0x800 + cy * 16 + cx] = static_cast<u8>(cx + 1);
    reg(0x0C, static_cast<u16>(1 << 2 | 24 << 8 | (wrap ? 0x2000 : 0)));
    reg(0x20, static_cast<u16>(pa));
    reg(0x26, 0x100);
    reg32(0x28, static_cast<u32>(ref_x) & 0x0FFFFFFF);
    reg(0, 0x0402);
  }
};

TEST_F(WideRows, AffineBackgroundContinuesItsTransformIntoTheMargins) {
  const struct {
    bool wrap;
    s16 pa;
    s32 ref_x;
    int x;
    u32 tile;  // 0: backdrop
  } cases[] = {
      {true, 0x100, 0, -8, 16},           // texel -8 wraps to 120
      {true, 0x100, 0, -40, 12},          // 88
      {true, 0x100, 0, 240, 15},          // 112
      {false, 0x100, 0, -1, 0},           // outside the map without wrap
      {false, 0x100, 20 << 8, -20, 1},    // the reference point moves texel 0 into the margin
      {true, 0x200, 0, -8, 15},           // doubled step: -16 wraps to 112
      {false, -0x100, 100 << 8, -5, 14},  // mirrored: 100 + 5 = 105
  };
  for (const auto& c : cases) {
    AffineScene s(c.wrap, c.pa, c.ref_x);
    WideFrame f;
    f.row(s, 30);
    EXPECT_EQ(f.at(c.x, 30), c.tile ? AffineScene::tile_color(c.tile) : kBlack) << "x " << c.x << " pa " << c.pa;
  }
  // Affine layers are not drawn on margin rows, even when authored margins draw those rows.
  AffineScene s(true, 0x100, 0);
  s.bg_color(0, bgr(3, 3, 3));
  g_ws_authored_margin_layers = 1;
  g_ws_tilemap_provider = [](u32, int, int, u16*) { return 2; };
  WideFrame f;
  f.row(s, -3);
  EXPECT_EQ(f.at(0, -3), rgb555(bgr(3, 3, 3)));  // the backdrop only
  f.row(s, 3);
  EXPECT_EQ(f.at(0, 3), AffineScene::tile_color(1));
}

TEST_F(WideRows, BitmapBackgroundStartsAtTheRowsLeftEdge) {
  Scene s;
  s.bg_color(0, bgr(0, 0, 12));
  for (u32 y = 0; y < 160; ++y)
    for (u32 x = 0; x < 240; ++x) s.vram16((y * 240 + x) * 2, bgr(x & 31, y & 31, 31));
  s.reg(0, 0x0403);
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  s.reg32(0x28, 20 << 8);
  WideFrame f;
  f.row(s, 7);
  EXPECT_EQ(f.at(-20, 7), rgb555(bgr(0, 7, 31)));
  EXPECT_EQ(f.at(-21, 7), rgb555(bgr(0, 0, 12)));  // left of the bitmap: backdrop
  EXPECT_EQ(f.at(219, 7), rgb555(bgr(239 & 31, 7, 31)));
  EXPECT_EQ(f.at(220, 7), rgb555(bgr(0, 0, 12)));
}

// Margins take WINOUT without a provider, whatever the windows cover inside.
TEST_F(WideRows, MarginsFollowTheOutsideWindow) {
  const struct {
    u16 win0h;
    u16 winout;
    bool bg0_in_margin;
    bool bg0_at_100;
  } cases[] = {
      {0 << 8 | 240, 0x00, false, true},  // WIN0 over the whole native width does not reach the margins
      {0 << 8 | 255, 0x00, false, true},  // right edge past 240 counts as 240
      {0 << 8 | 240, 0x01, true, true},   {50 << 8 | 60, 0x01, true, true},
      {90 << 8 | 110, 0x00, false, true}, {0 << 8 | 50, 0x00, false, false},
  };
  for (const auto& c : cases) {
    TextScene s;
    s.reg(0, 0x2100);
    s.reg(0x40, c.win0h);
    s.reg(0x44, 0 << 8 | 160);
    s.reg(0x48, 0x0001);
    s.reg(0x4A, c.winout);
    WideFrame f;
    f.row(s, 40);
    const Rgb backdrop = rgb555(TextScene::kBackdrop);
    EXPECT_EQ(f.at(-5, 40) != backdrop, c.bg0_in_margin) << std::hex << c.win0h << " " << c.winout;
    EXPECT_EQ(f.at(250, 40) != backdrop, c.bg0_in_margin) << std::hex << c.win0h << " " << c.winout;
    EXPECT_EQ(f.at(100, 40) != backdrop, c.bg0_at_100) << std::hex << c.win0h;
  }
}

TEST_F(WideRows, PillarboxSwitchesPaintSideMarginsBlack) {
  const u16 kSprite = bgr(31, 0, 31);
  const struct {
    int both, left, right;
    u16 dispcnt;
    bool left_black, right_black;
  } cases[] = {
      {0, 0, 0, 0x1100, false, false},
      {1, 0, 0, 0x1100, true, true},
      {0, 1, 0, 0x1100, true, false},
      {0, 0, 1, 0x1100, false, true},
      {1, 1, 1, 0x1800, true, true},
      {1, 0, 0, 0x1000, false, false},  // no background on the line: backdrop and sprites stay
      {0, 1, 1, 0x1000, false, false},
  };
  for (const auto& c : cases) {
    TextScene s;
    fill_sprite_tiles(s, kSprite);
    s.reg(0, static_cast<u16>(c.dispcnt | 0x40));
    s.sprite(0, 60, static_cast<u16>(500 | 1 << 14), 0);  // x -12
    s.sprite(1, 60, static_cast<u16>(236 | 1 << 14), 0);  // reaches 251
    g_ws_pillarbox = c.both;
    g_ws_pillarbox_left = c.left;
    g_ws_pillarbox_right = c.right;
    WideFrame f;
    f.row(s, 62);
    EXPECT_EQ(f.at(-1, 62) == kBlack, c.left_black) << c.both << c.left << c.right << std::hex << c.dispcnt;
    EXPECT_EQ(f.at(-30, 62) == kBlack, c.left_black);
    EXPECT_EQ(f.at(245, 62) == kBlack, c.right_black);
    EXPECT_EQ(f.at(275, 62) == kBlack, c.right_black);
    if (!c.left_black) {
      EXPECT_EQ(f.at(-1, 62), rgb555(kSprite));
    }
    if (!c.right_black) {
      EXPECT_EQ(f.at(245, 62), rgb555(kSprite));
    }
    EXPECT_EQ(f.at(0, 62), rgb555(kSprite));  // the native picture is untouched
    EXPECT_NE(f.at(120, 62), kBlack);
  }
}

// A state load into a unit with margins switches the pillarbox on: backgrounds lines lose their
// margins, lines without backgrounds keep backdrop and sprites.
TEST_F(WideRows, PillarboxAfterStateLoadKeepsBackdropOnLinesWithoutBackgrounds) {
  g_ws_pillarbox = 1;
  TextScene s;
  WideFrame f;
  f.row(s, 10);
  EXPECT_EQ(f.at(-3, 10), kBlack);
  s.reg(0, 0x0000);
  f.row(s, 11);
  EXPECT_EQ(f.at(-3, 11), rgb555(TextScene::kBackdrop));
}

// Blending and brightness act on margin columns like on native ones.
TEST_F(WideRows, ColourEffectsApplyInTheMargins) {
  TextScene s;
  s.reg(0, 0x0300);
  s.reg(0x50, 0x0201 | 1 << 6);  // BG0 over BG1, alpha
  s.reg(0x52, 8 << 8 | 8);
  WideFrame f;
  f.row(s, 0);
  // BG0 at x -1 is map (255, 0): bank (31 + 0) & 15 = 15, index 8 -> (16, 8, 0); BG1 (0, 31, 31).
  const u32 r = (16 * 8 + 0 * 8 + 8) >> 4;
  const u32 g6 = (16 * 8 + 62 * 8 + 8) >> 4;  // 8 -> 16 at six bits, 31 -> 62
  const u32 b = (0 * 8 + 31 * 8 + 8) >> 4;
  EXPECT_EQ(f.at(-1, 0), rgb555(bgr(r, g6 >> 1, b)));
}

// Every native row of the wide view equals the native renderer's row when no hook is installed.
struct BusyScene : Scene {
  explicit BusyScene(u16 dispcnt) {
    u32 seed = 777;
    auto rnd = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (u32 i = 0; i < 512; ++i) put16(pal, i * 2, static_cast<u16>(rnd()));
    for (u32 i = 0; i < 0x18000; ++i) vram[i] = (rnd() % 4 == 0) ? 0 : static_cast<u8>(rnd());
    for (u32 n = 0; n < 4; ++n) {
      reg(0x08 + 2 * n, static_cast<u16>(n | (n & 1) << 7 | (20 + 3 * n) << 8 | (rnd() & 0xE000)));
      reg(0x10 + 4 * n, static_cast<u16>(rnd() & 511));
      reg(0x12 + 4 * n, static_cast<u16>(rnd() & 511));
    }
    for (u32 i = 0; i < 128; ++i) {
      u16 a0 = static_cast<u16>((rnd() % 180) | (rnd() & 0xEF00));
      if ((a0 >> 14) == 3) a0 &= 0x3FFF;
      sprite(i, a0, static_cast<u16>(rnd()), static_cast<u16>(rnd()));
    }
    for (u32 g = 0; g < 32; ++g) obj_affine(g, static_cast<s16>(180 + g), static_cast<s16>(g * 3), -5, 230);
    for (u32 off : {0x20u, 0x30u}) {
      reg(off, 0xE0);
      reg(off + 2, 0x20);
      reg(off + 4, 0xFFF0);
      reg(off + 6, 0x110);
      reg32(off + 8, rnd() & 0xFFFFF);
      reg32(off + 12, rnd() & 0xFFFFF);
    }
    reg(0, dispcnt);
    reg(0x40, 20 << 8 | 200);
    reg(0x44, 10 << 8 | 120);
    reg(0x42, 100 << 8 | 250);
    reg(0x46, 60 << 8 | 170);
    reg(0x48, 0x2B3D);
    reg(0x4A, 0x1E37);
    reg(0x50, 0x3F53);
    reg(0x52, 10 << 8 | 7);
    reg(0x54, 6);
  }
};

TEST_F(WideRows, NativeRowsMatchTheNativeRenderer) {
  for (u16 dispcnt : {0x1F40, 0xFF40, 0xFF41, 0xFF42, 0x9F00, 0x1F43, 0x7F44, 0x1F45, 0x5F00}) {
    BusyScene s(dispcnt);
    if ((dispcnt & 7) == 0) s.reg(0x50, 0x3FA1);  // brightness up on some layers
    std::vector<u8> native(240 * 160 * 3);
    gba::GbaPpu plain;
    plain.render(native.data(), dispcnt, s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    WideFrame f;
    f.render(s);
    int diffs = 0;
    std::set<u32> colours;
    for (int i = 0; i < 240 * 160; ++i)
      colours.insert(native[i * 3] << 16 | native[i * 3 + 1] << 8 | native[i * 3 + 2]);
    EXPECT_GT(colours.size(), 200u) << std::hex << dispcnt;  // a busy picture, not a plain one
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        const u8* p = native.data() + (y * 240 + x) * 3;
        if (f.at(x, y) != Rgb{p[0], p[1], p[2]} && diffs++ < 3)
          ADD_FAILURE() << std::hex << dispcnt << std::dec << " at " << x << "," << y;
      }
    EXPECT_EQ(diffs, 0) << std::hex << dispcnt;
  }
}

}  // namespace
}  // namespace wide_test
