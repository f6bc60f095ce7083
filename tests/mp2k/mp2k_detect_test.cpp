#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gba/apu/mp2k/gba_m4a.h"

namespace {

void put32(std::vector<u8>& img, u64 at, u32 v) {
  for (int i = 0; i < 4; ++i) img[at + i] = static_cast<u8>(v >> (8 * i));
}

void put_pool(std::vector<u8>& img, u64 at, u32 sound_info) {
  put32(img, at, 0x03007FF0);
  put32(img, at + 4, 0x68736D53);
  put32(img, at + 8, sound_info);
  put32(img, at + 12, 0x04000006);
  put32(img, at + 16, 0x00000350);
}

// Filler that contains no pool and (checked below) no code fingerprint.
std::vector<u8> image(size_t n) {
  std::vector<u8> img(n);
  for (size_t i = 0; i < n; ++i) img[i] = static_cast<u8>(i * 37 + 11);
  return img;
}

u32 crc_table_entry(u32 i) {
  u32 c = i;
  for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c;
}

u32 crc_reg(const u8* p, size_t n) {
  u32 c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = (c >> 8) ^ crc_table_entry((c ^ p[i]) & 0xFF);
  return c;
}

// Writes 48 bytes at `at` whose CRC register is the driver's fingerprint value: 44 bytes of
// filler, then four bytes chosen by running the CRC backwards from the target.
void put_fingerprint(std::vector<u8>& img, u64 at) {
  const u32 target = 0xD8158030;
  for (int i = 0; i < 44; ++i) img[at + i] = static_cast<u8>(0xA5 ^ i);
  const u32 fwd = crc_reg(img.data() + at, 44);
  u32 back = target;
  for (int step = 0; step < 4; ++step) {
    u32 j = 0;
    while ((crc_table_entry(j) >> 24) != (back >> 24)) ++j;
    back = ((back ^ crc_table_entry(j)) << 8) | j;
  }
  put32(img, at + 44, fwd ^ back);
  ASSERT_EQ(crc_reg(img.data() + at, 48), target);
}

TEST(Mp2kDetect, NullShortAndPlainImagesGiveNothing) {
  std::vector<u8> img = image(4096);
  EXPECT_TRUE(gba::mp2k_detect(nullptr, 4096).empty());
  EXPECT_TRUE(gba::mp2k_detect(img.data(), img.size()).empty());
  put_pool(img, 0, 0x03001000);
  EXPECT_TRUE(gba::mp2k_detect(img.data(), 19).empty());
  EXPECT_EQ(gba::mp2k_detect(img.data(), 20).size(), 1u);
}

TEST(Mp2kDetect, LiteralPoolWordRules) {
  struct Case {
    u32 word;
    bool match;
  } cases[] = {
      {0x03007000, true},   // bits 0-1 clear
      {0x02001235, true},   // bit 0 set
      {0x03001232, false},  // bit 1 set, bit 0 clear
      {0x08001000, false},  // not RAM
      {0x04001000, false},
  };
  for (const Case& c : cases) {
    std::vector<u8> img = image(256);
    put_pool(img, 64, c.word);
    auto sigs = gba::mp2k_detect(img.data(), img.size());
    ASSERT_EQ(sigs.size(), c.match ? 1u : 0u) << std::hex << c.word;
    if (c.match) {
      EXPECT_EQ(sigs[0].rom_offset, 64u);
      EXPECT_EQ(sigs[0].word, c.word);
    }
  }
}

TEST(Mp2kDetect, PoolOnlyAtWordAlignedOffsets) {
  std::vector<u8> img = image(256);
  put_pool(img, 66, 0x03001000);
  EXPECT_TRUE(gba::mp2k_detect(img.data(), img.size()).empty());
}

TEST(Mp2kDetect, DuplicatesFoldAndAtMostFour) {
  std::vector<u8> img = image(1024);
  put_pool(img, 0x40, 0x03001000);
  put_pool(img, 0x80, 0x03001000);  // same word: folded
  for (u32 k = 0; k < 5; ++k) put_pool(img, 0x100 + 0x40 * k, 0x02000000 + 0x100 * k);
  auto sigs = gba::mp2k_detect(img.data(), img.size());
  ASSERT_EQ(sigs.size(), 4u);
  EXPECT_EQ(sigs[0].rom_offset, 0x40u);
  EXPECT_EQ(sigs[0].word, 0x03001000u);
  for (u32 k = 0; k < 3; ++k) {
    EXPECT_EQ(sigs[k + 1].rom_offset, 0x100u + 0x40 * k);
    EXPECT_EQ(sigs[k + 1].word, 0x02000000u + 0x100 * k);
  }
}

TEST(Mp2kDetect, CodeFingerprintAtEvenOffset) {
  std::vector<u8> img = image(512);
  put_fingerprint(img, 6);
  put32(img, 6 + 116, 0x03000F00);
  auto sigs = gba::mp2k_detect(img.data(), img.size());
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].rom_offset, 6u);
  EXPECT_EQ(sigs[0].word, 0x03000F00u);

  // A pool takes precedence; the fingerprint pass runs only when the pool pass found nothing.
  put_pool(img, 256, 0x02000040);
  sigs = gba::mp2k_detect(img.data(), img.size());
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].rom_offset, 256u);
}

TEST(Mp2kDetect, CodeFingerprintNeedsRamWordInsideImage) {
  std::vector<u8> img = image(512);
  put_fingerprint(img, 6);
  put32(img, 6 + 116, 0x08000F00);
  EXPECT_TRUE(gba::mp2k_detect(img.data(), img.size()).empty());
  // The address word would lie past the end: no match, and no read beyond the image.
  put32(img, 6 + 116, 0x03000F00);
  EXPECT_TRUE(gba::mp2k_detect(img.data(), 6 + 116).empty());
  EXPECT_EQ(gba::mp2k_detect(img.data(), 6 + 120).size(), 1u);
  // Odd offsets are not searched.
  std::vector<u8> odd = image(512);
  put_fingerprint(odd, 7);
  put32(odd, 7 + 116, 0x03000F00);
  EXPECT_TRUE(gba::mp2k_detect(odd.data(), odd.size()).empty());
}

}  // namespace
