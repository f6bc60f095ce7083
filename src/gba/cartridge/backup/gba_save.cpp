#include "gba/cartridge/backup/gba_save.h"

#include <cstring>

namespace gba {

// Stand-in until the save chips land: SRAM only, the other kinds read erased.
GbaSave::GbaSave() { std::memset(eeprom, 0xFF, sizeof eeprom); }

void GbaSave::configure_sram(u64 size) {
  sram_size = (size == 32768 || size == 65536) ? size : 32768;
  sram.assign(sram_size, 0xFF);
  sram_enabled = true;
  dirty = false;
}
void GbaSave::configure_flash(u64) {}
void GbaSave::configure_eeprom(u64) {}
bool GbaSave::load_sram_bytes(const u8*, u64) { return false; }
bool GbaSave::load_flash_bytes(const u8*, u64) { return false; }
bool GbaSave::load_eeprom_bytes(const u8*, u64) { return false; }
std::vector<u8> GbaSave::sram_bytes() const { return sram_enabled ? sram : std::vector<u8>{}; }
std::vector<u8> GbaSave::flash_bytes() const { return {}; }
std::vector<u8> GbaSave::eeprom_bytes() const { return {}; }
u8 GbaSave::sram_read(u32 offset) const {
  return (sram_enabled && !sram.empty()) ? sram[offset % sram_size] : 0xFF;
}
void GbaSave::sram_write(u32 offset, u8 value) {
  if (!sram_enabled || sram.empty()) return;
  u8& b = sram[offset % sram_size];
  if (b != value) dirty = true;
  b = value;
}
u8 GbaSave::flash_read(u32) const { return 0xFF; }
void GbaSave::flash_write(u32, u8) {}
void GbaSave::eeprom_write_bit(u16) {}
u16 GbaSave::eeprom_read_bit() { return 1; }
void GbaSave::serialize(halvern::debug::SnapshotWriter&) const {}
void GbaSave::deserialize(halvern::debug::SnapshotReader&) {}

}  // namespace gba
