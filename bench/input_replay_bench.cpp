// Replay runs after every main-loop step and the demo keys once per frame: both must stay cheap.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/frontend/input_trace.h"

namespace {

// A trace with a change every few frames, applied many steps per frame as the main loop does.
void BM_ReplayPerStep(benchmark::State& state) {
  std::vector<halvern::InputTraceEvent> events;
  for (u64 f = 0; f < 100000; f += 7) events.push_back({f, static_cast<u16>(f & 0x3FF)});
  halvern::InputReplayer replayer;
  replayer.set_events(events);
  const u64 steps_per_frame = static_cast<u64>(state.range(0));
  u64 step = 0;
  for (auto _ : state) {
    u16 keys = 0;
    benchmark::DoNotOptimize(replayer.keys_for_frame(step / steps_per_frame, &keys));
    benchmark::DoNotOptimize(keys);
    ++step;
  }
}
BENCHMARK(BM_ReplayPerStep)->Arg(1)->Arg(64);

void BM_DemoKeys(benchmark::State& state) {
  u64 f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(halvern::demo_keys(halvern::DemoMode::CampaignClear, "golem_attempt", 14500 + f));
    f = (f + 1) % 20000;
  }
}
BENCHMARK(BM_DemoKeys);

}  // namespace
