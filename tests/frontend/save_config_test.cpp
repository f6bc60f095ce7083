// Which save chip a run gets: environment over game configuration over the ROM signature.
#include <gtest/gtest.h>

#include "runtime/frontend/save_config.h"

using namespace halvern;
using gba::SaveType;

TEST(SaveConfig, Resolution) {
  struct Case {
    const char* name;
    SaveType detected;
    // nullopt: the game configuration names no type.
    std::optional<SaveType> configured;
    // 0 asks for the type's default size; any other value must fit the type finally chosen, even
    // one named by the environment.
    u64 configured_size;
    // Null means unset and falls through to the configuration; an empty string counts as set and
    // is refused as an unknown name.
    const char* env;
    bool ok;
    // type, size and source are compared only when ok is true; a refused case checks error
    // instead.
    SaveType type;
    u64 size;
    SaveTypeSource source;
    const char* error;
  };
  // Size checks follow the choice of type: flash1m from the environment with a configured 32768
  // fails because that type takes 131072, whereas Flash512 with 65536 passes. EEPROM accepts 512
  // or 8192 and defaults to 8192.
  const Case cases[] = {
      {"nothing anywhere", SaveType::None, std::nullopt, 0, nullptr, true, SaveType::None, 0,
       SaveTypeSource::RomSignature, ""},
      {"rom says SRAM", SaveType::Sram, std::nullopt, 0, nullptr, true, SaveType::Sram, 32768,
       SaveTypeSource::RomSignature, ""},
      {"environment in any case", SaveType::Sram, SaveType::Eeprom, 0, "FLASH1M", true, SaveType::Flash128K, 131072,
       SaveTypeSource::Environment, ""},
      {"config over rom", SaveType::Sram, SaveType::Flash64K, 0, nullptr, true, SaveType::Flash64K, 65536,
       SaveTypeSource::GameConfig, ""},
      {"eeprom 512", SaveType::None, SaveType::Eeprom, 512, nullptr, true, SaveType::Eeprom, 512,
       SaveTypeSource::GameConfig, ""},
      {"eeprom default", SaveType::Eeprom, std::nullopt, 0, nullptr, true, SaveType::Eeprom, 8192,
       SaveTypeSource::RomSignature, ""},
      {"empty environment", SaveType::Sram, std::nullopt, 0, "", false, SaveType::None, 0, SaveTypeSource::RomSignature,
       "unknown HALVERN_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
      {"environment not trimmed", SaveType::Sram, std::nullopt, 0, "flash ", false, SaveType::None, 0,
       SaveTypeSource::RomSignature, "unknown HALVERN_SAVE_TYPE=\"flash \" (expected sram|eeprom|flash512|flash1m)"},
      {"eeprom 4096", SaveType::None, SaveType::Eeprom, 4096, nullptr, false, SaveType::None, 0,
       SaveTypeSource::RomSignature, "save size 4096 is incompatible with EEPROM (expected 512 or 8192)"},
      {"sram 64k", SaveType::None, SaveType::Sram, 65536, nullptr, false, SaveType::None, 0,
       SaveTypeSource::RomSignature, "save size 65536 is incompatible with SRAM (expected 32768)"},
      {"size without a type", SaveType::None, std::nullopt, 8192, nullptr, false, SaveType::None, 0,
       SaveTypeSource::RomSignature, "save size 8192 is incompatible with unknown (expected 0)"},
      {"configured size applies to the environment's type", SaveType::None, std::nullopt, 32768, "flash1m", false,
       SaveType::None, 0, SaveTypeSource::RomSignature,
       "save size 32768 is incompatible with Flash 128KB (1 Mbit) (expected 131072)"},
      {"flash512 exact", SaveType::None, std::nullopt, 65536, "Flash512", true, SaveType::Flash64K, 65536,
       SaveTypeSource::Environment, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 77 is a size no successful case yields, so finding it afterwards shows that a refusal wrote
    // no size to out.
    SaveConfiguration out{SaveType::Eeprom, 77, SaveTypeSource::Environment};
    std::string error;
    EXPECT_EQ(resolve_save_configuration(c.detected, c.configured, c.configured_size, c.env, &out, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.type, c.type);
      EXPECT_EQ(out.size, c.size);
      EXPECT_EQ(out.source, c.source);
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(out.size, 77u);  // untouched
    }
  }
  std::string error;
  // Even a choice that would succeed is refused when there is nowhere to put it, and the message
  // says so.
  EXPECT_FALSE(resolve_save_configuration(SaveType::None, std::nullopt, 0, nullptr, nullptr, &error));
  EXPECT_EQ(error, "save configuration output is null");
  SaveConfiguration out;
  // The error pointer is optional: size 1 does not fit SaveType::None, and the refusal must work
  // without a place for the text.
  EXPECT_FALSE(resolve_save_configuration(SaveType::None, std::nullopt, 1, nullptr, &out, nullptr));
}

TEST(SaveConfig, NamesAndSizes) {
  struct Case {
    const char* text;
    bool ok;
    SaveType type;
  };
  // Case is ignored but nothing is trimmed, and plain flash is not an accepted name.
  const Case cases[] = {{"sram", true, SaveType::Sram},          {"SRAM", true, SaveType::Sram},
                        {"flash512", true, SaveType::Flash64K},  {"Flash1M", true, SaveType::Flash128K},
                        {"eeprom", true, SaveType::Eeprom},      {"flash", false, SaveType::None},
                        {"", false, SaveType::None},             {" sram", false, SaveType::None}};
  for (const Case& c : cases) {
    // Starts as None, the type the table gives for refused texts, so t must still hold it when
    // parsing fails.
    SaveType t = SaveType::None;
    EXPECT_EQ(parse_save_type(c.text, &t), c.ok) << c.text;
    EXPECT_EQ(t, c.type) << c.text;
  }
  EXPECT_FALSE(parse_save_type("sram", nullptr));

  EXPECT_EQ(default_save_size(SaveType::Eeprom), 8192u);
  // 9 stands for no save type: its default size is 0, yet valid_save_size below rejects 0 for it,
  // unlike for None.
  EXPECT_EQ(default_save_size(static_cast<SaveType>(9)), 0u);
  EXPECT_TRUE(valid_save_size(SaveType::None, 0));
  EXPECT_FALSE(valid_save_size(SaveType::Sram, 65536));
  EXPECT_TRUE(valid_save_size(SaveType::Eeprom, 512));
  EXPECT_FALSE(valid_save_size(static_cast<SaveType>(9), 0));
  SaveConfiguration out;
  // Size 0 cannot carry an unlisted type through: the refusal holds although 0 is also its default
  // size.
  EXPECT_FALSE(resolve_save_configuration(static_cast<SaveType>(9), std::nullopt, 0, nullptr, &out, nullptr));

  EXPECT_STREQ(save_type_source_name(SaveTypeSource::RomSignature), "rom-signature");
  EXPECT_STREQ(save_type_source_name(SaveTypeSource::GameConfig), "game-config");
  EXPECT_STREQ(save_type_source_name(SaveTypeSource::Environment), "environment");
  EXPECT_STREQ(save_type_source_name(static_cast<SaveTypeSource>(3)), "unknown");
}

// The offset is padded to six hexadecimal digits, so 0x1F4 becomes 0x0001F4, and SaveType::None
// prints as unknown. An empty signature keeps its quotes and offset.
TEST(SaveConfig, StatusLine) {
  EXPECT_EQ(save_config_status_line({SaveType::Flash128K, 131072, SaveTypeSource::Environment}, SaveType::Sram,
                                    "SRAM_V", 0x1F4),
            "save_config source=environment type=Flash 128KB (1 Mbit) size=131072 (detected=SRAM "
            "signature=\"SRAM_V\" @ 0x0001F4)\n");
  EXPECT_EQ(save_config_status_line({SaveType::Eeprom, 512, SaveTypeSource::GameConfig}, SaveType::None, "", 0),
            "save_config source=game-config type=EEPROM size=512 (detected=unknown signature=\"\" @ 0x000000)\n");
}
