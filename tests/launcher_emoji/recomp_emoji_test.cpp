// Emoji cluster scanning, the colour-font renderer and the country-flag atlas.
#include "launcher/emoji/recomp_emoji.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/emoji/recomp_emoji_flags.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Encodes code points into one to four bytes by their size. U+2614, for example, becomes E2 98 94.
// Nothing is validated, so callers must leave out surrogates and values beyond Unicode.
std::string utf8(std::initializer_list<u32> cps) {
  std::string s;
  for (u32 c : cps) {
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | c >> 6);
      s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += char(0xE0 | c >> 12);
      s += char(0x80 | (c >> 6 & 0x3F));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xF0 | c >> 18);
      s += char(0x80 | (c >> 12 & 0x3F));
      s += char(0x80 | (c >> 6 & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Every cluster of the text as (offset, length).
std::vector<std::pair<size_t, size_t>> clusters(const std::string& text) {
  std::vector<std::pair<size_t, size_t>> found;
  // Offsets count from the start of the text, not from the search position, so each round resumes
  // at the end of the cluster just found.
  size_t from = 0, start = 0, length = 0;
  while (recomp_emoji_scan(text.data(), text.size(), from, &start, &length)) {
    found.emplace_back(start, length);
    from = start + length;
  }
  return found;
}

using Clusters = std::vector<std::pair<size_t, size_t>>;

TEST(EmojiScan, ClusterTable) {
  // Tag characters are four bytes each, so these five add 20 bytes to a sequence.
  const std::string tags = utf8({0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074});  // "gbsct"
  struct Case {
    const char* name;
    std::string text;
    Clusters expected;
  };
  // Lengths are in bytes. The keycap is 1 + 3 + 3 = 7, the family 3 * 4 + 2 * 3 = 18, the complete
  // tag sequence 4 + 20 + 4 = 28. An unfinished sequence falls back to the part that stands on its
  // own: a joiner with no emoji behind it or tags without their end mark stay outside the cluster.
  // Broken UTF-8 is stepped over and must not hide the emoji after it.
  const Case cases[] = {
      {"keycap with VS16", utf8({'#', 0xFE0F, 0x20E3}), {{0, 7}}},
      {"keycap without VS16", utf8({'#', 0x20E3}), {{0, 4}}},
      {"keycap base alone", "#", {}},
      {"digit then VS16 only", utf8({'5', 0xFE0F}), {}},
      {"three regional indicators", utf8({0x1F1EF, 0x1F1F5, 0x1F1FA}), {{0, 8}, {8, 4}}},
      {"skin tone", utf8({0x1F44D, 0x1F3FD}), {{0, 8}}},
      {"two skin tones", utf8({0x1F3FD, 0x1F3FD}), {{0, 4}, {4, 4}}},
      {"text default alone", utf8({0x2764}), {}},
      {"text default with VS16", utf8({0x2764, 0xFE0F}), {{0, 6}}},
      {"text default, VS16 and modifier", utf8({0x261D, 0xFE0F, 0x1F3FB}), {{0, 10}}},
      {"presentation BMP", utf8({0x2614}), {{0, 3}}},
      {"family", utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), {{0, 18}}},
      {"ZWJ at the end", utf8({0x1F468, 0x200D}), {{0, 4}}},
      {"ZWJ then plain text", utf8({0x1F468, 0x200D, 'a', 0x1F600}), {{0, 4}, {8, 4}}},
      {"tag sequence", utf8({0x1F3F4}) + tags + utf8({0xE007F}), {{0, 28}}},
      {"tags without cancel", utf8({0x1F3F4}) + tags, {{0, 4}}},
      {"tags then other text", utf8({0x1F3F4}) + tags + "x", {{0, 4}}},
      {"modifier, ZWJ and text default with VS16", utf8({0x1F3C3, 0x1F3FD, 0x200D, 0x2640, 0xFE0F}), {{0, 17}}},
      {"stray continuation byte", "\x80" + utf8({0x1F600}), {{1, 4}}},
      {"truncated sequence", "a\xF0\x9F" + utf8({0x1F600}), {{3, 4}}},
      {"overlong lead", "\xC0\xAF" + utf8({0x2614}), {{2, 3}}},
      {"plain text", "hello, world", {}},
      {"text around", "hi " + utf8({0x1F600}) + " there " + utf8({0x1F1EB, 0x1F1F7}), {{3, 4}, {14, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clusters(c.text), c.expected);
  }
}

TEST(EmojiScan, StartsAtFromAndChecksArguments) {
  // The first face covers bytes 0 to 3, the letter is byte 4 and the second face starts at 5.
  const std::string text = utf8({0x1F600, 'a', 0x1F601});
  size_t start = 99, length = 99;
  // The search starts inside the first face. Its remaining bytes are no character of their own and
  // are skipped.
  ASSERT_EQ(recomp_emoji_scan(text.data(), text.size(), 1, &start, &length), 1);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(length, 4u);
  // The marker value shows that a call which finds nothing or refuses its arguments leaves the
  // caller's start alone.
  start = length = 99;
  // Starting at the very end is a valid request with no result.
  EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 9, &start, &length), 0);
  EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &start, &length), 0);
  EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 0, nullptr, &length), 0);
  EXPECT_EQ(recomp_emoji_scan(text.data(), text.size(), 0, &start, nullptr), 0);
  EXPECT_EQ(start, 99u);
  // The length bounds the text: a cluster cut by it is not read past.
  EXPECT_EQ(recomp_emoji_scan(text.data(), 3, 0, &start, &length), 0);
}

