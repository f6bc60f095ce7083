/*
 * Decodes a cartridge image's header and scans the image for a save-library signature. parse_rom
 * fills the fields first and judges last, so an image rejected after the size check still carries
 * its title, codes and save type. Only the entry branch, the fixed byte and the unit code decide
 * validity; the logo and checksum results are just reported.
 */
#include "gba/cartridge/header/rom_header.h"

#include <cstring>

namespace gba {

const char* save_type_name(SaveType type) {
  switch (type) {
    case SaveType::None: return "unknown";
    case SaveType::Sram: return "SRAM";
    case SaveType::Flash64K: return "Flash 64KB (512 Kbit)";
    case SaveType::Flash128K: return "Flash 128KB (1 Mbit)";
    case SaveType::Eeprom: return "EEPROM";
  }
  return "?";
}

SaveType detect_save_type(const u8* data, u64 size, u32* offset, std::string* text) {
  if (!data || size < 16) return SaveType::None;
  // The lowest matching offset wins; table order matters only between signatures at the same
  // offset.
  for (u64 off = 0; off + 16 < size; off += 4) {
    for (const SaveSignature& sig : kSaveSignatures) {
      if (off + sig.length >= size) continue;
      if (std::memcmp(data + off, sig.text, sig.length) != 0) continue;
      if (offset) *offset = static_cast<u32>(off);
      if (text) *text = sig.text;
      return sig.type;
    }
  }
  return SaveType::None;
}

RomHeader parse_rom(const u8* data, u64 size) {
  RomHeader h;
  if (!data || size < 0xC0) {
    h.error = "rom smaller than header (need at least 0xC0 bytes)";
    return h;
  }
  h.entry_word = u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24;
  // Condition 0xE is "always" and bits 27 to 25 equal to 5 mark a branch; the link bit is not
  // tested, so B and BL both pass.
  if ((h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 5) {
    h.entry_is_branch = true;
    // Sign-extend the 24-bit offset; the arithmetic wraps modulo 2^32.
    u32 field = h.entry_word & 0x00FFFFFF;
    u32 signed_field = (field & 0x00800000) ? (field | 0xFF000000u) : field;
    // The offset counts words from the instruction's address plus 8: 0xEA00002E gives 0x2E * 4 +
    // 8, so 0x080000C0.
    h.entry_target = 0x08000008u + (signed_field << 2);
  }

  int zeros = 0, ones = 0;
  for (u64 i = 0x04; i < 0xA0; ++i) {
    zeros += data[i] == 0x00;
    ones += data[i] == 0xFF;
  }
  // The area has 156 bytes; more than 140 of them equal to 0x00, or to 0xFF, suggests blank or
  // erased data.
  h.logo_plausible = zeros <= 140 && ones <= 140;

  u64 title_len = 12;
  while (title_len > 0 && (data[0xA0 + title_len - 1] == 0 || data[0xA0 + title_len - 1] == ' ')) --title_len;
  h.title.assign(reinterpret_cast<const char*>(data + 0xA0), title_len);
  h.game_code.assign(reinterpret_cast<const char*>(data + 0xAC), 4);
  h.maker_code.assign(reinterpret_cast<const char*>(data + 0xB0), 2);
  h.fixed_byte = data[0xB2];
  h.main_unit_code = data[0xB3];
  h.software_version = data[0xBC];
  h.complement = data[0xBD];

  u8 chk = 0;
  for (u64 i = 0xA0; i <= 0xBC; ++i) chk = u8(chk - data[i]);
  // If the bytes from 0xA0 to 0xBC sum to 0x10 modulo 256, chk is 0xF0 and the result is 0xD7.
  h.computed_complement = u8(chk - 0x19);
  h.complement_ok = h.complement == h.computed_complement;

  h.save_type = detect_save_type(data, size, &h.save_signature_offset, &h.save_signature);

  if (!h.entry_is_branch) {
    h.error = "entry word is not an ARM B/BL";
    return h;
  }
  if (h.fixed_byte != 0x96) {
    h.error = "fixed byte 0xB2 != 0x96";
    return h;
  }
  if (h.main_unit_code != 0) {
    h.error = "main unit code != 0";
    return h;
  }
  h.valid = true;
  return h;
}

}  // namespace gba
