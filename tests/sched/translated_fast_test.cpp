// The inline paths of translated code (runtime/core/translated_fast.h) against the exported
// functions they stand for: the same values, the same idle-disturb epoch and the same fetch
// context, for cartridge reads inline and those that must take the bridge (the GPIO window,
// past the image, the EEPROM area, a ROM mapper, a replacement hook), and the same wait-state
// and multiply cycles.
#include <gtest/gtest.h>

#include "armv4t/format.h"
#include "console.h"

namespace sched_test {
namespace {

// Neighbouring bytes differ by 7 and 256 offsets pass before the pattern repeats, so a read from a
// nearby wrong offset gives another value. Offsets 0 to 3 hold 03, 0A, 11, 18, which makes the
// first word 0x18110A03.
std::vector<u8> counting_rom() {
  std::vector<u8> rom(0x400);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i * 7 + 3);
  return rom;
}

class TranslatedFastTest : public ::testing::Test {
 protected:
  // The member c is built before this body runs. Its constructor resets the runtime and registers
  // its bus, so the processor state has to be set here, and the fast paths are refreshed last,
  // with the bus and image in place.
  TranslatedFastTest() {
    g_cpu.cpsr = 0x3F;  // Thumb, system mode
    g_cpu.R[15] = 0x08000100;
    runtime_refresh_fast_paths();
  }
  // The replacement hooks are process-wide, so they are cleared here for tests that never set
  // them.
  ~TranslatedFastTest() override {
    g_rom_read16_override = nullptr;
    g_rom_read32_override = nullptr;
  }

  struct Seen {
    u32 value;
    u64 epoch_rise;
    u32 fetch_pc;
    bool bios_readable;
    bool fetch_thumb;
  };

  // Both reads of a pair start from the same preset fetch context, so what is seen afterwards
  // comes from the read itself. The epoch is global and keeps counting, hence the difference and
  // not its absolute value.
  template <typename Read>
  Seen read_with(Read read, u32 address) {
    c.bus->fetch_pc = 0;
    c.bus->bios_readable = true;
    c.bus->fetch_thumb = false;
    const u64 before = g_idle_disturb_epoch;
    const u32 value = read(address);
    return {value, g_idle_disturb_epoch - before, c.bus->fetch_pc, c.bus->bios_readable, c.bus->fetch_thumb};
  }

  // Every width at address, inline and through the bridge.
  void expect_same_reads(u32 address) {
    // Halfword and word reads are aligned down first: 0x08000101 is read as a byte there but at
    // 0x08000100 for the wider ones, and 0x080000BE gives a word read at 0x080000BC.
    SCOPED_TRACE(::testing::Message() << std::hex << "address " << address);
    const auto same = [](const Seen& a, const Seen& b) {
      EXPECT_EQ(a.value, b.value);
      EXPECT_EQ(a.epoch_rise, b.epoch_rise);
      EXPECT_EQ(a.fetch_pc, b.fetch_pc);
      EXPECT_EQ(a.bios_readable, b.bios_readable);
      EXPECT_EQ(a.fetch_thumb, b.fetch_thumb);
    };
    same(read_with([](u32 a) { return u32{runtime_fast_read_u8(a)}; }, address),
         read_with([](u32 a) { return u32{bus_read_u8(a)}; }, address));
    same(read_with([](u32 a) { return u32{runtime_fast_read_u16(a)}; }, address & ~1u),
         read_with([](u32 a) { return u32{bus_read_u16(a)}; }, address & ~1u));
    same(read_with([](u32 a) { return runtime_fast_read_u32(a); }, address & ~3u),
         read_with([](u32 a) { return bus_read_u32(a); }, address & ~3u));
  }