// The class tables by their sizes: a single code point is a cluster exactly for the emoji
// presentation class and the regional indicators; with U+FE0F also for the text-default class.
TEST(EmojiScan, ClassSizes) {
  int presentation = 0, text_default = 0;
  for (u32 c = 0x20; c < 0x20000; ++c) {
    // Surrogates have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // A regional indicator is a cluster by itself, so these 26 would be counted in the
    // presentation class.
    if (c >= 0x1F1E6 && c <= 0x1F1FF) continue;
    const std::string alone = utf8({c});
    size_t start, length;
    if (recomp_emoji_scan(alone.data(), alone.size(), 0, &start, &length)) {
      ++presentation;
      // Keeps the two counts apart: a character that is a cluster alone is not tried again with
      // the selector.
      continue;
    }
    const std::string with = utf8({c, 0xFE0F});
    // The full length is required so that the selector is known to be part of the cluster.
    if (recomp_emoji_scan(with.data(), with.size(), 0, &start, &length) && length == with.size()) ++text_default;
  }
  // Exact counts catch a range in the tables that is one too long or too short, which the sample
  // cases above could miss.
  EXPECT_EQ(presentation, 1474);
  EXPECT_EQ(text_default, 133);
}

TEST(EmojiRender, StraightensPremultipliedBgra) {
  // Four pixels for four cases: half transparent, opaque, fully transparent, and a colour larger
  // than its alpha.
  u8 px[] = {64, 64, 64, 128, 10, 20, 30, 255, 5, 6, 7, 0, 200, 100, 50, 100};
  recomp_emoji_straighten_bgra(px, 4);
  // Red and blue change places and each colour becomes c * 255 / a, rounded down: 64 at alpha 128
  // gives 127. With alpha 0 there is no division and the bytes are just swapped. In the last pixel
  // 200 at alpha 100 would be 510 and is limited to 255.
  const u8 expected[] = {127, 127, 127, 128, 30, 20, 10, 255, 7, 6, 5, 0, 127, 255, 255, 100};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], expected[i]) << i;
}

