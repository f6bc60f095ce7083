// Cartridge save memory: SRAM, Flash (64/128 KiB with its command protocol) and serial EEPROM.
#pragma once
#include <vector>

#include "common/types.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

class GbaSave {
 public:
  GbaSave();

  void configure_sram(u64 size);
  void configure_flash(u64 size);
  void configure_eeprom(u64 size);

  bool load_sram_bytes(const u8* data, u64 length);
  bool load_flash_bytes(const u8* data, u64 length);
  bool load_eeprom_bytes(const u8* data, u64 length);
  std::vector<u8> sram_bytes() const;
  std::vector<u8> flash_bytes() const;
  std::vector<u8> eeprom_bytes() const;

  u8 sram_read(u32 offset) const;
  void sram_write(u32 offset, u8 value);
  u8 flash_read(u32 offset) const;
  void flash_write(u32 offset, u8 value);
  void eeprom_write_bit(u16 value);
  u16 eeprom_read_bit();

  // The "SAV0" payload. A payload may stop after the EEPROM part or after the Flash part
  // (older states); the parts it lacks keep their state. One that ends inside a block or
  // holds sizes beyond the chips' limits is refused whole: deserialize returns false,
  // clears the reader's ok flag and leaves the object untouched. payload_acceptable runs
  // the same checks without applying anything, for a load that checks every section first.
  void serialize(halvern::debug::SnapshotWriter& w) const;
  bool deserialize(halvern::debug::SnapshotReader& r);
  static bool payload_acceptable(halvern::debug::SnapshotReader r);

  static constexpr u64 kMaxSram = 65536;
  static constexpr u64 kMaxFlash = 131072;
  static constexpr u64 kEepromCapacity = 8192;
  // Longest request: 2 request bits, 14 address bits, 64 data bits, stop bit.
  static constexpr u32 kMaxRequestBits = 81;

  // The three kind flags and dirty are read and cleared by the front end directly.
  bool sram_enabled = false;
  u64 sram_size = 0;
  std::vector<u8> sram;
  bool eeprom_enabled = false;
  bool dirty = false;
  u64 eeprom_size = 0;
  u32 eeprom_addr_bits = 0;
  u32 eeprom_block_mask = 0;
  u8 eeprom[kEepromCapacity];
  std::vector<u8> eeprom_bits;
  bool eeprom_reading = false;
  u32 eeprom_read_addr = 0;
  u32 eeprom_read_pos = 0;
  bool flash_enabled = false;
  u64 flash_size = 0;
  u32 flash_banks = 1;
  u8 flash_maker_id = 0xC2;
  u8 flash_device_id = 0x09;
  u8 flash_state = 0;
  bool flash_id_mode = false;
  u8 flash_bank = 0;
  std::vector<u8> flash;

 private:
  static const u8* read_payload(const halvern::debug::SnapshotReader& r, GbaSave& next);
  u32 eeprom_request_address() const;
  void eeprom_end_read();
};

}  // namespace gba
