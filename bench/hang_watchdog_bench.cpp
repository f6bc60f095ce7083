// Steady cost of the hang watchdog's check at a yield point of a stuck guest.
#include <benchmark/benchmark.h>

#include "runtime/core/exec_profile.h"

namespace {

void BM_WatchdogStuckCheck(benchmark::State& state) {
  halvern::HangWatchdog watchdog(1u << 30, &halvern::HangWatchdog::Clock::now);
  for (auto _ : state) benchmark::DoNotOptimize(watchdog.check(false));
}
BENCHMARK(BM_WatchdogStuckCheck);

void BM_WatchdogHaltedCheck(benchmark::State& state) {
  halvern::HangWatchdog watchdog(4, &halvern::HangWatchdog::Clock::now);
  for (auto _ : state) benchmark::DoNotOptimize(watchdog.check(true));
}
BENCHMARK(BM_WatchdogHaltedCheck);

}  // namespace
