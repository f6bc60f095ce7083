// Whole frames of generated scenes, driven through the timing loop, against checked-in goldens,
// each with a few pixels worked out by hand.
#include <gtest/gtest.h>

#include <memory>

#include "ppu_scene.h"

namespace ppu_test {
namespace {

std::unique_ptr<GbaPpu> frame_of(Scene& s, const HblankHook& hook = {}) {
  auto ppu = std::make_unique<GbaPpu>();
  run_to_vblank(*ppu, s, hook);
  EXPECT_TRUE(ppu->frame_latched);
  return ppu;
}

u16 bgr(u32 r, u32 g, u32 b) { return static_cast<u16>(r | g << 5 | b << 10); }

void map_entry(Scene& s, u32 screen_block, u32 cx, u32 cy, u16 entry) {
  s.vram16(screen_block * 0x800 + (cy * 32 + cx) * 2, entry);
}

// Solid 4-bit tiles 1..15 with a grid line (index 15) on column 0 and row 0 and a marker
// (index 14) at (1, 1) so flips show.
void grid_tiles4(Scene& s, u32 char_base) {
  for (u32 k = 1; k < 16; ++k)
    s.tile4(char_base, k, [k](u32 c, u32 r) { return (c == 0 || r == 0) ? 15u : (c == 1 && r == 1) ? 14u : k; });
}

// ---------------------------------------------------------------------------------------------

TEST(PpuScene, ForcedBlank) {
  Scene s;
  s.reg(0, 0x1F80);  // forced blank with every layer on
  s.bg_color(0, bgr(31, 0, 0));
  s.bg_color(3, bgr(0, 20, 31));
  s.bg_color(14, bgr(31, 0, 31));
  s.bg_color(15, bgr(31, 31, 0));
  grid_tiles4(s, 0);
  for (u32 i = 0; i < 1024; ++i) s.vram16(0x4000 + i * 2, 3);
  s.reg(0x08, 8 << 8);
  s.reg(0x50, 0x00E0);  // darken everything: forced blank ignores it
  s.reg(0x54, 16);
  auto ppu = frame_of(s, [&](u32 line) {
    if (line == 79) s.reg(0, 0x0100);  // lower half: BG0 only, no forced blank
  });
  expect_golden(ppu->latched_frame.get(), "forced_blank");
  EXPECT_EQ(pixel(*ppu, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(*ppu, 239, 79), (Rgb{255, 255, 255}));
  // Line 80 is tile row 0, the grid (index 15); BG0 is no first target, so darkening leaves it.
  EXPECT_EQ(pixel(*ppu, 5, 80), rgb5(31, 31, 0));
  EXPECT_EQ(pixel(*ppu, 5, 83), rgb5(0, 20, 31));
  EXPECT_EQ(pixel(*ppu, 9, 81), rgb5(31, 0, 31));  // the marker at tile pixel (1, 1)
}

TEST(PpuScene, BackdropBrightenAndDarken) {
  Scene s;
  s.reg(0, 0x2000);  // no layers, WIN0 on
  s.bg_color(0, bgr(16, 16, 16));
  s.reg(0x40, (120 << 8) | 240);  // WIN0 columns 120..239, all lines
  s.reg(0x44, (0 << 8) | 160);
  s.reg(0x48, 0x001F);  // inside WIN0: no effects
  s.reg(0x4A, 0x003F);  // outside: effects on
  s.reg(0x50, 0x00A0);  // brighten, backdrop first target
  s.reg(0x54, 8);
  auto ppu = frame_of(s, [&](u32 line) {
    if (line == 39) s.reg(0x54, 20);  // capped at 16
    if (line == 79) {
      s.reg(0x50, 0x00E0);
      s.reg(0x54, 8);
    }
    if (line == 119) s.reg(0x54, 16);
  });
  expect_golden(ppu->latched_frame.get(), "backdrop_brighten_darken");
  // Brighten 8: 16 + ((15 * 8 + 8) >> 4) = 24; green 32 + ((31 * 8 + 8) >> 4) = 48 -> 24.
  EXPECT_EQ(pixel(*ppu, 10, 10), rgb5(24, 24, 24));
  EXPECT_EQ(pixel(*ppu, 10, 60), (Rgb{255, 255, 255}));
  // Darken 8: 16 - ((16 * 8 + 7) >> 4) = 8; green 32 - 16 = 16 -> 8.
  EXPECT_EQ(pixel(*ppu, 10, 100), rgb5(8, 8, 8));
  EXPECT_EQ(pixel(*ppu, 10, 150), (Rgb{0, 0, 0}));
  // WIN0 turns the effect off: the backdrop as stored.
  for (u32 y : {10u, 60u, 100u, 150u}) EXPECT_EQ(pixel(*ppu, 200, y), rgb5(16, 16, 16)) << y;
}

// Four text backgrounds with their own map sizes and scrolls, one shown per band of 40 lines.
// Map cell (cx, cy) of screen block b holds tile 1 + (cx + cy) % 13, palette bank b, vertical
// flip on odd cx and horizontal flip on odd cy.
struct TextScene : Scene {
  static constexpr u32 kSizes[4] = {0, 3, 1, 2};  // 256x256, 512x512, 512x256, 256x512
  static constexpr u32 kBase[4] = {8, 10, 14, 16};
  static constexpr u16 kHofs[4] = {511, 300, 200, 0};
  static constexpr u16 kVofs[4] = {0, 500, 0, 400};

  static u16 entry(u32 b, u32 cx, u32 cy) {
    return static_cast<u16>((1 + (cx + cy) % 13) | (cy & 1) << 10 | (cx & 1) << 11 | b << 12);
  }
  static u16 colour(u32 bank, u32 index) {
    if (index == 15) return bgr(31, 31, 31);
    if (index == 14) return 0;
    return bgr(bank == 0 || bank == 3 ? 2 * index : 0, bank == 1 || bank == 3 ? 2 * index : 4,
               bank == 2 ? 2 * index : 8);
  }

  TextScene() {
    grid_tiles4(*this, 0);
    for (u32 bank = 0; bank < 4; ++bank)
      for (u32 i = 1; i < 16; ++i) bg_color(bank * 16 + i, colour(bank, i));
    bg_color(0, bgr(0, 31, 0));
    for (u32 n = 0; n < 4; ++n) {
      reg(0x08 + 2 * n, static_cast<u16>(kBase[n] << 8 | kSizes[n] << 14));
      reg(0x10 + 4 * n, kHofs[n]);
      reg(0x12 + 4 * n, kVofs[n]);
      const u32 blocks = kSizes[n] == 0 ? 1 : kSizes[n] == 3 ? 4 : 2;
      for (u32 b = 0; b < blocks; ++b)
        for (u32 cy = 0; cy < 32; ++cy)
          for (u32 cx = 0; cx < 32; ++cx) map_entry(*this, kBase[n] + b, cx, cy, entry(b, cx, cy));
    }
    reg(0, 0x0100);
  }
};

TEST(PpuScene, TextBackgroundsAtScrollWrap) {
  TextScene s;
  auto ppu = frame_of(s, [&](u32 line) {
    if (line == 39) s.reg(0, 0x0200);
    if (line == 79) s.reg(0, 0x0400);
    if (line == 119) s.reg(0, 0x0800);
  });
  expect_golden(ppu->latched_frame.get(), "text_scroll_wrap");
  // BG0, 256 wide, HOFS 511: column 0 shows map column 255 = cell 31, tile column 7. Line 3:
  // cell (31, 0) is tile 1 + 31 % 13 = 6, vertically flipped (odd cx): row 4, column 7 -> index 6.
  EXPECT_EQ(pixel(*ppu, 0, 3), rgb555(TextScene::colour(0, 6)));
  // Column 1 is map column 0 (cell 0, tile 1, column 0): the grid line.
  EXPECT_EQ(pixel(*ppu, 1, 3), (Rgb{255, 255, 255}));
  // BG1, 512 x 512, HOFS 300, VOFS 500, line 40: my = 540 & 511 = 28 (block row 0), mx = 300
  // (block 1): cell (5, 3), tile 1 + 8 = 9, bank 1; hflip (odd cy), vflip (odd cx): row 7 - 4 = 3,
  // column 7 - 4 = 3 -> index 9.
  EXPECT_EQ(pixel(*ppu, 0, 40), rgb555(TextScene::colour(1, 9)));
  // Line 79: my = 579 & 511 = 67 (cell row 8), x = 211: mx = 511,
  // block 1, cell (31, 8), tile 1 + 39 % 13 = 1, no hflip (even cy), vflip: row 7 - 3 = 4, column
  // 7 -> index 1.
  EXPECT_EQ(pixel(*ppu, 211, 79), rgb555(TextScene::colour(1, 1)));
  // x = 212 wraps to mx 0 in block 0: cell (0, 8): column 0 is the grid.
  EXPECT_EQ(pixel(*ppu, 212, 79), (Rgb{255, 255, 255}));
  // BG2, 512 x 256, HOFS 200, line 100: my = 100 (cell row 12, row 4), x = 60: mx = 260, block 1,
  // cell (0, 12), tile 1 + 12 = 13, no flips, column 4 -> index 13 in bank 1.
  EXPECT_EQ(pixel(*ppu, 60, 100), rgb555(TextScene::colour(1, 13)));
  // BG3, 256 x 512, VOFS 400, line 130: my = 530 & 511 = 18, block 0, cell (2, 2), tile 5,
  // row 2, column 2 -> index 5, bank 0.
  EXPECT_EQ(pixel(*ppu, 18, 130), rgb555(TextScene::colour(0, 5)));
}

TEST(PpuScene, TextBackground256x512UsesSecondBlockBelow256) {
  TextScene s;
  s.reg(0, 0x0800);
  s.reg(0x1E, 200);  // BG3 VOFS 200: lines 56.. read block 1
  auto ppu = frame_of(s);
  // Line 60: my = 260 -> block 1, cell (0, 0), tile 1, row 4, column 4 (x = 4) -> index 1, bank 1.
  EXPECT_EQ(pixel(*ppu, 4, 60), rgb555(TextScene::colour(1, 1)));
  // Line 50: my = 250 -> block 0, cell (0, 31), tile 1 + 31 % 13 = 6, hflip (odd cy): row 2,
  // column 7 - 4 = 3 -> index 6, bank 0.
  EXPECT_EQ(pixel(*ppu, 4, 50), rgb555(TextScene::colour(0, 6)));
}

// 8-bit tiles from character base 48 KiB: tile 767 ends exactly at the last VRAM byte, tile 768
// would start past it and draws nothing, so BG1 below shows through.
TEST(PpuScene, EightBitTilesAtTheTileDataLimit) {
  Scene s;
  s.reg(0, 0x0300);
  s.reg(0x08, 0x0080 | 3 << 2 | 8 << 8);  // BG0: 8-bit, char base 3, screen block 8, priority 0
  s.reg(0x0A, 1 | 9 << 8);                // BG1: 4-bit, char base 0, screen block 9, priority 1
  for (u32 i = 0; i < 256; ++i) s.bg_color(i, bgr(i & 31, (i >> 3) & 31, 31 - (i & 31)));
  s.bg_color(0, bgr(0, 0, 0));
  grid_tiles4(s, 0);
  for (u32 cy = 0; cy < 32; ++cy)
    for (u32 cx = 0; cx < 32; ++cx) {
      map_entry(s, 8, cx, cy, static_cast<u16>(760 + (cx % 16)));
      map_entry(s, 9, cx, cy, static_cast<u16>(2 | 1 << 12));
    }
  for (u32 t = 760; t < 768; ++t)
    s.tile8(0xC000, t, [t](u32 c, u32 r) { return (c == r) ? 0u : 16 * (t - 759) + c + r; });
  for (u32 i = 1; i < 16; ++i) s.bg_color(16 + i, bgr(31, 20, 0));  // BG1's bank 1
  s.bg_color(16 + 15, bgr(10, 10, 10));
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "bpp8_tile_limit");
  // Cell 7 (x 56..63) is tile 767; pixel (c 7, r 6) at x 63, line 6: index 16 * 8 + 13 = 141.
  EXPECT_EQ(pixel(*ppu, 63, 6), rgb555(bgr(141 & 31, (141 >> 3) & 31, 31 - (141 & 31))));
  // The diagonal is index 0: BG1 (bank 1, tile 2, inner pixel) shows.
  EXPECT_EQ(pixel(*ppu, 62, 6), rgb5(31, 20, 0));
  // Cell 8 (x 64..71) is tile 768: transparent everywhere, BG1's grid at column 0.
  EXPECT_EQ(pixel(*ppu, 64, 5), rgb5(10, 10, 10));
  EXPECT_EQ(pixel(*ppu, 66, 5), rgb5(31, 20, 0));
}

// Mode 2: BG2 (128 x 128, wrap, rotated) under BG3 (256 x 256, no wrap, zoomed 2x, starting at
// texel (-40, -20) so its top and left show BG2).
TEST(PpuScene, AffineWithAndWithoutWrap) {
  Scene s;
  s.reg(0, 0x0C02);
  s.reg(0x0C, 1 | 0 << 2 | 16 << 8 | 1 << 13 | 0 << 14);  // BG2 priority 1, wrap, 128
  s.reg(0x0E, 0 | 0 << 2 | 17 << 8 | 1 << 14);           // BG3 priority 0, no wrap, 256
  s.reg(0x20, 222);
  s.reg(0x22, static_cast<u16>(-128));
  s.reg(0x24, 128);
  s.reg(0x26, 222);
  s.reg32(0x28, 0x1000);
  s.reg32(0x2C, static_cast<u32>(-0x2000) & 0x0FFFFFFF);
  s.reg(0x30, 128);
  s.reg(0x36, 128);
  s.reg32(0x38, static_cast<u32>(-40 << 8) & 0x0FFFFFFF);
  s.reg32(0x3C, static_cast<u32>(-20 << 8) & 0x0FFFFFFF);
  for (u32 i = 0; i < 256; ++i) s.bg_color(i, bgr((i * 3) & 31, (i >> 2) & 31, (i >> 4) * 2));
  s.bg_color(1, bgr(31, 31, 31));
  for (u32 k = 1; k <= 12; ++k)
    s.tile8(0, k, [k](u32 c, u32 r) { return (c == 0 || r == 0) ? 1u : 16 * k + (c + r) / 2; });
  for (u32 cy = 0; cy < 16; ++cy)
    for (u32 cx = 0; cx < 16; ++cx) s.vram[0x8000 + cy * 16 + cx] = static_cast<u8>(1 + ((cx + cy) & 7));
  for (u32 cy = 0; cy < 32; ++cy)
    for (u32 cx = 0; cx < 32; ++cx) s.vram[0x8800 + cy * 32 + cx] = static_cast<u8>(9 + ((cx ^ cy) & 3));
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "affine_wrap");
  auto tex = [](u32 k, u32 c, u32 r) { return (c == 0 || r == 0) ? 1u : 16 * k + (c + r) / 2; };
  auto col = [](u32 i) { return i == 1 ? bgr(31, 31, 31) : bgr((i * 3) & 31, (i >> 2) & 31, (i >> 4) * 2); };
  // (100, 60): BG3 texel ((-10240 + 100 * 128) >> 8, (-5120 + 60 * 128) >> 8) = (10, 10): cell
  // (1, 1), tile 9 + 0 = 9, pixel (2, 2).
  EXPECT_EQ(pixel(*ppu, 100, 60), rgb555(col(tex(9, 2, 2))));
  // (10, 10): BG3 at texel -35: nothing. BG2: x = 4096 + 10 * -128 + 10 * 222 = 5036 -> 19;
  // y = -8192 + 10 * 222 + 10 * 128 = -4692 -> -19, wrapped to 109: cell (2, 13), tile
  // 1 + (15 & 7) = 8, pixel (3, 5).
  EXPECT_EQ(pixel(*ppu, 10, 10), rgb555(col(tex(8, 3, 5))));
  // (79, 100): BG3 x = -10240 + 79 * 128 = -128 -> texel -1, still nothing; (80, 100) is texel 0.
  EXPECT_EQ(pixel(*ppu, 80, 100), (Rgb{255, 255, 255}));  // texel (0, 40): grid column 0
  EXPECT_NE(pixel(*ppu, 79, 100), (Rgb{255, 255, 255}));
}

// Mode 3: direct colours, 0 drawn black in front of a blue backdrop.
TEST(PpuScene, Mode3Bitmap) {
  Scene s;
  s.reg(0, 0x0403);
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  s.bg_color(0, bgr(0, 0, 31));
  for (u32 y = 0; y < 160; ++y)
    for (u32 x = 0; x < 240; ++x) {
      const bool hole = x >= 100 && x < 140 && y >= 60 && y < 100;
      s.vram16((y * 240 + x) * 2, hole ? 0 : bgr(x * 31 / 239, y * 31 / 159, 15));
    }
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "mode3");
  EXPECT_EQ(pixel(*ppu, 239, 159), rgb5(31, 31, 15));
  EXPECT_EQ(pixel(*ppu, 120, 80), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(*ppu, 0, 0), rgb5(0, 0, 15));
}

