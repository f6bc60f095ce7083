// Guest instructions per second through the interpreter bridge and the forced-interpreter
// step, on a count-down loop in IWRAM with the real bus and clock.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/selfheal/self_heal.h"

namespace {

constexpr u32 kLoop = 0x03001000;
constexpr u32 kRet = 0x03002000;
constexpr u32 kIterations = 4096;

struct Console {
  Console() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    bus->io.bus = bus.get();
    // subs r0, r0, #1; bne loop; bx lr
    const u32 code[] = {0xE2500001, 0x1AFFFFFD, 0xE12FFF1E};
    std::memcpy(bus->iwram + (kLoop & 0x7FFF), code, sizeof code);
    halvern::set_active_bus(bus.get());
    halvern::set_active_ppu(ppu.get());
    runtime_init(nullptr);
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x9F;  // system mode, IRQs masked
  }
  ~Console() {
    halvern::set_active_bus(nullptr);
    halvern::set_active_ppu(nullptr);
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

void BM_BridgeLoop(benchmark::State& state) {
  Console c;
  for (auto _ : state) {
    g_cpu.R[0] = kIterations;
    g_cpu.R[14] = kRet;
    runtime_bridge_interpret(kLoop, false, 0, 0);
    halvern::self_heal_reset();
  }
  state.SetItemsProcessed(state.iterations() * (2 * kIterations + 1));
}
BENCHMARK(BM_BridgeLoop);

void BM_ForcedStepLoop(benchmark::State& state) {
  Console c;
  for (auto _ : state) {
    g_cpu.R[0] = kIterations;
    g_cpu.R[15] = kLoop;
    for (u32 i = 0; i < 2 * kIterations; ++i) runtime_force_interp_step();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kIterations);
}
BENCHMARK(BM_ForcedStepLoop);

}  // namespace
