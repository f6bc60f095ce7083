// Wide-view fixtures: a scene rendered at margins 40, 40, 16, 16 (320 x 192), pixels addressed by
// native-relative position, and the process-wide hooks reset around every test.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "gba/ppu/ppu_render.h"
#include "gba/ppu/ppu_wide.h"
#include "ppu/ppu_scene.h"

namespace wide_test {

using ppu_test::Rgb;
using ppu_test::rgb555;
using ppu_test::Scene;

inline constexpr int kLeft = 40, kRight = 40, kTop = 16, kBottom = 16;
inline constexpr int kWidth = 240 + kLeft + kRight;
inline constexpr int kHeight = 160 + kTop + kBottom;
inline constexpr Rgb kBlack{0, 0, 0};

inline u16 bgr(u32 r, u32 g, u32 b) { return static_cast<u16>(r | g << 5 | b << 10); }

struct WideFrame {
  std::vector<u8> rgb = std::vector<u8>(kWidth * kHeight * 3, 0xAB);

  // Whole frame through the picture unit, registers as they stand.
  void render(const Scene& s) {
    gba::GbaPpu ppu;
    ppu.set_view_margins(kLeft, kRight, kTop, kBottom);
    ppu.render(rgb.data(), s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
  }
  // One row, native y.
  void row(const Scene& s, int y) {
    gba::render_scanline_wide(rgb.data(), y, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data(),
                              kWidth, kLeft, kTop);
  }
  // Pixel at native-relative (x, y): x -40 .. 279, y -16 .. 175.
  Rgb at(int x, int y) const {
    const u8* p = rgb.data() + ((y + kTop) * kWidth + x + kLeft) * 3;
    return {p[0], p[1], p[2]};
  }
};

class Wide : public ::testing::Test {
 protected:
  void SetUp() override { gba::ws_reset_hooks(); }
  void TearDown() override { gba::ws_reset_hooks(); }
};

// BG0 (and BG1 behind it when asked) over the whole map: 4-bit tile 1 has pixel (c, r) = c + 1,
// map cell (cx, cy) of screen block b uses bank (cx + 3 cy + 5 b) & 15, and colour bank k index i
// is (k + 1, i, 0). The backdrop is (0, 0, 20); BG1 is one flat colour.
struct TextScene : Scene {
  static constexpr u16 kBackdrop = 20 << 10;
  static constexpr u16 kBg1 = 0x03E0 | 31 << 10;

  explicit TextScene(bool wide_map = false) {
    bg_color(0, kBackdrop);
    for (u32 k = 0; k < 16; ++k)
      for (u32 i = 1; i < 16; ++i) bg_color(k * 16 + i, bgr(k + 1, i, 0));
    tile4(0, 1, [](u32 c, u32) { return c + 1; });
    tile4(0, 2, [](u32, u32) { return 9u; });
    reg(0x08, static_cast<u16>(16 << 8 | (wide_map ? 0x4000 : 0)));  // BG0: screen blocks 16, 17
    for (u32 b = 0; b < 2; ++b)
      for (u32 cy = 0; cy < 32; ++cy)
        for (u32 cx = 0; cx < 32; ++cx)
          vram16((16 + b) * 0x800 + (cy * 32 + cx) * 2, static_cast<u16>(1 | ((cx + 3 * cy + 5 * b) & 15) << 12));
    // BG1, priority 1: tile 2 everywhere, bank 15 index 9 recoloured.
    reg(0x0A, static_cast<u16>(1 | 20 << 8));
    for (u32 e = 0; e < 1024; ++e) vram16(20 * 0x800 + e * 2, static_cast<u16>(2 | 15 << 12));
    bg_color(15 * 16 + 9, kBg1);
    reg(0, 0x0100);
  }
  // Colour of BG0 at map position (mx, my).
  static Rgb bg0(u32 mx, u32 my) {
    const u32 block = mx >= 256 ? 1 : 0;
    const u32 bank = (((mx >> 3) & 31) + 3 * ((my >> 3) & 31) + 5 * block) & 15;
    return rgb555(bgr(bank + 1, (mx & 7) + 1, 0));
  }
};

// Every sprite texel is index 1 of bank 0, shown in `color`.
inline void fill_sprite_tiles(Scene& s, u16 color) {
  s.obj_color(1, color);
  for (u32 t = 0; t < 1024; ++t) s.tile4(0x10000, t, [](u32, u32) { return 1u; });
}

}  // namespace wide_test