// Mode 4 with frame select: frame 1 at 0xA000 is shown; its index 0 shows the backdrop.
TEST(PpuScene, Mode4FrameSelect) {
  Scene s;
  s.reg(0, 0x0414);
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  for (u32 i = 1; i < 256; ++i) s.bg_color(i, bgr(i & 31, 31 - (i & 31), i >> 3));
  s.bg_color(0, bgr(31, 0, 31));
  for (u32 y = 0; y < 160; ++y)
    for (u32 x = 0; x < 240; ++x) {
      s.vram[y * 240 + x] = 7;  // frame 0: one flat colour, never shown
      s.vram[0xA000 + y * 240 + x] = ((x / 20 + y / 20) % 2) ? 0 : static_cast<u8>(1 + (x + y) % 255);
    }
  auto ppu = frame_of(s, [&](u32 line) {
    if (line == 119) s.reg(0, 0x0404);  // the last 40 lines from frame 0
  });
  expect_golden(ppu->latched_frame.get(), "mode4_frame1");
  auto col = [](u32 i) { return bgr(i & 31, 31 - (i & 31), i >> 3); };
  EXPECT_EQ(pixel(*ppu, 5, 5), rgb555(col(11)));
  EXPECT_EQ(pixel(*ppu, 25, 5), rgb5(31, 0, 31));
  EXPECT_EQ(pixel(*ppu, 25, 130), rgb555(col(7)));
}

