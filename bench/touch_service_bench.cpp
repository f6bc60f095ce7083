// Cost of taking pointer events through the recognizer, and of the largest touch report.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/touch/touch_input.h"

namespace {

halvern::TouchEvent event(u8 phase, float x, u32 t) {
  halvern::TouchEvent e;
  e.phase = phase;
  e.pointer = 1;
  e.dx = x;
  e.dy = 100;
  e.vx = x / 4;
  e.vy = 25;
  e.in_view = 1;
  e.t_ms = t;
  return e;
}

// One drag of eight moves per frame, drained like the VBlank input step.
void BM_TouchDragPerFrame(benchmark::State& state) {
  auto hub = std::make_unique<halvern::TouchHub>();
  u32 t = 0;
  u64 frame = 0;
  for (auto _ : state) {
    hub->submit(event(halvern::kTouchDown, 0, t));
    for (int i = 1; i <= 8; ++i) hub->submit(event(halvern::kTouchMove, 20.0f * i, t + 2 * i));
    hub->submit(event(halvern::kTouchUp, 200, t + 20));
    benchmark::DoNotOptimize(hub->drain(frame++, t + 20));
    t += 17;
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_TouchDragPerFrame);

void BM_TouchDiagnosticsReport(benchmark::State& state) {
  auto hub = std::make_unique<halvern::TouchHub>();
  for (u32 i = 0; i < 9000; ++i) hub->submit(event(i % 2 ? halvern::kTouchUp : halvern::kTouchDown, 5, i));
  for (auto _ : state) benchmark::DoNotOptimize(hub->diagnostics_json());
}
BENCHMARK(BM_TouchDiagnosticsReport);

}  // namespace
