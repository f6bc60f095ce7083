// Emoji clusters shown through sprite characters: when a cluster gets one, how texts are cut,
// the way back to plain text and the text-field callback.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>

#include "launcher/emoji/launcher_emoji_text.h"
#include "launcher/emoji/recomp_emoji.h"

namespace {

// U+1F600 and U+1F44D take four bytes each in UTF-8. They are macros so that they can be joined
// with neighbouring string literals.
#define GRIN "\xF0\x9F\x98\x80"
#define THUMB "\xF0\x9F\x91\x8D"
// U+E000 and U+E001, three bytes each: record n is shown as the character U+E000 + n.
#define SPRITE0 "\xEE\x80\x80"
#define SPRITE1 "\xEE\x80\x81"

// The sprite records and the pixel size are shared by the whole process. Records are dropped on
// both sides of a test, since the expected characters depend on numbering from 0, and the old size
// is put back at the end.
class EmojiText : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_px_ = emoji_pixel_size();
    emoji_sprites_reset();
    emoji_set_pixel_size(18);
  }
  void TearDown() override {
    emoji_sprites_reset();
    emoji_set_pixel_size(saved_px_);
  }
  static bool renders() { return recomp_emoji_backend_available() != 0; }
  // The buffer is filled with 0x7F so that a missing terminator shows up as extra characters in
  // the result instead of passing by luck.
  std::string shown(const char* text, size_t capacity = 256) {
    std::string out(capacity, '\x7F');
    emoji_display(text, out.data(), capacity);
    return out.c_str();
  }
  std::string plain(const char* text, size_t capacity = 1024) {
    std::string out(capacity, '\x7F');
    emoji_restore(text, out.data(), capacity);
    return out.c_str();
  }
  int saved_px_ = 0;
};

TEST_F(EmojiText, PlainTextIsCopiedCutAndCleaned) {
  // The capacity includes the terminator: 6 leaves room for five characters.
  EXPECT_EQ(shown("hello world", 6), "hello");
  EXPECT_EQ(shown("tab\there\x01", 64), "tabhere") << "control characters never show";
  EXPECT_EQ(shown(nullptr), "");
  // Four bytes fit, but the fourth is the first half of the two-byte é, so the cut moves back to
  // "caf".
  EXPECT_EQ(shown("caf\xC3\xA9", 5), "caf") << "a cut never leaves half a character";
  EXPECT_EQ(emoji_sprite_count(), 0);
}

TEST_F(EmojiText, NoSpritesBeforeTheFirstFontBuild) {
  // With a pixel size of 0 there is nothing to render at, so the emoji passes through as plain
  // text and no record is made.
  emoji_set_pixel_size(0);
  EXPECT_EQ(shown("a" GRIN), "a" GRIN);
  EXPECT_EQ(emoji_sprite_count(), 0);
  EXPECT_FALSE(emoji_sprites_changed());
}

TEST_F(EmojiText, OneRecordPerClusterAcrossTexts) {
  if (!renders()) GTEST_SKIP() << "no colour emoji font";
  EXPECT_EQ(shown(GRIN "x" GRIN), SPRITE0 "x" SPRITE0);
  // Records are numbered by first appearance across calls: the thumb becomes number 1 here, while
  // the face keeps the 0 it got from the text before.
  EXPECT_EQ(shown("y" THUMB GRIN), "y" SPRITE1 SPRITE0);
  EXPECT_EQ(emoji_sprite_count(), 2);
  EXPECT_STREQ(emoji_sprite_cluster(0xE001), THUMB);
  EXPECT_TRUE(emoji_sprites_changed()) << "new glyphs for the atlas";
}

TEST_F(EmojiText, ASpriteThatDoesNotFitIsLeftOutWhole) {
  if (!renders()) GTEST_SKIP() << "no colour emoji font";
  // The sprite needs 2 + 3 bytes and a terminator, 6 in all. At 5 the text ends before it,
  // although the "c" behind it would still have fitted.
  EXPECT_EQ(shown("ab" GRIN "c", 5), "ab");
  EXPECT_EQ(shown("ab" GRIN "c", 6), "ab" SPRITE0);
  EXPECT_EQ(shown("ab" GRIN "c", 7), "ab" SPRITE0 "c");
}

