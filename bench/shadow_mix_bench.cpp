// Cost of one video frame of sound (280896 cycles, 1097 samples at 65536 a second) with the
// driver shadow rendering its voices, next to the console's own mix of the same FIFO feed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gba/apu/gba_audio.h"

namespace {

constexpr u32 kInfo = 0x03001000;
constexpr u32 kFrameCycles = 280896;

void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

// A driver in host memory with `voices` channels sustaining looping waves, one in five of
// them compressed.
struct Driver {
  std::vector<u8> rom = std::vector<u8>(0x10000);
  std::vector<u8> ewram = std::vector<u8>(0x40000);
  std::vector<u8> iwram = std::vector<u8>(0x8000);

  explicit Driver(u32 voices) {
    u8* info = iwram.data() + (kInfo & 0x7FFF);
    put32(iwram.data() + 0x7FF0, kInfo);
    put32(info, gba::Mp2kShadow::kSoundInfoIdent);
    info[6] = 12;
    info[7] = 15;
    put32(info + 0x10, 224);
    put32(info + 0x14, 13379);
    for (u32 k = 0; k < voices; ++k) {
      const u32 wave = 0x100 + k * 0x200;
      u8* w = rom.data() + wave;
      w[3] = 0x40;
      put32(w + 12, 256);
      for (u32 i = 0; i < 256; ++i) w[16 + i] = static_cast<u8>((i * (k + 3)) & 0xFF);
      u8* c = info + 0x50 + 64 * k;
      c[0] = 0x80;
      c[1] = k % 5 == 4 ? 0x20 : 0x00;
      c[2] = static_cast<u8>(100 + 10 * k);
      c[3] = static_cast<u8>(200 - 10 * k);
      c[4] = 255;
      c[5] = 250;
      c[6] = 180;
      put32(c + 0x20, 8000 + 1500 * k);
      put32(c + 0x24, 0x08000000 + wave);
    }
  }
};

std::unique_ptr<gba::GbaAudio> unit(Driver& d, bool shadow) {
  auto a = std::make_unique<gba::GbaAudio>();
  a->write_io16(0x88, 0x4200);  // 65536 samples a second, as the driver sets it
  a->write_io8(0x84, 0x80);
  a->write_io8(0x82, 0x0E);
  a->write_io8(0x83, 0x21);  // A right, B left, both on timer 0
  if (shadow) {
    a->configure_shadow({{0, kInfo}}, d.rom.data(), d.rom.size(), d.ewram.data(), d.ewram.size(), d.iwram.data(),
                        d.iwram.size(), true);
    a->shadow.frame_hook(a->shadow_view, 0, kInfo);
    a->shadow.verifier.accepted = 1;  // rendering and in use, as after its first good window
  }
  return a;
}

// One frame: the timer overflows at the driver's 13379 Hz, refills as the sound DMA makes them.
void frame(gba::GbaAudio& a, u32& word) {
  constexpr u32 kTimerPeriod = 1254;
  for (u32 t = 0; t < kFrameCycles; t += kTimerPeriod) {
    for (int f = 0; f < 2; ++f) {
      if (a.fifo_needs_dma(f))
        for (int w = 0; w < 4; ++w) {
          word = word * 1664525u + 1013904223u;
          a.write_io32(f ? 0xA4 : 0xA0, word);
        }
    }
    a.timer_overflow(0);
    a.tick(kTimerPeriod);
  }
}

void BM_FrameHardwareMix(benchmark::State& state) {
  Driver d(static_cast<u32>(state.range(0)));
  auto a = unit(d, false);
  s16 out[gba::GbaAudio::kRingSize];
  u32 word = 0x12345678;
  for (auto _ : state) {
    frame(*a, word);
    benchmark::DoNotOptimize(a->drain_samples(out, 2048));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1097);
}

void BM_FrameShadowMix(benchmark::State& state) {
  Driver d(static_cast<u32>(state.range(0)));
  auto a = unit(d, true);
  s16 out[gba::GbaAudio::kRingSize];
  u32 word = 0x12345678;
  for (auto _ : state) {
    frame(*a, word);
    benchmark::DoNotOptimize(a->drain_samples(out, 2048));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1097);
  state.SetLabel(std::to_string(state.range(0)) + " voices");
}

BENCHMARK(BM_FrameHardwareMix)->Arg(4);
BENCHMARK(BM_FrameShadowMix)->Arg(4)->Arg(12);

}  // namespace
