// Scanline renderer cost for a busy scene: four text backgrounds (4- and 8-bit, large maps),
// 128 sprites (regular, affine, double size, semi-transparent), both windows, the sprite window
// and alpha blending.
#include <benchmark/benchmark.h>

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

// The other busy line: one affine background (mode 2, BG2 256x256 rotated and
// wrapping) with the same 128 sprites, windows and blending.
void BM_RenderScanlineAffine(benchmark::State& state) {
  BusyScene s;
  s.reg(0, 0xF442);  // mode 2, 1D, BG2, OBJ, WIN0, WIN1, sprite window
  s.reg(0x0C, static_cast<u16>(2 | 2 << 2 | 22 << 8 | 1 << 13 | 1 << 14));
  s.reg(0x20, 0x00E0);
  s.reg(0x22, 0x0040);
  s.reg(0x24, static_cast<u16>(-0x40));
  s.reg(0x26, 0x00E0);
  s.reg(0x28, 0x1800);
  s.reg(0x2C, 0x0C00);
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
