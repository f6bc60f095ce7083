// Header checks on an image from the guest toolchain and on damaged copies of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "gba/cartridge/header/rom_header.h"
#include "support/guest_image.h"

using namespace halvern::test;

namespace {

// Stores v lowest byte first, as the guest CPU reads it: 0xEA00002E becomes 2E 00 00 EA. The image
// must already hold at + 4 bytes, since nothing grows it.
void put32(std::vector<std::uint8_t>& img, std::size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) img[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies the characters without the closing zero, so the byte after the text keeps the image's
// filler.
void put_text(std::vector<std::uint8_t>& img, std::size_t at, const char* s) {
  std::memcpy(img.data() + at, s, std::strlen(s));
}

// A plain image with a valid header and no signature anywhere.
std::vector<std::uint8_t> blank_image(std::size_t size = 0x1000) {
  // A non-zero filler, so the title and codes are neither empty nor trimmed unless a test writes
  // those bytes itself.
  std::vector<std::uint8_t> img(size, 0x11);
  // An unconditional branch to 0x080000C0, the first byte after the header: 0x08000000 + 8 + 0x2E
  // * 4.
  put32(img, 0, 0xEA00002E);
  img[0xB2] = 0x96;
  img[0xB3] = 0;
  return img;
}

}  // namespace

TEST(RomHeader, AcceptsTheGuestToolchainHeader) {
  auto rom = load_guest_rom("basics");
  gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
  EXPECT_TRUE(h.valid) << h.error;
  EXPECT_TRUE(h.error.empty());
  EXPECT_TRUE(h.entry_is_branch);
  // Only the low 24 bits belong to the branch offset, so the top byte is left out. The offset
  // counts words from two instructions ahead, hence the 8 and the factor 4. There is no sign
  // extension here, so the expectation holds for a forward branch.
  u32 field = rom[0] | rom[1] << 8 | rom[2] << 16;
  EXPECT_EQ(h.entry_target, 0x08000008u + field * 4);
  EXPECT_EQ(h.title, "BASICS");
  EXPECT_EQ(h.game_code, "HLVT");
  EXPECT_EQ(h.maker_code, "01");
  EXPECT_TRUE(h.complement_ok);
  EXPECT_EQ(h.complement, h.computed_complement);
  EXPECT_TRUE(h.logo_plausible);
}

// Each case pairs damage with the one message it must give. The cases with two faults pin the
// order: the entry word is judged before byte 0xB2, and that byte before 0xB3.
TEST(RomHeader, RequiredChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"truncated to 191 bytes, with a signature", [](auto& img) {
         put_text(img, 0x10, "SRAM_V113");
         // One byte short of the 0xC0 (192) that the header needs.
         img.resize(191);
       }, "rom smaller than header (need at least 0xC0 bytes)"},
      {"conditional branch", [](auto& img) { put32(img, 0, 0x0A00002E); }, "entry word is not an ARM B/BL"},
      {"not a branch at all", [](auto& img) { put32(img, 0, 0xE3A00000); }, "entry word is not an ARM B/BL"},
      {"fixed byte", [](auto& img) { img[0xB2] = 0x97; }, "fixed byte 0xB2 != 0x96"},
      {"main unit code", [](auto& img) { img[0xB3] = 1; }, "main unit code != 0"},
      {"entry and fixed byte both bad: entry first", [](auto& img) {
         put32(img, 0, 0);
         img[0xB2] = 0;
       }, "entry word is not an ARM B/BL"},
      {"fixed byte and unit code both bad: fixed first", [](auto& img) {
         img[0xB2] = 0;
         img[0xB3] = 2;
       }, "fixed byte 0xB2 != 0x96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage edits the image in place, so every case needs a fresh load.
    auto rom = load_guest_rom("basics");
    c.damage(rom);
    gba::RomHeader h = gba::parse_rom(rom.data(), rom.size());
    EXPECT_FALSE(h.valid);
    EXPECT_EQ(h.error, c.error);
  }
  // A null pointer counts as too small whatever size comes with it.
  gba::RomHeader none = gba::parse_rom(nullptr, 4096);
  EXPECT_EQ(none.error, "rom smaller than header (need at least 0xC0 bytes)");
}

