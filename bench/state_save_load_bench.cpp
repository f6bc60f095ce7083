// Cost of one save state in memory (what a rewind ring pays per capture) and of
// loading it back, with every section checked first; and the function-entry hook test with no hook on.
#include <benchmark/benchmark.h>

#include <memory>

#include "debug/mod_hooks/mod_function_hooks.h"
#include "debug/snapshot/save_state.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/runtime_api.h"

namespace {

// ctx holds plain pointers into this object (the counters) and to the bus and ppu it owns, so a
// Machine has to stay where it was built: moved, its ctx would still point at the old counters.
struct Machine {
  Machine() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    bus->io.bus = bus.get();
    bus->matrix.configure(nullptr, 0);
    bus->save.configure_flash(131072);
    // Only the low byte is kept: i = 19 gives 247, i = 20 gives 260, stored as 4. As 13 is odd,
    // the pattern repeats every 256 bytes.
    for (u32 i = 0; i < sizeof bus->ewram; ++i) bus->ewram[i] = static_cast<u8>(i * 13);
    ctx.bus = bus.get();
    ctx.ppu = ppu.get();
    ctx.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.sync_frames = &frames;
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  u64 steps = 1, cycles = 2, frames = 3;
  halvern::debug::SnapshotContext ctx;
};

void BM_SaveStateBytes(benchmark::State& state) {
  Machine m;
  std::vector<u8> out;
  for (auto _ : state) {
    halvern::debug::save_state_bytes(m.ctx, &out, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // The size is read once, after the loop, so the rate counts every pass at the last state's size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_SaveStateBytes);

void BM_LoadStateBytes(benchmark::State& state) {
  Machine m;
  std::vector<u8> bytes;
  // Saved once, outside the timing, from the same machine that loads it, so both sides see one
  // rom_sha1.
  halvern::debug::save_state_bytes(m.ctx, &bytes, nullptr);
  for (auto _ : state) {
    const bool ok = halvern::debug::load_state_bytes(m.ctx, bytes.data(), bytes.size(), nullptr);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadStateBytes);

void BM_FunctionEntryNoHookEnabled(benchmark::State& state) {
  u32 pc = 0x08000000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gba_mod_function_entry(pc, 1, &g_cpu));
    // A new address for each call; u32 wraps to 0 after 0x7C000000 passes.
    pc += 2;
  }
}
BENCHMARK(BM_FunctionEntryNoHookEnabled);

}  // namespace
