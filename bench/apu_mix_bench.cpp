// Cost of one generated sample with every channel playing and both FIFOs fed by timers.
#include <benchmark/benchmark.h>

#include <memory>

#include "gba/apu/gba_audio.h"

namespace {

void all_channels(gba::GbaAudio& a, u16 bias) {
  a.tick(0);
  a.write_io16(0x88, bias);
  a.write_io8(0x84, 0x80);
  a.write_io8(0x80, 0x77);
  a.write_io8(0x81, 0xFF);
  a.write_io8(0x82, 0x0E);
  a.write_io8(0x83, 0x73);  // A both sides on timer 0, B both sides on timer 1
  a.write_io8(0x60, 0x17);
  a.write_io8(0x62, 0x80);
  a.write_io8(0x63, 0xF1);
  a.write_io16(0x64, 0x8000 | 1800);
  a.write_io8(0x68, 0x40);
  a.write_io8(0x69, 0xA9);
  a.write_io16(0x6C, 0x8000 | 1900);
  a.write_io8(0x70, 0x40);
  for (u32 i = 0; i < 16; ++i) a.write_io8(0x90 + i, static_cast<u8>(i * 17));
  a.write_io8(0x70, 0xA0);
  a.write_io8(0x73, 0x20);
  a.write_io16(0x74, 0x8000 | 1950);
  a.write_io8(0x79, 0xF2);
  a.write_io8(0x7C, 0x21);
  a.write_io8(0x7D, 0x80);
}

// One 1024-cycle event per iteration, with a timer overflow per sample on each FIFO and
// the refills a sound DMA would make; the ring is drained every 64 events.
void BM_SampleAllChannels(benchmark::State& state) {
  auto a = std::make_unique<gba::GbaAudio>();
  const u16 bias = static_cast<u16>(state.range(0) << 14);
  all_channels(*a, bias);
  const u32 period = a->sample_period;
  const u32 per_event = a->samples_per_event();
  s16 out[gba::GbaAudio::kRingSize];
  u32 word = 0x12345678;
  u64 events = 0;
  for (auto _ : state) {
    for (u32 s = 0; s < per_event; ++s) {
      for (int t = 0; t < 2; ++t) {
        const bool need = a->fifo_needs_dma(t);
        a->timer_overflow(t);
        if (need) {
          for (int w = 0; w < 4; ++w) {
            word = word * 1664525u + 1013904223u;
            a->write_io32(t ? 0xA4 : 0xA0, word);
          }
        }
      }
      a->tick(period);
    }
    if ((++events & 63) == 0) benchmark::DoNotOptimize(a->drain_samples(out, gba::GbaAudio::kRingSize));
  }
  state.SetItemsProcessed(static_cast<int64_t>(events * per_event));
  state.SetLabel(std::to_string(per_event) + " samples/event");
}

BENCHMARK(BM_SampleAllChannels)->Arg(0)->Arg(1)->Arg(3);

}  // namespace

// Master on, the four tones off, both FIFOs holding one level: Direct Sound alone.
void direct_only(gba::GbaAudio& a) {
  a.tick(0);
  a.write_io8(0x84, 0x80);
  a.write_io8(0x80, 0x77);
  a.write_io8(0x82, 0x0E);
  a.write_io8(0x83, 0x73);
  a.write_io32(0xA0, 0x40404040u);
  a.write_io32(0xA4, 0xC0C0C0C0u);
  a.timer_overflow(0);
  a.timer_overflow(1);
  a.tick(gba::GbaAudio::kCyclesPerEvent);
}

// Ticks between FIFO steps and register writes, as the device steps give them: `events`
// events per tick (a visible line is a little over one; a frame's lines that only draw are
// about 190), with tones = 0 the master off, 1 all channels on, 2 Direct Sound alone.
// With block = 0 each event goes through run_sample_event on its own, as before block mixing.
void BM_MixEventsPerTick(benchmark::State& state) {
  auto a = std::make_unique<gba::GbaAudio>();
  if (state.range(2) == 1) all_channels(*a, 0);
  if (state.range(2) == 2) direct_only(*a);
  const u32 events = static_cast<u32>(state.range(0));
  const bool block = state.range(1) != 0;
  s16 out[gba::GbaAudio::kRingSize];
  u64 ticks = 0;
  for (auto _ : state) {
    if (block) {
      a->tick(events * gba::GbaAudio::kCyclesPerEvent);
    } else {
      for (u32 e = 0; e < events; ++e) a->run_sample_event();
    }
    if ((++ticks & 255) == 0) benchmark::DoNotOptimize(a->drain_samples(out, gba::GbaAudio::kRingSize));
  }
  state.SetItemsProcessed(static_cast<int64_t>(ticks * events * a->samples_per_event()));
  state.SetLabel("items = samples");
}
BENCHMARK(BM_MixEventsPerTick)
    ->ArgsProduct({{1, 4, 64, 190}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"events", "block", "tones"});