// Mode 5 (160 x 128) with frame select and a reference point 16 pixels left: the rest is backdrop.
TEST(PpuScene, Mode5FrameSelect) {
  Scene s;
  s.reg(0, 0x0415);
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  s.reg32(0x28, static_cast<u32>(-16 << 8) & 0x0FFFFFFF);
  s.bg_color(0, bgr(8, 8, 8));
  for (u32 y = 0; y < 128; ++y)
    for (u32 x = 0; x < 160; ++x) {
      s.vram16((y * 160 + x) * 2, bgr(31, 0, 0));
      s.vram16(0xA000 + (y * 160 + x) * 2, bgr(x * 31 / 159, y * 31 / 127, (x / 16 + y / 16) % 2 ? 31 : 0));
    }
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "mode5_frame1");
  EXPECT_EQ(pixel(*ppu, 15, 10), rgb5(8, 8, 8));
  EXPECT_EQ(pixel(*ppu, 16, 0), rgb5(0, 0, 0));
  EXPECT_EQ(pixel(*ppu, 175, 127), rgb5(31, 31, 0));
  EXPECT_EQ(pixel(*ppu, 176, 50), rgb5(8, 8, 8));
  EXPECT_EQ(pixel(*ppu, 100, 128), rgb5(8, 8, 8));
}

