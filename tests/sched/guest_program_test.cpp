// The guest program that drives the timers, DMA and serial port and waits on interrupts,
// run from the test BIOS's reset vector on the real bus.
#include <gtest/gtest.h>

#include "console.h"
#include "support/guest_image.h"

namespace sched_test {
namespace {

TEST(GuestProgramTest, TimerDmaAndSerialProgramLeavesTheExpectedResults) {
  Console c(halvern::test::load_guest_rom("sched_devices"));
  const halvern::test::GuestSymbols syms("sched_devices");
  const u32 results = syms.at("guest_results");
  const u32 exit_pc = syms.at("__guest_exit");
  c.boot_from_reset();
  const u64 entries = g_runtime_irq_entries;
  const bool finished = c.run_until(40ull * kFrameCycles, [&] { return g_cpu.R[15] == exit_pc; });
  ASSERT_TRUE(finished) << "stopped at 0x" << std::hex << g_cpu.R[15];

  struct Expect {
    u32 index;
    u32 value;
    const char* what;
  };
  const Expect table[] = {
      {0, 0x600D0000, "main finished"},
      {1, 0, "word copy mismatches"},
      {2, 0, "halfword fill mismatches"},
      {3, 0, "decrementing copy mismatches"},
      {4, 1, "DMA 3 interrupts"},
      {5, 4, "timer 0 overflows at timer 1's"},
      {6, 1, "timer 1 interrupts"},
      {7, 0, "HBlank DMA lines out of place"},
      {8, 159, "HBlank DMA entry of line 159"},
      {9, 0xFFFF, "entry after the last visible line"},
      {10, 0xDEADBEEF, "VBlank DMA word after three VBlanks"},
      {11, 0xFFFFFFFF, "SIODATA32 after the transfer"},
      {12, 0x4001, "SIOCNT after the transfer"},
      {13, 1, "serial interrupts"},
      {14, 160, "VCOUNT in the first VBlank handler"},
  };
  for (const Expect& e : table) EXPECT_EQ(bus_read_u32(results + 4 * e.index), e.value) << e.what;

  // It waited with Halt: some interrupts woke a halted CPU, and each came through the vector.
  const std::vector<RuntimeIrqLogEntry> log = irq_log_since(entries);
  ASSERT_FALSE(log.empty());
  u32 from_halt = 0;
  for (const RuntimeIrqLogEntry& e : log) from_halt += e.from_halt;
  EXPECT_GT(from_halt, 0u);
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_GT(g_interpreted, 0u);
}

}  // namespace
}  // namespace sched_test
