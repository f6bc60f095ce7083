// A whole console for the runtime tests: the real bus, picture unit and the project's test
// BIOS, registered with the execution core, plus the step loop a front end would run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"

namespace sched_test {

inline constexpr u32 kFrameCycles = 280896;
inline constexpr u32 kLineCycles = 1232;
inline constexpr u32 kHblankCycle = 1008;

// Test stand-in for the yield points: translated code unwinds when the CPU is halted, or
// outside IRQ handlers once the clock reaches this deadline (0 = never).
extern u64 g_yield_deadline;
// Guest instructions run by the interpreter that stands in for self-heal.
extern u64 g_interpreted;
// When false, dispatch misses run nothing and are only counted, with the clock at the last.
extern bool g_interpret_misses;
extern u64 g_misses;
extern u32 g_last_miss;
extern u64 g_last_miss_cycles;

// Puts every piece of core and clock state the tests touch back to its start.
void reset_runtime();

// Runs one guest instruction at R15 in the reference interpreter, on g_cpu, through the bus
// bridge, charging its cycles with runtime_tick.
void interpret_one();

class Console {
 public:
  // rom may be empty; the test BIOS is loaded unless with_bios is false.
  explicit Console(std::vector<u8> rom = {}, bool with_bios = true);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  gba::GbaIo& io() { return bus->io; }

  // Boots from the BIOS reset vector: supervisor mode, interrupts masked, R15 = 0.
  void boot_from_reset();
  // One step of the run loop: a halted CPU is clocked to its next device event until it
  // wakes or a frame has passed; otherwise R15 is dispatched.
  void step();
  // Steps until the clock reaches end or stop() answers true; false when end came first.
  template <typename Stop>
  bool run_until(u64 end, Stop stop) {
    while (g_runtime_cycles < end) {
      if (stop()) return true;
      step();
    }
    return stop();
  }

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  std::unique_ptr<gba::GbaBios> bios;
  std::vector<u8> rom;
};

// The IRQ log records of the IRQ entries made since g_runtime_irq_entries was entries_before,
// oldest first.
std::vector<RuntimeIrqLogEntry> irq_log_since(u64 entries_before);

}  // namespace sched_test
