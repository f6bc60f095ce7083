// Guest programs built from C run in the reference interpreter and must produce what the
// same C source computes on the host.
#include <gtest/gtest.h>

#include "support/armv4t_machine.h"
#include "support/guest_image.h"

#define KERNEL_NAME host_kernels
#include "armv4t_interp/kernels.inc"
#undef KERNEL_NAME

namespace {

using namespace halvern::test;

TEST(InterpreterGuestProgram, ThumbAndArmKernelsMatchTheHostBuild) {
  FlatBus bus;
  bus.load_rom(load_guest_rom("armv4t_interp"));
  GuestSymbols syms("armv4t_interp");
  armv4t::CPUState cpu = boot_state(0x08000000);
  RunResult run = run_interpreter(cpu, bus, syms.at("__guest_exit"), 50'000'000);
  ASSERT_TRUE(run.reached_stop) << "stopped with result " << static_cast<int>(run.last) << " at 0x" << std::hex
                                << cpu.r[15] << " after " << std::dec << run.steps << " steps";
  EXPECT_FALSE(cpu.thumb);
  EXPECT_EQ(cpu.cpsr.mode, armv4t::kModeSystem);

  uint32_t want[64] = {};
  host_kernels(want);
  const u32 base = syms.at("guest_results");
  auto result = [&](u32 k) { return bus.read32(base + 4 * k); };
  EXPECT_EQ(result(0), 0x1A7E0001u);
  for (u32 k = 0; k < 64; ++k) {
    EXPECT_EQ(result(1 + k), want[k]) << "thumb result " << k;
    EXPECT_EQ(result(65 + k), want[k]) << "arm result " << k;
  }
  EXPECT_EQ(result(129), 0x600DF00Du);
  // Cycles are counted for every step; each step costs at least one.
  EXPECT_GE(run.cycles, run.steps);
}

TEST(InterpreterGuestProgram, BasicsProgramRunsToItsExit) {
  FlatBus bus;
  bus.load_rom(load_guest_rom("basics"));
  GuestSymbols syms("basics");
  armv4t::CPUState cpu = boot_state(0x08000000);
  RunResult run = run_interpreter(cpu, bus, syms.at("__guest_exit"), 10'000'000);
  ASSERT_TRUE(run.reached_stop);
  EXPECT_EQ(bus.read32(syms.at("guest_results") + 28), 0x600DF00Du);
  // -123456 / 789 and -123456 % 789 through the library's division
  EXPECT_EQ(static_cast<int32_t>(bus.read32(syms.at("guest_results") + 4)), -123456 / 789);
  EXPECT_EQ(static_cast<int32_t>(bus.read32(syms.at("guest_results") + 8)), -123456 % 789);
}

}  // namespace
