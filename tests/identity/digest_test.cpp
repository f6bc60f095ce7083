// The digests must agree with sha1sum and zlib on the lengths where padding changes shape.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"

using namespace halvern::test;

namespace {

// Asks the system's sha1sum for an independent answer. Its output starts with the 40 hex digits,
// followed by the file name, which is cut off. A failed start or no output gives an empty string,
// which the caller's length check catches.
std::string sha1sum_of(const std::string& path) {
  std::string cmd = "sha1sum '" + path + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[128] = {};
  std::string out;
  if (std::fgets(buf, sizeof buf, p)) out = buf;
  pclose(p);
  return out.substr(0, 40);
}

}  // namespace

// SHA-1 appends one marker byte and an 8-byte length to fill 64-byte blocks. 55 bytes fit exactly
// (55 + 1 + 8 = 64), while 56 need a second block; 119 and 120 repeat this one block later.
TEST(Digest, AgreesWithSha1sumAndZlibAcrossPaddingBoundaries) {
  TempDir dir;
  for (std::size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 8u * 1024 * 1024}) {
    SCOPED_TRACE(n);
    auto bytes = pattern_bytes(n, static_cast<std::uint32_t>(n));
    std::string path = dir.write("f" + std::to_string(n) + ".bin", bytes);
    std::string expected = sha1sum_of(path);
    ASSERT_EQ(expected.size(), 40u);
    EXPECT_EQ(gba::sha1(bytes.data(), bytes.size()).hex(), expected);
    uLong z = ::crc32(0L, Z_NULL, 0);
    z = ::crc32(z, bytes.data(), static_cast<uInt>(bytes.size()));
    EXPECT_EQ(gba::crc32(bytes.data(), bytes.size()), static_cast<u32>(z));
  }
}

TEST(Digest, KnownVectors) {
  EXPECT_EQ(gba::sha1("abc", 3).hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(gba::sha1(nullptr, 0).hex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(gba::crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(gba::crc32(nullptr, 0), 0u);
}

TEST(Digest, HexIsFortyLowerCaseCharacters) {
  gba::Sha1Digest d;
  // From i = 16 the sum passes 0xFF and the cast wraps it to 0x00 and up, so small bytes are
  // covered too.
  for (int i = 0; i < 20; ++i) d.bytes[i] = static_cast<u8>(0xF0 + i);
  std::string h = d.hex();
  ASSERT_EQ(h.size(), 40u);
  EXPECT_EQ(h.substr(0, 6), "f0f1f2");
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A byte below 0x10 must keep its leading zero, or the text would be too short.
  d.bytes.fill(0x0A);
  EXPECT_EQ(d.hex().substr(0, 4), "0a0a");
}
