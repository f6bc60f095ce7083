/*
 * Checks the PNG and BMP writers in two ways: by decoding their output with stb_image and by
 * comparing header fields and pixel bytes at fixed offsets. Each test that passes pixels builds
 * them with one pattern generator, writes to a temporary folder, and reads the file back as a byte
 * string that the endian readers pick numbers from. PNG numbers are big-endian and BMP numbers
 * little-endian, hence two readers. Size checks use ASSERT because the lines after them index into
 * the file by offset.
 */
#include "runtime/frontend/image_writers.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <vector>

#include "frontend/test_files.h"

namespace halvern {
namespace {

using test::read_text;
using test::TempDir;

std::vector<u8> gradient(u32 w, u32 h) {
  std::vector<u8> px(static_cast<size_t>(w) * h * 3);
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      // The three channels follow different formulas, so swapped channels, rows or columns show up
      // as mismatches. Values wrap at 256: row 86 has green 258, stored as 2.
      u8* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<u8>(x);
      p[1] = static_cast<u8>(y * 3);
      p[2] = static_cast<u8>(x ^ y);
    }
  return px;
}

// Each char goes through u8 first, since a signed char of 0x80 or more would sign-extend and set
// all the higher bits.
u32 be32(const std::string& s, size_t at) {
  return static_cast<u32>(static_cast<u8>(s[at])) << 24 | static_cast<u32>(static_cast<u8>(s[at + 1])) << 16 |
         static_cast<u32>(static_cast<u8>(s[at + 2])) << 8 | static_cast<u8>(s[at + 3]);
}

u32 le32(const std::string& s, size_t at) {
  return static_cast<u8>(s[at]) | static_cast<u32>(static_cast<u8>(s[at + 1])) << 8 |
         static_cast<u32>(static_cast<u8>(s[at + 2])) << 16 | static_cast<u32>(static_cast<u8>(s[at + 3])) << 24;
}

TEST(WritePng, DecodesBackToTheSamePixelsAtSeveralSizes) {
  TempDir dir;
  struct Size {
    u32 w, h;
  };
  // One pixel, a single row one byte longer than a stored block, a native frame, odd sizes.
  for (Size s : {Size{1, 1}, Size{21845, 1}, Size{240, 160}, Size{3, 7}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const std::vector<u8> px = gradient(s.w, s.h);
    const std::string path = dir.file("img.png");
    ASSERT_TRUE(write_png(path, px.data(), s.w, s.h));
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels in the decoded data, while n reports what the file
    // itself holds, so n == 3 shows that the file is stored as RGB.
    u8* decoded = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(static_cast<u32>(w), s.w);
    EXPECT_EQ(static_cast<u32>(h), s.h);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::memcmp(decoded, px.data(), px.size()), 0);
    stbi_image_free(decoded);
  }
}

TEST(WritePng, NativeFrameLayoutTwoStoredBlocksAndFixedEnd) {
  TempDir dir;
  const std::vector<u8> px = gradient(240, 160);
  const std::string path = dir.file("f.png");
  ASSERT_TRUE(write_png(path, px.data(), 240, 160));
  const std::string f = read_text(path);
  // Signature 8, IHDR chunk 25 (12 of framing and 13 of data), IDAT framing 12, its data, IEND 12.
  // The data is 160 rows of 1 filter byte and 720 pixel bytes, 115360 in all, plus 2 for the zlib
  // header, 5 for each of two block headers and 4 for Adler-32: 115376.
  ASSERT_EQ(f.size(), 8u + 25 + 12 + 115376 + 12);
  // The explicit length matters in the literals below that hold zero bytes, where the string would
  // otherwise end at the first one.
  EXPECT_EQ(f.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(be32(f, 8), 13u);
  EXPECT_EQ(f.substr(12, 4), "IHDR");
  // Bit depth 8, colour type 2 (RGB), then default compression and filtering and no interlacing.
  EXPECT_EQ(f.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
  EXPECT_EQ(be32(f, 33), 115376u);
  EXPECT_EQ(f.substr(37, 4), "IDAT");
  const size_t z = 41;
  EXPECT_EQ(static_cast<u8>(f[z]), 0x78);
  EXPECT_EQ(static_cast<u8>(f[z + 1]), 0x01);
  // First block: not last, 65535 bytes; the second: last, 49825 bytes.
  EXPECT_EQ(static_cast<u8>(f[z + 2]), 0);
  EXPECT_EQ(static_cast<u8>(f[z + 3]) | static_cast<u8>(f[z + 4]) << 8, 65535);
  // A stored block gives its length twice, the second time with the bits inverted, so 65535 is
  // followed by 0.
  EXPECT_EQ(static_cast<u8>(f[z + 5]) | static_cast<u8>(f[z + 6]) << 8, 0);
  // Skips the 2-byte zlib header, the 5-byte block header and the full first block.
  const size_t second = z + 7 + 65535;
  EXPECT_EQ(static_cast<u8>(f[second]), 1);
  EXPECT_EQ(static_cast<u8>(f[second + 1]) | static_cast<u8>(f[second + 2]) << 8, 49825);
  EXPECT_EQ(static_cast<u8>(f[second + 3]) | static_cast<u8>(f[second + 4]) << 8, 49825 ^ 0xFFFF);
  EXPECT_EQ(f.substr(f.size() - 12), std::string("\x00\x00\x00\x00IEND\xAE\x42\x60\x82", 12));
}

TEST(WritePng, EmptyImageHasOneEmptyLastBlockAndAdlerOne) {
  TempDir dir;
  const std::string path = dir.file("e.png");
  ASSERT_TRUE(write_png(path, nullptr, 5, 0));
  const std::string f = read_text(path);
  // zlib data: header, one empty last stored block, Adler-32 of nothing.
  EXPECT_EQ(be32(f, 33), 11u);
  EXPECT_EQ(f.substr(41, 11), std::string("\x78\x01\x01\x00\x00\xFF\xFF\x00\x00\x00\x01", 11));
}

// Rows are rounded up to a multiple of four bytes: width 1 needs 3 and takes 4, width 3 needs 9
// and takes 12, while 240 needs 720 and gets no padding.
TEST(WriteBmp, BottomUpBgrRowsPaddedToFourBytes) {
  TempDir dir;
  struct Case {
    u32 w, h, row;
  };
  for (Case c : {Case{240, 160, 720}, Case{1, 2, 4}, Case{3, 2, 12}, Case{2, 1, 8}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::vector<u8> px = gradient(c.w, c.h);
    const std::string path = dir.file("i.bmp");
    ASSERT_TRUE(write_bmp(path, px.data(), c.w, c.h));
    const std::string f = read_text(path);
    ASSERT_EQ(f.size(), 54u + c.row * c.h);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(le32(f, 2), f.size());
    EXPECT_EQ(le32(f, 10), 54u);
    EXPECT_EQ(le32(f, 14), 40u);
    EXPECT_EQ(le32(f, 18), c.w);
    EXPECT_EQ(le32(f, 22), c.h);
    // Two 16-bit fields read as one number: 1 plane in the low half, 24 bits per pixel in the high
    // half.
    EXPECT_EQ(le32(f, 26), 1u | 24u << 16);
    EXPECT_EQ(le32(f, 34), c.row * c.h);
    EXPECT_EQ(le32(f, 38), 2835u);
    EXPECT_EQ(le32(f, 42), 2835u);
    for (u32 y = 0; y < c.h; ++y) {
      // The last image row comes first in the file: with height 2 and 4-byte rows, row 0 starts at
      // 54 + 4 = 58 and row 1 at 54.
      const size_t stored = 54 + static_cast<size_t>(c.h - 1 - y) * c.row;
      for (u32 x = 0; x < c.w; ++x) {
        const u8* p = &px[(static_cast<size_t>(y) * c.w + x) * 3];
        ASSERT_EQ(static_cast<u8>(f[stored + x * 3 + 0]), p[2]);
        ASSERT_EQ(static_cast<u8>(f[stored + x * 3 + 1]), p[1]);
        ASSERT_EQ(static_cast<u8>(f[stored + x * 3 + 2]), p[0]);
      }
      for (u32 k = c.w * 3; k < c.row; ++k) ASSERT_EQ(f[stored + k], '\0');
    }
  }
}

TEST(ImageWriters, UnwritablePathIsReportedAsFailure) {
  TempDir dir;
  const std::vector<u8> px = gradient(2, 2);
  EXPECT_FALSE(write_png(dir.file("no/such/folder/x.png"), px.data(), 2, 2));
  EXPECT_FALSE(write_bmp(dir.file("no/such/folder/x.bmp"), px.data(), 2, 2));
}

}  // namespace
}  // namespace halvern
