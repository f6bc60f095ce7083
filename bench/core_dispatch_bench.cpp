// Dispatch speed: a guest address to its translated function, with the lookup cache
// answering (hit) and with every lookup falling back to the binary search (miss).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/runtime_core.h"

namespace {

// As many rows as the game's own table: Thumb functions of eight instructions each.
constexpr u32 kRows = 171530;
constexpr u32 kBase = 0x08000000;

u64 g_calls;
void translated_stub() { ++g_calls; }

}  // namespace

// Stands in for the generated game table; filled before any benchmark runs.
extern "C" DispatchEntry kBenchGameTable[kRows] asm("kDispatchTable");
DispatchEntry kBenchGameTable[kRows];
extern "C" const u32 kDispatchTableLen = kRows;

namespace {

const bool g_table_filled = [] {
  for (u32 i = 0; i < kRows; ++i)
    kBenchGameTable[i] = DispatchEntry{kBase + 2 * i, 1, static_cast<u8>(i % 8 != 0), translated_stub};
  return true;
}();

// Addresses that each own a cache slot.
std::vector<u32> spread_addresses(u32 n) {
  std::vector<u32> out;
  std::vector<bool> used(halvern::kDispatchCacheSlots);
  for (u32 i = 0; i < kRows && out.size() < n; i += 97) {
    const u32 pc = kBase + 2 * i;
    const u32 slot = halvern::dispatch_cache_index(pc, 1);
    if (used[slot]) continue;
    used[slot] = true;
    out.push_back(pc);
  }
  return out;
}

// Addresses that all share one cache slot, so each evicts the one before it.
std::vector<u32> colliding_addresses(u32 n) {
  std::vector<u32> out;
  const u32 slot = halvern::dispatch_cache_index(kBase + 2 * 12345, 1);
  for (u32 i = 0; i < kRows && out.size() < n; ++i) {
    const u32 pc = kBase + 2 * i;
    if (halvern::dispatch_cache_index(pc, 1) == slot) out.push_back(pc);
  }
  return out;
}

void run_dispatches(benchmark::State& state, const std::vector<u32>& pcs) {
  g_cpu.cpsr = 0x3F;
  size_t i = 0;
  for (auto _ : state) {
    runtime_dispatch(pcs[i]);
    if (++i == pcs.size()) i = 0;
  }
  benchmark::DoNotOptimize(g_calls);
  state.SetItemsProcessed(state.iterations());
}

void BM_DispatchCacheHit(benchmark::State& state) { run_dispatches(state, spread_addresses(256)); }
BENCHMARK(BM_DispatchCacheHit);

void BM_DispatchCacheMiss(benchmark::State& state) {
  const std::vector<u32> pcs = colliding_addresses(64);
  if (pcs.size() < 2) {
    state.SkipWithError("no colliding addresses");
    return;
  }
  run_dispatches(state, pcs);
}
BENCHMARK(BM_DispatchCacheMiss);

void BM_StaticEntryQuery(benchmark::State& state) {
  const std::vector<u32> pcs = spread_addresses(256);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(runtime_has_static_entry(pcs[i], 1));
    if (++i == pcs.size()) i = 0;
  }
}
BENCHMARK(BM_StaticEntryQuery);

}  // namespace