TEST(RomHeader, TruncatedImageReportsNothingElse) {
  auto img = blank_image();
  put_text(img, 0x10, "SRAM_V113");
  // The buffer really holds 4096 bytes and only the length says 191. The signature, title and
  // branch word are therefore all readable in memory, and the parser must still leave their fields
  // at the defaults.
  gba::RomHeader h = gba::parse_rom(img.data(), 191);
  EXPECT_EQ(h.save_type, gba::SaveType::None);
  EXPECT_TRUE(h.title.empty());
  EXPECT_EQ(h.entry_word, 0u);
}

TEST(RomHeader, EntryTargets) {
  struct Case {
    u32 word;
    bool branch;
    u32 target;
  };
  // Worked offsets: 0xEAFFFFFE holds -2 words, so -8 + 8 branches to itself. 0xEB000010 gives 0x40
  // + 8 = 0x48. 0xEA800000 is the most negative offset, -0x02000000, and ends at 0x06000008. The
  // last two words are a conditional branch and a plain instruction, which leave the target at 0.
  const Case cases[] = {
      {0xEA000000, true, 0x08000008}, {0xEAFFFFFE, true, 0x08000000}, {0xEB000010, true, 0x08000048},
      {0xEA800000, true, 0x06000008}, {0x1A000000, false, 0},          {0xE1A00000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto img = blank_image();
    put32(img, 0, c.word);
    gba::RomHeader h = gba::parse_rom(img.data(), img.size());
    EXPECT_EQ(h.entry_is_branch, c.branch);
    EXPECT_EQ(h.entry_target, c.target);
    // The raw word is kept even when it is refused as a branch.
    EXPECT_EQ(h.entry_word, c.word);
  }
}

TEST(RomHeader, ComplementAndLogoAreRecordedOnly) {
  auto img = blank_image();
  std::fill(img.begin() + 4, img.begin() + 0xA0, 0);
  // Turns the stored 0x11 into 0x4B, which does not match the header bytes, yet the header stays
  // valid.
  img[0xBD] ^= 0x5A;
  gba::RomHeader h = gba::parse_rom(img.data(), img.size());
  EXPECT_TRUE(h.valid);
  EXPECT_FALSE(h.complement_ok);
  EXPECT_FALSE(h.logo_plausible);

  // 140 bytes of 0xFF are still plausible, 141 are not.
  std::fill(img.begin() + 4, img.begin() + 0xA0, 0x22);
  // The 0x22 written just before keeps the other 16 of the 156 logo bytes away from 0xFF, so the
  // count is exactly 140.
  std::fill(img.begin() + 4, img.begin() + 4 + 140, 0xFF);
  EXPECT_TRUE(gba::parse_rom(img.data(), img.size()).logo_plausible);
  img[4 + 140] = 0xFF;
  EXPECT_FALSE(gba::parse_rom(img.data(), img.size()).logo_plausible);
}

TEST(RomHeader, TitleTrimming) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string title;
  };
  // Builds the full 12-byte title field, padded with fill. The text may have at most 12
  // characters.
  auto b = [](const char* s, std::uint8_t fill) {
    std::vector<std::uint8_t> v(12, fill);
    std::memcpy(v.data(), s, std::strlen(s));
    return v;
  };
  // Only the trailing run of zeros and blanks goes; those between characters stay. The explicit
  // length 3 is needed because a plain literal would end at the inner zero. The last title fills
  // the field and has no terminator at all.
  const Case cases[] = {
      {b("ABC", 0), "ABC"},
      {b("A B", ' '), "A B"},
      {b("", ' '), ""},
      {{'A', 0, 'B', ' ', 0, 0, 0, 0, 0, 0, 0, 0}, std::string("A\0B", 3)},
      {b("TWELVE CHARS", 0), "TWELVE CHARS"},
  };
  for (const Case& c : cases) {
    auto img = blank_image();
    std::copy(c.bytes.begin(), c.bytes.end(), img.begin() + 0xA0);
    EXPECT_EQ(gba::parse_rom(img.data(), img.size()).title, c.title);
  }
  auto img = blank_image();
  // Covers the four game code bytes and the two maker code bytes. Unlike the title, both keep
  // their full length even when they are all zero.
  std::fill(img.begin() + 0xAC, img.begin() + 0xB2, 0);
  gba::RomHeader h = gba::parse_rom(img.data(), img.size());
  EXPECT_EQ(h.game_code, std::string(4, '\0'));
  EXPECT_EQ(h.maker_code, std::string(2, '\0'));
}

