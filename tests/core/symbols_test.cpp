/*
 * Checks how an address resolves to a symbol name and an offset, for code through
 * gba_symbol_lookup and for data through gba_data_symbol_lookup. Each test registers small maps,
 * sorted by address, and hands expected results to check, which calls the lookup through a
 * function pointer. Registered maps outlast the call that sets them, so the fixture resets the
 * core around each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_fakes.h"

namespace {

class SymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override { core_test::reset_core(); }
  void TearDown() override { core_test::reset_core(); }
};

const GbaSymbolEntry kCart[] = {
    {0x03000100, 0, "gf_tfunc_03000100"},
    {0x08000000, 0, "gf_start_vector"},
    {0x08000200, 0, "gf_tfunc_08000200"},
    {0x08000300, 0, "gf_afunc_08000300"},
};

struct Lookup {
  u32 address;
  const char* name;  // null: no symbol
  u32 offset;
};

void check(const char* (*fn)(u32, u32*), const Lookup& k) {
  // No case expects this value, so a lookup that leaves the offset unwritten fails even where 0 is
  // wanted.
  u32 off = 0xFFFFFFFF;
  const char* got = fn(k.address, &off);
  if (k.name)
    EXPECT_STREQ(got, k.name) << std::hex << k.address;
  else
    EXPECT_EQ(got, nullptr) << std::hex << k.address;
  EXPECT_EQ(off, k.offset) << std::hex << k.address;
  EXPECT_EQ(fn(k.address, nullptr), got);  // a null offset pointer is fine
}

TEST_F(SymbolsTest, CodeLookupAtBetweenAndPastRows) {
  // A code row reaches up to the next one, whatever the gap: 0x07FFFFFF still belongs to
  // 0x03000100, at offset 0x04FFFEFF.
  gba_symbol_register_cart(kCart, 4);
  const Lookup cases[] = {
      {0x00000000, nullptr, 0},
      {0x030000FF, nullptr, 0},  // one byte below the first row
      {0x03000100, "gf_tfunc_03000100", 0},
      {0x03000102, "gf_tfunc_03000100", 2},
      {0x07FFFFFF, "gf_tfunc_03000100", 0x04FFFEFF},
      {0x08000000, "gf_start_vector", 0},
      {0x080001FF, "gf_start_vector", 0x1FF},
      {0x08000200, "gf_tfunc_08000200", 0},
      {0x08000300, "gf_afunc_08000300", 0},
      {0x0E000010, "gf_afunc_08000300", 0x05FFFD10},  // far past the last: still the last
      {0xFFFFFFFF, "gf_afunc_08000300", 0xF7FFFCFF},
  };
  for (const Lookup& k : cases) check(gba_symbol_lookup, k);
}

TEST_F(SymbolsTest, BiosMapFirstThenCartridge) {
  static const GbaSymbolEntry bios[] = {
      {0x00000000, 0, "reset_vector"},
      {0x00000008, 0, "swi_vector"},
      {0x00000100, 0, nullptr},  // unnamed: fall through to the cartridge map
  };
  static const GbaSymbolEntry low_cart[] = {{0x00000080, 0, "cart_low"}};
  gba_symbol_register_bios(bios, 3);

  // Without a cartridge map only named BIOS rows answer; the BIOS offset stays.
  check(gba_symbol_lookup, {0x0000000C, "swi_vector", 4});
  check(gba_symbol_lookup, {0x00000104, nullptr, 4});
  gba_symbol_register_cart(kCart, 4);
  check(gba_symbol_lookup, {0x00000104, nullptr, 4});  // no cartridge candidate either
  // Offset 0 shows that the BIOS map was skipped; its last row would have given 0x4000 - 0x100 =
  // 0x3F00.
  check(gba_symbol_lookup, {0x00004000, nullptr, 0});  // not BIOS: cartridge only
  gba_symbol_register_cart(low_cart, 1);
  // The cartridge row now supplies both name and offset: 0x104 - 0x80 = 0x84 replaces the BIOS
  // offset 4.
  check(gba_symbol_lookup, {0x00000104, "cart_low", 0x84});
  check(gba_symbol_lookup, {0x00000004, "reset_vector", 4});
}

TEST_F(SymbolsTest, DataLookupStaysInsideTheSymbol) {
  static const GbaSymbolEntry data[] = {
      {0x02000000, 0, "g_buffer"},  // no size: 32 bytes
      {0x02000100, 4, "g_word"},
  };
  check(gba_data_symbol_lookup, {0x02000000, nullptr, 0});
  gba_data_symbol_register_cart(data, 2);
  // Both ends are exclusive: g_buffer covers offsets 0 to 31 and g_word 0 to 3. A miss reports
  // offset 0.
  const Lookup cases[] = {
      {0x01FFFFFF, nullptr, 0}, {0x02000000, "g_buffer", 0}, {0x0200001F, "g_buffer", 31},
      {0x02000020, nullptr, 0}, {0x02000103, "g_word", 3},   {0x02000104, nullptr, 0},
  };
  for (const Lookup& k : cases) check(gba_data_symbol_lookup, k);
}

}  // namespace
