// Margin providers changing what the wide view draws, and the reset of every hook at run start.
#include <gtest/gtest.h>

#include <vector>

#include "common/snapshot.h"

#include "wide_fixture.h"

namespace wide_test {
namespace {

using WideProviders = Wide;

struct Call {
  u32 bg;
  int x, y;
};
std::vector<Call> g_calls;

int tilemap_bands(u32 bg, int x, int y, u16* entry) {
  g_calls.push_back({bg, x, y});
  if (bg != 0) return 2;
  if (x < -20) return 0;  // transparent: the layer below shows
  if (x < -10) return 2;  // the ordinary wrapped map
  if (x < 0) {
    *entry = static_cast<u16>(1 | 7 << 12);
    return 1;
  }
  *entry = 0;  // tile 0 is empty
  return 1;
}

TEST_F(WideProviders, TilemapProviderSuppliesMarginEntries) {
  TextScene s;
  s.reg(0, 0x0300);
  g_ws_tilemap_provider = tilemap_bands;
  g_calls.clear();
  WideFrame f;
  f.row(s, 12);
  EXPECT_EQ(f.at(-30, 12), rgb555(TextScene::kBg1));
  EXPECT_EQ(f.at(-15, 12), TextScene::bg0(241, 12));
  EXPECT_EQ(f.at(-5, 12), rgb555(bgr(8, 4, 0)));  // map x 251: tile column 3
  EXPECT_EQ(f.at(260, 12), rgb555(TextScene::kBg1));
  EXPECT_EQ(f.at(100, 12), TextScene::bg0(100, 12));
  // Asked only outside the native picture: 80 margin columns for each of the two layers.
  EXPECT_EQ(g_calls.size(), 160u);
  for (const Call& c : g_calls) {
    EXPECT_TRUE(c.x < 0 || c.x > 239) << c.x;
    EXPECT_EQ(c.y, 12);
  }
}

// A state loaded into a wide view leaves the next frame as a fresh run draws it: side margins
// continue the layers instead of staying black.
TEST_F(WideProviders, StateLoadKeepsTheMarginsDrawnOnTheNextFrame) {
  TextScene s;
  gba::GbaPpu saved;
  saved.set_view_margins(kLeft, kRight, kTop, kBottom);
  halvern::debug::SnapshotWriter w;
  saved.serialize(w);
  gba::GbaPpu loaded;
  loaded.set_view_margins(kLeft, kRight, kTop, kBottom);
  halvern::debug::SnapshotReader r(w.buffer.data(), w.buffer.size());
  loaded.deserialize(r);
  ASSERT_TRUE(r.ok);
  WideFrame after, fresh;
  loaded.render(after.rgb.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  fresh.render(s);
  EXPECT_EQ(after.at(-30, 80), TextScene::bg0(226, 80));
  EXPECT_EQ(after.at(260, 80), TextScene::bg0(4, 80));
  EXPECT_EQ(after.rgb, fresh.rgb);
}

int tilemap_ordinary(u32, int, int, u16*) { return 2; }

TEST_F(WideProviders, MarginRowsNeedAuthoredLayersAProviderAndNoPillarbox) {
  const struct {
    int authored;
    bool provider;
    int pillarbox;
    bool drawn;
  } cases[] = {
      {0, true, 0, false},
      {1, false, 0, false},
      {1, true, 1, false},
      {1, true, 0, true},
  };
  for (const auto& c : cases) {
    TextScene s;
    g_ws_authored_margin_layers = c.authored;
    g_ws_tilemap_provider = c.provider ? tilemap_ordinary : nullptr;
    g_ws_pillarbox = c.pillarbox;
    WideFrame f;
    f.row(s, -1);
    f.row(s, 163);
    EXPECT_EQ(f.at(20, -1), c.drawn ? TextScene::bg0(20, 255) : kBlack) << c.authored << c.provider << c.pillarbox;
    EXPECT_EQ(f.at(-7, 163), c.drawn ? TextScene::bg0(249, 163) : kBlack);
  }
  // Authored margins are not restricted by the window: WINOUT without BG0 still shows it there.
  TextScene s;
  s.reg(0, 0x2100);
  s.reg(0x40, 0 << 8 | 240);
  s.reg(0x44, 0 << 8 | 160);
  s.reg(0x48, 0x0001);
  g_ws_authored_margin_layers = 1;
  g_ws_tilemap_provider = tilemap_ordinary;
  WideFrame f;
  f.row(s, -2);
  f.row(s, 30);
  EXPECT_EQ(f.at(5, -2), TextScene::bg0(5, 254));
  EXPECT_EQ(f.at(-5, 30), TextScene::bg0(251, 30));
}

// Through the timing loop the margin rows are drawn at line 0, from the registers at that time.
TEST_F(WideProviders, MarginRowsAreDrawnWithLineZerosRegisters) {
  TextScene s;
  g_ws_authored_margin_layers = 1;
  g_ws_tilemap_provider = tilemap_ordinary;
  gba::GbaPpu ppu;
  ppu.set_view_margins(kLeft, kRight, kTop, kBottom);
  ppu_test::run_to_vblank(ppu, s, [&](u32 line) {
    if (line == 0) s.reg(0x12, 8);
  });
  EXPECT_EQ(ppu_test::pixel(ppu, kLeft + 3, kTop - 1), TextScene::bg0(3, 255));
  EXPECT_EQ(ppu_test::pixel(ppu, kLeft + 3, kTop + 160), TextScene::bg0(3, 160));
  EXPECT_EQ(ppu_test::pixel(ppu, kLeft + 3, kTop + 1), TextScene::bg0(3, 9));
}

// With a provider and no authored margins, a row whose native columns share one window control
// gives it to its margins; a row with differing controls gets black margins.
TEST_F(WideProviders, ProviderMarginsFollowAUniformWindowOrTurnBlack) {
  const struct {
    u16 win0h, win0v;
    int y;
    Rgb left, right;  // at x -5 and 250
  } cases[] = {
      // WIN0 over the row: its control
      {0 << 8 | 240, 0 << 8 | 160, 20, TextScene::bg0(251, 20), TextScene::bg0(250, 20)},
      {0 << 8 | 100, 0 << 8 | 160, 20, kBlack, kBlack},  // a dialog over part of the row
      // WIN0 misses the row: WINOUT everywhere
      {0 << 8 | 100, 0 << 8 | 50, 120, rgb555(TextScene::kBackdrop), rgb555(TextScene::kBackdrop)},
  };
  for (const auto& c : cases) {
    TextScene s;
    s.reg(0, 0x2100);
    s.reg(0x40, c.win0h);
    s.reg(0x44, c.win0v);
    s.reg(0x48, 0x0001);
    s.reg(0x4A, 0x0000);
    g_ws_tilemap_provider = tilemap_ordinary;
    WideFrame f;
    f.row(s, c.y);
    EXPECT_EQ(f.at(-5, c.y), c.left) << std::hex << c.win0h << " " << c.win0v;
    EXPECT_EQ(f.at(250, c.y), c.right) << std::hex << c.win0h << " " << c.win0v;
    if (c.y == 20) {
      EXPECT_EQ(f.at(50, c.y), TextScene::bg0(50, c.y)) << std::hex << c.win0h;  // inside WIN0
    }
  }
}

int xy_mirror(u32, int x, int y, int* xo, int* yo) {
  if (x < 0) {
    *xo = -x;
    *yo = y;
    return 1;
  }
  if (x > 239) return -1;
  return 0;
}

TEST_F(WideProviders, BgXyProviderMovesOrDropsPixels) {
  TextScene s;
  s.reg(0, 0x0300);
  g_ws_bg_xy_provider = xy_mirror;
  WideFrame f;
  f.row(s, 33);
  EXPECT_EQ(f.at(-5, 33), TextScene::bg0(5, 33));
  EXPECT_EQ(f.at(250, 33), rgb555(TextScene::kBackdrop));  // both layers dropped there
  EXPECT_EQ(f.at(60, 33), TextScene::bg0(60, 33));
  // Only the layers in the mask: BG1 alone leaves BG0 at its own position.
  g_ws_bg_xy_provider_layers = 0x2;
  f.row(s, 33);
  EXPECT_EQ(f.at(-5, 33), TextScene::bg0(251, 33));
  EXPECT_EQ(f.at(250, 33), TextScene::bg0(250 & 255, 33));
}

int g_move_dy = 0;
int xy_other_row(u32, int x, int y, int* xo, int* yo) {
  if (x >= 0) return 0;
  *xo = 10;
  *yo = y + g_move_dy;
  return 1;
}

// A position moved to another row is judged by the windows as they cover that row.
TEST_F(WideProviders, MovedPositionIsJudgedByTheWindowsThere) {
  const struct {
    int dy;
    u16 dispcnt;
    u16 winout;
    bool bg0;
  } cases[] = {
      {0, 0x2100, 0x00, true},    // same row, inside WIN0
      {50, 0x2100, 0x00, false},  // row 55 is outside WIN0 (rows 0..19): WINOUT without BG0
      {50, 0x2100, 0x01, true},
      {50, 0xA100, 0x01, false},  // in neither window with the sprite window on: transparent
  };
  for (const auto& c : cases) {
    TextScene s;
    s.reg(0, c.dispcnt);
    s.reg(0x40, 0 << 8 | 240);
    s.reg(0x44, 0 << 8 | 20);
    s.reg(0x48, 0x0001);
    s.reg(0x4A, c.winout);
    g_move_dy = c.dy;
    g_ws_bg_xy_provider = xy_other_row;
    WideFrame f;
    f.row(s, 5);
    EXPECT_EQ(f.at(-3, 5), c.bg0 ? TextScene::bg0(10, 5 + c.dy) : rgb555(TextScene::kBackdrop))
        << c.dy << " " << std::hex << c.dispcnt;
  }
}

std::vector<u32> g_columns;
int x_fixed(u32, u32 column, int, int* xo) {
  g_columns.push_back(column);
  if (column < 40) {
    *xo = 7;
    return 1;
  }
  return column >= 280 ? -1 : 0;
}

TEST_F(WideProviders, BgXProviderMovesTheSamplingColumn) {
  TextScene s;
  g_ws_bg_x_provider = x_fixed;
  g_columns.clear();
  WideFrame f;
  f.row(s, 44);
  EXPECT_EQ(f.at(-40, 44), TextScene::bg0(7, 44));
  EXPECT_EQ(f.at(-1, 44), TextScene::bg0(7, 44));
  EXPECT_EQ(f.at(239, 44), TextScene::bg0(239, 44));
  EXPECT_EQ(f.at(240, 44), rgb555(TextScene::kBackdrop));
  ASSERT_EQ(g_columns.size(), static_cast<size_t>(kWidth));
  EXPECT_EQ(g_columns.front(), 0u);  // called with the wide row's column
  EXPECT_EQ(g_columns.back(), static_cast<u32>(kWidth - 1));
}

// A margin pixel moved into the native columns is judged again there; a native one is not.
TEST_F(WideProviders, BgXProviderRejudgesMarginPixelsAtTheirNewColumn) {
  TextScene s;
  s.reg(0, 0x2100);
  s.reg(0x40, 0 << 8 | 20);  // WIN0 over native columns 0..19, without BG0
  s.reg(0x44, 0 << 8 | 160);
  s.reg(0x48, 0x0000);
  s.reg(0x4A, 0x0001);
  g_ws_bg_x_provider = [](u32, u32 column, int, int* xo) {
    *xo = column < 40 ? 7 : 100;  // margin columns to 7 (inside WIN0), native ones to 100
    return 1;
  };
  WideFrame f;
  f.row(s, 9);
  EXPECT_EQ(f.at(-3, 9), rgb555(TextScene::kBackdrop));  // judged at column 7: WIN0 hides BG0
  EXPECT_EQ(f.at(30, 9), TextScene::bg0(100, 9));        // WINOUT column keeps its own control
  EXPECT_EQ(f.at(5, 9), rgb555(TextScene::kBackdrop));   // inside WIN0: the provider is not asked
}

int obj_x_far(u32 raw, int* x) {
  if (raw != 100) return 0;
  *x = 260;
  return 1;
}
int attr_x_left(u32 index, u16, u16 attr1, u16, int* x) {
  if (index != 1) return 0;
  EXPECT_EQ(static_cast<u32>(*x), attr1 & 0x1FFu);  // preset to the raw 9-bit x
  *x = -30;
  return 1;
}

TEST_F(WideProviders, SpriteXProvidersPlaceSpritesInTheMargins) {
  const u16 kSprite = bgr(31, 31, 31);
  TextScene s;
  fill_sprite_tiles(s, kSprite);
  s.reg(0, 0x1140);
  s.sprite(0, 70, static_cast<u16>(100 | 1 << 14), 0);
  s.sprite(1, 70, static_cast<u16>(100 | 1 << 14), 0);
  g_ws_obj_x_provider = obj_x_far;
  WideFrame f;
  f.row(s, 72);
  // Both entries take x 260 from the raw-x provider; nothing is left at 100.
  EXPECT_EQ(f.at(260, 72), rgb555(kSprite));
  EXPECT_EQ(f.at(275, 72), rgb555(kSprite));
  EXPECT_NE(f.at(259, 72), rgb555(kSprite));
  EXPECT_NE(f.at(100, 72), rgb555(kSprite));
  // The attribute provider goes first for the entry it answers.
  g_ws_obj_attr_x_provider = attr_x_left;
  f.row(s, 72);
  EXPECT_EQ(f.at(-30, 72), rgb555(kSprite));
  EXPECT_EQ(f.at(-15, 72), rgb555(kSprite));
  EXPECT_NE(f.at(-14, 72), rgb555(kSprite));
  EXPECT_EQ(f.at(260, 72), rgb555(kSprite));  // entry 0 still from the raw-x provider
  // An x far outside the view draws nothing anywhere.
  g_ws_obj_attr_x_provider = [](u32, u16, u16, u16, int* x) {
    *x = 0x7FFFFFF0;
    return 1;
  };
  f.row(s, 72);
  for (int x = -40; x < 280; ++x) EXPECT_NE(f.at(x, 72), rgb555(kSprite)) << x;
}

ObjMarginPixel g_margin_pixels[600];
int g_margin_start = 0, g_margin_count = 0;
const ObjMarginPixel* margin_pixels(int, int* start, int* count) {
  EXPECT_EQ(*start, 0);
  EXPECT_EQ(*count, 0);
  *start = g_margin_start;
  *count = g_margin_count;
  return g_margin_pixels;
}

TEST_F(WideProviders, MarginSpritePixelsEnterTheLayerStack) {
  const u16 kA = bgr(31, 0, 0), kB = bgr(0, 31, 0);
  for (auto& p : g_margin_pixels) p = {kA, 0, 0};
  g_margin_pixels[1] = {kB, 1, 0};                             // x -4: priority 1, behind BG0
  g_margin_pixels[2] = {static_cast<u16>(0x8000 | kB), 0, 0};  // x -3: transparent
  g_margin_pixels[3] = {kB, 4, 0};                             // x -2: priority out of range
  TextScene s;
  s.reg(0, 0x1100);
  g_ws_obj_margin_provider = margin_pixels;
  g_margin_start = -5;
  g_margin_count = 8;
  WideFrame f;
  f.row(s, 90);
  EXPECT_EQ(f.at(-5, 90), rgb555(kA));
  EXPECT_EQ(f.at(-4, 90), TextScene::bg0(252, 90));
  EXPECT_EQ(f.at(-3, 90), TextScene::bg0(253, 90));
  EXPECT_EQ(f.at(-2, 90), TextScene::bg0(254, 90));
  EXPECT_EQ(f.at(-1, 90), rgb555(kA));
  EXPECT_EQ(f.at(0, 90), TextScene::bg0(0, 90));  // native columns on a native row are ignored
  EXPECT_EQ(f.at(2, 90), TextScene::bg0(2, 90));

  const struct {
    int start, count;
    u16 dispcnt;
    int pillarbox;
  } ignored[] = {
      {-5, 600, 0x1100, 0}, {-5, 0, 0x1100, 0}, {-600, 8, 0x1100, 0}, {-5, 8, 0x0100, 0}, {-5, 8, 0x1000, 1}};
  for (const auto& c : ignored) {
    g_margin_start = c.start;
    g_margin_count = c.count;
    g_ws_pillarbox = c.pillarbox;
    s.reg(0, c.dispcnt);
    f.row(s, 90);
    EXPECT_NE(f.at(-5, 90), rgb555(kA)) << c.start << " " << c.count << " " << std::hex << c.dispcnt;
  }
  g_ws_pillarbox = 0;
  // The window's sprite bit is needed in the margin unless the game authors its margins.
  g_margin_start = -5;
  g_margin_count = 8;
  s.reg(0, 0x3100);
  s.reg(0x40, 0 << 8 | 240);
  s.reg(0x44, 0 << 8 | 160);
  s.reg(0x48, 0x0011);
  s.reg(0x4A, 0x0001);
  f.row(s, 90);
  EXPECT_EQ(f.at(-5, 90), TextScene::bg0(251, 90));
  g_ws_authored_margin_layers = 1;
  f.row(s, 90);
  EXPECT_EQ(f.at(-5, 90), rgb555(kA));
}

struct FilterCall {
  u32 bg;
  int y;
  u32 cnt_high;
  int ref_x;
};
std::vector<FilterCall> g_filter_calls;
int filter_on(u32 bg, int y, u32 cnt_high, int ref_x) {
  g_filter_calls.push_back({bg, y, cnt_high, ref_x});
  return 1;
}

// Affine filter: between a red tile and a black one, half a texel across, the red halves.
TEST_F(WideProviders, AffineFilterMixesNeighbouringTexels) {
  Scene s;
  s.bg_color(1, bgr(31, 0, 0));
  s.bg_color(2, bgr(0, 0, 1));
  s.tile8(0x4000, 1, [](u32, u32) { return 1u; });
  s.tile8(0x4000, 2, [](u32, u32) { return 2u; });
  for (u32 cy = 0; cy < 16; ++cy)
    for (u32 cx = 0; cx < 16; ++cx) s.vram[24 * 0x800 + cy * 16 + cx] = static_cast<u8>(1 + (cx & 1));
  s.reg(0x0C, static_cast<u16>(1 << 2 | 24 << 8 | 0x2000));
  s.reg(0x20, 0x100);
  s.reg(0x26, 0x100);
  s.reg32(0x28, 0x80);
  s.reg(0, 0x0402);
  g_ws_affine_filter_provider = filter_on;
  WideFrame f;
  f.row(s, 3);
  EXPECT_EQ(f.at(7, 3), rgb555(bgr(31, 0, 0)));  // switch off: the texel itself
  EXPECT_TRUE(g_filter_calls.empty());
  g_ws_affine_filter_enabled = 1;
  f.row(s, 3);
  ASSERT_EQ(g_filter_calls.size(), 1u);
  EXPECT_EQ(g_filter_calls[0].bg, 2u);
  EXPECT_EQ(g_filter_calls[0].y, 3);
  EXPECT_EQ(g_filter_calls[0].cnt_high, (24u | 0x20u));
  EXPECT_EQ(g_filter_calls[0].ref_x, 0x80);
  // Texel 7 red, texel 8 blue 1, fx 0x80, fy 0: red (31 * 32768 + 0x8000) >> 16 = 16, blue 1 -> 1.
  EXPECT_EQ(f.at(7, 3), rgb555(bgr(16, 0, 1)));
  EXPECT_EQ(f.at(3, 3), rgb555(bgr(31, 0, 0)));  // inside one tile all four are red
}

WsTilemapProvider const kSomeTilemap = tilemap_ordinary;
int some_xy(u32, int, int, int*, int*) { return 0; }
int some_x(u32, u32, int, int*) { return 0; }
int some_filter(u32, int, u32, int) { return 0; }
int some_attr(u32, u16, u16, u16, int*) { return 0; }
int some_obj(u32, int*) { return 0; }
const ObjMarginPixel* some_margin(int, int*, int*) { return nullptr; }

TEST_F(WideProviders, ResetRestoresTheRunStartDefaults) {
  static const u16 background[240 * 160] = {};
  g_ws_tilemap_provider = kSomeTilemap;
  g_ws_bg_xy_provider = some_xy;
  g_ws_bg_x_provider = some_x;
  g_ws_affine_filter_provider = some_filter;
  g_ws_obj_attr_x_provider = some_attr;
  g_ws_obj_x_provider = some_obj;
  g_ws_obj_margin_provider = some_margin;
  g_ws_bg_xy_provider_layers = g_ws_bg_x_provider_layers = 1;
  g_ws_affine_filter_enabled = g_ws_obj_native_clip = g_ws_authored_margin_layers = 1;
  g_ws_pillarbox = g_ws_pillarbox_left = g_ws_pillarbox_right = 1;
  gba::foreign_presentation_internal::set_background(background);
  gba::ws_reset_hooks();
  EXPECT_EQ(g_ws_tilemap_provider, nullptr);
  EXPECT_EQ(g_ws_bg_xy_provider, nullptr);
  EXPECT_EQ(g_ws_bg_x_provider, nullptr);
  EXPECT_EQ(g_ws_affine_filter_provider, nullptr);
  EXPECT_EQ(g_ws_obj_attr_x_provider, nullptr);
  EXPECT_EQ(g_ws_obj_x_provider, nullptr);
  EXPECT_EQ(g_ws_obj_margin_provider, nullptr);
  EXPECT_EQ(g_ws_bg_xy_provider_layers, 0xFu);
  EXPECT_EQ(g_ws_bg_x_provider_layers, 0xFu);
  EXPECT_EQ(g_ws_affine_filter_enabled + g_ws_obj_native_clip + g_ws_authored_margin_layers, 0);
  EXPECT_EQ(g_ws_pillarbox + g_ws_pillarbox_left + g_ws_pillarbox_right, 0);
  EXPECT_EQ(gba::foreign_presentation_internal::background(), nullptr);

  gba::ws_set_view_geometry(24, 56);
  EXPECT_EQ(g_ws_extra_left, 24u);
  EXPECT_EQ(g_ws_extra_right, 56u);
  EXPECT_EQ(g_ws_extra, 56u);
  EXPECT_EQ(g_ws_view_width, 320u);
  EXPECT_EQ(g_ws_active, 1);
  gba::ws_set_view_geometry(0, 0);
  EXPECT_EQ(g_ws_view_width, 240u);
  EXPECT_EQ(g_ws_active, 0);
}

}  // namespace
}  // namespace wide_test
