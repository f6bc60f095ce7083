// Foreign presentation: the field rules, the sprite focus transform, the screen overlay in both
// renderers and the foreign background with its focus layer in the native one.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "wide_fixture.h"

namespace wide_test {
namespace {

using gba::GbaForeignObjFocusTransform;
using gba::GbaForeignScreenOverlay;
namespace fp = gba::foreign_presentation_internal;

using Foreign = Wide;

// Baseline transform for these tests: a box reaching 16 pixels either side of (100, 80), mapped to
// (50, 40). A sprite moved at full size therefore shifts by (-50, -40). The value-initialised
// remainder keeps flags, scale and the background fields at zero, and the validator demands zeros
// in the latter while bg_focus is off.
GbaForeignObjFocusTransform plain_focus() {
  GbaForeignObjFocusTransform t{};
  t.version = 9;
  t.focus_x = 100;
  t.focus_y = 80;
  t.target_x = 50;
  t.target_y = 40;
  t.half_width = 16;
  t.half_height = 16;
  return t;
}

// Adds a background focus to the plain transform. Mask bit 0 picks BG0, the map rectangle covers
// tile columns 2 to 4 over the full 64 rows, and the screen rectangle is the whole 240 x 160
// picture, so the map columns alone limit what shows.
GbaForeignObjFocusTransform bg_focus() {
  GbaForeignObjFocusTransform t = plain_focus();
  t.bg_focus = 1;
  t.bg_mask = 1;
  t.map_x = 2;
  t.map_y = 0;
  t.map_w = 3;
  t.map_h = 64;
  t.screen_x = 0;
  t.screen_y = 0;
  t.screen_w = 240;
  t.screen_h = 160;
  return t;
}

TEST_F(Foreign, FocusTransformFieldRules) {
  using Edit = std::function<void(GbaForeignObjFocusTransform&)>;
  // Each edit is applied to a fresh transform that is valid by itself, so a refusal can come only
  // from that edit. Pairs of rows pin limits from both sides: tiles 1000 + 24 = 1024 pass while
  // 1000 + 25 fail, and scale 128 passes while 127 fails.
  const struct {
    const char* what;
    bool with_bg_focus;
    Edit edit;
    bool valid;
  } cases[] = {
      {"plain", false, [](auto&) {}, true},
      {"background focus", true, [](auto&) {}, true},
      {"version", false, [](auto& t) { t.version = 8; }, false},
      {"half width", false, [](auto& t) { t.half_width = 241; }, false},
      {"half height", false, [](auto& t) { t.half_height = 161; }, false},
      {"flags", false, [](auto& t) { t.flags = 64; }, false},
      {"mask-only without tile select", false, [](auto& t) { t.flags = 0x20; }, false},
      {"tile select", false, [](auto& t) { t.flags = 0x04, t.tile_start = 1000, t.tile_count = 24; }, true},
      {"empty first range", false, [](auto& t) { t.flags = 0x04; }, false},
      {"first range past 1024", false, [](auto& t) { t.flags = 0x04, t.tile_start = 1000, t.tile_count = 25; }, false},
      {"second range", false,
       [](auto& t) { t.flags = 0x04, t.tile_count = 1, t.second_tile_start = 1024, t.second_tile_count = 1; }, false},
      {"scale", false, [](auto& t) { t.flags = 0x04, t.tile_count = 1, t.scale = 128; }, true},
      {"scale too small", false, [](auto& t) { t.flags = 0x04, t.tile_count = 1, t.scale = 127; }, false},
      {"scale without tile select", false, [](auto& t) { t.scale = 200; }, false},
      {"reserved", false, [](auto& t) { t.reserved0 = 1; }, false},
      {"reserved after focus", false, [](auto& t) { t.reserved1 = 1; }, false},
      {"mask with focus off", false, [](auto& t) { t.bg_mask = 1; }, false},
      {"rectangle with focus off", false, [](auto& t) { t.screen_w = 1; }, false},
      {"focus flag", true, [](auto& t) { t.bg_focus = 2; }, false},
      {"mask above 15", true, [](auto& t) { t.bg_mask = 16; }, false},
      {"empty map width", true, [](auto& t) { t.map_w = 0; }, false},
      {"map past 64", true, [](auto& t) { t.map_x = 60, t.map_w = 5; }, false},
      {"screen past 240", true, [](auto& t) { t.screen_x = 200, t.screen_w = 41; }, false},
      {"screen y", true, [](auto& t) { t.screen_y = 160, t.screen_h = 0; }, false},
  };
  for (const auto& c : cases) {
    GbaForeignObjFocusTransform t = c.with_bg_focus ? bg_focus() : plain_focus();
    c.edit(t);
    EXPECT_EQ(gba::valid_foreign_obj_focus(&t), c.valid) << c.what;
  }
  EXPECT_FALSE(gba::valid_foreign_obj_focus(nullptr));
}

// The function rewrites x and y in place and packs its answer in 64 bits. The low half is 0 for
// unchanged, 1 for moved or 2 for hidden; the high half is the scale, where 256 means full size.
TEST_F(Foreign, FocusMovesHidesOrLeavesSprites) {
  int x = 90, y = 75;
  u64 r = gba::apply_foreign_obj_focus(&x, &y, 16, 16, 0, true, 0);
  EXPECT_EQ(r, 256ull << 32);  // no transform: draw unchanged
  EXPECT_EQ(x, 90);

  // With flags 0, the box test accepts the sprite's corner or its centre. Flag 0x02 leaves the
  // corner alone to decide, 0x04 selects by tile, and 0x08, 0x10 and 0x20 each add a way of hiding
  // unselected sprites.
  const struct {
    u32 flags;
    u16 scale;
    int x, y, w, h;
    u32 tile;
    bool scalable;
    u32 oam;
    u32 code, out_scale;
    int out_x, out_y;
  } cases[] = {
      {0, 0, 90, 75, 16, 16, 0, true, 0, 1, 256, 40, 35},         // corner in the box: moved by the offset
      {0, 0, 200, 10, 16, 16, 0, true, 0, 0, 256, 200, 10},       // far away
      {0, 0, 70, 60, 32, 32, 0, true, 0, 1, 256, 20, 20},         // the centre (86, 76) counts
      {0x02, 0, 70, 60, 32, 32, 0, true, 0, 0, 256, 70, 60},      // corner only
      {0x04, 128, 90, 75, 16, 16, 12, true, 0, 1, 128, 45, 37},   // scaled: -10 -> -5, -5 -> -3 (rounded away)
      {0x04, 128, 101, 79, 16, 16, 12, true, 0, 1, 128, 51, 39},  // +1 -> +1 (half rounds up), -1 -> -1
      {0x04, 128, 90, 75, 16, 16, 12, false, 0, 1, 256, 40, 35},  // affine sprites are not scaled
      {0x04, 0, 90, 75, 16, 16, 45, true, 0, 1, 256, 40, 35},     // tile in the second range
      {0x04, 0, 90, 75, 16, 16, 30, true, 0, 0, 256, 90, 75},     // unselected, near, no hide flag
      {0x14, 0, 90, 75, 16, 16, 30, true, 0, 2, 256, 90, 75},     // hide every unselected
      {0x0C, 0, 90, 75, 32, 16, 30, true, 0, 2, 256, 90, 75},     // hide large
      {0x0C, 0, 90, 75, 16, 16, 30, true, 0, 0, 256, 90, 75},
      {0x14, 0, 200, 10, 16, 16, 30, true, 0, 0, 256, 200, 10},  // not near: shown
      {0x24, 0, 200, 10, 16, 16, 30, true, 5, 0, 256, 200, 10},  // mask bit set
      {0x24, 0, 200, 10, 16, 16, 30, true, 6, 2, 256, 200, 10},
      {0x24, 0, 200, 10, 16, 16, 30, true, 70, 0, 256, 200, 10},  // high mask bit 6
  };
  for (const auto& c : cases) {
    GbaForeignObjFocusTransform t = plain_focus();
    t.flags = c.flags;
    t.scale = c.scale;
    // The ranges select tiles 10 to 19 and 40 to 47, so tiles 12 and 45 in the table are selected
    // and tile 30 is not. They are filled in for the rows without flag 0x04 too, and the transform
    // still validates.
    t.tile_start = 10;
    t.tile_count = 10;
    t.second_tile_start = 40;
    t.second_tile_count = 8;
    // The two words form one 128-bit mask indexed by OAM entry. Bit 5 of the low word is entry 5,
    // and bit 6 of the high word is entry 64 + 6 = 70; those two stay visible under flag 0x20
    // while entry 6 is hidden.
    t.sprite_mask_low = 1ull << 5;
    t.sprite_mask_high = 1ull << 6;
    ASSERT_TRUE(gba::valid_foreign_obj_focus(&t));
    fp::set_obj_focus(&t);
    x = c.x;
    y = c.y;
    r = gba::apply_foreign_obj_focus(&x, &y, c.w, c.h, c.tile, c.scalable, c.oam);
    EXPECT_EQ(static_cast<u32>(r), c.code) << std::hex << c.flags << std::dec << " tile " << c.tile;
    EXPECT_EQ(static_cast<u32>(r >> 32), c.out_scale) << std::hex << c.flags;
    EXPECT_EQ(x, c.out_x) << std::hex << c.flags;
    EXPECT_EQ(y, c.out_y) << std::hex << c.flags;
  }
}

// A moved regular sprite is drawn at its new place, scaled.
TEST_F(Foreign, WideViewDrawsFocusedSpritesMovedAndScaled) {
  // Red 31 cannot come from the scene itself, since BG0 reds stop at 16 and the backdrop has none.
  // A match therefore means a sprite pixel.
  const u16 kSprite = bgr(31, 31, 0);
  TextScene s;
  fill_sprite_tiles(s, kSprite);
  // Display control turns on sprites and BG0 with one-dimensional sprite tile mapping.
  s.reg(0, 0x1140);
  s.sprite(0, 75, static_cast<u16>(90 | 1 << 14), 12);  // 16 x 16 at (90, 75)
  GbaForeignObjFocusTransform t = plain_focus();
  t.flags = 0x04;
  t.tile_start = 10;
  t.tile_count = 10;
  t.scale = 128;
  t.target_x = -20;  // into the left margin
  fp::set_obj_focus(&t);
  WideFrame f;
  // Moved to (-20 - 5, 40 - 3) = (-25, 37), 8 x 8.
  f.row(s, 37);
  // Half of 16 is 8, so the sprite covers x -25 to -18 and rows 37 to 44. The checks take both
  // ends and the pixel just beyond them.
  EXPECT_EQ(f.at(-25, 37), rgb555(kSprite));
  EXPECT_EQ(f.at(-18, 37), rgb555(kSprite));
  EXPECT_NE(f.at(-17, 37), rgb555(kSprite));
  EXPECT_NE(f.at(-26, 37), rgb555(kSprite));
  f.row(s, 44);
  EXPECT_EQ(f.at(-25, 44), rgb555(kSprite));
  f.row(s, 45);
  EXPECT_NE(f.at(-25, 45), rgb555(kSprite));
  f.row(s, 80);
  EXPECT_NE(f.at(95, 80), rgb555(kSprite));  // nothing left at the old place
  t.flags = 0x14;
  t.tile_start = 500;  // now unselected and near: hidden
  f.row(s, 80);
  EXPECT_NE(f.at(95, 80), rgb555(kSprite));
  // Dropping the transform brings the sprite back at (90, 75), which shows that the two absences
  // above came from the focus and not from a sprite that was never drawn.
  fp::clear();
  f.row(s, 80);
  EXPECT_EQ(f.at(95, 80), rgb555(kSprite));
}

TEST_F(Foreign, NativeRendererHonoursTheSpriteFocus) {
  const u16 kSprite = bgr(31, 31, 0);
  TextScene s;
  fill_sprite_tiles(s, kSprite);
  s.reg(0, 0x1140);
  s.sprite(0, 75, static_cast<u16>(90 | 1 << 14), 12);   // near the focus: moved to (40, 35)
  s.sprite(1, 10, static_cast<u16>(200 | 1 << 14), 12);  // far: unchanged
  // A new picture unit per call carries nothing over between renders. No margins are set, so the
  // output is the plain 240 x 160 picture at 3 bytes a pixel.
  const auto render = [&](std::vector<u8>& out) {
    gba::GbaPpu plain;
    plain.render(out.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  };
  std::vector<u8> before(240 * 160 * 3), after(240 * 160 * 3);
  render(before);
  GbaForeignObjFocusTransform t = plain_focus();
  t.version = 8;  // not valid: everything as without a transform
  fp::set_obj_focus(&t);
  render(after);
  EXPECT_EQ(before, after);
  // The hook is not set again: the renderer reads the transform through the stored pointer, so
  // this edit alone makes it valid. The struct must therefore outlive its use.
  t.version = 9;
  render(after);
  const auto at = [&](int x, int y) {
    const u8* p = after.data() + (y * 240 + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(40, 35), rgb555(kSprite));
  // The moved sprite keeps its 16 x 16 size and ends at (55, 50), so x 56 is the first column past
  // it.
  EXPECT_EQ(at(55, 50), rgb555(kSprite));
  EXPECT_NE(at(56, 50), rgb555(kSprite));
  EXPECT_NE(at(95, 80), rgb555(kSprite));
  EXPECT_EQ(at(205, 15), rgb555(kSprite));
}

// A 4 x 2 red overlay stored with a stride of 8, so the second row starts at index 8 and a reader
// using the width instead would fetch the wrong alphas. The descriptor points into this object's
// own arrays: a copy would still point at the original, and the object must live as long as the
// overlay is set.
struct Overlay {
  u16 colors[2 * 8] = {};
  u8 alpha[2 * 8] = {};
  GbaForeignScreenOverlay o{};
  Overlay(s16 x, s16 y) {
    for (u16& c : colors) c = bgr(31, 0, 0);
    // One alpha per column: untouched, half, full, and a value above the maximum of 16, which
    // leaves the pixel as it was.
    const u8 row0[4] = {0, 8, 16, 17};
    for (int m = 0; m < 4; ++m) alpha[m] = alpha[8 + m] = row0[m];
    o.version = 1;
    o.colors = colors;
    o.alpha = alpha;
    o.x = x;
    o.y = y;
    o.width = 4;
    o.height = 2;
    o.stride = 8;
  }
};

// Overlay red over BG0 at alpha 8: each channel halves toward red.
Rgb half_red_over(u16 u) {
  // Green is mixed with 6 bits, bit 15 of the colour being its lowest bit, and cut back to 5
  // afterwards. The added 8 rounds the division by 16. For (8, 4, 0): red (248 + 64 + 8) >> 4 =
  // 20, green (64 + 8) >> 4 = 4, halved to 2, blue 0.
  const u32 ur = u & 31, ug6 = ((u >> 4) & 0x3E) | (u >> 15), ub = (u >> 10) & 31;
  const u32 r = std::min<u32>(31, (31 * 8 + ur * 8 + 8) >> 4);
  const u32 g6 = (0 * 8 + ug6 * 8 + 8) >> 4;
  const u32 b = (0 * 8 + ub * 8 + 8) >> 4;
  return rgb555(bgr(r, g6 >> 1, b));
}
// Gives the raw colour that the mix needs, where TextScene::bg0 gives the converted one. It holds
// for map rows 16 to 23 of the first screen block. For mx 11: bank 1 + 6 = 7, so the colour is (8,
// 4, 0).
u16 bg0_color(u32 mx) {
  const u32 bank = ((mx >> 3) & 31) & 15;  // row 20: cy 2 adds 6
  return bgr(((bank + 6) & 15) + 1, (mx & 7) + 1, 0);
}

TEST_F(Foreign, ScreenOverlayMixesOverBothRenderers) {
  TextScene s;
  Overlay ov(10, 20);
  fp::set_screen_overlay(&ov.o);
  std::vector<u8> native(240 * 160 * 3);
  gba::GbaPpu plain;
  plain.render(native.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  const auto nat = [&](int x, int y) {
    const u8* p = native.data() + (y * 240 + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(nat(10, 20), TextScene::bg0(10, 20));  // alpha 0
  EXPECT_EQ(nat(11, 20), half_red_over(bg0_color(11)));
  EXPECT_EQ(nat(12, 21), rgb555(bgr(31, 0, 0)));   // alpha 16
  EXPECT_EQ(nat(13, 20), TextScene::bg0(13, 20));  // alpha above 16
  EXPECT_EQ(nat(11, 22), TextScene::bg0(11, 22));  // below the overlay

  // Wide: the overlay reaches the margin.
  Overlay left(-3, 20);
  fp::set_screen_overlay(&left.o);
  WideFrame f;
  f.row(s, 20);
  // Screen x -2 is overlay column 1, with alpha 8, over map column 254 because the 256-pixel map
  // wraps. The next pixel is column 2 at full alpha.
  EXPECT_EQ(f.at(-2, 20), half_red_over(bg0_color(254)));
  EXPECT_EQ(f.at(-1, 20), rgb555(bgr(31, 0, 0)));

  // Broken overlays are ignored.
  const std::function<void(GbaForeignScreenOverlay&)> breaks[] = {
      [](auto& o) { o.version = 2; },   [](auto& o) { o.width = 65; }, [](auto& o) { o.reserved0 = 1; },
      [](auto& o) { o.reserved1 = 1; }, [](auto& o) { o.stride = 3; }, [](auto& o) { o.alpha = nullptr; }};
  // Screen x -1 is the full-alpha column, so an overlay that was wrongly accepted would show pure
  // red there instead of BG0.
  for (const auto& b : breaks) {
    Overlay bad(-3, 20);
    b(bad.o);
    fp::set_screen_overlay(&bad.o);
    f.row(s, 20);
    EXPECT_EQ(f.at(-1, 20), TextScene::bg0(255, 20));
  }
}

TEST_F(Foreign, ForeignBackgroundReplacesTheNativeLayersAndKeepsFocusedTiles) {
  static u16 background[240 * 160];
  // Green 31 is never a BG0 colour here, and blue changes from pixel to pixel, so a read one
  // column off fails too. Pixel (5, 52) is index 12485, which gives blue 5.
  for (int i = 0; i < 240 * 160; ++i) background[i] = bgr(0, 31, i % 32);
  const u16 kSprite = bgr(31, 31, 31);
  TextScene s;
  fill_sprite_tiles(s, kSprite);
  s.reg(0, 0x1140);
  s.sprite(0, 50, 200, 0);  // 8 x 8 at (200, 50)
  fp::set_background(background);
  Overlay ov(0, 52);
  fp::set_screen_overlay(&ov.o);  // skipped while the background is set
  const auto render_native = [&](std::vector<u8>& out) {
    gba::GbaPpu plain;
    plain.render(out.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  };
  std::vector<u8> native(240 * 160 * 3);
  render_native(native);
  // Reads the buffer when called, so after the second render the same helper looks at the new
  // picture.
  const auto nat = [&](int x, int y) {
    const u8* p = native.data() + (y * 240 + x) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  EXPECT_EQ(nat(5, 52), rgb555(background[52 * 240 + 5]));
  // Column 1 has alpha 8 and would be tinted red if the overlay were applied.
  EXPECT_EQ(nat(1, 52), rgb555(background[52 * 240 + 1]));  // no overlay
  EXPECT_EQ(nat(200, 50), rgb555(kSprite));                 // sprites stay in front

  // Focus layer: map columns 2..4 of BG0 (x 16..39) show through.
  GbaForeignObjFocusTransform t = bg_focus();
  fp::set_obj_focus(&t);
  render_native(native);
  // Columns 2 to 4 span x 2 * 8 = 16 to 4 * 8 + 7 = 39. The four checks take the first and last
  // pixel inside and their neighbours outside, where the foreign picture remains.
  EXPECT_EQ(nat(15, 52), rgb555(background[52 * 240 + 15]));
  EXPECT_EQ(nat(16, 52), TextScene::bg0(16, 52));
  EXPECT_EQ(nat(39, 52), TextScene::bg0(39, 52));
  EXPECT_EQ(nat(40, 52), rgb555(background[52 * 240 + 40]));

  // The wide view does not draw the foreign background, and skips the overlay while it is set.
  fp::set_obj_focus(nullptr);
  WideFrame f;
  f.row(s, 52);
  // The background and overlay are both still set here; plain BG0 at x 1, an alpha 8 column, rules
  // out both.
  EXPECT_EQ(f.at(1, 52), TextScene::bg0(1, 52));
  EXPECT_EQ(f.at(-5, 52), TextScene::bg0(251, 52));

  // The picture unit's reset forgets all three.
  fp::set_obj_focus(&t);
  gba::GbaPpu ppu;
  // The hooks are shared by the whole process, so resetting a unit that never drew anything clears
  // them. Constructing one does not, as the renders above show.
  ppu.reset();
  EXPECT_EQ(fp::background(), nullptr);
  EXPECT_EQ(fp::screen_overlay(), nullptr);
  EXPECT_EQ(fp::obj_focus(), nullptr);
}

}  // namespace
}  // namespace wide_test
