/*
 * Drives one GbaSave object through its three kinds of backup memory, SRAM, Flash and EEPROM, and
 * checks stored bytes, protocol state and the dirty flag. A chip has to be configured before it
 * stores anything; after that the helpers replay the writes a game would issue, and assertions
 * read results through the chip interface or straight from its public fields. Flash commands and
 * EEPROM requests are stateful, so the order of calls within a test matters. The last fixture
 * serializes a half-busy object, restores it, then damages the bytes at computed offsets to show
 * that a refused payload changes nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "common/snapshot.h"
#include "gba/cartridge/backup/gba_save.h"

using gba::GbaSave;
using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

namespace {

// Overwrites a little-endian field of a payload.
void put(std::vector<u8>& b, size_t at, u64 v, size_t width) {
  // A failed ASSERT leaves only this helper, not the calling test, so a bad offset is reported and
  // the payload stays unpatched.
  ASSERT_LE(at + width, b.size());
  for (size_t i = 0; i < width; ++i) b.at(at + i) = static_cast<u8>(v >> (8 * i));
}

// Serialized bytes double as a full state comparison: two objects with equal payloads agree in
// everything that a snapshot holds.
std::vector<u8> payload_of(const GbaSave& s) {
  SnapshotWriter w;
  s.serialize(w);
  return w.buffer;
}

void flash_seq(GbaSave& s, std::initializer_list<std::pair<u32, u8>> writes) {
  for (auto [a, v] : writes) s.flash_write(a, v);
}

// Two fixed key writes, then the command at 0x5555. After 0xA0 or 0xB0 the chip still waits for
// one more write, which carries the data byte or the bank number.
void flash_unlock(GbaSave& s, u8 command) {
  flash_seq(s, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, command}});
}

// An erase takes six writes: an unlock with 0x80, the two key writes again, then the erase
// command. For 0x30 the last address picks the sector; for 0x10 it must be 0x5555.
void flash_erase(GbaSave& s, u32 addr, u8 command) {
  flash_unlock(s, 0x80);
  flash_seq(s, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {addr, command}});
}

// The halfword stream a game builds in RAM and hands to DMA: one bit per halfword.
std::vector<u16> eeprom_request(bool read, u32 block, u32 addr_bits, const u8* data = nullptr) {
  // The leading 1 starts a request and the second bit tells read (1) from write (0). For a write,
  // data must point to 8 bytes; a read never touches it.
  std::vector<u16> bits = {1, static_cast<u16>(read ? 1 : 0)};
  // Testing before decrementing lets the unsigned index stop after bit 0. Block 5 with 6 address
  // bits gives 0,0,0,1,0,1.
  for (u32 i = addr_bits; i-- > 0;) bits.push_back((block >> i) & 1);
  if (!read)
    for (int byte = 0; byte < 8; ++byte)
      for (int b = 7; b >= 0; --b) bits.push_back((data[byte] >> b) & 1);
  bits.push_back(0);  // stop bit
  return bits;
}

void dma_to_chip(GbaSave& s, const std::vector<u16>& halfwords) {
  for (u16 h : halfwords) s.eeprom_write_bit(h);
}

// While an answer is being sent, each call consumes one bit, so a test can take part of an answer
// and leave the chip in the middle of it.
std::vector<u16> dma_from_chip(GbaSave& s, int count) {
  std::vector<u16> out;
  for (int i = 0; i < count; ++i) out.push_back(s.eeprom_read_bit());
  return out;
}

// The 68-bit answer to a read: four dummy zeros, then the block most significant bit first.
std::vector<u16> expected_answer(const u8* block) {
  std::vector<u16> bits(4, 0);
  for (int byte = 0; byte < 8; ++byte)
    for (int b = 7; b >= 0; --b) bits.push_back((block[byte] >> b) & 1);
  return bits;
}

}  // namespace

// Requested sizes are turned into supported ones. SRAM rounds 100 up to 32768, while 64 KiB is
// kept as asked.
TEST(GbaSaveConfigure, SizesFollowTheChipsThatExist) {
  GbaSave s;
  s.configure_sram(100);
  EXPECT_EQ(s.sram_size, 32768u);
  EXPECT_EQ(s.sram.size(), 32768u);
  s.configure_sram(65536);
  EXPECT_EQ(s.sram_size, 65536u);

  // A 0x8000 request gives the larger 128 KiB chip with two 64 KiB banks; only the exact 65536
  // request here gives a single bank.
  struct FlashCase { u64 asked, size; u32 banks; };
  for (FlashCase c : {FlashCase{0x8000, 131072, 2}, FlashCase{65536, 65536, 1}, FlashCase{131072, 131072, 2}}) {
    GbaSave f;
    f.configure_flash(c.asked);
    EXPECT_EQ(f.flash_size, c.size) << c.asked;
    EXPECT_EQ(f.flash.size(), c.size) << c.asked;
    EXPECT_EQ(f.flash_banks, c.banks) << c.asked;
  }

  // The mask is the block count minus one, with 8 bytes to a block: 512 / 8 = 64 gives 63, and
  // 8192 / 8 = 1024 gives 1023. The large chip receives 14 address bits although 10 would number
  // its blocks. Sizes 0 and 9000 both fall back to 8192.
  struct EepromCase { u64 asked, size; u32 bits, mask; };
  for (EepromCase c : {EepromCase{0, 8192, 14, 1023}, EepromCase{512, 512, 6, 63}, EepromCase{8192, 8192, 14, 1023},
                       EepromCase{9000, 8192, 14, 1023}}) {
    GbaSave e;
    e.configure_eeprom(c.asked);
    EXPECT_EQ(e.eeprom_size, c.size) << c.asked;
    EXPECT_EQ(e.eeprom_addr_bits, c.bits) << c.asked;
    EXPECT_EQ(e.eeprom_block_mask, c.mask) << c.asked;
  }
}

// Without a configure call, reads look like erased memory and an idle EEPROM line, writes do not
// set dirty, and the image getters return nothing to save.
TEST(GbaSaveConfigure, NewObjectAnswersErasedAndIgnoresWrites) {
  GbaSave s;
  s.sram_write(0, 1);
  s.flash_write(0x5555, 0xAA);
  s.eeprom_write_bit(1);
  EXPECT_EQ(s.sram_read(0), 0xFF);
  EXPECT_EQ(s.flash_read(0), 0xFF);
  EXPECT_EQ(s.eeprom_read_bit(), 1);
  EXPECT_FALSE(s.dirty);
  EXPECT_TRUE(s.sram_bytes().empty());
  EXPECT_TRUE(s.flash_bytes().empty());
  EXPECT_TRUE(s.eeprom_bytes().empty());
}

TEST(GbaSaveSram, MirrorsThroughTheWindowAndMarksRealChanges) {
  GbaSave s;
  s.configure_sram(32768);
  // 0x8005 modulo 0x8000 is 5, so a 32 KiB chip repeats through the address window.
  s.sram_write(0x8005, 0x42);  // mirror of offset 5
  EXPECT_EQ(s.sram_read(5), 0x42);
  EXPECT_EQ(s.sram_read(0x1FF8005), 0x42);
  EXPECT_TRUE(s.dirty);

  // Dirty follows changes in content, not write accesses, so storing an equal byte must leave it
  // clear.
  s.dirty = false;
  s.sram_write(5, 0x42);  // same byte again
  EXPECT_FALSE(s.dirty);

  // With 64 KiB the same address is a cell of its own: offset 5 stays erased.
  GbaSave big;
  big.configure_sram(65536);
  big.sram_write(0x8005, 0x42);
  EXPECT_EQ(big.sram_read(5), 0xFF);
  EXPECT_EQ(big.sram_read(0x8005), 0x42);
}

TEST(GbaSaveSram, ImageLoadChecksLengthAndKind) {
  GbaSave s;
  std::vector<u8> image(40000, 0x11);
  EXPECT_FALSE(s.load_sram_bytes(image.data(), 1000));  // not configured

  s.configure_sram(32768);
  s.sram_write(3, 0x77);
  // Both an oversized image and a null pointer are refused before anything is touched, so the
  // earlier byte and its dirty mark survive.
  EXPECT_FALSE(s.load_sram_bytes(image.data(), image.size()));
  EXPECT_FALSE(s.load_sram_bytes(nullptr, 10));
  EXPECT_EQ(s.sram_read(3), 0x77);
  EXPECT_TRUE(s.dirty);

  // A short image is accepted: it fills the first 1000 bytes, the rest becomes 0xFF, and dirty
  // clears because memory now matches what was loaded. The old byte at offset 3 is overwritten.
  ASSERT_TRUE(s.load_sram_bytes(image.data(), 1000));
  EXPECT_FALSE(s.dirty);
  EXPECT_EQ(s.sram_read(999), 0x11);
  EXPECT_EQ(s.sram_read(1000), 0xFF);
  // The image handed out has the full chip size, whatever the length of the image loaded.
  std::vector<u8> out = s.sram_bytes();
  ASSERT_EQ(out.size(), 32768u);
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(out[32767], 0xFF);
}

class GbaSaveFlash : public ::testing::Test {
 protected:
  void SetUp() override { s.configure_flash(131072); }
  GbaSave s;
};

// ID mode replaces reads at offsets 0 and 1 with the two ID bytes. The stray writes beforehand use
// 0x33, so the final reads would expose them if an idle chip stored data.
TEST_F(GbaSaveFlash, IdModeAnswersMakerAndDeviceUntilReset) {
  s.flash_write(0x0000, 0x33);
  s.flash_write(0x0001, 0x33);  // idle writes store nothing
  flash_unlock(s, 0x90);
  EXPECT_TRUE(s.flash_id_mode);
  EXPECT_EQ(s.flash_read(0), 0xC2);
  EXPECT_EQ(s.flash_read(1), 0x09);
  EXPECT_EQ(s.flash_read(2), 0xFF);
  EXPECT_FALSE(s.dirty);

  s.flash_write(0x1234, 0xF0);  // reset from anywhere
  EXPECT_FALSE(s.flash_id_mode);
  EXPECT_EQ(s.flash_read(0), 0xFF);
  EXPECT_EQ(s.flash_read(1), 0xFF);
}

// Programming replaces the old byte instead of ANDing with it, so the cell need not be erased
// first. Starting from 0x0F, an AND would give 0x0A, not 0x5A.
TEST_F(GbaSaveFlash, ProgramStoresTheByteUnmaskedAndOnlyOnce) {
  std::vector<u8> image(131072, 0xFF);
  image[0x1234] = 0x0F;
  ASSERT_TRUE(s.load_flash_bytes(image.data(), image.size()));

  flash_unlock(s, 0xA0);
  s.flash_write(0x1234, 0x5A);
  EXPECT_EQ(s.flash_read(0x1234), 0x5A);  // not 0x0F & 0x5A
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(s.flash_state, 0);

  s.flash_write(0x1235, 0x11);  // back to idle: no second byte
  EXPECT_EQ(s.flash_read(0x1235), 0xFF);

  // The pending program has to be checked before the reset command; otherwise the value 0xF0 could
  // never be stored.
  flash_unlock(s, 0xA0);
  s.flash_write(0x2000, 0xF0);  // inside a program, 0xF0 is data
  EXPECT_EQ(s.flash_read(0x2000), 0xF0);

  // Programming the value already present runs the whole command but changes no content, so dirty
  // stays clear.
  s.dirty = false;
  flash_unlock(s, 0xA0);
  s.flash_write(0x1234, 0x5A);
  EXPECT_FALSE(s.dirty);
}

TEST_F(GbaSaveFlash, OnlyTheLowSixteenOffsetBitsCount) {
  // Masking with 0xFFFF turns 0x15555 into 0x5555, 0xF2AAA into 0x2AAA and 0x31234 into 0x1234,
  // for command addresses and data alike.
  flash_seq(s, {{0x15555, 0xAA}, {0xF2AAA, 0x55}, {0x05555, 0xA0}, {0x31234, 0x66}});
  EXPECT_EQ(s.flash_read(0x1234), 0x66);
  EXPECT_EQ(s.flash_read(0x71234), 0x66);
}

TEST_F(GbaSaveFlash, BankSelectMovesEveryAccessToTheSecondHalf) {
  flash_unlock(s, 0xB0);
  // The bank number is cut to the banks present: 3 becomes 1 on the two-bank chip and 0 on the 64
  // KiB chip below.
  s.flash_write(0x0000, 3);
  EXPECT_EQ(s.flash_bank, 1);
  flash_unlock(s, 0xA0);
  s.flash_write(0x1234, 0x5A);
  // The array is indexed directly to show the physical place: bank 1 starts at 0x10000, so offset
  // 0x1234 lands at 0x11234.
  EXPECT_EQ(s.flash[0x11234], 0x5A);
  EXPECT_EQ(s.flash[0x01234], 0xFF);
  EXPECT_EQ(s.flash_read(0x1234), 0x5A);

  flash_unlock(s, 0xB0);
  s.flash_write(0x4321, 0);  // the address does not matter
  EXPECT_EQ(s.flash_bank, 0);
  EXPECT_EQ(s.flash_read(0x1234), 0xFF);

  GbaSave small;
  small.configure_flash(65536);
  flash_unlock(small, 0xB0);
  small.flash_write(0, 3);
  EXPECT_EQ(small.flash_bank, 0);
}

TEST_F(GbaSaveFlash, SectorEraseClearsOneSectorOfTheSelectedBank) {
  std::vector<u8> image(131072, 0x00);
  ASSERT_TRUE(s.load_flash_bytes(image.data(), image.size()));
  flash_unlock(s, 0xB0);
  s.flash_write(0, 1);

  // Any address inside a 4 KiB sector selects it. 0x1FFF rounds down to 0x1000, and bank 1 adds
  // 0x10000, so 0x11000 to 0x11FFF is cleared. The bytes just outside both ends are checked to
  // catch a wrong sector size.
  flash_erase(s, 0x1FFF, 0x30);
  EXPECT_TRUE(s.dirty);
  for (u32 i = 0x11000; i < 0x12000; ++i) ASSERT_EQ(s.flash[i], 0xFF) << std::hex << i;
  EXPECT_EQ(s.flash[0x10FFF], 0x00);
  EXPECT_EQ(s.flash[0x12000], 0x00);
  EXPECT_EQ(s.flash[0x01000], 0x00);  // the other bank is untouched
}

TEST_F(GbaSaveFlash, ChipEraseNeedsItsFinalWriteAt5555) {
  std::vector<u8> image(131072, 0x00);
  ASSERT_TRUE(s.load_flash_bytes(image.data(), image.size()));

  // With 0x10 at another address the sequence is dropped: the state returns to idle and no byte
  // changes.
  flash_erase(s, 0x1234, 0x10);
  EXPECT_EQ(s.flash_state, 0);
  EXPECT_EQ(s.flash[0x1234], 0x00);
  EXPECT_FALSE(s.dirty);

  flash_erase(s, 0x5555, 0x10);
  EXPECT_TRUE(s.dirty);
  // The loop covers the whole array, so the erase reaches both banks, not just the selected one.
  for (u8 b : s.flash) ASSERT_EQ(b, 0xFF);
}

// Each list ends with the 0x90 write that would enter ID mode had the chip ignored the mistake
// before it. Reading 0xFF at offset 0, not 0xC2, confirms that the chip stayed in normal mode.
TEST_F(GbaSaveFlash, BrokenSequencesFallBackToIdle) {
  struct Case { const char* what; std::vector<std::pair<u32, u8>> writes; };
  const std::vector<Case> cases = {
      {"wrong first address", {{0x5556, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}}},
      {"wrong second value", {{0x5555, 0xAA}, {0x2AAA, 0x56}, {0x5555, 0x90}}},
      {"command at wrong address", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5554, 0x90}, {0x5555, 0x90}}},
      {"reset in the middle", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x0000, 0xF0}, {0x5555, 0x90}}},
  };
  for (const Case& c : cases) {
    GbaSave f;
    f.configure_flash(131072);
    for (auto [a, v] : c.writes) f.flash_write(a, v);
    EXPECT_FALSE(f.flash_id_mode) << c.what;
    EXPECT_EQ(f.flash_read(0), 0xFF) << c.what;
  }
}

// Bank 1, ID mode and a half-finished unlock are set up together. A refused load keeps ID mode on,
// while an accepted one returns the command machine to its starting state.
TEST_F(GbaSaveFlash, ImageLoadResetsTheCommandState) {
  flash_unlock(s, 0xB0);
  s.flash_write(0, 1);
  flash_unlock(s, 0x90);
  flash_seq(s, {{0x5555, 0xAA}});
  std::vector<u8> too_big(131073, 0);
  EXPECT_FALSE(s.load_flash_bytes(too_big.data(), too_big.size()));
  EXPECT_TRUE(s.flash_id_mode);

  const u8 image[] = {1, 2, 3};
  ASSERT_TRUE(s.load_flash_bytes(image, sizeof image));
  EXPECT_EQ(s.flash_state, 0);
  EXPECT_FALSE(s.flash_id_mode);
  EXPECT_EQ(s.flash_bank, 0);
  // Reading 3 here depends on both resets: ID mode would answer 0xFF at offset 2, and so would the
  // erased second bank.
  EXPECT_EQ(s.flash_read(2), 3);
  EXPECT_EQ(s.flash_read(3), 0xFF);
}

// Test parameter pairing a chip size with the address width its requests must use.
struct EepromKind {
  u64 size;
  u32 addr_bits;
};
// Found by GoogleTest through argument-dependent lookup, so a failure prints the chip size instead
// of raw bytes.
void PrintTo(const EepromKind& k, std::ostream* os) { *os << k.size << " bytes"; }

class GbaSaveEeprom : public ::testing::TestWithParam<EepromKind> {
 protected:
  void SetUp() override { s.configure_eeprom(GetParam().size); }
  GbaSave s;
};

TEST_P(GbaSaveEeprom, WriteTakesExactlyItsBitCountThenReadsBack) {
  const u32 b = GetParam().addr_bits;
  const u8 data[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x80, 0x00, 0xFF};
  std::vector<u16> req = eeprom_request(false, 5, b, data);
  // Two start bits, the address, 64 data bits and a stop bit: 73 halfwords for the small chip, 81
  // for the large one.
  ASSERT_EQ(req.size(), b + 67u);

  // Everything but the stop bit is sent first. Block 5 starts at byte 5 x 8 = 40 and must still be
  // erased until the last bit arrives.
  dma_to_chip(s, std::vector<u16>(req.begin(), req.end() - 1));
  EXPECT_EQ(s.eeprom[40], 0xFF) << "stored before the stop bit";
  s.eeprom_write_bit(req.back());
  EXPECT_EQ(0, std::memcmp(s.eeprom + 40, data, 8));
  EXPECT_TRUE(s.dirty);
  EXPECT_EQ(s.eeprom_read_bit(), 1) << "ready at once after a write";

  std::vector<u16> read = eeprom_request(true, 5, b);
  // A read request has no data bits, so it is 9 or 17 halfwords long. The chip must not start
  // answering until the last of them.
  ASSERT_EQ(read.size(), b + 3u);
  dma_to_chip(s, std::vector<u16>(read.begin(), read.end() - 1));
  EXPECT_FALSE(s.eeprom_reading);
  s.eeprom_write_bit(read.back());
  EXPECT_TRUE(s.eeprom_reading);
  EXPECT_EQ(dma_from_chip(s, 68), expected_answer(data));
  // Once the 68 bits are used up, the line returns to the idle level of 1.
  EXPECT_EQ(s.eeprom_read_bit(), 1) << "the 69th read";
}

TEST_P(GbaSaveEeprom, UnchangedBlockLeavesDirtyClear) {
  const u8 erased[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  dma_to_chip(s, eeprom_request(false, 1, GetParam().addr_bits, erased));
  EXPECT_FALSE(s.dirty);
}

TEST_P(GbaSaveEeprom, OnlyBitZeroOfEachHalfwordCounts) {
  const u8 data[8] = {0xA5, 0, 0, 0, 0, 0, 0, 0x5A};
  std::vector<u16> req = eeprom_request(false, 2, GetParam().addr_bits, data);
  // Setting the upper 15 bits leaves bit 0 as built, so the request must decode to the same block
  // and data.
  for (u16& h : req) h |= 0xFFFE;
  dma_to_chip(s, req);
  EXPECT_EQ(0, std::memcmp(s.eeprom + 16, data, 8));
}

// The suite runs once per chip size. The generator supplies names such as Bytes512, since test
// names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothSizes, GbaSaveEeprom,
                         ::testing::Values(EepromKind{512, 6}, EepromKind{8192, 14}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST(GbaSaveEepromAddress, RequestAddressIsMaskedToTheChip) {
  GbaSave s;
  s.configure_eeprom(8192);
  const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // 0x0407 & 1023 is 7, so the write lands in block 7 at byte 56. The read below reaches the same
  // block by way of different upper bits.
  dma_to_chip(s, eeprom_request(false, 0x0407, 14, data));
  EXPECT_EQ(0, std::memcmp(s.eeprom + 56, data, 8));

  dma_to_chip(s, eeprom_request(true, 0x3C07, 14));  // also block 7
  EXPECT_EQ(s.eeprom_read_addr, 56u);
  EXPECT_EQ(dma_from_chip(s, 68), expected_answer(data));
}

TEST(GbaSaveEepromAddress, NonRequestDropsTheBufferAndEndsARead) {
  GbaSave s;
  s.configure_eeprom(512);
  // A read is left with one bit taken, so the writes that follow interrupt an answer in progress.
  dma_to_chip(s, eeprom_request(true, 0, 6));
  s.eeprom_read_bit();
  s.eeprom_write_bit(0);
  s.eeprom_write_bit(1);  // 0,1: no request
  EXPECT_TRUE(s.eeprom_bits.empty());
  EXPECT_FALSE(s.eeprom_reading);
  EXPECT_EQ(s.eeprom_read_bit(), 1);

  // The chip then accepts a fresh request from bit one.
  const u8 data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Block 63 is the last one of the small chip and starts at byte 504. Had the rejected bits
  // stayed in the buffer, this request would be out of step.
  dma_to_chip(s, eeprom_request(false, 63, 6, data));
  EXPECT_EQ(s.eeprom[504], 9);
}

TEST(GbaSaveEepromAddress, ImageLoadAndHandOut) {
  GbaSave s;
  s.configure_eeprom(512);
  std::vector<u8> image(513, 0x44);
  EXPECT_FALSE(s.load_eeprom_bytes(image.data(), image.size()));
  // The load has to cancel a read already requested, since its answer would otherwise go on after
  // the contents were replaced.
  dma_to_chip(s, eeprom_request(true, 0, 6));
  ASSERT_TRUE(s.load_eeprom_bytes(image.data(), 100));
  EXPECT_FALSE(s.eeprom_reading);
  EXPECT_TRUE(s.eeprom_bits.empty());
  std::vector<u8> out = s.eeprom_bytes();
  // The image is as long as the configured chip, and bytes beyond the 100 loaded ones are erased.
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(out[99], 0x44);
  EXPECT_EQ(out[100], 0xFF);
}

class GbaSavePayload : public ::testing::Test {
 protected:
  // A chip of every kind, each caught in the middle of something.
  static GbaSave busy_chip() {
    GbaSave s;
    s.configure_eeprom(8192);
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    dma_to_chip(s, eeprom_request(false, 9, 14, data));
    dma_to_chip(s, eeprom_request(true, 9, 14));
    dma_from_chip(s, 10);
    s.eeprom_write_bit(1);  // a new request begun
    s.configure_flash(131072);
    flash_unlock(s, 0xB0);
    s.flash_write(0, 1);
    flash_unlock(s, 0xA0);
    s.flash_write(0x10, 0x77);
    flash_seq(s, {{0x5555, 0xAA}});  // state 1
    s.configure_sram(65536);
    s.sram_write(0x100, 0x33);
    // Set outright, so the payload carries a true flag however the earlier calls left it.
    s.dirty = true;
    return s;
  }
};

TEST_F(GbaSavePayload, RoundTripRestoresEveryField) {
  GbaSave src = busy_chip();
  std::vector<u8> bytes = payload_of(src);
  // 8258 is the fixed part: flags, sizes, counters and the EEPROM array at its full 8192 bytes.
  // The pending request bits, Flash contents and SRAM contents are added at their actual lengths.
  EXPECT_EQ(bytes.size(), 8258u + src.eeprom_bits.size() + 131072u + 65536u);

  GbaSave dst;
  SnapshotReader r(bytes.data(), bytes.size());
  // The check leaves the reader where it was, so the same reader can then feed deserialize.
  EXPECT_TRUE(GbaSave::payload_acceptable(r));
  ASSERT_TRUE(dst.deserialize(r));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(payload_of(dst), bytes);

  // The restored machines carry on where they stopped.
  EXPECT_EQ(dst.flash_read(0x10), 0x77);
  // Only the last two writes of the unlock are sent. They enter ID mode because the first step was
  // restored with the snapshot.
  dst.flash_write(0x2AAA, 0x55);
  dst.flash_write(0x5555, 0x90);
  EXPECT_TRUE(dst.flash_id_mode);
  EXPECT_EQ(dst.eeprom_read_bit(), src.eeprom_read_bit());
  EXPECT_EQ(dst.sram_read(0x100), 0x33);
  EXPECT_TRUE(dst.dirty);
}

TEST_F(GbaSavePayload, OlderPayloadWithoutFlashAndSramKeepsThem) {
  GbaSave src;
  src.configure_eeprom(512);
  const u8 data[8] = {0xAB, 0, 0, 0, 0, 0, 0, 0};
  dma_to_chip(src, eeprom_request(false, 0, 6, data));
  std::vector<u8> full = payload_of(src);
  // The EEPROM section ends at 8223 plus the pending request bits. A payload ending exactly there
  // is accepted, and the chips it does not mention keep their state.
  std::vector<u8> eeprom_only(full.begin(), full.begin() + 8223 + src.eeprom_bits.size());

  GbaSave dst;
  dst.configure_flash(65536);
  flash_unlock(dst, 0xA0);
  dst.flash_write(0, 0x12);
  dst.configure_sram(32768);
  dst.sram_write(0, 0x34);
  SnapshotReader r(eeprom_only.data(), eeprom_only.size());
  ASSERT_TRUE(dst.deserialize(r));
  EXPECT_TRUE(dst.eeprom_enabled);
  EXPECT_EQ(dst.eeprom[0], 0xAB);
  EXPECT_EQ(dst.flash_read(0), 0x12);
  EXPECT_EQ(dst.sram_read(0), 0x34);

  // Cut after the Flash contents: SRAM stays.
  std::vector<u8> no_sram(full.begin(), full.end() - (1 + 8 + 4));
  GbaSave dst2;
  dst2.configure_sram(32768);
  dst2.sram_write(0, 0x34);
  SnapshotReader r2(no_sram.data(), no_sram.size());
  ASSERT_TRUE(dst2.deserialize(r2));
  EXPECT_FALSE(dst2.flash_enabled);
  EXPECT_TRUE(dst2.sram_enabled);
  EXPECT_EQ(dst2.sram_read(0), 0x34);
}

TEST_F(GbaSavePayload, DamagedPayloadIsRefusedWhole) {
  const std::vector<u8> good = payload_of(busy_chip());
  // The pending EEPROM bits have a variable length, so each offset behind them shifts by n.
  const size_t n = busy_chip().eeprom_bits.size();
  // Flash data starts 4 bytes after its count, at 8245 + n. One SRAM flag byte follows the 131072
  // data bytes, which puts the SRAM size at 8246 + n + 131072 and its count 8 bytes later.
  const size_t flash_count_at = 8241 + n;
  const size_t sram_size_at = 8246 + n + 131072;
  const size_t sram_count_at = 8254 + n + 131072;

  struct Case { const char* what; std::vector<u8> bytes; };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"cut inside the EEPROM array", std::vector<u8>(good.begin(), good.begin() + 5000)});
  cases.push_back({"cut inside the Flash header", std::vector<u8>(good.begin(), good.begin() + 8230 + n)});
  cases.push_back({"cut inside the Flash contents", std::vector<u8>(good.begin(), good.begin() + 9000 + n)});
  cases.push_back({"cut inside the SRAM contents", std::vector<u8>(good.begin(), good.end() - 1)});
  {
    std::vector<u8> b = good;
    put(b, 2, 8193, 8);
    cases.push_back({"EEPROM larger than the chip", b});
  }
  {
    std::vector<u8> b = good;
    put(b, 10, 15, 4);
    cases.push_back({"more than 14 address bits", b});
  }
  {
    std::vector<u8> b = good;
    // The longest request is 2 + 14 + 64 + 1 = 81 bits. The buffer is really extended to 82
    // entries, so the payload stays well formed and the count alone is wrong.
    put(b, 8210, 82, 4);
    b.insert(b.begin() + 8214, 82 - n, 1);
    cases.push_back({"bit buffer longer than any request", b});
  }
  {
    std::vector<u8> b = good;
    put(b, flash_count_at, 131073, 4);
    // One extra byte matches the raised count. Without it the sections behind would be misread,
    // and the case could fail for another reason than the limit.
    b.insert(b.begin() + static_cast<long>(flash_count_at + 4), 1, 0xFF);
    cases.push_back({"Flash contents beyond 128 KiB", b});
  }
  {
    std::vector<u8> b = good;
    put(b, sram_size_at, 65537, 8);
    cases.push_back({"SRAM size beyond 64 KiB", b});
  }
  {
    std::vector<u8> b = good;
    put(b, sram_count_at, 65537, 4);
    b.push_back(0);
    cases.push_back({"SRAM contents beyond 64 KiB", b});
  }

  for (const Case& c : cases) {
    GbaSave dst;
    dst.configure_sram(32768);
    dst.sram_write(7, 0x99);
    // Taken before the attempt and compared afterwards, so a partial restore would show up in
    // whichever field it touched.
    const std::vector<u8> before = payload_of(dst);
    SnapshotReader r(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(GbaSave::payload_acceptable(r)) << c.what;
    EXPECT_FALSE(dst.deserialize(r)) << c.what;
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(payload_of(dst), before) << c.what;
  }
}
