// The guest toolchain gives images with a header that the console accepts.
#include <gtest/gtest.h>

#include "support/guest_image.h"

using namespace halvern::test;

// Checks the built basics program from two sides: its ROM bytes against the cartridge header
// layout, and its symbol table against the expected addresses and Thumb bits.
TEST(GuestImage, HeaderIsWrittenAndEntryBranches) {
  auto rom = load_guest_rom("basics");
  ASSERT_GE(rom.size(), 0xC0u);
  uint32_t entry = rom[0] | rom[1] << 8 | rom[2] << 16 | uint32_t(rom[3]) << 24;
  // 0xEA in the top byte is an unconditional ARM branch.
  EXPECT_EQ(entry >> 24, 0xEAu);
  EXPECT_EQ(rom[0xB2], 0x96);
  EXPECT_EQ(rom[0xB3], 0);
  uint8_t chk = 0;
  // Subtracting keeps the negated sum modulo 256: bytes adding up to 0x10 give 0xF0, and less 0x19
  // that is 0xD7.
  for (size_t i = 0xA0; i <= 0xBC; ++i) chk = uint8_t(chk - rom[i]);
  EXPECT_EQ(rom[0xBD], uint8_t(chk - 0x19));
  EXPECT_EQ(std::string(rom.begin() + 0xA0, rom.begin() + 0xA6), "BASICS");
  EXPECT_EQ(rom.size() % 4, 0u);
}

TEST(GuestImage, SymbolsMarkThumbAndArmCode) {
  GuestSymbols syms("basics");
  EXPECT_EQ(syms.at("_start"), 0x08000000u);
  EXPECT_EQ(syms.at("guest_results"), 0x02000000u);
  EXPECT_EQ(syms.at("basics_thumb_part") & 1, 1u);
  EXPECT_EQ(syms.at("basics_arm_part") & 1, 0u);
  EXPECT_TRUE(syms.has("__guest_exit"));
}