// ---------------------------------------------------------------------------------------------
// Sprites.

// 16 x 16 4-bit sprite in tiles base, base+1, base+32, base+33 (two-dimensional layout): index 1
// below the diagonal, 2 above it, 3 on the border.
void arrow_sprite_2d(Scene& s, u32 base) {
  for (u32 ty = 0; ty < 16; ++ty)
    for (u32 tx = 0; tx < 16; ++tx) {
      const u32 v = (tx == 0 || ty == 0 || tx == 15 || ty == 15) ? 3 : tx < ty ? 1 : 2;
      const u32 tile = base + (ty / 8) * 32 + tx / 8;
      u8& b = s.vram[0x10000 + tile * 32 + (ty & 7) * 4 + (tx & 7) / 2];
      b = static_cast<u8>((tx & 1) ? (b & 0x0F) | (v << 4) : (b & 0xF0) | v);
    }
}

void bank_colours(Scene& s, u32 bank, u16 a, u16 b, u16 border) {
  s.obj_color(bank * 16 + 1, a);
  s.obj_color(bank * 16 + 2, b);
  s.obj_color(bank * 16 + 3, border);
}

TEST(PpuScene, SpritePriorityAgainstOamOrder) {
  Scene s;
  s.reg(0, 0x1300);  // BG0, BG1, OBJ, two-dimensional mapping
  s.bg_color(0, bgr(4, 4, 4));
  grid_tiles4(s, 0);
  for (u32 i = 1; i < 15; ++i) {
    s.bg_color(16 + i, bgr(0, 12, 12));
    s.bg_color(32 + i, bgr(12, 0, 12));
  }
  s.reg(0x08, 1 | 8 << 8);  // BG0 priority 1: a band at lines 96..111
  s.reg(0x0A, 0 | 9 << 8);  // BG1 priority 0: a band at lines 120..135
  for (u32 cx = 0; cx < 32; ++cx) {
    for (u32 cy : {12u, 13u}) map_entry(s, 8, cx, cy, 5 | 1 << 12);
    for (u32 cy : {15u, 16u}) map_entry(s, 9, cx, cy, 6 | 2 << 12);
  }
  arrow_sprite_2d(s, 2);
  bank_colours(s, 0, bgr(31, 0, 0), bgr(20, 0, 0), bgr(31, 31, 31));   // red
  bank_colours(s, 1, bgr(0, 31, 0), bgr(0, 20, 0), bgr(31, 31, 31));   // green
  bank_colours(s, 2, bgr(0, 0, 31), bgr(0, 0, 20), bgr(31, 31, 31));   // blue
  bank_colours(s, 3, bgr(31, 31, 0), bgr(20, 20, 0), bgr(31, 31, 31)); // yellow
  const u16 sq16 = 1 << 14;                                            // attr1 size 1: 16 x 16
  // Same priority: OAM 10 (red) in front of OAM 11 (green).
  s.sprite(10, 20, sq16 | 20, 2 | 2 << 10 | 0 << 12);
  s.sprite(11, 28, sq16 | 28, 2 | 2 << 10 | 1 << 12);
  // Priority beats OAM order: OAM 100 (priority 0, yellow) in front of OAM 5 (priority 1, blue).
  s.sprite(5, 20, sq16 | 80, 2 | 1 << 10 | 2 << 12);
  s.sprite(100, 28, sq16 | 88, 2 | 0 << 10 | 3 << 12);
  // Flips: horizontal (OAM 12), vertical (OAM 13), both (OAM 14).
  s.sprite(12, 60, sq16 | 1 << 12 | 20, 2 | 0 << 12);
  s.sprite(13, 60, sq16 | 1 << 13 | 40, 2 | 0 << 12);
  s.sprite(14, 60, sq16 | 3 << 12 | 60, 2 | 0 << 12);
  // Against backgrounds: OAM 20 (priority 1) crosses BG0 (priority 1) and BG1 (priority 0);
  // OAM 21 (priority 2) crosses BG0.
  s.sprite(20, 100, sq16 | 150, 2 | 1 << 10 | 2 << 12);
  s.sprite(22, 118, sq16 | 150, 2 | 1 << 10 | 2 << 12);
  s.sprite(21, 90, sq16 | 200, 2 | 2 << 10 | 3 << 12);
  // Negative x (9-bit 500 = -12), and y = 200 (-56) with height 64, flipped vertically so its
  // last rows (lines 0..7) hold the arrow.
  s.sprite(30, 60, sq16 | 500, 2 | 1 << 12);
  s.sprite(31, 0x8000 | 200, 3 << 14 | 1 << 13 | 120, 2 | 3 << 12);
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "sprite_priority");
  // Overlap of OAM 10 and 11 at (30, 30): sprite 10 texel (10, 10) on the diagonal -> index 2.
  EXPECT_EQ(pixel(*ppu, 30, 30), rgb5(20, 0, 0));
  EXPECT_EQ(pixel(*ppu, 40, 40), rgb5(0, 20, 0));  // only OAM 11: texel (12, 12)
  // OAM 100 over OAM 5 at (90, 30): sprite 100 texel (2, 2) -> index 2, dark yellow.
  EXPECT_EQ(pixel(*ppu, 90, 30), rgb5(20, 20, 0));
  EXPECT_EQ(pixel(*ppu, 85, 25), rgb5(0, 0, 20));  // only OAM 5: texel (5, 5)
  // Horizontal flip: screen column 1 is texel 14; row 5 -> 14 >= 5 -> index 2.
  EXPECT_EQ(pixel(*ppu, 21, 65), rgb5(20, 0, 0));
  // Vertical flip: screen (41, 61) is texel (1, 14): 1 < 14 -> index 1.
  EXPECT_EQ(pixel(*ppu, 41, 61), rgb5(31, 0, 0));
  // OAM 20 over BG0 at the same priority (texel (5, 4): index 2); BG1 (priority 0) over OAM 22.
  EXPECT_EQ(pixel(*ppu, 155, 104), rgb5(0, 0, 20));
  EXPECT_EQ(pixel(*ppu, 155, 119), rgb5(0, 0, 20));
  EXPECT_EQ(pixel(*ppu, 155, 125), rgb5(12, 0, 12));
  // OAM 21 (priority 2) below BG0 (priority 1).
  EXPECT_EQ(pixel(*ppu, 205, 100), rgb5(0, 12, 12));
  EXPECT_EQ(pixel(*ppu, 205, 94), rgb5(20, 20, 0));  // above the band: texel (5, 4), index 2
  // y = 200 wraps to -56: line 0 is row 56, flipped to texel row 7: texel (10, 7) -> index 2;
  // line 7 is texel row 0, the border.
  EXPECT_EQ(pixel(*ppu, 130, 0), rgb5(20, 20, 0));
  EXPECT_EQ(pixel(*ppu, 130, 7), rgb5(31, 31, 31));
  EXPECT_EQ(pixel(*ppu, 130, 8), rgb5(4, 4, 4));
  // x = -12: screen column 0 is texel 12; row 5 -> index 2 (bank 1 dark green); column 4 is past.
  EXPECT_EQ(pixel(*ppu, 0, 65), rgb5(0, 20, 0));
  EXPECT_EQ(pixel(*ppu, 4, 65), rgb5(4, 4, 4));
}

