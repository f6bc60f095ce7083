// Which save chip the run gets and how large it is: environment over game configuration over the ROM.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"
#include "gba/cartridge/header/save_type.h"

namespace halvern {

enum class SaveTypeSource : u8 {
  RomSignature = 0,
  GameConfig = 1,
  Environment = 2,
};

struct SaveConfiguration {
  gba::SaveType type = gba::SaveType::None;
  u64 size = 0;
  SaveTypeSource source = SaveTypeSource::RomSignature;
};

// "sram", "flash512", "flash1m", "eeprom" in any case; out written only on success.
bool parse_save_type(std::string_view text, gba::SaveType* out);
u64 default_save_size(gba::SaveType type);
bool valid_save_size(gba::SaveType type, u64 size);
const char* save_type_source_name(SaveTypeSource source);

// environment_value is HALVERN_SAVE_TYPE, or null when unset. error may be null.
bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured, u64 configured_size,
                                const char* environment_value, SaveConfiguration* out, std::string* error);

// The status line the run set-up prints when the type did not come from the ROM (with its line feed).
std::string save_config_status_line(const SaveConfiguration& config, gba::SaveType detected,
                                    const std::string& signature, u32 signature_offset);

}  // namespace halvern
