// Scene fixtures for the picture unit: memory images built by a test, a frame driven through the
// timing loop the way the device scheduler drives it, and golden-image comparison
// (HALVERN_PPU_UPDATE_GOLDEN=1 rewrites tests/ppu/golden/ from the renderer).
#pragma once
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gba/ppu/gba_ppu.h"

namespace ppu_test {

using gba::GbaPpu;

// A small fixed-seed generator, so random scenes are the same on every run.
struct Random {
  u64 state;
  u32 next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<u32>(state >> 33);
  }
  u32 below(u32 n) { return next() % n; }
  bool chance(u32 percent) { return below(100) < percent; }
};

struct Scene {
  std::vector<u8> io = std::vector<u8>(0x400);
  std::vector<u8> vram = std::vector<u8>(0x18000);
  std::vector<u8> oam = std::vector<u8>(0x400);
  std::vector<u8> pal = std::vector<u8>(0x400);

  Scene() { hide_all_sprites(); }

  void reg(u32 off, u16 v) {
    io[off] = static_cast<u8>(v);
    io[off + 1] = static_cast<u8>(v >> 8);
  }
  void reg32(u32 off, u32 v) {
    reg(off, static_cast<u16>(v));
    reg(off + 2, static_cast<u16>(v >> 16));
  }
  u16 reg_value(u32 off) const { return static_cast<u16>(io[off] | (io[off + 1] << 8)); }
  // A game's register write, including the reference-point notice the I/O file gives the unit.
  void write_reg(GbaPpu& ppu, u32 off, u16 v) {
    reg(off, v);
    if (off >= 0x28 && off <= 0x2F) ppu.note_affine_reference_write(2, off > 0x2B);
    if (off >= 0x38 && off <= 0x3F) ppu.note_affine_reference_write(3, off >= 0x3C);
  }
  u16 dispcnt() const { return reg_value(0); }

  void bg_color(u32 i, u16 c) { put16(pal, i * 2, c); }
  void obj_color(u32 i, u16 c) { put16(pal, 512 + i * 2, c); }
  void vram16(u32 off, u16 v) { put16(vram, off, v); }

  // 4-bit tile: every pixel (c, r) gets f(c, r).
  template <typename F>
  void tile4(u32 base, u32 tile, F f) {
    for (u32 r = 0; r < 8; ++r)
      for (u32 c = 0; c < 8; ++c) {
        u8& b = vram[base + tile * 32 + r * 4 + c / 2];
        const u8 v = static_cast<u8>(f(c, r) & 15);
        b = static_cast<u8>((c & 1) ? (b & 0x0F) | (v << 4) : (b & 0xF0) | v);
      }
  }
  template <typename F>
  void tile8(u32 base, u32 tile, F f) {
    for (u32 r = 0; r < 8; ++r)
      for (u32 c = 0; c < 8; ++c) vram[base + tile * 64 + r * 8 + c] = static_cast<u8>(f(c, r));
  }

  void hide_all_sprites() {
    for (u32 i = 0; i < 128; ++i) sprite(i, 0x200, 0, 0);
  }
  void sprite(u32 i, u16 a0, u16 a1, u16 a2) {
    put16(oam, i * 8, a0);
    put16(oam, i * 8 + 2, a1);
    put16(oam, i * 8 + 4, a2);
  }
  void obj_affine(u32 group, s16 pa, s16 pb, s16 pc, s16 pd) {
    put16(oam, (4 * group + 0) * 8 + 6, static_cast<u16>(pa));
    put16(oam, (4 * group + 1) * 8 + 6, static_cast<u16>(pb));
    put16(oam, (4 * group + 2) * 8 + 6, static_cast<u16>(pc));
    put16(oam, (4 * group + 3) * 8 + 6, static_cast<u16>(pd));
  }

  static void put16(std::vector<u8>& m, u32 off, u16 v) {
    m[off] = static_cast<u8>(v);
    m[off + 1] = static_cast<u8>(v >> 8);
  }
};

// Called after each visible line is rendered, where HBlank DMA would run.
using HblankHook = std::function<void(u32 line)>;

// Runs the unit until the next VBlank start, rendering and latching as the device scheduler does.
// Returns the tick events seen.
inline u32 run_to_vblank(GbaPpu& ppu, Scene& s, const HblankHook& hook = {}) {
  u32 seen = 0;
  for (;;) {
    const u32 n = ppu.cycles_until_next_event();
    const u32 ev = ppu.tick(n, static_cast<u16>(s.reg_value(4) >> 8));
    seen |= ev;
    if ((ev & gba::kPpuHblankStart) && ppu.vcount <= 159) {
      ppu.render_scanline(ppu.vcount, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
      if (hook) hook(ppu.vcount);
    }
    if (ev & gba::kPpuVblankStart) {
      ppu.mark_framebuffer_latched();
      return seen;
    }
  }
}

using Rgb = std::array<int, 3>;

inline Rgb pixel(const GbaPpu& ppu, u32 x, u32 y) {
  const u8* p = ppu.latched_frame.get() + (y * ppu.view_width() + x) * 3;
  return {p[0], p[1], p[2]};
}

// BGR555 as the unit writes an unchanged pixel.
inline Rgb rgb555(u16 c) {
  auto e = [](u32 v) { return static_cast<int>((v << 3) | (v >> 2)); };
  return {e(c & 31), e((c >> 5) & 31), e((c >> 10) & 31)};
}
inline Rgb rgb5(u32 r, u32 g, u32 b) { return rgb555(static_cast<u16>(r | g << 5 | b << 10)); }

inline bool updating_goldens() {
  const char* v = std::getenv("HALVERN_PPU_UPDATE_GOLDEN");
  return v && *v && *v != '0';
}

// Compares a 240 x 160 image with tests/ppu/golden/<name>.png, or rewrites it when asked.
inline void expect_golden(const u8* rgb, const std::string& name) {
  const std::string path = std::string(HALVERN_SOURCE_DIR) + "/tests/ppu/golden/" + name + ".png";
  if (updating_goldens()) {
    ASSERT_NE(stbi_write_png(path.c_str(), 240, 160, 3, rgb, 720), 0) << path;
    return;
  }
  int w = 0, h = 0, n = 0;
  u8* golden = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(golden, nullptr) << "missing golden " << path << " (HALVERN_PPU_UPDATE_GOLDEN=1 writes it)";
  ASSERT_EQ(w, 240);
  ASSERT_EQ(h, 160);
  int diffs = 0, first = -1;
  for (int i = 0; i < 240 * 160; ++i)
    if (std::memcmp(golden + i * 3, rgb + i * 3, 3) != 0) {
      if (first < 0) first = i;
      ++diffs;
    }
  if (diffs) {
    const std::string actual = ::testing::TempDir() + name + ".actual.png";
    stbi_write_png(actual.c_str(), 240, 160, 3, rgb, 720);
    ADD_FAILURE() << name << ": " << diffs << " pixels differ, first at (" << first % 240 << ", " << first / 240
                  << "): golden " << int(golden[first * 3]) << "," << int(golden[first * 3 + 1]) << ","
                  << int(golden[first * 3 + 2]) << " got " << int(rgb[first * 3]) << "," << int(rgb[first * 3 + 1])
                  << "," << int(rgb[first * 3 + 2]) << "; frame written to " << actual;
  }
  stbi_image_free(golden);
}

}  // namespace ppu_test