// One-dimensional 8-bit 32 x 32 sprite: texel (tx, ty) = index 1 + (tx / 8) + 4 * (ty / 8) on
// odd-parity pixels, 0 (transparent) on a checker inside cell 0.
void quad_sprite_8bit_1d(Scene& s, u32 base) {
  for (u32 ty = 0; ty < 32; ++ty)
    for (u32 tx = 0; tx < 32; ++tx) {
      const u32 cell = (ty / 8) * 4 + tx / 8;
      const u32 tile = base + cell * 2;
      const bool border = tx == 0 || ty == 0 || tx == 31 || ty == 31;
      s.vram[0x10000 + tile * 32 + (ty & 7) * 8 + (tx & 7)] = static_cast<u8>(border ? 17 : 1 + cell);
    }
}

TEST(PpuScene, AffineAndDoubleSizeSprites) {
  Scene s;
  s.reg(0, 0x1040);  // OBJ only, one-dimensional mapping
  s.bg_color(0, bgr(2, 6, 10));
  for (u32 i = 1; i <= 16; ++i) s.obj_color(i, bgr(i * 2 - 1, 31 - i, (i * 7) & 31));
  s.obj_color(17, bgr(31, 31, 31));
  quad_sprite_8bit_1d(s, 0);
  const u16 c8 = 1 << 13;
  const u16 sq32 = 2 << 14;
  s.obj_affine(0, 256, 0, 0, 256);      // identity
  s.obj_affine(1, 181, -181, 181, 181);  // 45 degrees
  s.obj_affine(2, 128, 0, 0, 128);      // 2x zoom
  s.obj_affine(3, 512, 0, 0, 256);      // half width
  // Regular reference, identity affine, identity double size, rotated, rotated double size,
  // zoomed double size, half-width.
  s.sprite(0, c8 | 8, sq32 | 8, 0);
  s.sprite(1, c8 | 0x100 | 8, sq32 | 0 << 9 | 56, 0);
  s.sprite(2, c8 | 0x300 | 0, sq32 | 0 << 9 | 96, 0);
  s.sprite(3, c8 | 0x100 | 56, sq32 | 1 << 9 | 8, 0);
  s.sprite(4, c8 | 0x300 | 56, sq32 | 1 << 9 | 56, 0);
  s.sprite(5, c8 | 0x300 | 56, sq32 | 2 << 9 | 136, 0);
  s.sprite(6, c8 | 0x100 | 8, sq32 | 3 << 9 | 176, 0);
  // Double size at the bottom edge reaching past line 159, and a hidden one (bit 9 without 8).
  s.sprite(7, c8 | 0x300 | 120, sq32 | 0 << 9 | 200, 0);
  s.sprite(8, c8 | 0x200 | 120, sq32 | 16, 0);
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "affine_sprites");
  auto col = [](u32 i) { return i == 17 ? bgr(31, 31, 31) : bgr(i * 2 - 1, 31 - i, (i * 7) & 31); };
  // Identity affine equals the regular sprite: texel (10, 20) -> cell 2 * 4 + 1 = 9, index 10.
  EXPECT_EQ(pixel(*ppu, 8 + 10, 8 + 20), rgb555(col(10)));
  EXPECT_EQ(pixel(*ppu, 56 + 10, 8 + 20), rgb555(col(10)));
  // Identity double size: the 32 x 32 picture centred in a 64 x 64 box at (96, 0).
  EXPECT_EQ(pixel(*ppu, 96 + 16 + 10, 0 + 16 + 20), rgb555(col(10)));
  EXPECT_EQ(pixel(*ppu, 96 + 15, 16), rgb5(2, 6, 10));  // box column 15: texel -1
  EXPECT_EQ(pixel(*ppu, 96 + 16, 16), (Rgb{255, 255, 255}));  // texel (0, 0): border
  // 2x zoom in a double box at (136, 56): box column j, row i -> texel 16 + ((j - 32) * 128 >> 8).
  // Box (40, 40) -> texel (20, 20): cell 10, index 11.
  EXPECT_EQ(pixel(*ppu, 136 + 40, 56 + 40), rgb555(col(11)));
  // Half width in a normal box at (176, 8): box column j -> texel 16 + (((j - 16) * 512) >> 8);
  // j = 16..23 -> texels 16..30; j = 24 -> 32, outside.
  EXPECT_EQ(pixel(*ppu, 176 + 20, 8 + 12), rgb555(col(8)));  // texel (24, 12): cell 7, index 8
  EXPECT_EQ(pixel(*ppu, 176 + 24, 8 + 12), rgb5(2, 6, 10));
  // Rotated 45 degrees in a normal box at (8, 56): the box corners fall outside the texture.
  EXPECT_EQ(pixel(*ppu, 8, 56), rgb5(2, 6, 10));
  // Box centre (16, 16) is texel (16, 16): cell 10, index 11.
  EXPECT_EQ(pixel(*ppu, 8 + 16, 56 + 16), rgb555(col(11)));
  EXPECT_EQ(pixel(*ppu, 16, 120), rgb5(2, 6, 10));  // the hidden sprite draws nothing
}