TEST(EmojiRender, ArgumentChecksAndFree) {
  // Starts with a size that is not zero, so the check after the first call proves that a refused
  // render clears the result.
  RecompEmojiBitmap b{7, 7, nullptr};
  EXPECT_EQ(recomp_emoji_render(nullptr, 4, 16, &b), 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(recomp_emoji_render("\xF0\x9F\x98\x80", 0, 16, &b), 0);
  EXPECT_EQ(recomp_emoji_render("\xF0\x9F\x98\x80", 4, 0, &b), 0);
  EXPECT_EQ(recomp_emoji_render("\xF0\x9F\x98\x80", 4, 16, nullptr), 0);
  // Both a null pointer and a bitmap without pixels are accepted, so callers can free after a
  // failed render.
  recomp_emoji_free(nullptr);
  recomp_emoji_free(&b);
  EXPECT_EQ(b.pixels, nullptr);
}

// Tests that need real glyphs skip themselves without this font, because the outcome would
// otherwise depend on the machine.
bool colour_font_installed() { return fs::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"); }

// Leaves a picture to look at. The result of the write is not checked, so a failed write does not
// fail the test.
void write_png(const fs::path& path, const RecompEmojiBitmap& b) {
  stbi_write_png(path.c_str(), b.width, b.height, 4, b.pixels, b.width * 4);
}

TEST(EmojiRender, GrinningFaceComesOutInColour) {
  if (!colour_font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  ASSERT_EQ(recomp_emoji_backend_available(), 1);
  EXPECT_STREQ(recomp_emoji_backend_name(), "freetype");
  const std::string grin = utf8({0x1F600});
  RecompEmojiBitmap b{};
  ASSERT_EQ(recomp_emoji_render(grin.data(), grin.size(), 64, &b), 1);
  // The height is exactly the requested size, while the width follows the glyph and is checked as
  // a range.
  EXPECT_EQ(b.height, 64);
  EXPECT_GE(b.width, 56);
  EXPECT_LE(b.width, 80);
  write_png(fs::path(HALVERN_BINARY_DIR) / "emoji_grin.png", b);
  // The face is yellow: opaque pixels with strong red and green and little blue; the corners
  // are transparent.
  int yellow = 0;
  for (int i = 0; i < b.width * b.height; ++i) {
    const u8* p = b.pixels + 4 * i;
    // Fully opaque pixels only, so the soft edge of the face does not count.
    if (p[3] == 255 && p[0] > 200 && p[1] > 150 && p[2] < 100) ++yellow;
  }
  EXPECT_GT(yellow, b.width * b.height / 4);
  // Alpha of the top left pixel.
  EXPECT_EQ(b.pixels[3], 0);
  // A quarter of the way down in the middle column: row 16 of 64, on the forehead. Red well above
  // blue there also shows that the bytes are in RGBA order.
  const u8* centre = b.pixels + 4 * (b.height / 4 * b.width + b.width / 2);
  EXPECT_GT(int(centre[0]) - int(centre[2]), 100);
  recomp_emoji_free(&b);
}

TEST(EmojiRender, ZwjSequenceIsOneGlyphAndWideTextIsRefused) {
  if (!colour_font_installed()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  const std::string family = utf8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
  const std::string single = utf8({0x1F468});
  RecompEmojiBitmap a{}, b{};
  ASSERT_EQ(recomp_emoji_render(family.data(), family.size(), 32, &a), 1);
  ASSERT_EQ(recomp_emoji_render(single.data(), single.size(), 32, &b), 1);
  // Three separate faces would be about three times as wide as one; half a width of slack allows
  // for the different shape of the ligature.
  EXPECT_LT(a.width, b.width * 3 / 2);  // one ligature, not three faces side by side
  recomp_emoji_free(&a);
  recomp_emoji_free(&b);
  // Forty faces in a row are far wider than one cluster can be. The render must refuse them and
  // leave no pixels behind for the caller to free.
  std::string many;
  for (int i = 0; i < 40; ++i) many += utf8({0x1F600});
  EXPECT_EQ(recomp_emoji_render(many.data(), many.size(), 64, &a), 0);
  EXPECT_EQ(a.pixels, nullptr);
  // Text the colour font has no glyph for is not rendered (it stays plain text).
  EXPECT_EQ(recomp_emoji_render_freetype("\xE4\xB8\x80", 3, 32, &a), 0);
}

// A generated flag sheet: cell (r, c) filled with a colour of its own, some cells left empty.
class FlagSheet : public launcher_services::TempDirTest {
 protected:
  // The value is kept in one byte: J and P give 10 * 9 + 15 = 105, while the last cell would be
  // 275 and wraps to 19.
  static u8 red_of(int r, int c) { return u8(10 * r + c); }
  // Draws the sheet in memory and stores it as a PNG in the test's folder. Rows stand for the
  // first letter and columns for the second. A different name keeps an earlier sheet from being
  // overwritten.
  fs::path make_sheet(int w, int h, bool fill_all = true, const char* name = "flags.png") {
    std::vector<u8> px(size_t(w) * h * 4, 0);
    const int cw = w / 26, ch = h / 26;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Integer division can leave pixels over at the right and bottom edges, which are counted
        // to the last cell. For a width of 500 a cell is 19 wide and 6 columns remain.
        const int r = cw ? std::min(y / ch, 25) : 0, c = cw ? std::min(x / cw, 25) : 0;
        // Leaves the cells with an odd sum transparent: AA is filled, AB is empty.
        if (!fill_all && (r + c) % 2) continue;
        u8* p = &px[(size_t(y) * w + x) * 4];
        p[0] = red_of(r, c);
        p[1] = 200;
        p[2] = 30;
        p[3] = 255;
      }
    }
    const fs::path path = dir() / name;
    stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4);
    return path;
  }
};

TEST_F(FlagSheet, SizesFollowTheCells) {
  // 520 / 26 gives cells of 20 x 20, which are then scaled to the requested height of 16.
  ASSERT_EQ(recomp_emoji_flags_load(make_sheet(520, 520).c_str()), 1);
  EXPECT_EQ(recomp_emoji_flags_available(), 1);
  RecompEmojiBitmap b{};
  ASSERT_EQ(recomp_emoji_flags_render('J', 'P', 16, &b), 1);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.height, 16);
  EXPECT_EQ(b.pixels[0], red_of('J' - 'A', 'P' - 'A'));
  EXPECT_EQ(b.pixels[1], 200);
  EXPECT_EQ(b.pixels[3], 255);
  recomp_emoji_free(&b);

  // Cells of 100 x 50, so a flag of height 20 becomes 40 wide. The letters are given in lower case
  // to show that case does not matter.
  ASSERT_EQ(recomp_emoji_flags_load(make_sheet(2600, 1300, true, "wide.png").c_str()), 1);
  ASSERT_EQ(recomp_emoji_flags_render('d', 'e', 20, &b), 1);
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.height, 20);
  // The last pixel of the bitmap, row 19 and column 39: scaling must not pick up colour from the
  // neighbouring cell.
  EXPECT_EQ(b.pixels[(19 * 40 + 39) * 4], red_of(3, 4));
  recomp_emoji_free(&b);

  // A sheet of the wrong size is refused and the one before stays.
  EXPECT_EQ(recomp_emoji_flags_load(make_sheet(500, 520, true, "bad.png").c_str()), 0);
  EXPECT_EQ(recomp_emoji_flags_load((dir() / "missing.png").c_str()), 0);
  EXPECT_EQ(recomp_emoji_flags_load(dir().c_str()), 0);
  EXPECT_EQ(recomp_emoji_flags_load(""), 0);
  // A width of 40 can come only from the wide sheet, so none of the refused loads replaced it.
  ASSERT_EQ(recomp_emoji_flags_render('D', 'E', 20, &b), 1);
  EXPECT_EQ(b.width, 40);
  recomp_emoji_free(&b);
}

