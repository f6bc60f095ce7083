// The console as the BIOS leaves it when the intro is skipped: the power-on register values,
// with the boot marked as done.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "runtime/bios_hle/bios_hle.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "support/power_on_io.h"

namespace {

TEST(PowerOn, BootSkipLeavesTheRegistersAsTheBiosDoes) {
  gba::GbaBus bus;
  gba::GbaPpu ppu;
  bus.io.ppu = &ppu;
  bus.io.bus = &bus;
  halvern::set_active_bus(&bus);
  halvern::set_active_ppu(&ppu);
  std::memset(&g_cpu, 0, sizeof g_cpu);
  gba::bios_hle_boot_skip(0x08000000);
  halvern::set_active_bus(nullptr);
  halvern::set_active_ppu(nullptr);

  std::map<u32, u16> nonzero = halvern::test::power_on_nonzero_registers();
  nonzero[0x300] = 0x0001;  // POSTFLG: the boot has run
  bus.io.ppu = nullptr;  // the raw register file, without live video bits
  for (u32 off = 0; off < 0x400; off += 2) {
    const auto it = nonzero.find(off);
    EXPECT_EQ(bus.io.read16(off), it == nonzero.end() ? 0 : it->second) << std::hex << off;
  }
}

}  // namespace
