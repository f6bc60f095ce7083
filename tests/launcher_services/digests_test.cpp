// The launcher's digests against published vectors and the one- and two-block tails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/services/crc32.h"
#include "launcher/services/sha1.h"
#include "launcher/services/sha256.h"

namespace {

// Turns digests into lower-case hex so that they compare as text with known values. The table
// drives both SHA functions over lengths around the 64-byte block edge, and separate tests cover a
// long input, the bounds of the SHA-1 hex writer and CRC-32.
std::string sha1_text(const std::string& s) {
  u8 d[20];
  lanternui_sha1_compute(s.data(), s.size(), d);
  char hex[41];
  lanternui_sha1_hex(d, hex);
  return hex;
}

// Writes the hex itself, high half first: byte 0xba gives kHex[11] and kHex[10], "ba".
std::string sha256_text(const std::string& s) {
  u8 d[32];
  lanternui_sha256_compute(s.data(), s.size(), d);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (u8 b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

struct Vector {
  std::string input;
  const char* sha1;
  const char* sha256;
};

// Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 fills one block exactly, 56
// + 9 spills into a second. 64 leaves an empty tail, and 120 repeats the 56-byte tail after a full
// block.
const Vector kVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    // 55 bytes: the length still fits the last block; 56 onwards needs a second one.
    {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
     "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
     "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b",
     "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6",
     "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
};

TEST(LauncherDigests, Sha1AndSha256MatchPublishedVectors) {
  for (const Vector& v : kVectors) {
    // Names the row by its length; two rows share 56, so there the digests tell which failed.
    SCOPED_TRACE(v.input.size());
    EXPECT_EQ(sha1_text(v.input), v.sha1);
    EXPECT_EQ(sha256_text(v.input), v.sha256);
  }
}

TEST(LauncherDigests, Sha256MillionA) {
  // 1000000 is 15625 whole blocks, so the padding gets a block to itself, and the length of
  // 8000000 bits needs three bytes of its field.
  const std::string m(1000000, 'a');
  EXPECT_EQ(sha256_text(m), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha1_text(m), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(LauncherDigests, Sha1HexIsFortyLowerCaseCharacters) {
  u8 d[20];
  // Bytes 0xA0 to 0xB3 all have the top bit set and a letter as first digit, so sign extension or
  // upper case would show.
  for (int i = 0; i < 20; ++i) d[i] = u8(0xA0 + i);
  char hex[48];
  // The filler makes the writer's end visible: 40 digits, the terminator at index 40, and index 41
  // still 'X'.
  std::memset(hex, 'X', sizeof hex);
  lanternui_sha1_hex(d, hex);
  EXPECT_EQ(std::string(hex), "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
  EXPECT_EQ(hex[40], '\0');
  EXPECT_EQ(hex[41], 'X');
}

TEST(LauncherDigests, Crc32CheckValues) {
  // The standard check value of the common reflected CRC-32.
  EXPECT_EQ(lanternui_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(lanternui_crc32_compute("x", 0), 0u);
  // With length 0 the pointer may be null, and the result is 0 as for any empty input.
  EXPECT_EQ(lanternui_crc32_compute(nullptr, 0), 0u);
  const std::string a64(64, 'a');
  EXPECT_EQ(lanternui_crc32_compute(a64.data(), a64.size()), 0x89B46555u);
}

}  // namespace