// The sprite window: two mode-2 sprites (a disc and a rotated double-size square) open BG0 and
// sprites; elsewhere only BG1 shows.
TEST(PpuScene, ObjectWindow) {
  Scene s;
  s.reg(0, 0x9340);  // BG0, BG1, OBJ, sprite window, one-dimensional
  s.bg_color(0, bgr(0, 0, 0));
  grid_tiles4(s, 0);
  for (u32 i = 1; i < 15; ++i) {
    s.bg_color(16 + i, bgr(31, 16, 0));
    s.bg_color(32 + i, bgr(0, 8, 16));
  }
  s.bg_color(16 + 15, bgr(31, 31, 31));
  s.bg_color(32 + 15, bgr(0, 16, 31));
  s.reg(0x08, 8 << 8);
  s.reg(0x0A, 9 << 8);
  for (u32 cy = 0; cy < 32; ++cy)
    for (u32 cx = 0; cx < 32; ++cx) {
      map_entry(s, 8, cx, cy, static_cast<u16>(1 | 1 << 12));
      map_entry(s, 9, cx, cy, static_cast<u16>(2 | 2 << 12));
    }
  s.reg(0x4A, 0x1102);  // outside: BG1; sprite window: BG0 and OBJ
  // Disc: 64 x 64 4-bit, one-dimensional, tiles 0..63.
  for (u32 ty = 0; ty < 64; ++ty)
    for (u32 tx = 0; tx < 64; ++tx) {
      const int dx = int(tx) - 32, dy = int(ty) - 32;
      const u32 v = dx * dx + dy * dy < 30 * 30 ? 1 : 0;
      const u32 tile = (ty / 8) * 8 + tx / 8;
      u8& b = s.vram[0x10000 + tile * 32 + (ty & 7) * 4 + (tx & 7) / 2];
      b = static_cast<u8>((tx & 1) ? (b & 0x0F) | (v << 4) : (b & 0xF0) | v);
    }
  // Solid 4-bit tiles 64..79: a 16 x 16 window square and a visible 32 x 32 sprite.
  s.obj_color(16 + 1, bgr(31, 0, 31));
  s.obj_affine(0, 181, -181, 181, 181);
  s.sprite(0, (2 << 10) | 20, 3 << 14 | 20, 0);                        // disc window at (20, 20)
  s.sprite(1, (2 << 10) | 0x300 | 60, 1 << 14 | 0 << 9 | 140, 64);     // rotated square window
  s.sprite(2, 40, 2 << 14 | 60, 64 | 1 << 12);                         // visible 32 x 32 sprite
  for (u32 t = 64; t < 80; ++t) s.tile4(0x10000, t, [](u32, u32) { return 1u; });
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "obj_window");
  // Disc centre (52, 52): BG0 inner pixel; the corner (21, 21) is outside the disc: BG1.
  EXPECT_EQ(pixel(*ppu, 52, 53), rgb5(31, 16, 0));
  EXPECT_EQ(pixel(*ppu, 21, 21), rgb5(0, 8, 16));
  // The visible sprite (60..91, 40..71) shows only inside the disc.
  EXPECT_EQ(pixel(*ppu, 62, 45), rgb5(31, 0, 31));
  EXPECT_EQ(pixel(*ppu, 90, 45), rgb5(0, 8, 16));
  // The rotated double-size square window at (140, 60), box 32 x 32 centred at (156, 76).
  EXPECT_EQ(pixel(*ppu, 157, 77), rgb5(31, 16, 0));
  EXPECT_EQ(pixel(*ppu, 141, 61), rgb5(0, 8, 16));
}

