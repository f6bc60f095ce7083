// The console as the BIOS leaves it when the intro is skipped: the power-on register values,
// with the boot marked as done.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "gba/bios_hle/bios_hle.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"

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

  const std::map<u32, u16> nonzero = {
      {0x000, 0x0080},  // DISPCNT: forced blank
      {0x020, 0x0100},  // BG2PA
      {0x026, 0x0100},  // BG2PD
      {0x030, 0x0100},  // BG3PA
      {0x036, 0x0100},  // BG3PD
      {0x088, 0x0200},  // SOUNDBIAS
      {0x130, 0x03FF},  // KEYINPUT
      {0x134, 0x8000},  // RCNT
      {0x300, 0x0001},  // POSTFLG: the boot has run
  };
  bus.io.ppu = nullptr;  // the raw register file, without live video bits
  for (u32 off = 0; off < 0x400; off += 2) {
    const auto it = nonzero.find(off);
    EXPECT_EQ(bus.io.read16(off), it == nonzero.end() ? 0 : it->second) << std::hex << off;
  }
}

}  // namespace
