// Interpreted guest instructions per second: the interpreter test program run from reset to
// its exit through decode and step, as the self-heal bridge runs guest code.
#include <benchmark/benchmark.h>

#include "support/armv4t_machine.h"
#include "support/guest_image.h"

namespace {

void BM_InterpretGuestProgram(benchmark::State& state) {
  halvern::test::FlatBus bus;
  bus.load_rom(halvern::test::load_guest_rom("armv4t_interp"));
  const u32 exit_pc = halvern::test::GuestSymbols("armv4t_interp").at("__guest_exit");
  u64 steps = 0;
  for (auto _ : state) {
    armv4t::CPUState cpu = halvern::test::boot_state(0x08000000);
    auto run = halvern::test::run_interpreter(cpu, bus, exit_pc, 100'000'000);
    if (!run.reached_stop) state.SkipWithError("program did not reach its exit");
    steps += run.steps;
    benchmark::DoNotOptimize(cpu);
  }
  state.SetItemsProcessed(static_cast<int64_t>(steps));
}
BENCHMARK(BM_InterpretGuestProgram);

// A tight Thumb loop in IWRAM (subs/bne), the shape of a guest busy loop.
void BM_InterpretThumbLoop(benchmark::State& state) {
  halvern::test::FlatBus bus;
  const u32 code = 0x03000000;
  bus.write16(code, 0x3801);      // subs r0, #1
  bus.write16(code + 2, 0xD1FD);  // bne code
  bus.write16(code + 4, 0xE7FE);  // b .
  const u32 iterations = 100000;
  for (auto _ : state) {
    armv4t::CPUState cpu;
    cpu.cpsr.mode = armv4t::kModeSystem;
    cpu.thumb = true;
    cpu.cpsr.t = 1;
    cpu.r[0] = iterations;
    cpu.r[15] = code;
    auto run = halvern::test::run_interpreter(cpu, bus, code + 4, 10'000'000);
    benchmark::DoNotOptimize(run);
  }
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(iterations));
}
BENCHMARK(BM_InterpretThumbLoop);

}  // namespace