TEST(PpuScene, Win0LeftAboveRightAndBottomAboveTop) {
  Scene s;
  s.reg(0, 0x6300);  // BG0, BG1, WIN0, WIN1
  s.bg_color(0, bgr(0, 0, 0));
  grid_tiles4(s, 0);
  for (u32 i = 1; i < 16; ++i) {
    s.bg_color(16 + i, bgr(16, 16, 0));
    s.bg_color(32 + i, bgr(0, 10, 20));
  }
  s.reg(0x08, 0 | 8 << 8);
  s.reg(0x0A, 1 | 9 << 8);
  for (u32 cy = 0; cy < 32; ++cy)
    for (u32 cx = 0; cx < 32; ++cx) {
      map_entry(s, 8, cx, cy, static_cast<u16>(3 | 1 << 12));
      map_entry(s, 9, cx, cy, static_cast<u16>(4 | 2 << 12));
    }
  s.reg(0x40, 200 << 8 | 40);   // WIN0: left 200, right 40 -> 200..239
  s.reg(0x44, 100 << 8 | 20);   // top 100, bottom 20 -> 100..159
  s.reg(0x42, 180 << 8 | 230);  // WIN1: 180..229
  s.reg(0x46, 20 << 8 | 130);   // lines 20..129
  s.reg(0x48, 0x2302);          // WIN0: BG1; WIN1: BG0, BG1, effects
  s.reg(0x4A, 0x0001);          // outside: BG0
  s.reg(0x50, 0x0081);          // brighten BG0
  s.reg(0x54, 8);
  auto ppu = frame_of(s);
  expect_golden(ppu->latched_frame.get(), "win0_inverted");
  const Rgb bg0 = rgb5(16, 16, 0), bg1 = rgb5(0, 10, 20);
  // Brighten 8 of (16, 16, 0): red 16 + 8 = 24, green 32 + 16 = 48 -> 24, blue 0 + 16 = 16.
  const Rgb bg0_bright = rgb5(24, 24, 16);
  EXPECT_EQ(pixel(*ppu, 220, 120), bg1);        // WIN0 (over WIN1)
  EXPECT_EQ(pixel(*ppu, 239, 159), bg1);        // WIN0 reaches the screen corner
  EXPECT_EQ(pixel(*ppu, 235, 140), bg1);        // WIN0 only
  EXPECT_EQ(pixel(*ppu, 190, 120), bg0_bright);  // WIN1 only
  EXPECT_EQ(pixel(*ppu, 220, 50), bg0_bright);   // WIN1: WIN0 does not cover line 50
  EXPECT_EQ(pixel(*ppu, 235, 10), bg0);          // outside
  EXPECT_EQ(pixel(*ppu, 30, 130), bg0);          // outside: WIN0 does not wrap to column 30
  EXPECT_EQ(pixel(*ppu, 199, 140), bg0);
  EXPECT_EQ(pixel(*ppu, 235, 99), bg0);
}

