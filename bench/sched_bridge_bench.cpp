// Guest memory through the bus bridge: the work-RAM path that most guest accesses take, and
// I/O reads, which first give pending cycles to the devices.
#include <benchmark/benchmark.h>

#include <memory>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"

namespace {

struct Machine {
  Machine() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    bus->io.bus = bus.get();
    halvern::set_active_bus(bus.get());
    halvern::set_active_ppu(ppu.get());
    g_cpu.cpsr = 0x9F;
    g_cpu.R[15] = 0x08000100;
  }
  ~Machine() {
    halvern::set_active_bus(nullptr);
    halvern::set_active_ppu(nullptr);
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

void BM_BridgeReadWorkRam(benchmark::State& state) {
  Machine m;
  u32 a = 0x03000000;
  u32 sum = 0;
  for (auto _ : state) {
    sum += bus_read_u32(a);
    a = 0x03000000 + ((a + 4) & 0x7FFC);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeReadWorkRam);

void BM_BridgeWriteWorkRam(benchmark::State& state) {
  Machine m;
  u32 a = 0x02000000;
  for (auto _ : state) {
    bus_write_u32(a, a);
    a = 0x02000000 + ((a + 4) & 0x3FFFC);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeWriteWorkRam);

// A VCOUNT poll after every few instructions: each read catches the devices up.
void BM_BridgeVcountPoll(benchmark::State& state) {
  Machine m;
  u32 sum = 0;
  for (auto _ : state) {
    runtime_tick(4);
    sum += bus_read_u16(0x04000006);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeVcountPoll);

}  // namespace
