/*
 * Checks how screen kind names are parsed, how ColorLut builds its table from ColorSettings, and
 * how map_rgb888 applies that table to RGB888 pixels. The table holds three bytes for each of the
 * 32768 15-bit colours, with red in the low five bits, then green, then blue. The raw kind has no
 * table and copies pixels instead. Expected values are partly fixed reference colours and partly
 * comparisons between tables built with different settings.
 */
#include "gba/ppu/color_lut.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace halvern::runtime {
namespace {

using Rgb = std::array<int, 3>;

// There is no bounds or null check: index must be below 32768 and the lut must not be raw, whose
// table is null.
Rgb entry(const ColorLut& lut, u32 index) {
  const u8* e = lut.table + index * 3;
  return {e[0], e[1], e[2]};
}

TEST(ScreenKindName, AcceptsExactNamesOnly) {
  const struct {
    const char* name;
    ScreenKind kind;
  } good[] = {{"raw", kRaw}, {"unlit", kUnlit}, {"frontlit", kFrontlit}, {"backlit", kBacklit}, {"classic", kClassic}};
  for (const auto& g : good) {
    // 99 matches no listed kind, so a call that returns true without writing k still fails the
    // next check.
    ScreenKind k = static_cast<ScreenKind>(99);
    EXPECT_TRUE(screen_kind_from_name(g.name, k)) << g.name;
    EXPECT_EQ(k, g.kind) << g.name;
  }
  for (const char* bad : {"Raw", "RAW", "raw ", "", "classic2", "back lit"}) {
    // A rejected name must leave the caller's value as it was.
    ScreenKind k = kBacklit;
    EXPECT_FALSE(screen_kind_from_name(bad, k)) << '"' << bad << '"';
    EXPECT_EQ(k, kBacklit) << '"' << bad << '"';
  }
}

// Black, white and pure red for every kind, default darkening, sRGB target.
TEST(ColorLut, ReferenceEntries) {
  const struct {
    ScreenKind kind;
    Rgb black, white, red;
  } cases[] = {
      {kUnlit, {66, 66, 66}, {245, 245, 245}, {236, 105, 120}},
      {kFrontlit, {48, 48, 48}, {245, 245, 245}, {235, 96, 113}},
      {kBacklit, {7, 7, 7}, {248, 248, 248}, {243, 50, 10}},
      {kClassic, {0, 0, 0}, {252, 238, 242}, {232, 53, 111}},
  };
  for (const auto& c : cases) {
    // A darkening of -1.0 selects the default rather than a strength.
    ColorLut lut(ColorSettings{c.kind, -1.0, 0});
    ASSERT_NE(lut.table, nullptr);
    EXPECT_FALSE(lut.identity);
    EXPECT_EQ(entry(lut, 0), c.black) << c.kind;
    EXPECT_EQ(entry(lut, 32767), c.white) << c.kind;
    EXPECT_EQ(entry(lut, 31), c.red) << c.kind;
  }
}

TEST(ColorLut, DarkeningIsCappedAtOneAndZeroKeepsBlackLevel) {
  ColorLut capped(ColorSettings{kUnlit, 1.5, 0});
  ColorLut one(ColorSettings{kUnlit, 1.0, 0});
  // 98304 is 32768 entries times 3 bytes, so the whole table is compared.
  EXPECT_EQ(std::vector<u8>(capped.table, capped.table + 98304), std::vector<u8>(one.table, one.table + 98304));
  ColorLut dflt(ColorSettings{kUnlit, -1.0, 0});
  EXPECT_NE(std::vector<u8>(dflt.table, dflt.table + 98304), std::vector<u8>(one.table, one.table + 98304));
  // Darkening 0 still lifts black by the unlit black level.
  ColorLut zero(ColorSettings{kUnlit, 0.0, 0});
  EXPECT_EQ(entry(zero, 0), (Rgb{66, 66, 66}));
  // A mid grey is brighter with the flatter response.
  EXPECT_GT(entry(zero, 16 | 16 << 5 | 16 << 10)[1], entry(one, 16 | 16 << 5 | 16 << 10)[1]);
}

TEST(ColorLut, DisplayP3TargetDiffersOnlyOffTheGreyAxis) {
  ColorLut srgb(ColorSettings{kBacklit, -1.0, 0});
  ColorLut p3(ColorSettings{kBacklit, -1.0, 1});
  ColorLut other(ColorSettings{kBacklit, -1.0, 7});  // any other value is sRGB
  // Both colour spaces share the same white point and transfer curve, so greys encode alike and
  // only a saturated entry such as pure red (31) can tell the tables apart.
  EXPECT_EQ(entry(p3, 32767), entry(srgb, 32767));
  EXPECT_EQ(entry(p3, 0), entry(srgb, 0));
  EXPECT_NE(entry(p3, 31), entry(srgb, 31));
  EXPECT_EQ(std::vector<u8>(other.table, other.table + 98304), std::vector<u8>(srgb.table, srgb.table + 98304));
}

TEST(ColorLut, RawCopiesWithOverlapAndInPlace) {
  ColorLut raw(ColorSettings{kRaw, -1.0, 0});
  EXPECT_TRUE(raw.identity);
  EXPECT_EQ(raw.table, nullptr);
  std::vector<u8> img(4 * 3 * 3);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<u8>(i * 7);
  const std::vector<u8> orig = img;
  raw.map_rgb888(img.data(), img.data(), 4, 3);
  EXPECT_EQ(img, orig);
  std::vector<u8> dst(img.size(), 0xEE);
  raw.map_rgb888(img.data(), dst.data(), 4, 3);
  EXPECT_EQ(dst, orig);
  // Nine bytes move forward by three, so source and destination share six. A plain front-to-back
  // byte copy would overwrite bytes 3 to 8 before reading them and repeat the first pixel.
  raw.map_rgb888(img.data(), img.data() + 3, 3, 1);  // overlapping move
  EXPECT_EQ(std::vector<u8>(img.begin() + 3, img.begin() + 12), std::vector<u8>(orig.begin(), orig.begin() + 9));
  std::vector<u8> untouched(9, 1);
  // A width of zero must write nothing, even with a height of 3.
  raw.map_rgb888(orig.data(), untouched.data(), 0, 3);
  EXPECT_EQ(untouched, std::vector<u8>(9, 1));
}

// A picture-unit pixel widened from 5 bits looks up exactly its console colour, also in place.
TEST(ColorLut, MapsWidenedPixelsToTheirConsoleColour) {
  ColorLut lut(ColorSettings{kFrontlit, -1.0, 0});
  const u32 colours[] = {0, 31, 31 << 5, 31 << 10, 0x1234, 0x7FFF, 0x2A5F};
  std::vector<u8> img;
  for (u32 c : colours)
    for (u32 sh : {0u, 5u, 10u}) {
      const u32 c5 = (c >> sh) & 31;
      // Repeating the top three bits at the bottom spreads 0..31 over 0..255. For 0x1234 the
      // channels 20, 17 and 4 become 165, 140 and 33.
      img.push_back(static_cast<u8>((c5 << 3) | (c5 >> 2)));
    }
  const int n = static_cast<int>(std::size(colours));
  std::vector<u8> out(img.size());
  lut.map_rgb888(img.data(), out.data(), n, 1);
  // The same pixels are now mapped as one column instead of one row. This call overwrites img, so
  // it has to follow the one that reads img into out.
  lut.map_rgb888(img.data(), img.data(), 1, n);
  for (int i = 0; i < n; ++i) {
    const Rgb want = entry(lut, colours[i]);
    EXPECT_EQ((Rgb{out[i * 3], out[i * 3 + 1], out[i * 3 + 2]}), want) << i;
    EXPECT_EQ((Rgb{img[i * 3], img[i * 3 + 1], img[i * 3 + 2]}), want) << i;
  }
}

}  // namespace
}  // namespace halvern::runtime
