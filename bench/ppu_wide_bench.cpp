// Wide-view scanline cost on a busy scene: four text backgrounds, 128 sprites, both windows and
// alpha blending, at a 16:9 view (margins 44 a side) and at the widest view, with and without a
// margin tile-map provider.
#include <benchmark/benchmark.h>

#include <vector>

#include "gba/ppu/gba_ppu.h"
#include "gba/ppu/ppu_render.h"
#include "gba/ppu/ppu_wide.h"

namespace {

// Builds a pseudo-random scene in four byte arrays (I/O registers, VRAM, OAM and palette) and
// times drawing it in two ways: one benchmark calls the wide row renderer directly, the other
// steps a GbaPpu through its events. Both reset the wide-view hooks first, because those are
// global. The seed is fixed, so every run draws the same scene and timings can be compared.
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
    u32 seed = 4242;
    auto rnd = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return seed >> 8;
    };
    for (u32 i = 0; i < 512; ++i) put16(pal, i * 2, static_cast<u16>(rnd()));
    for (u32 i = 0; i < 0x18000; ++i) vram[i] = (rnd() % 5 == 0) ? 0 : static_cast<u8>(rnd());
    reg(0x08, 0 | 0 << 2 | 24 << 8 | 3 << 14);
    reg(0x0A, 1 | 1 << 2 | 28 << 8 | 3 << 14);
    reg(0x0C, 2 | 2 << 2 | 0x80 | 22 << 8);
    reg(0x0E, 3 | 0 << 2 | 20 << 8 | 1 << 14);
    for (u32 n = 0; n < 4; ++n) {
      reg(0x10 + 4 * n, static_cast<u16>(37 * n + 5));
      reg(0x12 + 4 * n, static_cast<u16>(91 * n + 3));
    }
    for (u32 i = 0; i < 128; ++i) {
      u16 a0 = static_cast<u16>(rnd() % 160);
      if (i % 4 == 0) a0 |= 0x100;
      if (i % 6 == 0) a0 |= 1 << 10;
      a0 |= static_cast<u16>((rnd() % 3) << 14);
      put16(oam, i * 8, a0);
      // X takes all 512 values of its nine-bit field, so sprites also land outside the native 240
      // columns, where only the margins can show them.
      put16(oam, i * 8 + 2, static_cast<u16>((rnd() % 512) | ((rnd() % 32) << 9) | ((rnd() % 4) << 14)));
      put16(oam, i * 8 + 4, static_cast<u16>(rnd() & 0xFFFF));
    }
    // Each affine matrix is spread over the last halfword of four OAM entries. Only the two
    // diagonal terms are written and the others stay zero, which scales without rotating. Group 0
    // gets 200 at byte 6 and 220 at byte 30; 256 would be unscaled, so its sprites are enlarged.
    for (u32 g = 0; g < 32; ++g) {
      put16(oam, (4 * g + 0) * 8 + 6, static_cast<u16>(200 + g));
      put16(oam, (4 * g + 3) * 8 + 6, static_cast<u16>(220 - g));
    }
    reg(0, 0x7F40);
    reg(0x40, 20 << 8 | 200);
    reg(0x44, 10 << 8 | 120);
    reg(0x42, 100 << 8 | 240);
    reg(0x46, 60 << 8 | 160);
    reg(0x48, 0x3F3F);
    reg(0x4A, 0x3F1F);
    reg(0x50, 0x3F53);
    reg(0x52, 10 << 8 | 7);
  }
};

int ordinary_entry(u32, int, int, u16*) { return 2; }

// range(0): margin a side; range(1): 1 with a tile-map provider installed.
void BM_WideScanline(benchmark::State& state) {
  BusyScene s;
  const u32 margin = static_cast<u32>(state.range(0));
  gba::ws_reset_hooks();
  if (state.range(1)) g_ws_tilemap_provider = ordinary_entry;
  const u32 width = 240 + 2 * margin;
  // Three bytes a pixel: a margin of 44 gives a width of 328 and a buffer of 328 * 160 * 3 =
  // 157440 bytes.
  std::vector<u8> frame(width * 160 * 3);
  int y = 0;
  for (auto _ : state) {
    gba::render_scanline_wide(frame.data(), y, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data(),
                              width, margin, 0);
    y = y == 159 ? 0 : y + 1;
  }
  benchmark::DoNotOptimize(frame[0]);
  gba::ws_reset_hooks();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ns per row");
}
BENCHMARK(BM_WideScanline)->Args({0, 0})->Args({44, 0})->Args({168, 0})->Args({44, 1});

// A whole frame through the timing loop at the 16:9 view, to compare with the native frame.
void BM_WideFrame(benchmark::State& state) {
  BusyScene s;
  gba::ws_reset_hooks();
  gba::GbaPpu ppu;
  ppu.set_view_margins(44, 44, 0, 0);
  for (auto _ : state) {
    for (;;) {
      const u32 ev = ppu.tick(ppu.cycles_until_next_event(), 0);
      // HBlank also occurs on the lines of vertical blank, so the line check keeps rendering to
      // rows 0 to 159. The loop ends at VBlank start, and the next iteration carries on from there
      // through the rest of the blank.
      if ((ev & gba::kPpuHblankStart) && ppu.vcount <= 159)
        ppu.render_scanline(ppu.vcount, s.dispcnt(), s.io.data(), s.vram.data(), s.oam.data(), s.pal.data());
      if (ev & gba::kPpuVblankStart) {
        ppu.mark_framebuffer_latched();
        break;
      }
    }
  }
  benchmark::DoNotOptimize(ppu.latched_frame[0]);
}
BENCHMARK(BM_WideFrame);

}  // namespace
