// A bus with a patterned 8 MiB cartridge and BIOS, for the memory-map tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"

namespace gba::test {

// Byte i of the test cartridge and BIOS images: distinct in neighbouring bytes, never constant.
inline u8 rom_byte(u32 i) { return static_cast<u8>(i * 7 + (i >> 8) + 3); }
// The low byte of i * 13 repeats after 256 bytes, so the shifted term tells those repeats apart.
// Byte 0 is 0xA5 and byte 1 is 0xA8.
inline u8 bios_byte(u32 i) { return static_cast<u8>(0xA5 ^ (i * 13) ^ (i >> 7)); }

// Builds expected values from the backing bytes without going through the bus: 0x11, 0x22 with
// width 2 give 0x2211. Width is at most 4.
inline u32 le(const u8* p, int width) {
  u32 v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<u32>(p[i]) << (8 * i);
  return v;
}

class BusFixture : public ::testing::Test {
 protected:
  static constexpr u32 kRomSize = 8u << 20;
  static constexpr u32 kBiosSize = 0x4000;

  // The bus keeps raw pointers into rom and bios, which the fixture owns, so neither may be
  // resized or replaced while the bus is in use. The mapper is given the image size separately: a
  // test that changes bus->rom_size leaves the mapper configured for the full 8 MiB.
  BusFixture() : bus(std::make_unique<GbaBus>()), rom(kRomSize), bios(std::make_unique<GbaBios>()) {
    for (u32 i = 0; i < kRomSize; ++i) rom[i] = rom_byte(i);
    for (u32 i = 0; i < kBiosSize; ++i) bios->image[i] = bios_byte(i);
    bios->loaded = true;
    bus->bios = bios.get();
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->matrix.configure(rom.data(), rom.size());
  }

  u32 rom_value(u32 offset, int width) const { return le(rom.data() + offset, width); }
  u32 bios_value(u32 offset, int width) const { return le(&bios->image[0] + offset, width); }

  u32 read(u32 address, int width) {
    switch (width) {
      case 1: return bus->read8(address);
      case 2: return bus->read16(address);
      default: return bus->read32(address);
    }
  }
  void write(u32 address, int width, u32 value) {
    switch (width) {
      case 1: bus->write8(address, static_cast<u8>(value)); break;
      case 2: bus->write16(address, static_cast<u16>(value)); break;
      default: bus->write32(address, value); break;
    }
  }

  std::unique_ptr<GbaBus> bus;
  std::vector<u8> rom;
  std::unique_ptr<GbaBios> bios;
};

}  // namespace gba::test
