// Cost of the cycle clock per simulated frame: runtime_tick's charge path at typical
// instruction lengths, and the device stepping behind it (sound, timers, serial, video with
// scanline rendering, HBlank and VBlank work).
#include <benchmark/benchmark.h>

#include <memory>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"

namespace {

constexpr u32 kFrameCycles = 280896;

struct Machine {
  Machine() : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
    bus->io.ppu = ppu.get();
    bus->io.bus = bus.get();
    halvern::set_active_bus(bus.get());
    halvern::set_active_ppu(ppu.get());
    g_cpu.cpsr = 0x9F;  // interrupts masked: the benchmark measures the clock alone
    bus->io.write16(0x000, 0x0100);  // mode 0, background 0 on
  }
  ~Machine() {
    halvern::set_active_bus(nullptr);
    halvern::set_active_ppu(nullptr);
  }
  // Two timers running and an HBlank DMA on every visible line, as games tend to have.
  void busy() {
    bus->io.write16(0x100, 0xFF00);
    bus->io.write16(0x102, 0x0080);
    bus->io.write16(0x106, 0x0084);
    bus->io.write32(0x0B0, 0x02000000);
    bus->io.write32(0x0B4, 0x03000000);
    bus->io.write32(0x0B8, 0xA2600002);
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
};

// One frame charged in instructions of `cycles` each.
void BM_RuntimeTickFrame(benchmark::State& state) {
  Machine m;
  if (state.range(1)) m.busy();
  const u32 cycles = static_cast<u32>(state.range(0));
  const u32 per_frame = kFrameCycles / cycles;
  for (auto _ : state) {
    for (u32 i = 0; i < per_frame; ++i) runtime_tick(cycles);
    benchmark::ClobberMemory();
  }
  state.counters["ticks_per_frame"] = per_frame;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = frames");
}
BENCHMARK(BM_RuntimeTickFrame)->ArgsProduct({{1, 2, 4}, {0, 1}})->ArgNames({"cycles", "busy"});

// The devices alone, one frame at a time, the way the clock steps them.
void BM_TickDevicesFrame(benchmark::State& state) {
  Machine m;
  if (state.range(0)) m.busy();
  for (auto _ : state) {
    halvern::runtime_session_tick_devices(kFrameCycles);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = frames");
}
BENCHMARK(BM_TickDevicesFrame)->Arg(0)->Arg(1)->ArgName("busy");

// A frame of a processor spinning in a branch to itself: each entry skips whole turns up to
// just before the budget ends, then one turn crosses it. The budget ends at every device
// event (every_event = 1, as before) or only at events that can be seen.
void BM_IdleSpinFrame(benchmark::State& state) {
  Machine m;
  halvern::g_budget_every_event = state.range(0) != 0;
  u64 turns = 0;
  for (auto _ : state) {
    const u64 end = g_runtime_cycles + kFrameCycles;
    while (g_runtime_cycles < end) {
      if (g_event_budget > 3) {
        const u64 skip = static_cast<u64>(g_event_budget - 1) / 3 * 3;
        g_pending_cycles += skip;
        g_runtime_cycles += skip;
        g_event_budget -= static_cast<s64>(skip);
      }
      runtime_tick(3);
      ++turns;
    }
    benchmark::ClobberMemory();
  }
  halvern::g_budget_every_event = false;
  state.counters["entries_per_frame"] =
      benchmark::Counter(static_cast<double>(turns) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = frames");
}
BENCHMARK(BM_IdleSpinFrame)->Arg(1)->Arg(0)->ArgName("every_event");

// A frame of a halted processor, clocked as the run loop's halted step does: to the next
// event that can wake it (by_steps = 0), or returning at every device step (by_steps = 1, as
// before). Interrupts stay masked, so the run loop cuts the wait at a frame's cycles.
void BM_HaltedWaitFrame(benchmark::State& state) {
  Machine m;
  if (state.range(1)) m.busy();
  halvern::g_halted_wait_by_steps = state.range(0) != 0;
  m.bus->io.halted = true;
  u64 returns = 0;
  for (auto _ : state) {
    u32 budget = kFrameCycles;
    for (;;) {
      u32 d = halvern::halted_step_distance(*m.bus, *m.ppu);
      if (d > budget) d = budget;
      runtime_tick(d);
      ++returns;
      if (!m.bus->io.halted || d == budget) break;
      budget -= d;
    }
    benchmark::ClobberMemory();
  }
  halvern::g_halted_wait_by_steps = false;
  state.counters["returns_per_frame"] =
      benchmark::Counter(static_cast<double>(returns) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = frames");
}
BENCHMARK(BM_HaltedWaitFrame)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"by_steps", "busy"});

}  // namespace
