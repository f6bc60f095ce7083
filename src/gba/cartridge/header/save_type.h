// Kinds of cartridge save memory, shared by the header scan, the save chip and the save configuration.
#pragma once
#include "common/types.h"

namespace gba {

enum class SaveType : u8 {
  None = 0,
  Sram = 1,
  Flash64K = 2,
  Flash128K = 3,
  Eeprom = 4,
};

// "unknown", "SRAM", "Flash 64KB (512 Kbit)", "Flash 128KB (1 Mbit)", "EEPROM"; "?" for anything else.
const char* save_type_name(SaveType type);

}  // namespace gba
