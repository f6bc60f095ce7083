/*
 * Checks where GbaBus sends a read or write, what value comes back and what the access leaves
 * untouched, from address classification through mirrors, open bus and cartridge devices to cycle
 * costs. Fixture tests compute the expected value from the patterned images or from the storage
 * bytes and compare it with the bus at widths 1, 2 and 4. Many also check unmapped_accesses, which
 * separates an access that was silently dropped from one that nothing answered. Devices and the
 * mapper must be attached or enabled before they take over their cartridge addresses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bus_fixture.h"

namespace gba::test {
namespace {

TEST(GbaRegionTest, ClassifiesAndResolvesEveryArea) {
  struct Case {
    u32 address;
    Region region;
    u32 offset;
  };
  // Most boundaries appear as a last address and the one after it. VRAM folds on its 128 KiB
  // window and not on its 96 KiB of storage, so 0x06018000 keeps offset 0x18000 and the access
  // code has to handle that gap. IO offsets are not folded at 0x400, and the cartridge and save
  // areas keep 25 address bits.
  const Case cases[] = {
      {0x00000000, Region::BIOS, 0x0},       {0x00003FFF, Region::BIOS, 0x3FFF},   {0x00004000, Region::OPENBUS, 0},
      {0x00FFFFFF, Region::OPENBUS, 0},      {0x01000000, Region::OPENBUS, 0},     {0x01FFFFFF, Region::OPENBUS, 0},
      {0x02000000, Region::EWRAM, 0},        {0x0203FFFF, Region::EWRAM, 0x3FFFF}, {0x02040000, Region::EWRAM, 0},
      {0x02FFFFFF, Region::EWRAM, 0x3FFFF},  {0x03000000, Region::IWRAM, 0},       {0x03007FFF, Region::IWRAM, 0x7FFF},
      {0x03008000, Region::IWRAM, 0},        {0x03FFFFFF, Region::IWRAM, 0x7FFF},  {0x04000000, Region::IO, 0},
      {0x040003FF, Region::IO, 0x3FF},       {0x04000400, Region::IO, 0x400},      {0x04FFFFFF, Region::IO, 0xFFFFFF},
      {0x05000000, Region::PAL, 0},          {0x050003FF, Region::PAL, 0x3FF},     {0x05000400, Region::PAL, 0},
      {0x06000000, Region::VRAM, 0},         {0x06017FFF, Region::VRAM, 0x17FFF},  {0x06018000, Region::VRAM, 0x18000},
      {0x06020000, Region::VRAM, 0},         {0x07000000, Region::OAM, 0},         {0x07000400, Region::OAM, 0},
      {0x08000000, Region::ROM, 0},          {0x09FFFFFF, Region::ROM, 0x1FFFFFF}, {0x0A000010, Region::ROM, 0x10},
      {0x0DFFFFFF, Region::ROM, 0x1FFFFFF},  {0x0E000000, Region::SAVE, 0},        {0x0E00FFFF, Region::SAVE, 0xFFFF},
      {0x0FFFFFFF, Region::SAVE, 0x1FFFFFF}, {0x10000000, Region::OPENBUS, 0},     {0xFFFFFFFF, Region::OPENBUS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    EXPECT_EQ(classify(c.address), c.region);
    EXPECT_EQ(resolve_offset(c.address, c.region), c.offset);
  }
  EXPECT_EQ(resolve_offset(0x1234, Region::UNKNOWN), 0u);
}

// The list follows the numeric order of the enum, so a region inserted in the middle must be
// inserted here too. Number 11, one past UNKNOWN, gets a fallback name.
TEST(GbaRegionTest, NamesEveryRegion) {
  const char* names[] = {"BIOS", "EWRAM", "IWRAM", "IO", "PAL", "VRAM", "OAM", "ROM", "SAVE", "OPENBUS", "UNKNOWN"};
  for (int i = 0; i < 11; ++i) EXPECT_STREQ(region_name(static_cast<Region>(i)), names[i]);
  EXPECT_STREQ(region_name(static_cast<Region>(11)), "??");
}

using GbaBusTest = BusFixture;

TEST_F(GbaBusTest, StartsEmptyAndReadableWithAudioWired) {
  EXPECT_TRUE(bus->bios_readable);
  EXPECT_EQ(bus->io.audio, &bus->audio);
  // The picture unit and the back pointer to the bus are not wired by the constructor; a test that
  // needs one sets it itself.
  EXPECT_EQ(bus->io.ppu, nullptr);
  EXPECT_EQ(bus->io.bus, nullptr);
  EXPECT_EQ(bus->unmapped_accesses, 0u);
  EXPECT_EQ(bus->last_bios_word, 0u);
  auto fresh = std::make_unique<GbaBus>();
  EXPECT_EQ(fresh->rom, nullptr);
  EXPECT_EQ(fresh->bios, nullptr);
  EXPECT_FALSE(fresh->matrix.enabled);
  EXPECT_EQ(fresh->read32(0x02000000), 0u);
  // The key register is active low: ten set bits mean that no button is held.
  EXPECT_EQ(fresh->read16(0x04000130), 0x03FF);
}

// Each writable memory, each width, at its first and last slot and through a mirror.
TEST_F(GbaBusTest, MemoriesStoreEveryWidthAtStartEndAndMirror) {
  // The stride is the distance between mirrors, which for VRAM (0x20000) is larger than the
  // storage (0x18000).
  struct Memory {
    const char* name;
    u32 base;
    u32 size;
    u32 mirror_stride;
    u8* storage;
  };
  const Memory memories[] = {
      {"EWRAM", 0x02000000, GbaBus::kEwramSize, 0x40000, bus->ewram},
      {"IWRAM", 0x03000000, GbaBus::kIwramSize, 0x8000, bus->iwram},
      {"PAL", 0x05000000, GbaBus::kPalSize, 0x400, bus->pal},
      {"VRAM", 0x06000000, GbaBus::kVramSize, 0x20000, bus->vram},
      {"OAM", 0x07000000, GbaBus::kOamSize, 0x400, bus->oam},
  };
  const u32 values[] = {0, 0xC3, 0xB2A1, 0xD4C3B2A1};
  for (const Memory& m : memories) {
    for (int width : {1, 2, 4}) {
      for (u32 offset : {0u, m.size - width}) {
        SCOPED_TRACE(testing::Message() << m.name << " width " << width << " offset 0x" << std::hex << offset);
        // Widths 1 and 2 index the table directly and width 4 takes entry 3. The bytes of each
        // value differ, so a wrong byte order shows.
        const u32 value = values[width == 4 ? 3 : width];
        const u8 before = offset > 0 ? m.storage[offset - 1] : 0;
        write(m.base + offset, width, value);
        EXPECT_EQ(le(m.storage + offset, width), value);
        EXPECT_EQ(read(m.base + offset, width), value);
        EXPECT_EQ(read(m.base + m.mirror_stride + offset, width), value);
        // A distant mirror as well as the first: for EWRAM this is 0x021C0000 plus the offset.
        EXPECT_EQ(read(m.base + 7 * m.mirror_stride + offset, width), value);
        if (offset > 0) {
          EXPECT_EQ(m.storage[offset - 1], before);
        }
        // The following byte is still zero because each pass ends by clearing what it wrote;
        // without that, a wider write from an earlier pass would be found here.
        if (offset + width < m.size) {
          EXPECT_EQ(m.storage[offset + width], 0);
        }
        // Writing through the mirror lands on the same bytes.
        write(m.base + 3 * m.mirror_stride + offset, width, 0);
        EXPECT_EQ(le(m.storage + offset, width), 0u);
      }
    }
  }
  EXPECT_EQ(bus->unmapped_accesses, 0u);
}

// A byte write is not widened to a halfword in these two memories: the bytes on either side keep
// their zeros.
TEST_F(GbaBusTest, ByteWritesToPaletteAndOamStoreOneByte) {
  bus->write8(0x05000001, 0xAB);
  EXPECT_EQ(bus->pal[0], 0);
  EXPECT_EQ(bus->pal[1], 0xAB);
  EXPECT_EQ(bus->pal[2], 0);
  bus->write8(0x07000002, 0xCD);
  EXPECT_EQ(bus->read16(0x07000002), 0x00CD);
}

// Each byte's offset is wrapped separately. The word at offset 0x3FFFE puts its bytes at 0x3FFFE,
// 0x3FFFF, 0 and 1, and reading it back takes the same path.
TEST_F(GbaBusTest, MisalignedAccessAtTheEndOfAMemoryWrapsInsideIt) {
  bus->write32(0x0203FFFE, 0x44332211);
  EXPECT_EQ(bus->ewram[0x3FFFE], 0x11);
  EXPECT_EQ(bus->ewram[0x3FFFF], 0x22);
  EXPECT_EQ(bus->ewram[0], 0x33);
  EXPECT_EQ(bus->ewram[1], 0x44);
  EXPECT_EQ(bus->read32(0x0203FFFE), 0x44332211u);
  EXPECT_EQ(bus->iwram[0], 0);  // the neighbouring memory is untouched

  bus->write16(0x050003FF, 0xBEEF);
  EXPECT_EQ(bus->pal[0x3FF], 0xEF);
  EXPECT_EQ(bus->pal[0], 0xBE);
  EXPECT_EQ(bus->read16(0x050003FF), 0xBEEF);

  // A misaligned halfword inside a memory is read as the two bytes, not rotated.
  bus->iwram[0x11] = 0x12;
  bus->iwram[0x12] = 0x34;
  EXPECT_EQ(bus->read16(0x03000011), 0x3412);
}

TEST_F(GbaBusTest, VramGapReadsZeroAndIgnoresWrites) {
  // This pattern leaves the last bytes of storage nonzero, so a zero from a straddling read cannot
  // be real data.
  for (u32 i = 0; i < GbaBus::kVramSize; ++i) bus->vram[i] = static_cast<u8>(i * 3 + 1);
  std::vector<u8> before(bus->vram, bus->vram + GbaBus::kVramSize);
  struct Case {
    u32 address;
    int width;
  };
  // The last three cases start in storage and run into the gap. Such an access is dropped whole:
  // the word at 0x06017FFE neither returns nor changes the two bytes that do exist.
  const Case gap[] = {{0x06018000, 1}, {0x06018000, 2}, {0x06018000, 4}, {0x0601FFFC, 4},
                      {0x0601FFFF, 1}, {0x06017FFF, 2}, {0x06017FFE, 4}, {0x06017FFD, 4}};
  for (const Case& c : gap) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
    EXPECT_EQ(read(c.address, c.width), 0u);
    write(c.address, c.width, 0xFFFFFFFF);
  }
  EXPECT_EQ(std::memcmp(before.data(), bus->vram, GbaBus::kVramSize), 0);
  // Outside the gap the usual mapping holds: 0x06030000 is 0x06010000 one 128 KiB window higher,
  // and the last aligned word of storage is still readable.
  EXPECT_EQ(bus->read16(0x06010000), le(bus->vram + 0x10000, 2));
  EXPECT_EQ(bus->read16(0x06030000), le(bus->vram + 0x10000, 2));
  EXPECT_EQ(bus->read32(0x06017FFC), le(bus->vram + 0x17FFC, 4));
  EXPECT_EQ(bus->unmapped_accesses, 0u);
}

// Walks through three states in turn: image readable, image protected, and no image attached. The
// BIOS word recorded in the first must survive the second.
TEST_F(GbaBusTest, BiosReadsTheImageOnlyWhileReadable) {
  for (auto [address, width] : {std::pair{0x0u, 1}, {0x1u, 1}, {0x2u, 2}, {0x3u, 2}, {0x100u, 4}, {0x3FFCu, 4}}) {
    SCOPED_TRACE(testing::Message() << std::hex << address << " width " << width);
    EXPECT_EQ(read(address, width), bios_value(address, width));
  }
  // The last case of the loop is the word read that leaves this value.
  EXPECT_EQ(bus->last_bios_word, bios_value(0x3FFC, 4));
  // Reads running past the image come back as zero from the image itself.
  EXPECT_EQ(bus->read16(0x3FFF), 0u);

  bus->bios_readable = false;
  bus->bios_open_bus = 0xDDCCBBAA;
  struct Case {
    u32 address;
    int width;
    u32 expected;
  };
  // Protected reads take their value from bios_open_bus. A byte read picks its lane by the low two
  // address bits, so 0x3FFF gives the top byte 0xDD; a halfword picks its half by bit 1, so 0x1
  // gives 0xBBAA and 0x2 gives 0xDDCC; a word ignores the low bits.
  const Case protected_reads[] = {
      {0x0, 1, 0xAA},   {0x1, 1, 0xBB},   {0x2, 1, 0xCC},      {0x3FFF, 1, 0xDD},    {0x0, 2, 0xBBAA},
      {0x1, 2, 0xBBAA}, {0x2, 2, 0xDDCC}, {0x3FFE, 2, 0xDDCC}, {0x0, 4, 0xDDCCBBAA}, {0x1232, 4, 0xDDCCBBAA},
  };
  for (const Case& c : protected_reads) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
    EXPECT_EQ(read(c.address, c.width), c.expected);
  }
  EXPECT_EQ(bus->last_bios_word, bios_value(0x3FFC, 4));  // only readable word reads record
  EXPECT_EQ(bus->unmapped_accesses, 0u);

  bus->bios_readable = true;
  bus->bios = nullptr;
  // With no image attached the open-bus value is used even though bios_readable is set.
  EXPECT_EQ(bus->read16(0x2), 0xDDCC);
}

// The image stays as it was and the counter does not move, unlike a plain cartridge write, which
// counts as unmapped.
TEST_F(GbaBusTest, BiosWritesAreDroppedSilently) {
  bus->write32(0x0, 0xFFFFFFFF);
  bus->write8(0x3FFF, 0xFF);
  EXPECT_EQ(bus->read32(0x0), bios_value(0, 4));
  EXPECT_EQ(bios->image[0x3FFF], bios_byte(0x3FFF));
  EXPECT_EQ(bus->unmapped_accesses, 0u);
}

// An unmapped read returns what the processor would have prefetched: the word at pc + 8 in ARM
// state, or the halfword at pc + 4 repeated in both halves in Thumb state. Narrow reads then pick
// their lane from the low address bits, as in the protected BIOS.
TEST_F(GbaBusTest, OpenBusShowsThePrefetchOfTheFetchContext) {
  // A nonzero fill around 0x02000008, so the case that runs from RAM would fail if the prefetch
  // read it.
  for (u32 i = 0; i < 16; ++i) bus->ewram[i] = 0xEE;
  struct Case {
    u32 pc;
    bool thumb;
    u32 address;
    int width;
    u32 expected;
  };
  // All cartridge cases run from offset 0x100, hence 0x108 for ARM and 0x104 for Thumb.
  const u32 arm_cart = rom_value(0x108, 4);
  const u32 thumb_half = rom_value(0x104, 2);
  const u32 thumb_cart = thumb_half | (thumb_half << 16);
  const Case cases[] = {
      {0x08000100, false, 0x00004000, 4, arm_cart},
      {0x08000100, false, 0x00004001, 1, (arm_cart >> 8) & 0xFF},
      {0x08000100, false, 0x00004003, 1, arm_cart >> 24},
      {0x08000100, false, 0x00004002, 2, arm_cart >> 16},
      {0x08000100, false, 0x01234565, 2, arm_cart & 0xFFFF},
      {0x08000100, false, 0x01234567, 2, arm_cart >> 16},
      {0x08000100, true, 0x10000000, 4, thumb_cart},
      {0x08000100, true, 0xFFFFFFFE, 2, thumb_half},
      {0x0A000100, false, 0x00004000, 4, arm_cart},  // mirrored cartridge window
      {0x00000100, false, 0x00004000, 4, bios_value(0x108, 4)},
      {0x00000100, true, 0x00004000, 4, bios_value(0x104, 2) * 0x10001u},
      {0x00003FF8, false, 0x00004000, 4, 0},  // pc + 8 leaves the BIOS
      {0x02000000, false, 0x00004000, 4, 0},  // RAM is never read for it
      {0x0DFFFFF8, false, 0x00004000, 4, 0},  // pc + 8 is in the save area
      {0x08800000, false, 0x00004000, 4, 0},  // past the end of the image
  };
  u64 expected_unmapped = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "pc " << c.pc << (c.thumb ? " thumb" : " arm") << " read "
                                    << c.address);
    bus->fetch_pc = c.pc;
    bus->fetch_thumb = c.thumb;
    EXPECT_EQ(read(c.address, c.width), c.expected);
    // Exactly one count per read, whether the prefetch supplied a value or zero.
    EXPECT_EQ(bus->unmapped_accesses, ++expected_unmapped);
  }
}

// Calls the helper behind the open-bus value directly, at the last pc that still works and the
// first that does not. From 0x087FFFF0 the word at 0x7FFFF8 is inside the image; eight bytes later
// the target is its end. Multiplying a halfword by 0x10001 copies it into both halves.
TEST_F(GbaBusTest, PrefetchWordReadsBiosAndCartridgeOnly) {
  EXPECT_EQ(bus->prefetch_word(0x08000000, false), rom_value(8, 4));
  EXPECT_EQ(bus->prefetch_word(0x0C000000, true), rom_value(4, 2) * 0x10001u);
  EXPECT_EQ(bus->prefetch_word(0x00003FF4, false), bios_value(0x3FFC, 4));
  EXPECT_EQ(bus->prefetch_word(0x00003FFA, true), bios_value(0x3FFE, 2) * 0x10001u);
  EXPECT_EQ(bus->prefetch_word(0x087FFFF8, false), 0u);  // last word plus 8 is past the end
  EXPECT_EQ(bus->prefetch_word(0x087FFFF0, false), rom_value(0x7FFFF8, 4));
  EXPECT_EQ(bus->prefetch_word(0x03000000, false), 0u);
  // Missing images must give zero and not be dereferenced.
  bus->rom = nullptr;
  bus->bios = nullptr;
  EXPECT_EQ(bus->prefetch_word(0x08000000, false), 0u);
  EXPECT_EQ(bus->prefetch_word(0x00000000, false), 0u);
}

TEST_F(GbaBusTest, CartridgeReadsImageInEveryWindowAndPatternPastTheEnd) {
  struct Case {
    u32 address;
    int width;
    u32 expected;
  };
  // Past the image each halfword reads as its own address divided by two, cut to 16 bits:
  // 0x08800100 gives 0x0080 and the next one 0x0081, so the word is 0x00810080. The rule covers a
  // whole access that would cross the end: at 0x087FFFFE the halves are 0xFFFF and 0x0000,
  // although the first two bytes exist in the image.
  const Case cases[] = {
      {0x08000000, 1, rom_value(0, 1)},
      {0x08000001, 1, rom_value(1, 1)},
      {0x08000000, 2, rom_value(0, 2)},
      {0x08000000, 4, rom_value(0, 4)},
      {0x0A000000, 4, rom_value(0, 4)},
      {0x0C000000, 4, rom_value(0, 4)},
      {0x0C000010, 2, rom_value(0x10, 2)},
      {0x0D000010, 2, 0x0008},  // the upper 16 MiB of a window lies past an 8 MiB image
      {0x087FFFFC, 4, rom_value(0x7FFFFC, 4)},
      {0x0A7FFFFF, 1, rom_value(0x7FFFFF, 1)},
      {0x08800100, 2, 0x0080},
      {0x08800100, 4, 0x00810080},
      {0x08800100, 1, 0x80},
      {0x08800101, 1, 0x00},
      {0x0C800103, 1, 0x00},
      {0x0C800102, 1, 0x81},
      {0x087FFFFE, 4, 0x0000FFFF},  // a word that would run past the last byte
      {0x09FFFFFE, 2, 0xFFFF},
      {0x09FFFFFE, 4, 0x0000FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
    EXPECT_EQ(read(c.address, c.width), c.expected);
  }
  // Without an image the pattern starts at offset 0, as halfwords 0 and 1, and these reads still
  // do not count as unmapped.
  bus->rom = nullptr;
  EXPECT_EQ(bus->read32(0x08000000), 0x00010000u);
  EXPECT_EQ(bus->read16(0x08000002), 0x0001u);
  EXPECT_EQ(bus->unmapped_accesses, 0u);
}

TEST_F(GbaBusTest, CartridgeReadsTrustTheBusImageSizeOverTheMapper) {
  // A mapper configured for a larger image must not let reads run past the real one.
  bus->rom_size = 0x100;
  EXPECT_EQ(bus->read16(0x080000FE), rom_value(0xFE, 2));
  EXPECT_EQ(bus->read16(0x08000100), 0x0080u);
  // The word begins on the last two real bytes but crosses the end, so both halves are pattern:
  // 0xFE / 2 = 0x7F and 0x100 / 2 = 0x80.
  EXPECT_EQ(bus->read32(0x080000FE), 0x0080007Fu);
}

// The two hooks are globals and outlive the bus, so they are cleared after each test; a hook left
// set would change cartridge reads in later tests.
class RomOverrideTest : public BusFixture {
 protected:
  ~RomOverrideTest() override {
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
  }
};

TEST_F(RomOverrideTest, OverridesReplaceImageHalfwordsAndWordsOnly) {
  // A hook returns 0 to keep the image's value or 1 to use what it stored in out. This one
  // compares the full address, while the word hook below masks off the window and therefore also
  // answers at 0x0C000020.
  g_rom_read16_override = [](u32 address, u16 value, u16* out) {
    if (address != 0x08000010) return 0;
    *out = static_cast<u16>(value ^ 0xFFFF);
    return 1;
  };
  g_rom_read32_override = [](u32 address, u32, u32* out) {
    if ((address & 0x1FFFFFF) != 0x20) return 0;
    *out = 0x12345678;
    return 1;
  };
  EXPECT_EQ(bus->read16(0x08000010), rom_value(0x10, 2) ^ 0xFFFF);
  EXPECT_EQ(bus->read16(0x08000012), rom_value(0x12, 2));
  // Each hook sees its own width only: the word at 0x10 is not assembled from patched halfwords,
  // and a byte read goes past both.
  EXPECT_EQ(bus->read32(0x08000010), rom_value(0x10, 4));
  EXPECT_EQ(bus->read8(0x08000010), rom_value(0x10, 1));
  EXPECT_EQ(bus->read32(0x0C000020), 0x12345678u);
  EXPECT_EQ(bus->read16(0x08000020), rom_value(0x20, 2));
  // Past the end the pattern is not offered to the override.
  g_rom_read32_override = [](u32, u32, u32* out) {
    *out = 0xDEADBEEF;
    return 1;
  };
  EXPECT_EQ(bus->read32(0x08800100), 0x00810080u);
}

// With no chip configured, a read gives zero and both directions count as unmapped. Once SRAM is
// configured, a wide read repeats the one addressed byte (0x5A becomes 0x5A5A5A5A), and a wide
// write stores its low byte at the given address.
TEST_F(GbaBusTest, SaveAreaRepeatsTheChipByteAndStoresTheLowByte) {
  EXPECT_EQ(bus->read16(0x0E000000), 0u);
  EXPECT_EQ(bus->unmapped_accesses, 1u);
  bus->write8(0x0E000000, 0x11);
  EXPECT_EQ(bus->unmapped_accesses, 2u);

  bus->save.configure_sram(32768);
  bus->write8(0x0E000000, 0x5A);
  struct Case {
    u32 address;
    int width;
    u32 expected;
  };
  for (const Case& c : {Case{0x0E000000, 1, 0x5A}, Case{0x0E000000, 2, 0x5A5A}, Case{0x0E000000, 4, 0x5A5A5A5A}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(read(c.address, c.width), c.expected);
  }
  bus->write16(0x0E000010, 0x1234);
  bus->write32(0x0E000020, 0x89ABCDEF);
  EXPECT_EQ(bus->save.sram_read(0x10), 0x34);
  // The neighbouring cell still holds the 0xFF of unwritten SRAM, so the 0x12 of the halfword was
  // not stored.
  EXPECT_EQ(bus->save.sram_read(0x11), 0xFF);
  EXPECT_EQ(bus->save.sram_read(0x20), 0xEF);
  EXPECT_EQ(bus->save.sram_read(0x21), 0xFF);
  EXPECT_EQ(bus->read32(0x0E000020), 0xEFEFEFEFu);
  // Still the two accesses made before the chip was configured.
  EXPECT_EQ(bus->unmapped_accesses, 2u);
}

TEST_F(GbaBusTest, EepromTakesTopCartridgeWindowOnlyWhenEnabled) {
  bus->write16(0x0D000000, 1);
  EXPECT_EQ(bus->unmapped_accesses, 1u);
  EXPECT_EQ(bus->read16(0x0D000010), 0x0008);  // past the end of the image

  bus->save.eeprom_enabled = true;
  // A second save object is fed the same bit directly, so the expected answer comes from the
  // EEPROM logic itself and the test covers only the routing.
  GbaSave reference;
  reference.eeprom_enabled = true;
  bus->write16(0x0D000000, 1);
  reference.eeprom_write_bit(1);
  EXPECT_EQ(bus->unmapped_accesses, 1u);
  EXPECT_EQ(bus->read16(0x0DFFFF00), reference.eeprom_read_bit());
  EXPECT_EQ(bus->read16(0x0C000010), rom_value(0x10, 2));  // only the 0x0D window
}

// Records the pin values it is handed and can be switched off during a test. gpio_drive gives the
// same -1 for any pins, and the value read back at the port is then the one the test wrote.
class FakeGpioDevice : public GpioDevice {
 public:
  bool gpio_active() const override { return active; }
  void gpio_write(u8 pins) override { writes.push_back(pins); }
  int gpio_drive(u8) const override { return -1; }
  bool active = true;
  std::vector<u8> writes;
};

TEST_F(GbaBusTest, GpioPortAnswersOnlyItsSixBytesWithAnActiveDevice) {
  FakeGpioDevice clock;
  bus->gpio.attach(&clock);

  // The enable goes first because port reads show the cartridge without it. The next two writes
  // set the direction and then the data, the latter through the 0x0A mirror.
  bus->write16(0x080000C8, 1);
  EXPECT_EQ(bus->gpio.read_enable, 1);
  bus->write16(0x080000C6, 0x0F);
  bus->write32(0x0A0000C4, 0x00000005);
  // The device heard of the data write alone; the enable and direction writes did not reach it.
  EXPECT_EQ(clock.writes, std::vector<u8>{5});
  EXPECT_EQ(bus->unmapped_accesses, 0u);

  struct Case {
    u32 address;
    int width;
    bool port;
  };
  // The port covers 0xC4 to 0xC9 and answers an access only when all of its bytes lie inside. The
  // word at 0xC6 ends at 0xC9 and fits; the halfword at 0xC9 and the word at 0xC8 run past it, so
  // they read the image.
  const Case reads[] = {
      {0x080000C4, 1, true},  {0x080000C9, 1, true},  {0x080000C8, 2, true},  {0x080000C6, 4, true},
      {0x080000C3, 1, false}, {0x080000CA, 1, false}, {0x080000C9, 2, false}, {0x080000C8, 4, false},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
    // Assembled byte by byte from the port itself, and compared only in the cases marked as port
    // accesses.
    u32 port_value = 0;
    for (int i = 0; i < c.width; ++i)
      port_value |= static_cast<u32>(bus->gpio.read((c.address & 0x1FFFFFF) + i)) << (8 * i);
    EXPECT_EQ(read(c.address, c.width), c.port ? port_value : rom_value(c.address & 0x1FFFFFF, c.width));
  }
  EXPECT_EQ(bus->read8(0x080000C4), 5u);

  // Without the read enable the cartridge shows through; writes still reach the port.
  bus->write16(0x080000C8, 0);
  EXPECT_EQ(bus->read16(0x080000C4), rom_value(0xC4, 2));
  bus->write8(0x080000C4, 3);
  EXPECT_EQ(clock.writes, (std::vector<u8>{5, 3}));

  // With the device inactive the write is an ordinary cartridge write: not delivered, and counted
  // as unmapped.
  clock.active = false;
  bus->write16(0x080000C4, 1);
  EXPECT_EQ(clock.writes.size(), 2u);
  EXPECT_EQ(bus->unmapped_accesses, 1u);
}

// The mapper redirects part of the cartridge window to another place in a large image. The
// registers written at 0x08800104 to 0x0880010C describe the mapping, and the write to 0x08800100
// comes last because it carries it out.
TEST(GbaBusMatrixTest, MapperRegistersTakeCartridgeWritesWhenEnabled) {
  std::vector<u8> big(64u << 20);
  big[0xAC] = 'M';
  auto bus = std::make_unique<GbaBus>();
  bus->rom = big.data();
  bus->rom_size = big.size();
  bus->matrix.configure(big.data(), big.size());
  // Stops here if the image was not accepted, since the register writes below depend on the mapper
  // being on.
  ASSERT_TRUE(bus->matrix.enabled);
  big[0x40000] = 0x77;
  bus->write32(0x08800108, 0x00000800);
  bus->write32(0x08800104, 0x00040000);
  bus->write16(0x0880010C, 0x0001);
  bus->write32(0x08800100, 1);
  // Window offset 0x800 is page 4, so a page spans 0x200 bytes. The read at 0x08000800 now finds
  // the byte planted at 0x40000.
  EXPECT_EQ(bus->matrix.pages[4], 0x40000u);
  EXPECT_EQ(bus->read8(0x08000800), 0x77);
  EXPECT_EQ(bus->unmapped_accesses, 0u);
  // A byte write is not taken as a register write: it counts as unmapped and starts no second
  // command.
  bus->write8(0x08800100, 1);
  EXPECT_EQ(bus->unmapped_accesses, 1u);
  EXPECT_EQ(bus->matrix.command_count, 1u);
}

// Keeps each reported write and read in order. The flag returned from on_bus_write decides whether
// the bus drops the write.
class RecordingObserver : public BusWriteObserver {
 public:
  struct Write {
    u8 memory;
    u32 offset, address;
    u8 width;
    u32 old_value, new_value;
    bool operator==(const Write&) const = default;
  };
  bool on_bus_write(u8 memory, u32 offset, u32 address, u8 width, u32 old_value, u32 new_value) override {
    writes.push_back({memory, offset, address, width, old_value, new_value});
    return swallow;
  }
  void on_bus_read(u32 address) override { reads.push_back(address); }
  bool swallow = false;
  std::vector<Write> writes;
  std::vector<u32> reads;
};

TEST_F(GbaBusTest, ObserverSeesOldAndNewValuesAndMaySwallow) {
  RecordingObserver observer;
  bus->write_observer = &observer;
  bus->ewram[0x10] = 0x11;
  bus->ewram[0x11] = 0x22;
  // Written through a mirror: the observer gets the folded offset 0x10 together with the address
  // as used, and the old bytes 0x11, 0x22 as 0x2211.
  bus->write16(0x02040010, 0xBEEF);
  bus->write8(0x03000001, 0x5);
  bus->write32(0x05000004, 0x1);
  bus->write32(0x06017FFE, 0x2);  // runs into the gap: no old value
  bus->write16(0x07000002, 0x3);
  bus->write32(0x04000208, 0x1);
  bus->write8(0x0E000000, 0x9);
  const std::vector<RecordingObserver::Write> expected = {
      {BusWriteObserver::kEwram, 0x10, 0x02040010, 2, 0x2211, 0xBEEF},
      {BusWriteObserver::kIwram, 0x1, 0x03000001, 1, 0, 0x5},
      {BusWriteObserver::kPalette, 0x4, 0x05000004, 4, 0, 0x1},
      {BusWriteObserver::kVram, 0x17FFE, 0x06017FFE, 4, 0, 0x2},
      {BusWriteObserver::kOam, 0x2, 0x07000002, 2, 0, 0x3},
      {BusWriteObserver::kOther, 0x208, 0x04000208, 4, 0, 0x1},
      {BusWriteObserver::kOther, 0, 0x0E000000, 1, 0, 0x9},
  };
  EXPECT_EQ(observer.writes, expected);
  EXPECT_EQ(bus->read16(0x02000010), 0xBEEF);

  // A swallowed write must change neither memory nor registers, so the halfword stays 0xBEEF and
  // the interrupt master enable stays on from the earlier write to 0x04000208.
  observer.swallow = true;
  bus->write16(0x02000010, 0x1234);
  bus->write16(0x04000208, 0);
  EXPECT_EQ(bus->read16(0x02000010), 0xBEEF);
  EXPECT_TRUE(bus->io.ime());

  // Of these two reads the observer is told about the IO one; RAM reads pass without a report.
  bus->read16(0x04000006);
  bus->read16(0x02000000);
  EXPECT_EQ(observer.reads, std::vector<u32>{0x04000006});
}

// Replaces log_unmapped and does not call the base version, so calls takes the place of the
// counter and the log output.
class CountingBus : public GbaBus {
 public:
  void log_unmapped(u32 address, u32 value, bool is_write, u8 width) override {
    calls.push_back({address, value, is_write, width});
  }
  struct Call {
    u32 address, value;
    bool is_write;
    u8 width;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

// One access for each way of going unmapped: a save area with no chip, open bus below and above
// the cartridge, and a cartridge write nobody claims. Reads are reported with value 0.
TEST(GbaBusUnmappedTest, EveryUnmappedAccessGoesThroughTheVirtualSlot) {
  auto bus = std::make_unique<CountingBus>();
  bus->read16(0x0E000002);
  bus->write32(0x10000000, 0xCAFEF00D);
  bus->write8(0x00004000, 0x7);
  bus->read8(0x01000000);
  bus->write16(0x08000000, 0x55);
  const std::vector<CountingBus::Call> expected = {
      {0x0E000002, 0, false, 2}, {0x10000000, 0xCAFEF00D, true, 4}, {0x00004000, 0x7, true, 1},
      {0x01000000, 0, false, 1}, {0x08000000, 0x55, true, 2},
  };
  EXPECT_EQ(bus->calls, expected);
  EXPECT_EQ(bus->unmapped_accesses, 0u);  // the override replaced the counting
}

// The variable counts as set even when empty, and it is looked up again after the first access:
// that one is silent, later ones print. All three are counted.
TEST(GbaBusUnmappedTest, LogsWhenAskedAndAlwaysCounts) {
  auto bus = std::make_unique<GbaBus>();
  unsetenv("HALVERN_LOG_UNMAPPED");
  testing::internal::CaptureStderr();
  bus->write16(0x0E000002, 0x1234);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  setenv("HALVERN_LOG_UNMAPPED", "", 1);
  testing::internal::CaptureStderr();
  bus->write16(0x0E000002, 0x1234);
  bus->read32(0x10000000);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("HALVERN_LOG_UNMAPPED");
  EXPECT_EQ(err,
            "[gba:bus] UNMAPPED W2 @ 0x0e000002 = 0x1234\n"
            "[gba:bus] UNMAPPED R4 @ 0x10000000 = 0x0\n");
  EXPECT_EQ(bus->unmapped_accesses, 3u);
}

TEST(GbaBusTimingTest, AccessCyclesFollowTheFixedTable) {
  auto bus = std::make_unique<GbaBus>();
  struct Case {
    u32 address;
    u8 width;
    bool sequential;
    u32 cycles;
  };
  // A halfword costs 5 cycles in the cartridge when not sequential and 3 when sequential, and a
  // word is two halfwords: 5 + 3 = 8 or 3 + 3 = 6. EWRAM, palette and VRAM also double for a word.
  // The save area costs 5 at any width, but 0x0F000000 costs 1 even though it classifies as SAVE.
  const Case cases[] = {
      {0x08000000, 4, false, 8},
      {0x08000000, 4, true, 6},
      {0x08000000, 2, false, 5},
      {0x08000000, 2, true, 3},
      {0x0DFFFFFF, 1, false, 5},
      {0x0A000000, 4, true, 6},
      {0x0C000000, 1, true, 3},
      {0x02000000, 4, false, 6},
      {0x02000000, 4, true, 6},
      {0x02000000, 2, false, 3},
      {0x02FFFFFF, 1, true, 3},
      {0x05000000, 4, false, 2},
      {0x06000000, 4, true, 2},
      {0x06000000, 2, false, 1},
      {0x05000000, 1, true, 1},
      {0x0E000000, 1, true, 5},
      {0x0E000000, 4, false, 5},
      {0x0E000000, 2, true, 5},
      {0x00000000, 4, false, 1},
      {0x01000000, 4, false, 1},
      {0x03000000, 4, false, 1},
      {0x04000000, 4, true, 1},
      {0x07000000, 4, false, 1},
      {0x0F000000, 4, false, 1},
      // Only the low nibble of the top byte counts.
      {0x18000000, 4, false, 8},
      {0x12000000, 2, false, 3},
      {0xFE000000, 1, false, 5},
      {0x10000000, 4, false, 1},
      // Any width other than 4 takes the narrow column.
      {0x08000000, 3, false, 5},
      {0x02000000, 0, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << int(c.width) << " seq " << c.sequential);
    EXPECT_EQ(bus->access_cycles(c.address, c.width, c.sequential), c.cycles);
  }
}

// The five memories sit side by side inside the bus, where a sanitizer cannot see a stray byte:
// each access near a memory's end must change exactly the bytes it names, wrapped into that memory.
TEST_F(GbaBusTest, EdgeAccessesTouchOnlyTheirOwnMemory) {
  struct Memory {
    u32 base;
    u32 size;  // span of the address window that mirrors it
    u8* storage;
    u32 storage_size;
  };
  const Memory memories[] = {
      {0x02000000, 0x40000, bus->ewram, GbaBus::kEwramSize}, {0x03000000, 0x8000, bus->iwram, GbaBus::kIwramSize},
      {0x05000000, 0x400, bus->pal, GbaBus::kPalSize},       {0x06000000, 0x20000, bus->vram, GbaBus::kVramSize},
      {0x07000000, 0x400, bus->oam, GbaBus::kOamSize},
  };
  // Gives each memory its own fill value from 1 to 5, so a byte that strays into a neighbour
  // changes what is compared.
  auto fill_all = [&] {
    u8 tag = 1;
    for (const Memory& m : memories) std::memset(m.storage, tag++, m.storage_size);
  };
  for (const Memory& target : memories) {
    // Steps 1 to 5 walk back from the end of the storage and 6 to 10 from the end of the window.
    // For VRAM these are 0x17FFF downwards and 0x1FFFF downwards; for the others both ranges are
    // the same.
    for (u32 back = 1; back <= 10; ++back) {
      for (int width : {1, 2, 4}) {
        // The last bytes of the storage, then of the mirrored window (they differ for VRAM).
        const u32 offset = (back <= 5 ? target.storage_size : target.size) - (back - 1) % 5 - 1;
        SCOPED_TRACE(testing::Message() << std::hex << target.base + offset << " width " << width);
        fill_all();
        std::vector<std::vector<u8>> expected;
        for (const Memory& m : memories) expected.emplace_back(m.storage, m.storage + m.storage_size);
        // The position of the target in the table, which also selects its expected copy; target
        // must therefore stay a reference into the array.
        const size_t t = &target - memories;
        u32 expected_read = 0;
        bool in_memory = true;
        // Decided before any expected byte is changed, because one byte in the VRAM gap cancels
        // the whole access. EWRAM offset 0x3FFFF at width 4 wraps to 0x3FFFF, 0, 1 and 2 and stays
        // in memory.
        for (int i = 0; i < width; ++i) {
          const u32 o = (offset + i) & (target.size - 1);
          if (o >= target.storage_size) in_memory = false;
        }
        for (int i = 0; i < width && in_memory; ++i) {
          const u32 o = (offset + i) & (target.size - 1);
          expected_read |= static_cast<u32>(expected[t][o]) << (8 * i);
          // Byte i of the value written below, 0xF3F2F1F0 in little-endian order.
          expected[t][o] = static_cast<u8>(0xF0 + i);
        }
        EXPECT_EQ(read(target.base + offset, width), in_memory ? expected_read : 0u);
        write(target.base + offset, width, 0xF3F2F1F0u);
        // Compares all five memories, not just the target, to catch a write that lands next door.
        for (size_t k = 0; k < std::size(memories); ++k)
          EXPECT_EQ(std::memcmp(expected[k].data(), memories[k].storage, memories[k].storage_size), 0)
              << "memory " << k << " changed";
      }
    }
  }
}

// Every width at every offset around each area's edges, and a spread of arbitrary addresses,
// reads and writes without touching storage outside the memories (run under AddressSanitizer).
TEST_F(GbaBusTest, AccessesAroundEveryEdgeStayInsideTheirMemory) {
  bus->save.configure_sram(32768);
  // Wires the back pointer so that IO accesses in the sweep run with a bus attached.
  bus->io.bus = bus.get();
  const u32 edges[] = {0x00000000, 0x00004000, 0x01000000, 0x02000000, 0x02040000, 0x03000000, 0x03008000,
                       0x04000000, 0x04000400, 0x04000410, 0x05000000, 0x05000400, 0x06000000, 0x06018000,
                       0x06020000, 0x07000000, 0x07000400, 0x08000000, 0x080000C4, 0x08800000, 0x0A000000,
                       0x0E000000, 0x0E008000, 0x0F000000, 0x10000000};
  for (u32 edge : edges) {
    for (u32 delta = 0; delta < 16; ++delta) {
      // Covers eight bytes on each side of the edge. For edge 0 the subtraction wraps, so the
      // sweep starts at 0xFFFFFFF8 and includes the top of the address space.
      const u32 address = edge - 8 + delta;
      // Keep DMA, halt and interrupt registers out of the way of the sweep.
      if ((address >> 24) == 0x04 && (address & 0xFFFFFF) >= 0xB0 && (address & 0xFFFFFF) < 0x400) continue;
      for (int width : {1, 2, 4}) {
        // Writing the value read with bits flipped changes the stored data, so later reads do not
        // just see zeros.
        const u32 v = read(address, width);
        write(address, width, v ^ 0xA5A5A5A5);
      }
    }
  }
  // A fixed seed and 32-bit wraparound give the same address sequence on each run, so a failure
  // can be repeated.
  u32 x = 0x12345678;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1664525u + 1013904223u;
    const u32 address = x;
    if ((address >> 24) == 0x04) continue;
    // Widths cycle through 1, 2 and 4, while bit 3 of the counter switches between eight reads and
    // eight writes; the two cycles drift against each other, so both directions meet each width.
    const int width = 1 << (i % 3);
    if (i & 8)
      write(address, width, x >> 3);
    else
      read(address, width);
  }
  // No value is compared here: the test fails by crashing or through a sanitizer report.
  SUCCEED();
}

}  // namespace
}  // namespace gba::test
