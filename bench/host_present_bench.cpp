// Cost of presenting one frame (colour correction, upload, copy) under SDL's software renderer,
// and of the resampling bridge per 1/60 s of audio.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/resample_bridge.h"

namespace {

// Times HostWindow::present on one unchanging frame, then the rab_bridge resampler in two states.
// BM_ResampleFrame pushes and pulls about one frame of sound per pass after priming the bridge,
// while BM_ResampleStretch pushes once and then only pulls.
void BM_Present(benchmark::State& state) {
  // SDL reads these variables when its subsystems start, so they are set before open; the final 1
  // replaces a value already in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const char* screens[] = {"raw", "frontlit"};
  halvern::HostWindow w;
  const bool sharp = state.range(2) != 0;
  if (!w.open(static_cast<int>(state.range(1)), 240, 160, "bench", screens[state.range(0)], false, sharp, sharp,
              false)) {
    state.SkipWithError("no window");
    return;
  }
  if (sharp) {
    // 1000 by 700 is no whole multiple of 240 by 160 (about 4.17 and 4.38 times), so the picture
    // needs fractional scaling. Events are serviced once here to keep the resize out of the
    // timing.
    SDL_SetWindowSize(w.backend()->window, 1000, 700);
    w.service_events();
  }
  std::vector<u8> frame(240 * 160 * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<u8>(i * 7);
  for (auto _ : state) {
    w.present(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Present)
    ->ArgNames({"lut", "scale", "sharp"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 3, 0})
    ->Args({0, 1, 1});

void BM_ResampleFrame(benchmark::State& state) {
  rab_config c;
  rab_config_defaults(&c);
  c.channels = 1;
  c.in_rate = 65536;
  c.out_rate = static_cast<double>(state.range(0));
  c.target_ms = 60;
  c.prime_ms = 250;
  rab_bridge b{};
  if (rab_init(&b, &c) != 0) {
    state.SkipWithError("init");
    return;
  }
  // 65536 / 60 is 1092.27, cut to 1092 input samples per pass; at 48000 Hz the matching pull is
  // 800 samples.
  std::vector<s16> in(1092);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<s16>(8000 * std::sin(i * 0.04));
  // 16400 samples at 65536 Hz last 250.2 ms, just over prime_ms.
  std::vector<s16> prime(16400, 0);
  rab_push(&b, prime.data(), static_cast<int>(prime.size()));
  const int out_frames = static_cast<int>(state.range(0) / 60);
  std::vector<s16> out(static_cast<size_t>(out_frames));
  for (auto _ : state) {
    rab_push(&b, in.data(), static_cast<int>(in.size()));
    rab_pull(&b, out.data(), out_frames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * out_frames);
  rab_free(&b);
}
BENCHMARK(BM_ResampleFrame)->Arg(48000)->Arg(44100)->Arg(65536);

void BM_ResampleStretch(benchmark::State& state) {
  rab_config c;
  rab_config_defaults(&c);
  c.channels = 1;
  c.in_rate = 65536;
  c.out_rate = 48000;
  c.stretch_budget_ms = 0;  // unlimited: keep stretching
  rab_bridge b{};
  rab_init(&b, &c);
  std::vector<s16> in(8192);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<s16>(8000 * std::sin(i * 0.04));
  // This is the only input: 8192 samples last 125 ms, while each pull asks for 800 / 48000 s, or
  // 16.7 ms. Demand soon exceeds what was pushed, and the remaining passes measure the bridge
  // without new input.
  rab_push(&b, in.data(), static_cast<int>(in.size()));
  std::vector<s16> out(800);
  rab_pull(&b, out.data(), 800);
  for (auto _ : state) {
    rab_pull(&b, out.data(), 800);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 800);
  rab_free(&b);
}
BENCHMARK(BM_ResampleStretch);

}  // namespace