// Semi-transparent sprites blend with a second target even under effect 0; never with another
// sprite; with darkening in effect they darken where they cannot blend.
TEST(PpuScene, SemiTransparentSprites) {
  Scene s;
  s.reg(0, 0x1340);
  s.bg_color(0, bgr(0, 0, 0));
  grid_tiles4(s, 0);
  for (u32 i = 1; i < 16; ++i) {
    s.bg_color(16 + i, bgr(0, 0, 31));  // BG0: blue, second target
    s.bg_color(32 + i, bgr(0, 31, 0));  // BG1: green, not a target
  }
  s.reg(0x08, 1 | 8 << 8);
  s.reg(0x0A, 1 | 9 << 8);
  for (u32 cy = 0; cy < 32; ++cy)
    for (u32 cx = 0; cx < 32; ++cx) {
      map_entry(s, 8, cx, cy, cx < 15 ? static_cast<u16>(5 | 1 << 12) : 0);
      map_entry(s, 9, cx, cy, static_cast<u16>(6 | 2 << 12));
    }
  for (u32 t = 0; t < 16; ++t) s.tile4(0x10000, t, [](u32, u32) { return 1u; });
  s.obj_color(1, bgr(31, 0, 0));        // red semi-transparent
  s.obj_color(16 + 1, bgr(31, 31, 31));  // white opaque
  s.reg(0x50, 0x0100);                   // effect 0, BG0 second target
  s.reg(0x52, 8 << 8 | 8);
  s.reg(0x54, 8);
  const u16 semi = 1 << 10, sq32 = 2 << 14;
  s.sprite(0, semi | 10, sq32 | 20, 0);              // over BG0 (blends)
  s.sprite(1, semi | 10, sq32 | 150, 0);             // over BG1 (no target)
  s.sprite(2, semi | 40, sq32 | 80, 0);              // over sprite 3
  s.sprite(3, 48, sq32 | 88, 1 << 12);               // opaque white behind sprite 2
  s.sprite(4, semi | 100, sq32 | 20, 0);             // over BG0 under darkening
  s.sprite(5, semi | 100, sq32 | 150, 0);            // over BG1 under darkening
  s.sprite(6, 120, sq32 | 110, 1 << 12);             // opaque white under darkening
  auto ppu = frame_of(s, [&](u32 line) {
    if (line == 79) s.reg(0x50, 0x01C0);  // effect 3, no first targets
  });
  expect_golden(ppu->latched_frame.get(), "semi_transparent");
  // (31, 0, 0) x 8 + (0, 0, 31) x 8: red (248 + 8) >> 4 = 16, blue 16, green 0.
  EXPECT_EQ(pixel(*ppu, 30, 20), rgb5(16, 0, 16));
  EXPECT_EQ(pixel(*ppu, 160, 20), rgb5(31, 0, 0));
  EXPECT_EQ(pixel(*ppu, 100, 60), rgb5(31, 0, 0));  // semi sprite over a sprite
  EXPECT_EQ(pixel(*ppu, 115, 75), rgb5(31, 31, 31));
  // Darken 8 of (31, 0, 0): 31 - ((31 * 8 + 7) >> 4) = 31 - 15 = 16.
  EXPECT_EQ(pixel(*ppu, 30, 110), rgb5(16, 0, 16));  // still blends with BG0
  EXPECT_EQ(pixel(*ppu, 160, 110), rgb5(16, 0, 0));  // cannot blend: darkened
  EXPECT_EQ(pixel(*ppu, 125, 135), rgb5(31, 31, 31));  // opaque sprite, not a first target
  EXPECT_EQ(pixel(*ppu, 200, 110), rgb5(0, 31, 0));    // BG1 not a first target
}

// Blending at 6-bit green: a colour with bit 15 set gets one more half-step of green.
TEST(PpuScene, GreenRoundingOfBlends) {
  Scene s;
  s.reg(0, 0x0100);
  s.bg_color(0, bgr(0, 21, 0));  // backdrop: second target
  grid_tiles4(s, 0);
  s.reg(0x08, 8 << 8);
  // Bank b (0..13): green 10 + b; bank with bit 15 in the right half of the screen.
  for (u32 b = 0; b < 16; ++b)
    for (u32 i = 1; i < 16; ++i) s.bg_color(b * 16 + i, static_cast<u16>(bgr(4, (b % 8) + 10, 4) | (b >= 8 ? 0x8000 : 0)));
  for (u32 cy = 0; cy < 32; ++cy)
    for (u32 cx = 0; cx < 32; ++cx)
      map_entry(s, 8, cx, cy, static_cast<u16>(7 | (cx >= 15 ? 8 + ((cx - 15) / 2) % 8 : (cx / 2) % 8) << 12));
  s.reg(0x50, 0x2041);  // alpha: BG0 over backdrop
  s.reg(0x52, 8 << 8 | 8);
  auto ppu = frame_of(s, [&](u32 line) {
    if (line == 79) s.reg(0x50, 0);  // unchanged below: bit 15 ignored
  });
  expect_golden(ppu->latched_frame.get(), "green_rounding");
  // Green 10 + 21 = 31 (odd): without bit 15 ((20 + 42) * 8 + 8) >> 4 = 31 -> 15; with it
  // ((21 + 42) * 8 + 8) >> 4 = 32 -> 16. Red and blue: (4 * 8 + 0 + 8) >> 4 = 2.
  EXPECT_EQ(pixel(*ppu, 4, 4), rgb5(2, 15, 2));     // cell 0: bank 0
  EXPECT_EQ(pixel(*ppu, 124, 4), rgb5(2, 16, 2));   // cell 15: bank 8 (bit 15)
  // Green 11 + 21 = 32 (even): both 16.
  EXPECT_EQ(pixel(*ppu, 20, 4), rgb5(2, 16, 2));    // cell 2: bank 1
  EXPECT_EQ(pixel(*ppu, 140, 4), rgb5(2, 16, 2));   // cell 17: bank 9
  // Written unchanged, the two are identical.
  EXPECT_EQ(pixel(*ppu, 4, 84), rgb5(4, 10, 4));
  EXPECT_EQ(pixel(*ppu, 124, 84), rgb5(4, 10, 4));
}

}  // namespace
}  // namespace ppu_test