TEST(SaveType, EachSignatureIsFound) {
  struct Case {
    const char* text;
    gba::SaveType type;
  };
  const Case cases[] = {
      {"EEPROM_V124", gba::SaveType::Eeprom},     {"SRAM_V113", gba::SaveType::Sram},
      {"FLASH1M_V103", gba::SaveType::Flash128K}, {"FLASH512_V131", gba::SaveType::Flash64K},
      {"FLASH_V126", gba::SaveType::Flash64K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto img = blank_image();
    put_text(img, 0x400, c.text);
    gba::RomHeader h = gba::parse_rom(img.data(), img.size());
    EXPECT_EQ(h.save_type, c.type);
    EXPECT_EQ(h.save_signature_offset, 0x400u);
    // Only the signature itself, not the version digits after it.
    EXPECT_EQ(h.save_signature, std::string(c.text).substr(0, std::string(c.text).find('_') + 2));
  }
}

TEST(SaveType, LowestAlignedOffsetWins) {
  auto img = blank_image();
  put_text(img, 0x100, "SRAM_V113");
  put_text(img, 0x200, "EEPROM_V124");
  u32 off = 0;
  std::string text;
  EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), &off, &text), gba::SaveType::Sram);
  EXPECT_EQ(off, 0x100u);
  EXPECT_EQ(text, "SRAM_V");

  // 0x102 is not a multiple of 4, so the text is passed over. The values 77 and "keep" show that a
  // search without a result leaves both outputs untouched.
  auto unaligned = blank_image();
  put_text(unaligned, 0x102, "FLASH_V126");
  off = 77;
  text = "keep";
  EXPECT_EQ(gba::detect_save_type(unaligned.data(), unaligned.size(), &off, &text), gba::SaveType::None);
  EXPECT_EQ(off, 77u);
  EXPECT_EQ(text, "keep");
  // Both outputs are optional.
  EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), nullptr, nullptr), gba::SaveType::Sram);
}

TEST(SaveType, ScanStaysAwayFromTheLastSixteenBytes) {
  // An image of 32 bytes: offsets 0..12 are scanned (offset + 16 < 32).
  struct Case {
    std::size_t size;
    std::size_t at;
    const char* text;
    bool found;
  };
  // The sizes 15, 16 and 17 surround the limit. With 15, a limit computed as size - 16 in unsigned
  // arithmetic would wrap to a huge number.
  const Case cases[] = {
      {32, 12, "SRAM_V", true},   // 12 + 16 < 32
      {32, 16, "SRAM_V", false},  // within the last 16 bytes
      {16, 0, "SRAM_V", false},   // exactly 16 finds nothing
      {17, 0, "SRAM_V", true},
      {15, 0, "SRAM_V", false},
  };
  for (const Case& c : cases) {
    // Packs size and place into one number for the failure message: 32 and 12 give 32012.
    SCOPED_TRACE(c.size * 1000 + c.at);
    std::vector<std::uint8_t> img(c.size, 0);
    std::memcpy(img.data() + c.at, c.text, std::min(std::strlen(c.text), c.size - c.at));
    EXPECT_EQ(gba::detect_save_type(img.data(), img.size(), nullptr, nullptr) != gba::SaveType::None, c.found);
  }
  EXPECT_EQ(gba::detect_save_type(nullptr, 1 << 20, nullptr, nullptr), gba::SaveType::None);
}

TEST(SaveType, Names) {
  EXPECT_STREQ(gba::save_type_name(gba::SaveType::None), "unknown");
  EXPECT_STREQ(gba::save_type_name(gba::SaveType::Sram), "SRAM");
  EXPECT_STREQ(gba::save_type_name(gba::SaveType::Flash64K), "Flash 64KB (512 Kbit)");
  EXPECT_STREQ(gba::save_type_name(gba::SaveType::Flash128K), "Flash 128KB (1 Mbit)");
  EXPECT_STREQ(gba::save_type_name(gba::SaveType::Eeprom), "EEPROM");
  // A value outside the named ones still yields a printable string.
  EXPECT_STREQ(gba::save_type_name(static_cast<gba::SaveType>(5)), "?");
}
