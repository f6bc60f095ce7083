// Cartridge header checks and the save-library signature scan.
#pragma once
#include <string>

#include "common/types.h"
#include "gba/cartridge/header/save_type.h"

namespace gba {

struct RomHeader {
  u32 entry_word = 0;
  u32 entry_target = 0;
  bool entry_is_branch = false;
  std::string title;
  std::string game_code;
  std::string maker_code;
  u8 fixed_byte = 0;
  u8 main_unit_code = 0;
  u8 software_version = 0;
  u8 complement = 0;
  u8 computed_complement = 0;
  bool complement_ok = false;
  bool logo_plausible = false;
  SaveType save_type = SaveType::None;
  u32 save_signature_offset = 0;
  std::string save_signature;
  bool valid = false;
  std::string error;
};

struct SaveSignature {
  u64 length;
  const char* text;
  SaveType type;
};

// Tried in this order at every 4-aligned offset.
inline constexpr SaveSignature kSaveSignatures[] = {
    {8, "EEPROM_V", SaveType::Eeprom},    {6, "SRAM_V", SaveType::Sram},
    {9, "FLASH1M_V", SaveType::Flash128K}, {10, "FLASH512_V", SaveType::Flash64K},
    {7, "FLASH_V", SaveType::Flash64K},
};

RomHeader parse_rom(const u8* data, u64 size);

// offset and text may be null; both are left untouched when nothing is found.
SaveType detect_save_type(const u8* data, u64 size, u32* offset, std::string* text);

}  // namespace gba