TEST_F(EmojiText, RestoreGivesTheTextBack) {
  if (!renders()) GTEST_SKIP() << "no colour emoji font";
  const char* text = "hi " GRIN " and " THUMB "!";
  // Restoring looks the sprites up in the records, so it works while the records made by shown()
  // still exist.
  EXPECT_EQ(plain(shown(text).c_str()), text);
  // A private-use character of the sprite range, typed by a user, reads as that sprite.
  EXPECT_EQ(plain("x" SPRITE1), "x" THUMB);
  // This is U+E005, while just records 0 and 1 exist.
  EXPECT_EQ(plain("\xEE\x80\x85"), "\xEE\x80\x85") << "beyond the records: kept";
  // The first face takes four of the five usable bytes; the second would need eight.
  EXPECT_EQ(plain(SPRITE0 SPRITE0, 6), GRIN) << "a cluster that does not fit ends the text";
}

// Runs the edit callback over buf as if the user's edit left the cursor at cursor.
std::string edit(char* buf, int size, int cursor, int* new_cursor) {
  ImGuiInputTextCallbackData data;
  data.EventFlag = data.Flags = ImGuiInputTextFlags_CallbackEdit;
  data.Buf = buf;
  data.BufTextLen = int(std::strlen(buf));
  // The size counts the terminator, as it does in ImGui's own input fields, so the callback knows
  // how far the text may grow.
  data.BufSize = size;
  data.CursorPos = data.SelectionStart = data.SelectionEnd = cursor;
  emoji_input_callback(&data);
  *new_cursor = data.CursorPos;
  // The selection must move with the cursor: an old offset could point past the shortened text.
  EXPECT_EQ(data.SelectionStart, data.CursorPos);
  EXPECT_EQ(data.SelectionEnd, data.CursorPos);
  return buf;
}

TEST_F(EmojiText, TypingAnEmojiKeepsTheCursorAfterIt) {
  if (!renders()) GTEST_SKIP() << "no colour emoji font";
  // The cursor stands at byte 6, after "ab" and the four-byte emoji. The sprite is one byte
  // shorter, so the same place becomes 5.
  char buf[64] = "ab" GRIN "cd";
  int cursor = -1;
  EXPECT_EQ(edit(buf, sizeof buf, 6, &cursor), "ab" SPRITE0 "cd");
  EXPECT_EQ(cursor, 5) << "right after the one sprite character";
  // Nothing to change: the text and the cursor stay.
  EXPECT_EQ(edit(buf, sizeof buf, 2, &cursor), "ab" SPRITE0 "cd");
  EXPECT_EQ(cursor, 2);
}

TEST_F(EmojiText, AFontBuildAtANewSizeRendersTheSpritesAgain) {
  if (!renders()) GTEST_SKIP() << "no colour emoji font";
  ImGuiContext* ctx = ImGui::CreateContext();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* font = atlas->AddFontDefault();
  shown(GRIN);
  // The order matters: sprites are announced to the atlas before Build() and their pixels are
  // filled in afterwards. The sprite above was made at 18, so this call also has to take over the
  // new size.
  emoji_fonts_add(atlas, font, 36.0f);
  EXPECT_EQ(emoji_pixel_size(), 36);
  atlas->Build();
  emoji_fonts_fill(atlas);
  EXPECT_FALSE(emoji_sprites_changed());
  const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(0xE000));
  ASSERT_NE(g, nullptr);
  // 24 lies between the two sizes, so a glyph still drawn at 18 fails while some empty margin at
  // 36 is tolerated.
  EXPECT_GT(g->Y1 - g->Y0, 24.0f) << "drawn at the new size, not the 18 it was first made at";
  // One pixel of space follows the image.
  EXPECT_FLOAT_EQ(g->AdvanceX, g->X1 - g->X0 + 1.0f);
  ImGui::DestroyContext(ctx);
}

}  // namespace
