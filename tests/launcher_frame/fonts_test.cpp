// The launcher's font atlas: the main face with the Japanese, symbol and emoji faces merged in,
// from the files the build puts under assets/fonts; and what missing or unusable files give.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "support/imgui_headless.h"

namespace {

namespace fs = std::filesystem;
using halvern::test::HeadlessImGui;

// The font files are looked up in the build folder, so the result does not depend on the folder
// the test is started from.
std::string built_font(const char* name) { return std::string(HALVERN_BINARY_DIR) + "/assets/fonts/" + name; }

// The font paths are set apart from any ImGui context, so a test has to choose them before it
// creates its HeadlessImGui, which builds the atlas from them.
class LauncherFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/halvern_fonts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Clears the chosen paths, which would otherwise carry over into the next test and point into
    // a deleted folder.
    launcher_fonts_use(nullptr, nullptr, nullptr, nullptr);
    // With an error code the removal reports a failure without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void use_built() {
    // Order of the arguments: main, Japanese, symbols, emoji. The strings are temporaries, so
    // their pointers hold for this call alone.
    launcher_fonts_use(built_font("LatoLatin-Regular.ttf").c_str(), built_font("NotoSansJP-Subset.ttf").c_str(),
                       built_font("NotoSansSymbols2-Regular.ttf").c_str(),
                       built_font("OpenMoji-black-glyf.ttf").c_str());
  }
  static ImFont* main_font() { return ImGui::GetIO().Fonts->Fonts[0]; }
  // The plain FindGlyph returns the fallback glyph for an unknown character, which would make this
  // true for everything.
  static bool has(unsigned c) { return main_font()->FindGlyphNoFallback(ImWchar(c)) != nullptr; }
  // Merged faces share one font, and their configurations lie one after another in merge order.
  // The index must be below ConfigDataCount.
  static std::string face(int i) { return main_font()->ConfigData[i].Name; }

  fs::path dir_;
};

TEST_F(LauncherFonts, BuiltFilesAreThere) {
  for (const char* name : {"LatoLatin-Regular.ttf", "NotoSansJP-Subset.ttf", "NotoSansSymbols2-Regular.ttf",
                           "OpenMoji-black-glyf.ttf"})
    EXPECT_TRUE(fs::is_regular_file(built_font(name))) << name << " (Debian font packages of scripts/packages.txt)";
}

TEST_F(LauncherFonts, MergedFacesGiveKanaKanjiAndSymbols) {
  use_built();
  HeadlessImGui ui;  // builds the atlas
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  EXPECT_EQ(atlas->Fonts.Size, 1) << "merged faces add no font of their own";
  // Stops the test here if a face is missing, since face(2) would read past the configurations.
  ASSERT_GE(main_font()->ConfigDataCount, 3);
  EXPECT_EQ(face(0), "LatoLatin-Regular.ttf");
  EXPECT_EQ(face(1), "NotoSansJP-Subset.ttf");
  EXPECT_EQ(face(2), "NotoSansSymbols2-Regular.ttf");
  EXPECT_FLOAT_EQ(main_font()->FontSize, ui.theme().font_px);
  EXPECT_TRUE(has('A'));
  EXPECT_TRUE(has(0x2026)) << "ellipsis, from the main ranges";
  EXPECT_TRUE(has(0x3042)) << "hiragana a";
  EXPECT_TRUE(has(0x30AB)) << "katakana ka";
  EXPECT_TRUE(has(0x65E5)) << "kanji for sun";
  EXPECT_TRUE(has(0xFF21)) << "full-width A";
  EXPECT_TRUE(has(0x2B50)) << "white medium star";
  EXPECT_TRUE(has(0x2654)) << "chess king";
  EXPECT_FALSE(has(0x0410)) << "Cyrillic is in no range";
#if IM_UNICODE_CODEPOINT_MAX > 0xFFFF
  // The emoji face comes last, so its absence does not shift the indices of the others.
  EXPECT_EQ(face(3), "OpenMoji-black-glyf.ttf");
  EXPECT_TRUE(has(0x1F600)) << "grinning face";
#else
  // A 16-bit ImWchar holds no code point of the emoji blocks: their face is not merged.
  EXPECT_EQ(main_font()->ConfigDataCount, 3);
#endif
  // Text in those faces is measured with their glyphs, not the fallback.
  ui.frame([] {
    // A character without a glyph would be measured with the fallback's advance, so a different
    // width shows that the merged face was used.
    const float kana = ImGui::CalcTextSize("\xE3\x81\x82").x;  // あ
    EXPECT_GT(kana, 0.0f);
    EXPECT_NE(kana, main_font()->FallbackAdvanceX);
  });
}

TEST_F(LauncherFonts, AScaleRasterisesLargerAndDrawsAtTheSameSize) {
  use_built();
  HeadlessImGui ui;
  // The two effects cancel out: glyphs are rasterised at twice the size and drawn at half scale,
  // which keeps the layout and gives sharper text.
  launcher_apply_scale(ui.theme(), 2.0f);
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the atlas if that has not happened yet, so the glyph lookup below
  // has something to search.
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  EXPECT_FLOAT_EQ(main_font()->FontSize, ui.theme().font_px * 2.0f);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
  EXPECT_TRUE(has(0x3042));
}

TEST_F(LauncherFonts, MissingOrUnusableFilesFallBack) {
  const std::string text = (dir_ / "notes.ttf").string();
  std::ofstream(text) << "this is not a font, just some text of a reasonable length\n";
  // Opening a pipe that nobody writes to would block, so this case hangs unless the loader checks
  // that it has a regular file.
  const std::string fifo = (dir_ / "pipe.ttf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = (dir_ / "none.ttf").string();
  const std::string folder = dir_.string();
  const std::string jp = built_font("NotoSansJP-Subset.ttf");
  // The last two fields say whether a kana and a star are expected, which shows for each merged
  // face if it was taken.
  const struct {
    const char* name;
    std::string main, japanese, symbols;
    const char* want_main;
    bool kana, star;
  } cases[] = {
      {"nothing set", "", "", "", "ProggyClean.ttf", false, false},
      {"all missing", missing, missing, missing, "ProggyClean.ttf", false, false},
      {"a folder, a pipe, a text file", folder, fifo, text, "ProggyClean.ttf", false, false},
      {"no main face: the merges still come", missing, jp, built_font("NotoSansSymbols2-Regular.ttf"),
       "ProggyClean.ttf", true, true},
      {"main face only", built_font("LatoLatin-Regular.ttf"), missing, "", "LatoLatin-Regular.ttf", false, false},
  };
  // The faces fail one by one: without a main face ImGui's built-in font takes its place, and the
  // Japanese and symbol faces are still merged into it. The emoji file is missing in all cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher_fonts_use(c.main.c_str(), c.japanese.c_str(), c.symbols.c_str(), missing.c_str());
    // A new context for each case, created after the paths are set, so no atlas carries over from
    // the case before.
    HeadlessImGui ui;
    // Compares just the beginning, because ImGui adds the pixel size to the name of its built-in
    // font.
    EXPECT_EQ(face(0).rfind(c.want_main, 0), 0u) << face(0);
    EXPECT_TRUE(has('A'));
    EXPECT_EQ(has(0x3042), c.kana);
    EXPECT_EQ(has(0x2B50), c.star);
    // Draws with the resulting atlas too, since a font that loads could still fail when it is
    // used.
    ui.frame([] { ImGui::Text("frame with %s", "the font"); });
  }
}

}  // namespace
