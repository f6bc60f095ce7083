/*
 * Drives the GBA matrix mapper through its register writes and checks the page table, counters and
 * translated addresses that result. The tests configure a mapper with an image header and size,
 * which decides whether it is enabled, then write the virtual address, physical address and size
 * before the command that applies them. Translation on an enabled mapper works in 0x200-byte pages
 * below 0x2000, and higher offsets inside the image pass through unchanged. The snapshot test
 * carries this state into mappers set up for the same and for another image size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/snapshot.h"
#include "gba/matrix/gba_matrix_memory.h"

namespace gba::test {
namespace {

// 64 MiB, well above the 32 MiB limit, so an 'M' header enables the mapper.
constexpr u64 kBig = 64ull << 20;

// Only byte 0xAC of the image matters to the mapper.
std::vector<u8> header_with_code(char first) {
  std::vector<u8> h(0x100);
  h[0xAC] = static_cast<u8>(first);
  return h;
}

TEST(GbaMatrixMemoryTest, EnablesOnlyForLargeImagesWithMatrixCode) {
  struct Case {
    u64 size;
    char code;
    bool enabled;
  };
  // The size limit is strict: exactly 32 MiB stays off and one byte more turns the mapper on. Size
  // alone is not enough, since 64 MiB with code 'A' stays off.
  const Case cases[] = {
      {16ull << 20, 'M', false}, {32ull << 20, 'M', false}, {(32ull << 20) + 1, 'M', true},
      {kBig, 'A', false},        {kBig, 'M', true},
  };
  const auto header_m = header_with_code('M');
  const auto header_a = header_with_code('A');
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.code);
    GbaMatrixMemory m;
    m.configure(c.code == 'M' ? header_m.data() : header_a.data(), c.size);
    EXPECT_EQ(m.enabled, c.enabled);
    EXPECT_EQ(m.rom_size, c.size);
    EXPECT_EQ(m.size, 0x1000u);
    // The last default page starts at 0x1000, so the highest mapped end is 0x1000 + 0x200 =
    // 0x1200.
    EXPECT_EQ(m.high_water, c.enabled ? 0x1200u : 0u);
  }
  GbaMatrixMemory none;
  none.configure(nullptr, kBig);
  EXPECT_FALSE(none.enabled);
}

TEST(GbaMatrixMemoryTest, TranslatesWithBoundsCheck) {
  const auto header = header_with_code('M');
  GbaMatrixMemory off;
  off.configure(header.data(), 16ull << 20);
  GbaMatrixMemory on;
  on.configure(header.data(), kBig);
  struct Case {
    const GbaMatrixMemory* m;
    u64 offset, width;
    bool ok;
    u64 out;
  };
  const u64 end16 = 16ull << 20;
  // A disabled mapper returns the offset itself, provided the whole access fits in the image and
  // the width is not zero. The offset ~0 - 1 with width 4 would wrap to 2 in a plain sum, so it
  // must still be refused. On the enabled one, 0x1FFE is page 15 plus 0x1FE, and that page starts
  // at 0x1000, which gives 0x11FE.
  const Case cases[] = {
      {&off, 0x1000, 2, true, 0x1000}, {&off, end16 - 4, 4, true, end16 - 4}, {&off, end16 - 2, 4, false, 0},
      {&off, end16, 1, false, 0},      {&off, end16 - 1, 1, true, end16 - 1}, {&off, 0, 0, false, 0},
      {&off, ~0ull - 1, 4, false, 0},  {&on, 0x1000, 4, true, 0x200},         {&on, 0x0FFF, 1, true, 0x0FFF},
      {&on, 0x11FF, 1, true, 0x03FF},  {&on, 0x1FFE, 2, true, 0x11FE},        {&on, 0x2000, 4, true, 0x2000},
      {&on, kBig - 2, 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " width " << c.width);
    // A seed that matches no expected result, so a success that forgets to store the address fails
    // the test.
    u64 out = 0xDEAD;
    EXPECT_EQ(c.m->translate(c.offset, c.width, &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
  // The access itself is in range; the null result pointer alone makes it fail.
  EXPECT_FALSE(off.translate(0, 2, nullptr));
}

class EnabledMatrixTest : public ::testing::Test {
 protected:
  EnabledMatrixTest() {
    // The header dies with this constructor, so the mapper must need nothing from it after
    // configure.
    const auto header = header_with_code('M');
    m.configure(header.data(), kBig);
  }
  GbaMatrixMemory m;
};

TEST_F(EnabledMatrixTest, CommandMapsPagesThroughRegisterWrites) {
  // These three writes only store their values; the command write below applies them, so it has to
  // come last. Page 0x800 / 0x200 = 4 then points at 0x40000, and one size unit is 0x200 bytes.
  m.write32(0x08800108, 0x00000800);
  m.write32(0x08800104, 0x00040000);
  m.write32(0x0880010C, 0x00000001);
  m.write32(0x08800100, 1);
  EXPECT_EQ(m.pages[4], 0x40000u);
  EXPECT_EQ(m.pages[5], 0x0A00u);  // untouched
  EXPECT_EQ(m.command_count, 1u);
  EXPECT_EQ(m.high_water, 0x40200u);
  u64 out = 0;
  ASSERT_TRUE(m.translate(0x0810, 2, &out));
  EXPECT_EQ(out, 0x40010u);

  // Command 17 maps as well; other values only store.
  m.write32(0x0A80010C, 2);
  // The registers answer at 0x0A800100 and 0x0C800100 too. Two units from 0x1C00 cover pages 14
  // and 15, the second 0x200 further on in the image.
  m.write32(0x0A800108, 0x1C00);
  m.write32(0x0A800104, 0x100000);
  m.write32(0x0C800100, 2);
  EXPECT_EQ(m.command_count, 1u);
  m.write32(0x0C800100, 17);
  EXPECT_EQ(m.pages[14], 0x100000u);
  EXPECT_EQ(m.pages[15], 0x100200u);
  EXPECT_EQ(m.command_count, 2u);
}

TEST_F(EnabledMatrixTest, InvalidMappingsChangeNothing) {
  struct Case {
    u32 virtual_addr, size_units;
  };
  // Starts must be multiples of 0x200 and the range must stay below 0x2000: 0x1E00 with two units
  // would end at 0x2200. A size of 0x10 units is refused even though it would exactly fill the
  // window.
  const Case cases[] = {{0x0000, 0x10}, {0x1F00, 1}, {0x1E00, 2}, {0x0100, 1}, {0x0000, 0x11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.virtual_addr << " " << c.size_units);
    // Copied before the register writes, since the address and size registers do change even when
    // the command is refused.
    GbaMatrixMemory before = m;
    m.write32(0x08800108, c.virtual_addr);
    m.write32(0x0880010C, c.size_units);
    m.write32(0x08800104, 0x80000);
    m.write32(0x08800100, 1);
    EXPECT_EQ(std::vector<u32>(m.pages, m.pages + 16), std::vector<u32>(before.pages, before.pages + 16));
    EXPECT_EQ(m.command_count, before.command_count);
    EXPECT_EQ(m.high_water, before.high_water);
  }
  // A zero size write keeps the old size.
  m.write32(0x0880010C, 0);
  EXPECT_EQ(m.size, 0x2200u);
}

TEST_F(EnabledMatrixTest, HalfwordWritesReplaceTheLowHalf) {
  m.write32(0x08800104, 0x03FFFFFF);
  m.write16(0x08800104, 0x1234);
  EXPECT_EQ(m.physical, 0x03FF1234u);
  m.write16(0x08800106, 0x5678);  // upper half selects the same register
  EXPECT_EQ(m.physical, 0x03FF5678u);
  m.write32(0x08800108, 0xFFFFFFFF);
  // The virtual address keeps 23 bits, so the top nine bits of the write are dropped.
  EXPECT_EQ(m.virtual_addr, 0x7FFFFFu);
  m.write16(0x08800108, 0x0200);
  EXPECT_EQ(m.virtual_addr, 0x7F0200u);
  m.write16(0x0880010C, 0x0002);
  EXPECT_EQ(m.size, 0x400u);
  m.write16(0x08800100, 0x0001);
  EXPECT_EQ(m.command, 1u);
  m.write16(0x08800130, 0xFFFF);  // not a register
  m.write32(0x08800200, 0x1);     // outside the block
  EXPECT_EQ(m.command, 1u);
  EXPECT_TRUE(GbaMatrixMemory::is_register_address(0x0C8001FF));
  EXPECT_FALSE(GbaMatrixMemory::is_register_address(0x08800200));
  EXPECT_FALSE(GbaMatrixMemory::is_register_address(0x08800000));
}

TEST(GbaMatrixMemoryTest, DisabledMapperIgnoresRegisters) {
  GbaMatrixMemory m;
  m.configure(nullptr, 8u << 20);
  m.write32(0x08800108, 0x800);
  m.write32(0x08800100, 1);
  EXPECT_EQ(m.virtual_addr, 0u);
  EXPECT_EQ(m.command, 0u);
  // Takes the offset inside the register block, so 0x8 is the register at 0x08800108.
  m.write_register(0x8, 0x800);  // the unchecked entry does write
  EXPECT_EQ(m.virtual_addr, 0x800u);
}

TEST_F(EnabledMatrixTest, PayloadRoundTripsOnlyForTheSameLargeImage) {
  m.write32(0x08800108, 0x00000800);
  m.write32(0x08800104, 0x00040000);
  m.write32(0x0880010C, 0x00000001);
  m.write32(0x08800100, 1);
  halvern::debug::SnapshotWriter w;
  m.serialize(w);
  ASSERT_EQ(w.buffer.size(), GbaMatrixMemory::kPayloadBytes);

  const auto header = header_with_code('M');
  GbaMatrixMemory same;
  same.configure(header.data(), kBig);
  halvern::debug::SnapshotReader r(w.buffer.data(), w.buffer.size());
  same.deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(same.enabled);
  EXPECT_EQ(same.pages[4], 0x40000u);
  EXPECT_EQ(same.command_count, 1u);
  EXPECT_EQ(same.high_water, 0x40200u);

  GbaMatrixMemory other;
  // An image size that differs from the saved one leaves the mapper off with a cleared table,
  // while its own image size stays.
  other.configure(header.data(), kBig * 2);
  halvern::debug::SnapshotReader r2(w.buffer.data(), w.buffer.size());
  other.deserialize(r2);
  EXPECT_FALSE(other.enabled);
  EXPECT_EQ(other.rom_size, kBig * 2);
  EXPECT_EQ(other.pages[4], 0u);
  EXPECT_EQ(other.size, 0x1000u);

  GbaMatrixMemory cut;
  cut.configure(header.data(), kBig);
  halvern::debug::SnapshotReader r3(w.buffer.data(), 20);
  cut.deserialize(r3);
  EXPECT_FALSE(r3.ok);
  EXPECT_TRUE(cut.enabled);  // enabled byte and image size were present
  EXPECT_EQ(cut.pages[0], 0u);
}

}  // namespace
}  // namespace gba::test
