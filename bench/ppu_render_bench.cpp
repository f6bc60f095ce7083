// Scanline renderer cost for a busy scene: four text backgrounds (4- and 8-bit, large maps),
// 128 sprites (regular, affine, double size, semi-transparent), both windows, the sprite window
// and alpha blending; and for plain rows of each background kind: a bitmap of each mode, one
// rotated affine background, and the demo's text screen with its one sprite.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "gba/ppu/gba_ppu.h"
#include "gba/ppu/ppu_render.h"

namespace {

struct BusyScene {
  std::vector<u8> io = std::vector<u8>(0x400);
  std::vector<u8> vram = std::vector<u8>(0x18000);
  std::vector<u8> oam = std::vector<u8>(0x400);
  std::vector<u8> pal = std::vector<u8>(0x400);

  void reg(u32 off, u16 v) {
    io[off] = static_cast<u8>(v);
    io[off + 1] = static_cast<u8>(v >> 8);
  }
  static void put16(std::vector<u8>& m, u32 off, u16 v) {
    m[off] = static_cast<u8>(v);
    m[off + 1] = static_cast<u8>(v >> 8);
  }
  u16 dispcnt() const { return static_cast<u16>(io[0] | io[1] << 8); }

  BusyScene() {
    u32 seed = 12345;
    auto rnd = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (u32 i = 0; i < 512; ++i) put16(pal, i * 2, static_cast<u16>(rnd() & 0xFFFF));
    // Tile data for both bit depths, with some transparent pixels.
    for (u32 i = 0; i < 0x10000; ++i) vram[i] = (rnd() % 5 == 0) ? 0 : static_cast<u8>(rnd());
    for (u32 i = 0x10000; i < 0x18000; ++i) vram[i] = (rnd() % 4 == 0) ? 0 : static_cast<u8>(rnd());
    // Maps: BG0/BG1 4-bit 512x512 at screen blocks 24..27 and 28..31, BG2 8-bit 256x256 at 22,
    // BG3 4-bit 512x256 at 20..21 (they overlap tile data, which only changes the pattern).
    for (u32 sb = 20; sb < 32; ++sb)
      for (u32 e = 0; e < 1024; ++e) put16(vram, sb * 0x800 + e * 2, static_cast<u16>(rnd() & 0xFFFF));
    reg(0x08, 0 | 0 << 2 | 24 << 8 | 3 << 14);
    reg(0x0A, 1 | 1 << 2 | 28 << 8 | 3 << 14);
    reg(0x0C, 2 | 2 << 2 | 0x80 | 22 << 8);
    reg(0x0E, 3 | 0 << 2 | 20 << 8 | 1 << 14);
    for (u32 n = 0; n < 4; ++n) {
      reg(0x10 + 4 * n, static_cast<u16>(37 * n + 5));
      reg(0x12 + 4 * n, static_cast<u16>(91 * n + 3));
    }
    // 128 sprites: every fourth affine, every eighth double size, every sixth semi-transparent,
    // a few sprite-window sprites.
    for (u32 i = 0; i < 128; ++i) {
      u16 a0 = static_cast<u16>(rnd() % 160);
      if (i % 4 == 0) a0 |= 0x100;
      if (i % 8 == 0) a0 |= 0x200;
      if (i % 6 == 0) a0 |= 1 << 10;
      if (i % 31 == 0) a0 = static_cast<u16>((a0 & ~0xC00) | 2 << 10);
      if (i % 3 == 0) a0 |= 1 << 13;
      a0 |= static_cast<u16>((rnd() % 3) << 14);
      const u16 a1 = static_cast<u16>((rnd() % 240) | ((rnd() % 32) << 9) | ((rnd() % 4) << 14));
      const u16 a2 = static_cast<u16>((rnd() % 1024) | ((rnd() % 4) << 10) | ((rnd() % 16) << 12));
      put16(oam, i * 8, a0);
      put16(oam, i * 8 + 2, a1);
      put16(oam, i * 8 + 4, a2);
    }
    for (u32 g = 0; g < 32; ++g) {
      put16(oam, (4 * g + 0) * 8 + 6, static_cast<u16>(200 + g));
      put16(oam, (4 * g + 1) * 8 + 6, static_cast<u16>(-(s32)(g * 5)));
      put16(oam, (4 * g + 2) * 8 + 6, static_cast<u16>(g * 5));
      put16(oam, (4 * g + 3) * 8 + 6, static_cast<u16>(220 - g));
    }
    reg(0, 0xFF40);  // mode 0, 1D, all backgrounds, OBJ, WIN0, WIN1, sprite window
    reg(0x40, 20 << 8 | 200);
    reg(0x44, 10 << 8 | 120);
    reg(0x42, 100 << 8 | 240);
    reg(0x46, 60 << 8 | 160);
    reg(0x48, 0x3F3F);
    reg(0x4A, 0x3F1F);
    reg(0x50, 0x3F53);  // alpha: BG0, BG1, OBJ over everything
    reg(0x52, 10 << 8 | 7);
    reg(0x54, 6);
  }
};

// Renders the scene's lines one after another, one per iteration.
void render_lines(benchmark::State& state, const BusyScene& s, gba::GbaPpu& ppu) {
  u32 line = 0;
  for (auto _ : state) {
    ppu.render_scanline(line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
    line = line == 159 ? 0 : line + 1;
  }
}

void BM_RenderScanline(benchmark::State& state) {
  BusyScene s;
  gba::GbaPpu ppu;
  render_lines(state, s, ppu);
  benchmark::DoNotOptimize(ppu.working_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per scanline");
}
BENCHMARK(BM_RenderScanline);

// The same with the memories' write counts given, as the running machine gives them: the
// caches then need not compare palette and OAM.
void BM_RenderScanlineCounted(benchmark::State& state) {
  BusyScene s;
  gba::MemoryGenerations gens;
  gba::GbaPpu ppu;
  ppu.generations = &gens;
  render_lines(state, s, ppu);
  benchmark::DoNotOptimize(ppu.working_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per scanline");
}
BENCHMARK(BM_RenderScanlineCounted);

// The busy line with the compositor held to a vector level (0 baseline SSE2, 1 AVX2, 2 AVX2 with
// AVX-512 palette gathers; a level the processor lacks falls to the one below).
void BM_RenderScanlineSimd(benchmark::State& state) {
  BusyScene s;
  gba::GbaPpu ppu;
  gba::render_internal::force_layered_simd(static_cast<int>(state.range(0)));
  render_lines(state, s, ppu);
  gba::render_internal::force_layered_simd(-1);
  benchmark::DoNotOptimize(ppu.working_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per scanline");
}
BENCHMARK(BM_RenderScanlineSimd)->Arg(0)->Arg(1)->Arg(2);

// The same line with parts of the scene switched off, to see where the time goes.
void BM_RenderScanlinePart(benchmark::State& state) {
  BusyScene s;
  s.reg(0, static_cast<u16>(state.range(0)));
  gba::GbaPpu ppu;
  render_lines(state, s, ppu);
  benchmark::DoNotOptimize(ppu.working_frame[0]);
}
BENCHMARK(BM_RenderScanlinePart)->Arg(0x0000)->Arg(0x0F00)->Arg(0x1040)->Arg(0x1F40)->Arg(0xEF00);

// BG2 as a 256x256 affine map, rotated and wrapping.
void rotated_bg2(BusyScene& s) {
  s.reg(0x0C, static_cast<u16>(2 | 2 << 2 | 22 << 8 | 1 << 13 | 1 << 14));
  s.reg(0x20, 0x00E0);
  s.reg(0x22, 0x0040);
  s.reg(0x24, static_cast<u16>(-0x40));
  s.reg(0x26, 0x00E0);
  s.reg(0x28, 0x1800);
  s.reg(0x2C, 0x0C00);
}

// The other busy line: one affine background (mode 2, BG2 256x256 rotated and
// wrapping) with the same 128 sprites, windows and blending.
void BM_RenderScanlineAffine(benchmark::State& state) {
  BusyScene s;
  s.reg(0, 0xF442);  // mode 2, 1D, BG2, OBJ, WIN0, WIN1, sprite window
  rotated_bg2(s);
  s.reg(0x50, 0x3F54);  // alpha: BG2, OBJ over everything
  gba::GbaPpu ppu;
  render_lines(state, s, ppu);
  benchmark::DoNotOptimize(ppu.working_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per scanline");
}
BENCHMARK(BM_RenderScanlineAffine);

// The busy line without windows, alpha blending or semi-transparent sprites (brightness kept),
// with the layers of DISPCNT.
void BM_RenderScanlineFrontOnly(benchmark::State& state) {
  BusyScene s;
  s.reg(0, static_cast<u16>(state.range(0)));
  s.reg(0x50, 0x3F93);  // brighten BG0, BG1, OBJ
  for (u32 i = 0; i < 128; ++i) s.oam[i * 8 + 1] &= static_cast<u8>(~0x0C);  // normal sprites only
  gba::GbaPpu ppu;
  render_lines(state, s, ppu);
  benchmark::DoNotOptimize(ppu.working_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per scanline");
}
BENCHMARK(BM_RenderScanlineFrontOnly)->Arg(0x1F40)->Arg(0x0100)->Arg(0x0000);

// A full-screen bitmap of `mode` (3, 4 or 5) in both frames, unscaled, BG2 alone; `extra` adds
// DISPCNT bits (sprites, windows).
BusyScene bitmap_scene(u32 mode, u16 extra = 0) {
  BusyScene s;
  u32 seed = 777;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (u32 i = 0; i < 0x14000; ++i) s.vram[i] = static_cast<u8>(rnd());
  s.reg(0, static_cast<u16>(mode | 0x0400 | extra));
  s.reg(0x20, 0x0100);
  s.reg(0x22, 0);
  s.reg(0x24, 0);
  s.reg(0x26, 0x0100);
  s.reg(0x28, 0);
  s.reg(0x2A, 0);
  s.reg(0x2C, 0);
  s.reg(0x2E, 0);
  s.reg(0x50, 0);
  return s;
}

// With the write counts the scene stands still, and from the second frame on every line is its
// kept row; `vram_written` counts stores into all of VRAM before every frame, so that every line
// is drawn.
void bitmap_rows(benchmark::State& state, BusyScene s, bool counted = false, bool vram_written = false) {
  gba::MemoryGenerations gens;
  gba::GbaPpu ppu;
  if (counted) ppu.generations = &gens;
  if (vram_written) {
    u32 line = 0;
    for (auto _ : state) {
      if (line == 0)
        for (u32 off = 0; off < 0x18000; off += 0x800) gens.note_vram_store(off, 2);
      ppu.render_scanline(line, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
      line = line == 159 ? 0 : line + 1;
    }
  } else {
    render_lines(state, s, ppu);
  }
  benchmark::DoNotOptimize(ppu.working_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per scanline");
}

void BM_RenderRowMode3(benchmark::State& state) { bitmap_rows(state, bitmap_scene(3)); }
BENCHMARK(BM_RenderRowMode3);
void BM_RenderRowMode4(benchmark::State& state) { bitmap_rows(state, bitmap_scene(4)); }
BENCHMARK(BM_RenderRowMode4);
void BM_RenderRowMode4Counted(benchmark::State& state) { bitmap_rows(state, bitmap_scene(4), true); }
BENCHMARK(BM_RenderRowMode4Counted);
void BM_RenderRowMode5(benchmark::State& state) { bitmap_rows(state, bitmap_scene(5)); }
BENCHMARK(BM_RenderRowMode5);

// Mode 3 with the busy scene's sprites, windows and alpha blending.
void BM_RenderRowMode3Busy(benchmark::State& state) {
  BusyScene s = bitmap_scene(3, 0xF040);
  s.reg(0x50, 0x3F54);
  bitmap_rows(state, s);
}
BENCHMARK(BM_RenderRowMode3Busy);

// Mode 2, BG2 256x256 rotated and wrapping, nothing else.
void BM_RenderRowAffine(benchmark::State& state) {
  BusyScene s;
  s.reg(0, 0x0402);
  rotated_bg2(s);
  s.reg(0x50, 0);
  bitmap_rows(state, s);
}
BENCHMARK(BM_RenderRowAffine);

// The demo's screen: BG0 (4-bit, one screen block) with a blue sky of transparent tiles, two
// lines of text and a band of ground, and one 8x8 sprite in the middle.
BusyScene demo_text_scene() {
  BusyScene s;
  std::fill(s.vram.begin(), s.vram.end(), 0);
  std::fill(s.oam.begin(), s.oam.end(), 0);
  std::fill(s.pal.begin(), s.pal.end(), 0);
  std::fill(s.io.begin(), s.io.end(), 0);
  BusyScene::put16(s.pal, 0, 0x7C00);
  BusyScene::put16(s.pal, 2, 0x7FFF);
  BusyScene::put16(s.pal, 4, 0x03E0);
  BusyScene::put16(s.pal, 512 + 2, 0x001F);
  auto word = [&](u32 off, u32 v) {
    for (u32 b = 0; b < 4; ++b) s.vram[off + b] = static_cast<u8>(v >> (8 * b));
  };
  for (u32 r = 0; r < 8; ++r) {
    word(1 * 32 + r * 4, 0x22222222u);  // ground
    word(0x10000 + r * 4, 0x11111111u);  // sprite
  }
  // Glyph-like tiles 2..24: a few set pixels on the first seven rows.
  for (u32 g = 0; g < 23; ++g)
    for (u32 r = 0; r < 7; ++r) word((2 + g) * 32 + r * 4, ((g * 7 + r * 13) % 31 + 1) * 0x01010u & 0x0111110u);
  for (u32 i = 0; i < 32 * 32; ++i) {
    const u32 row = i / 32;
    BusyScene::put16(s.vram, 0xF800 + i * 2, row >= 16 && row < 20 ? 1 : 0);
  }
  for (u32 c = 0; c < 12; ++c) BusyScene::put16(s.vram, 0xF800 + (1 * 32 + 1 + c) * 2, static_cast<u16>(2 + c));
  for (u32 c = 0; c < 10; ++c) BusyScene::put16(s.vram, 0xF800 + (3 * 32 + 1 + c) * 2, static_cast<u16>(12 + c));
  for (u32 i = 0; i < 128; ++i) BusyScene::put16(s.oam, i * 8, 0x0200);
  BusyScene::put16(s.oam, 0, 76);
  BusyScene::put16(s.oam, 2, 116);
  BusyScene::put16(s.oam, 4, 0);
  s.reg(0x08, 0x1F00);
  s.reg(0, 0x1140);
  return s;
}

void BM_RenderRowDemoText(benchmark::State& state) { bitmap_rows(state, demo_text_scene()); }
BENCHMARK(BM_RenderRowDemoText);
void BM_RenderRowDemoTextCounted(benchmark::State& state) { bitmap_rows(state, demo_text_scene(), true); }
BENCHMARK(BM_RenderRowDemoTextCounted);
void BM_RenderRowDemoTextCountedVramWritten(benchmark::State& state) {
  bitmap_rows(state, demo_text_scene(), true, true);
}
BENCHMARK(BM_RenderRowDemoTextCountedVramWritten);
void BM_RenderScanlineCountedVramWritten(benchmark::State& state) { bitmap_rows(state, BusyScene(), true, true); }
BENCHMARK(BM_RenderScanlineCountedVramWritten);

// One frame as the device scheduler drives it: the timing loop, 160 rendered lines and the latch.
void BM_Frame(benchmark::State& state) {
  BusyScene s;
  gba::GbaPpu ppu;
  for (auto _ : state) {
    for (;;) {
      const u32 ev = ppu.tick(ppu.cycles_until_next_event(), 0);
      if ((ev & gba::kPpuHblankStart) && ppu.vcount <= 159)
        ppu.render_scanline(ppu.vcount, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
      if (ev & gba::kPpuVblankStart) {
        ppu.mark_framebuffer_latched();
        break;
      }
    }
  }
  benchmark::DoNotOptimize(ppu.latched_frame[0]);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per frame");
}
BENCHMARK(BM_Frame);

}  // namespace