  Console c{counting_rom()};
};

// The image is 0x400 bytes, so 0x080003FE still reads its last bytes, with the word taken at
// 0x080003FC, while 0x08000400 is the first address past it. The last four lie outside the
// cartridge: work RAM, BIOS and I/O.
const u32 kAddresses[] = {0x08000000, 0x08000101, 0x080000BC, 0x080000BE, 0x080000C0, 0x080000C4, 0x080000C8,
                          0x080000CA, 0x080000CC, 0x0A000010, 0x0C0003FC, 0x080003FE, 0x08000400, 0x09000000,
                          0x0D000004, 0x02000010, 0x03007FFC, 0x00000010, 0x04000130};

TEST_F(TranslatedFastTest, CartridgeReadsMatchTheBridge) {
  // The image itself is read inline.
  ASSERT_NE(runtime_fast_rom(0x08000000, 4, 0), nullptr);
  // Offset 0xC4 is inside the image, yet the lookup has to refuse it: a null pointer sends the
  // read to the bridge, where the GPIO window is handled.
  EXPECT_EQ(runtime_fast_rom(0x080000C4, 2, 0), nullptr);
  for (u32 a : kAddresses) expect_same_reads(a);
}

TEST_F(TranslatedFastTest, CartridgeReadsMatchTheBridgeWithAMapperOn) {
  // The fast paths are not refreshed after the mapper comes on, so the comparison also covers a
  // mapper enabled while they are already set up.
  c.bus->matrix.enabled = true;
  c.bus->matrix.pages[0] = 0x200;
  for (u32 a : kAddresses) expect_same_reads(a);
  c.bus->matrix.enabled = false;
}

TEST_F(TranslatedFastTest, CartridgeReadsMatchTheBridgeWithReplacementHooks) {
  // The XOR and the complement change every value, so a read that went round its hook could not
  // match one that used it.
  g_rom_read16_override = [](u32, u16 value, u16* out) {
    *out = static_cast<u16>(value ^ 0x5A5A);
    return 1;
  };
  g_rom_read32_override = [](u32, u32 value, u32* out) {
    *out = ~value;
    return 1;
  };
  for (u32 a : kAddresses) expect_same_reads(a);
}

TEST_F(TranslatedFastTest, ArmStateRecordsAnArmFetch) {
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000204;
  expect_same_reads(0x08000010);
  expect_same_reads(0x02000020);
}

TEST_F(TranslatedFastTest, NoInlineCartridgeReadsWithoutAnImage) {
  // Building this console makes its bus the active one in place of c's, and the refresh afterwards
  // has to see a bus without an image.
  Console empty{std::vector<u8>{}};
  runtime_refresh_fast_paths();
  EXPECT_EQ(g_runtime_fast_rom.size, 0u);
  EXPECT_EQ(runtime_fast_rom(0x08000000, 4, 0), nullptr);
}

TEST_F(TranslatedFastTest, WaitCyclesMatchTheBusTable) {
  for (u32 top = 0; top < 256; ++top)
    for (u32 width : {1u, 2u, 4u})
      for (int sequential : {0, 1}) {
        const u32 address = (top << 24) | 0x00123456u;
        EXPECT_EQ(runtime_fast_mem_cycles(address, width, sequential), gba_wait_cycles(address, width, sequential))
            << std::hex << address << " width " << width << " sequential " << sequential;
      }
}

TEST_F(TranslatedFastTest, MultiplyCyclesMatchTheInterpreter) {
  // The values sit on both sides of the byte boundaries where the multiplier can finish early.
  // Leading ones count only for signed multiplies, so 0xFFFFFF00 is short when signed and takes
  // the full length when unsigned.
  const u32 values[] = {0u,          1u,          0xFFu,       0x100u,      0xFFFFu,     0x10000u,
                        0xFFFFFFu,   0x1000000u,  0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u,
                        0xFFFFFF7Fu, 0xFFFF7FFFu, 0xFF7FFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x12345678u};
  for (u32 rs : values)
    for (int signed_multiply : {0, 1})
      for (u32 base : {0u, 1u, 2u})
        EXPECT_EQ(runtime_fast_mul_cycles(rs, signed_multiply, base),
                  armv4t::mul_wait_cycles(rs, signed_multiply != 0, base))
            << std::hex << rs << " signed " << signed_multiply << " base " << base;
}

}  // namespace
}  // namespace sched_test
