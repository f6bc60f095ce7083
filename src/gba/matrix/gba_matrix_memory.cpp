/*
 * Maps an 8 KiB cartridge window, in 512-byte pages, onto an image too large to address directly.
 * Register writes only set up physical, virtual_addr and size; the page table changes when a
 * command write triggers remap(), so the command has to come last. configure() decides whether the
 * mapper is active, and the bus writes do nothing while it is not.
 */
#include "gba/matrix/gba_matrix_memory.h"

#include <algorithm>

#include "common/snapshot.h"

namespace gba {

namespace {
constexpr u32 kRegCommand = 0x00;
constexpr u32 kRegPhysical = 0x04;
constexpr u32 kRegVirtual = 0x08;
constexpr u32 kRegSize = 0x0C;
constexpr u32 kWindowMask = 0x1E00;  // page-aligned offsets inside the window
}  // namespace

void GbaMatrixMemory::set_disabled_state() {
  command = 0;
  physical = 0;
  virtual_addr = 0;
  size = 0x1000;
  command_count = 0;
  high_water = 0;
  std::fill(std::begin(pages), std::end(pages), 0u);
}

// What the cartridge shows after power-on: the first 4 KiB as is, the second 4 KiB from 0x200.
void GbaMatrixMemory::set_boot_state() {
  command = 0;
  physical = 0x200;
  virtual_addr = 0x1000;
  size = 0x1000;
  command_count = 0;
  high_water = 0x1200;
  for (u32 i = 0; i < 8; ++i) pages[i] = i * kPageSize;
  for (u32 i = 0; i < 8; ++i) pages[8 + i] = 0x200 + i * kPageSize;
}

void GbaMatrixMemory::configure(const u8* rom, u64 image_size) {
  rom_size = image_size;
  // The size test precedes the read of rom[0xAC], so the index is within the stated image size.
  enabled = rom && image_size > kAddressableSize && rom[0xAC] == 'M';
  reset();
}

void GbaMatrixMemory::reset() {
  if (enabled)
    set_boot_state();
  else
    set_disabled_state();
}

// Checks everything before touching pages, so a refused request changes nothing. The mask demands
// 512-byte alignment and limits size to 0x1E00. With virtual_addr 0x1000 and size 0x1000 the last
// byte is 0x1FFF, just inside the window, and pages 8 to 15 are set. physical is not checked here;
// translate() tests the final offset against the image size.
bool GbaMatrixMemory::remap() {
  const u32 v = virtual_addr;
  const u32 n = size;
  if ((v & ~kWindowMask) || (n & ~kWindowMask) || n == 0) return false;
  if (static_cast<u64>(v) + n - 1 >= kWindowSize) return false;
  for (u32 k = 0; k < n / kPageSize; ++k) pages[(v / kPageSize + k) & 0xF] = physical + kPageSize * k;
  const u64 end = std::min<u64>(static_cast<u64>(physical) + n, 0xFFFFFFFFull);
  high_water = std::max<u32>(high_water, static_cast<u32>(end));
  return true;
}

void GbaMatrixMemory::write_command(u32 value) {
  command = value;
  // Other values are stored without effect, and a refused remap is not counted.
  if ((value == 1 || value == 17) && remap()) ++command_count;
}

void GbaMatrixMemory::write_register(u32 register_offset, u32 value) {
  switch (register_offset) {
    case kRegCommand: write_command(value); break;
    case kRegPhysical: physical = value & 0x3FFFFFF; break;
    case kRegVirtual: virtual_addr = value & 0x7FFFFF; break;
    case kRegSize:
      // The value counts 512-byte units, so 8 gives 0x1000. Zero keeps the old size, while a value
      // whose bits are all shifted out leaves size 0, which remap() refuses.
      if (value != 0) size = value << 9;
      break;
    default: break;
  }
}

void GbaMatrixMemory::write32(u32 address, u32 value) {
  if (!enabled || !is_register_address(address)) return;
  write_register(address & 0x3C, value);
}

// Only address bits 2-5 select, so the upper half of a register lands on its lower half.
void GbaMatrixMemory::write16(u32 address, u16 value) {
  if (!enabled || !is_register_address(address)) return;
  switch (address & 0x3C) {
    case kRegCommand: write_command((command & 0xFFFF0000u) | value); break;
    // Bits 16 to 25 survive a halfword write: 0x1230000 with 0x0200 written becomes 0x1230200.
    case kRegPhysical: physical = (physical & 0x3FF0000u) | value; break;
    case kRegVirtual: virtual_addr = (virtual_addr & 0x7F0000u) | value; break;
    case kRegSize: {
      const u32 t = (size & 0xFFFF0000u) | value;
      if (t != 0) size = t << 9;
      break;
    }
    default: break;
  }
}

void GbaMatrixMemory::serialize(halvern::debug::SnapshotWriter& w) const {
  w.boolean(enabled);
  w.u64(rom_size);
  w.u32(command);
  w.u32(physical);
  w.u32(virtual_addr);
  w.u32(size);
  w.u32(command_count);
  w.u32(high_water);
  for (u32 p : pages) w.u32(p);
}

// A state taken with another image (or with the mapper off) must not remap this one.
void GbaMatrixMemory::deserialize(halvern::debug::SnapshotReader& r) {
  const bool loaded_enabled = r.u8() != 0;
  const u64 loaded_rom_size = r.u64();
  // All fields are read into a scratch object before the decision, so the reader ends at the same
  // place whether the state is accepted or not. rom_size keeps describing the configured image in
  // both cases.
  GbaMatrixMemory loaded;
  loaded.command = r.u32();
  loaded.physical = r.u32();
  loaded.virtual_addr = r.u32();
  loaded.size = r.u32();
  loaded.command_count = r.u32();
  loaded.high_water = r.u32();
  for (u32& p : loaded.pages) p = r.u32();
  if (loaded_enabled && loaded_rom_size == rom_size && rom_size > kAddressableSize) {
    enabled = true;
    command = loaded.command;
    physical = loaded.physical;
    virtual_addr = loaded.virtual_addr;
    size = loaded.size;
    command_count = loaded.command_count;
    high_water = loaded.high_water;
    std::copy(std::begin(loaded.pages), std::end(loaded.pages), std::begin(pages));
  } else {
    enabled = false;
    set_disabled_state();
  }
}

}  // namespace gba
