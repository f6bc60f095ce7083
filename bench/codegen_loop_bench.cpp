// Translated guest instructions per second on the interpreter benchmark's tight Thumb
// loop in IWRAM (subs/bne), translated at build time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/yield.h"
#include "support/guest_image.h"

namespace {

void run_loop(benchmark::State& state) {
  const auto rom = halvern::test::load_guest_rom("codegen_bench_loop");
  halvern::test::GuestSymbols syms("codegen_bench_loop");
  const u32 loop = syms.at("bench_loop") & ~1u;
  const u32 exit_pc = syms.at("__guest_exit");
  gba::GbaBus bus;
  bus.rom = rom.data();
  bus.rom_size = rom.size();
  bus.matrix.configure(rom.data(), rom.size());
  bus.io.bus = &bus;
  halvern::set_active_bus(&bus);
  runtime_init(nullptr);
  const u32 iterations = 100000;
  for (auto _ : state) {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[0] = iterations;
    g_cpu.R[14] = exit_pc;
    g_cpu.R[15] = loop;
    u32 guard = 0;
    while (g_cpu.R[15] != exit_pc && ++guard < 1000000) runtime_dispatch(g_cpu.R[15]);
    if (g_cpu.R[0] != 0) state.SkipWithError("loop did not finish");
    benchmark::DoNotOptimize(g_cpu);
  }
  halvern::set_active_bus(nullptr);
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(iterations));
}
// The loop is marked as an idle back-edge (register arithmetic only), so every turn asks
// the idle-loop skipper, which never confirms it: R0 changes each turn.
void BM_TranslatedThumbLoop(benchmark::State& state) { run_loop(state); }
BENCHMARK(BM_TranslatedThumbLoop);

// The same with idle-loop skipping switched off, as HALVERN_IDLE_ELISION=0 does.
void BM_TranslatedThumbLoopNoIdleSkip(benchmark::State& state) {
  const bool was = g_idle_elision_on;
  g_idle_elision_on = false;
  run_loop(state);
  g_idle_elision_on = was;
}
BENCHMARK(BM_TranslatedThumbLoopNoIdleSkip);

// Guest frames per second of a guest that idles in a branch to itself with the whole console
// running (picture unit, sound, timers), stepped as the run loop steps it.
void BM_TranslatedSelfBranchIdle(benchmark::State& state) {
  const auto rom = halvern::test::load_guest_rom("codegen_bench_loop");
  const u32 idle = halvern::test::GuestSymbols("codegen_bench_loop").at("bench_idle") & ~1u;
  auto bus = std::make_unique<gba::GbaBus>();
  auto ppu = std::make_unique<gba::GbaPpu>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->matrix.configure(rom.data(), rom.size());
  bus->io.bus = bus.get();
  bus->io.ppu = ppu.get();
  halvern::set_active_bus(bus.get());
  halvern::set_active_ppu(ppu.get());
  runtime_init(nullptr);
  constexpr u64 kFrames = 10;
  for (auto _ : state) {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    const u64 until = g_runtime_vblank_starts + kFrames;
    while (g_runtime_vblank_starts < until) {
      g_cpu.R[15] = idle;
      runtime_dispatch(g_cpu.R[15]);
    }
    benchmark::DoNotOptimize(g_cpu);
  }
  halvern::set_active_bus(nullptr);
  halvern::set_active_ppu(nullptr);
  state.counters["guest_frames_per_second"] =
      benchmark::Counter(static_cast<double>(kFrames * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslatedSelfBranchIdle)->Unit(benchmark::kMillisecond);

}  // namespace