TEST_F(FlagSheet, LettersPresenceAndCodes) {
  // The smallest cells used here, 2 x 2 pixels; half of them stay empty.
  ASSERT_EQ(recomp_emoji_flags_load(make_sheet(52, 52, false).c_str()), 1);
  EXPECT_EQ(recomp_emoji_flags_has('A', 'A'), 1);
  EXPECT_EQ(recomp_emoji_flags_has('a', 'a'), 1);
  EXPECT_EQ(recomp_emoji_flags_has('A', 'B'), 0);  // transparent cell
  EXPECT_EQ(recomp_emoji_flags_has('1', 'A'), 0);
  // A byte outside ASCII must not be turned into a cell index.
  EXPECT_EQ(recomp_emoji_flags_has(0xE9, 'A'), 0);
  // As with the font renderer, a refused flag has to reset the sizes set here.
  RecompEmojiBitmap b{1, 1, nullptr};
  EXPECT_EQ(recomp_emoji_flags_render('A', 'B', 16, &b), 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(recomp_emoji_flags_render('A', 'A', 0, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('A', '!', 16, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('A', 'A', 16, nullptr), 0);

  char first = 0, second = 0;
  // The letters are the distances from U+1F1E6: 5 gives F and 17 gives R.
  const std::string fr = utf8({0x1F1EB, 0x1F1F7});
  ASSERT_EQ(recomp_emoji_flags_code(fr.data(), fr.size(), &first, &second), 1);
  EXPECT_EQ(first, 'F');
  EXPECT_EQ(second, 'R');
  // Both outputs may be null when the caller just wants to know whether the text is a flag pair.
  EXPECT_EQ(recomp_emoji_flags_code(fr.data(), fr.size(), nullptr, nullptr), 1);
  // The text must be exactly the two indicators, eight bytes: one byte less or one more is no flag
  // code.
  EXPECT_EQ(recomp_emoji_flags_code(fr.data(), 7, &first, &second), 0);
  const std::string nine = fr + "x";
  EXPECT_EQ(recomp_emoji_flags_code(nine.data(), nine.size(), &first, &second), 0);
  const std::string mixed = utf8({0x1F1EB, 0x1F600});
  EXPECT_EQ(recomp_emoji_flags_code(mixed.data(), mixed.size(), &first, &second), 0);

  // The flag atlas answers for the pairs it holds before the colour font is asked.
  const std::string aa = utf8({0x1F1E6, 0x1F1E6});
  // No check for an installed colour font is needed here, because the loaded sheet supplies the
  // image.
  ASSERT_EQ(recomp_emoji_render(aa.data(), aa.size(), 26, &b), 1);
  EXPECT_EQ(b.width, 26);
  EXPECT_EQ(b.pixels[0], red_of(0, 0));
  recomp_emoji_free(&b);
}

TEST_F(FlagSheet, TransparentSurroundingsDoNotDarkenEdges) {
  // One 2 x 2 cell: the left column opaque red, the right one transparent black.
  std::vector<u8> px(52 * 52 * 4, 0);
  // Fills column 0 of the top left cell, which belongs to the pair AA.
  for (int y = 0; y < 2; ++y) {
    u8* p = &px[(size_t(y) * 52) * 4];
    p[0] = 255;
    p[3] = 255;
  }
  const fs::path path = dir() / "edge.png";
  stbi_write_png(path.c_str(), 52, 52, 4, px.data(), 52 * 4);
  ASSERT_EQ(recomp_emoji_flags_load(path.c_str()), 1);
  RecompEmojiBitmap b{};
  // The whole cell shrinks to one pixel. Alpha is the plain mean, 2 * 255 / 4 = 127.5, rounded to
  // 128. Colour is weighted by alpha, so red stays 255; a plain mean would mix in the transparent
  // black and halve it.
  ASSERT_EQ(recomp_emoji_flags_render('A', 'A', 1, &b), 1);
  ASSERT_EQ(b.width, 1);
  EXPECT_EQ(b.pixels[0], 255);
  EXPECT_EQ(b.pixels[1], 0);
  EXPECT_EQ(b.pixels[2], 0);
  EXPECT_EQ(b.pixels[3], 128);
  recomp_emoji_free(&b);
}

}  // namespace
