// Translated guest instructions per second, on the same guest code as the interpreter
// benchmark: the interpreter test program from its entry to its exit, run as generated
// code translated at build time, on the real bus through the bus bridge.
#include <benchmark/benchmark.h>

#include <cstring>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "support/armv4t_machine.h"
#include "support/guest_image.h"

namespace {

void BM_TranslatedGuestProgram(benchmark::State& state) {
  const auto rom = halvern::test::load_guest_rom("armv4t_interp");
  const u32 exit_pc = halvern::test::GuestSymbols("armv4t_interp").at("__guest_exit");
  // The program's instruction count, from the interpreter.
  halvern::test::FlatBus flat;
  flat.load_rom(rom);
  armv4t::CPUState ref = halvern::test::boot_state(0x08000000);
  const u64 steps = halvern::test::run_interpreter(ref, flat, exit_pc, 100'000'000).steps;

  gba::GbaBus bus;
  bus.rom = rom.data();
  bus.rom_size = rom.size();
  bus.matrix.configure(rom.data(), rom.size());
  bus.io.bus = &bus;
  halvern::set_active_bus(&bus);
  runtime_init(nullptr);
  for (auto _ : state) {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0xD3;  // supervisor, interrupts masked, as after the BIOS
    g_cpu.R[15] = 0x08000000;
    u32 guard = 0;
    while (g_cpu.R[15] != exit_pc && ++guard < 1000000) runtime_dispatch(g_cpu.R[15]);
    if (g_cpu.R[15] != exit_pc) state.SkipWithError("program did not reach its exit");
    benchmark::DoNotOptimize(g_cpu);
  }
  halvern::set_active_bus(nullptr);
  state.SetItemsProcessed(static_cast<int64_t>(steps) * state.iterations());
}
BENCHMARK(BM_TranslatedGuestProgram);

}  // namespace
