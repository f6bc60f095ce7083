// Page mapper for cartridge images larger than the 32 MiB the console can address.
#pragma once
#include "common/types.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

class GbaMatrixMemory {
 public:
  static constexpr u32 kPageSize = 0x200;
  static constexpr u32 kPageCount = 16;
  static constexpr u32 kWindowSize = kPageSize * kPageCount;  // 8 KiB
  static constexpr u64 kAddressableSize = 0x2000000;
  static constexpr u64 kPayloadBytes = 97;

  void configure(const u8* rom, u64 size);
  void reset();

  // Cartridge offset of an access of width bytes, checked against the image size.
  bool translate(u64 offset, u64 width, u64* out) const {
    if (!out || width == 0) return false;
    if (enabled && offset < kWindowSize) offset = (offset & (kPageSize - 1)) + pages[offset >> 9];
    if (offset > rom_size || rom_size - offset < width) return false;
    *out = offset;
    return true;
  }

  static bool is_register_address(u32 address) { return (address & 0x1FFFF00) == 0x800100; }

  void write16(u32 address, u16 value);
  void write32(u32 address, u32 value);
  void write_register(u32 register_offset, u32 value);
  bool remap();

  void serialize(halvern::debug::SnapshotWriter& w) const;
  void deserialize(halvern::debug::SnapshotReader& r);

  bool enabled = false;
  u64 rom_size = 0;
  u32 command = 0;
  u32 physical = 0;
  u32 virtual_addr = 0;
  u32 size = 0;
  u32 command_count = 0;
  u32 high_water = 0;
  u32 pages[kPageCount] = {};

 private:
  void set_disabled_state();
  void set_boot_state();
  void write_command(u32 value);
};

}  // namespace gba
