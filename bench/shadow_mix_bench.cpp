// Cost of one video frame of sound (280896 cycles, 1097 samples at 65536 a second) with the
// driver shadow rendering its voices, next to the console's own mix of the same FIFO feed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gba/apu/gba_audio.h"
#include "shadow/fake_driver.h"

namespace {

using shadow_test::kInfo;

constexpr u32 kFrameCycles = 280896;

// The fake driver with `voices` channels on looping saw waves of their own, one in five of
// them compressed.
struct Driver : shadow_test::FakeDriver {
  explicit Driver(u32 voices) {
    for (u32 k = 0; k < voices; ++k) {
      const u32 at = shadow_test::kWave + k * 0x200;
      std::vector<s8> saw(256);
      for (u32 i = 0; i < 256; ++i) saw[i] = static_cast<s8>((i * (k + 3)) & 0xFF);
      wave(saw, true, 0, at);
      note(k, 8000 + 1500 * k, static_cast<u8>(100 + 10 * k), static_cast<u8>(200 - 10 * k), k % 5 == 4 ? 0x20 : 0,
           at);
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

// Argument 0: voices; argument 1: 1 with the shadow rendering them and in use.
void BM_FrameMix(benchmark::State& state) {
  Driver d(static_cast<u32>(state.range(0)));
  const bool shadow = state.range(1) != 0;
  auto a = unit(d, shadow);
  s16 out[gba::GbaAudio::kRingSize];
  u32 word = 0x12345678;
  for (auto _ : state) {
    frame(*a, word);
    benchmark::DoNotOptimize(a->drain_samples(out, 2048));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1097);
  state.SetLabel(shadow ? std::to_string(state.range(0)) + " shadow voices" : "hardware mix");
}

BENCHMARK(BM_FrameMix)->Args({4, 0})->Args({4, 1})->Args({12, 1});

}  // namespace
