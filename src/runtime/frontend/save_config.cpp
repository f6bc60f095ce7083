/*
 * Decides a run's save chip type and size and describes the outcome in text. Resolution picks one
 * source for the type, fills in a default size if none was configured, and checks the pair before
 * handing it out. The size tables, the check and the error text must agree, so a new chip type
 * needs an entry in each of them. Nothing here keeps state or touches the chip itself; results go
 * back through return values and output pointers.
 */
#include "runtime/frontend/save_config.h"

#include <cctype>
#include <cstdio>

namespace halvern {

bool parse_save_type(std::string_view text, gba::SaveType* out) {
  if (!out) return false;
  std::string s(text);
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  gba::SaveType t;
  if (s == "sram") t = gba::SaveType::Sram;
  else if (s == "flash512") t = gba::SaveType::Flash64K;
  else if (s == "flash1m") t = gba::SaveType::Flash128K;
  else if (s == "eeprom") t = gba::SaveType::Eeprom;
  else return false;
  *out = t;
  return true;
}

// Sizes are in bytes. The return after the switch catches a value outside the enumeration.
u64 default_save_size(gba::SaveType type) {
  switch (type) {
    case gba::SaveType::Sram: return 32768;
    case gba::SaveType::Flash64K: return 65536;
    case gba::SaveType::Flash128K: return 131072;
    case gba::SaveType::Eeprom: return 8192;
    case gba::SaveType::None: return 0;
  }
  return 0;
}

// EEPROM is the one type with two sizes, 512 and 8192 bytes; the other chips accept only their
// default, and None accepts only 0.
bool valid_save_size(gba::SaveType type, u64 size) {
  switch (type) {
    case gba::SaveType::None: return size == 0;
    case gba::SaveType::Eeprom: return size == 512 || size == 8192;
    case gba::SaveType::Sram:
    case gba::SaveType::Flash64K:
    case gba::SaveType::Flash128K: return size == default_save_size(type);
  }
  return false;
}

namespace {

const char* admitted_sizes_text(gba::SaveType type) {
  switch (type) {
    case gba::SaveType::Sram: return "32768";
    case gba::SaveType::Flash64K: return "65536";
    case gba::SaveType::Flash128K: return "131072";
    case gba::SaveType::Eeprom: return "512 or 8192";
    case gba::SaveType::None: return "0";
  }
  return "0";
}

}  // namespace

const char* save_type_source_name(SaveTypeSource source) {
  switch (source) {
    case SaveTypeSource::RomSignature: return "rom-signature";
    case SaveTypeSource::GameConfig: return "game-config";
    case SaveTypeSource::Environment: return "environment";
  }
  return "unknown";
}

bool resolve_save_configuration(gba::SaveType detected, std::optional<gba::SaveType> configured, u64 configured_size,
                                const char* environment_value, SaveConfiguration* out, std::string* error) {
  // Tolerates a null error, so a caller may ask for the result alone.
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!out) return fail("save configuration output is null");
  gba::SaveType type;
  SaveTypeSource source;
  // A variable that is set always decides: an unknown or empty value is an error and does not fall
  // through to the game configuration or the ROM.
  if (environment_value) {
    if (!parse_save_type(environment_value, &type))
      return fail(std::string("unknown HALVERN_SAVE_TYPE=\"") + environment_value +
                  "\" (expected sram|eeprom|flash512|flash1m)");
    source = SaveTypeSource::Environment;
  } else if (configured) {
    type = *configured;
    source = SaveTypeSource::GameConfig;
  } else {
    type = detected;
    source = SaveTypeSource::RomSignature;
  }
  // A configured size of 0 means the type's default. A nonzero one also applies when the
  // environment chose the type, so "sram" with a configured 131072 is refused, as SRAM admits only
  // 32768.
  u64 size = configured_size != 0 ? configured_size : default_save_size(type);
  if (!valid_save_size(type, size))
    return fail("save size " + std::to_string(size) + " is incompatible with " + gba::save_type_name(type) +
                " (expected " + admitted_sizes_text(type) + ")");
  *out = SaveConfiguration{type, size, source};
  return true;
}

std::string save_config_status_line(const SaveConfiguration& config, gba::SaveType detected,
                                    const std::string& signature, u32 signature_offset) {
  std::string head = std::string("save_config source=") + save_type_source_name(config.source) +
                     " type=" + gba::save_type_name(config.type) + " size=" + std::to_string(config.size) +
                     " (detected=" + gba::save_type_name(detected) + " signature=\"" + signature + "\" @ 0x";
  // Room for any offset: a u32 needs at most eight hex digits, and shorter ones are padded to six,
  // so 0x1A2B prints as 001A2B.
  char offset[16];
  std::snprintf(offset, sizeof offset, "%06X", signature_offset);
  return head + offset + ")\n";
}

}  // namespace halvern
