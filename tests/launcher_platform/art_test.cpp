// The launcher's drawn pictures: the build writes them under assets/img as 32-bit TGA with
// alpha, copies them beside the executables that run the launcher, and the launcher loads them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "launcher/frame/launcher_backend.h"
#include "launcher/platform/launcher_gl.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/platform/launcher_textures.h"
#include "launcher/emoji/recomp_emoji.h"
#include "launcher/emoji/recomp_emoji_flags.h"
#include "support/gba_descriptor.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace {

// The size a built picture must have in pixels. It is compared with both the TGA header and the
// decoded image, so resizing a picture in the build means changing its row below.
struct Picture {
  const char* name;
  int width, height;
};

const Picture kPictures[] = {
    {"pad_gba.tga", 480, 288},    {"pad.tga", 480, 312},          {"brand_mark.tga", 128, 128},
    {"verdict_ok.tga", 64, 64},   {"verdict_warn.tga", 64, 64},   {"verdict_bad.tga", 64, 64},
    {"verdict_none.tga", 64, 64}, {"boxart.tga", 288, 400},       {"memcard.tga", 296, 328},
    {"cart_empty.tga", 64, 64},   {"cart_red.tga", 64, 64},       {"cart_blue.tga", 64, 64},
    {"cart_yellow.tga", 64, 64},  {"cart_green.tga", 64, 64},     {"tpak_empty.tga", 176, 224},
    // The controller pictures the other consoles' profiles name.
    {"pad_snes.tga", 480, 312},   {"pad_nes.tga", 480, 312},      {"pad_genesis.tga", 480, 312},
    {"pad_n64.tga", 480, 312},    {"pad_psx.tga", 480, 312},      {"pad_psx_analog.tga", 480, 312},
    {"pad_psx_digital.tga", 480, 312}, {"pad_gb.tga", 240, 392},  {"pad_gbc.tga", 240, 392},
    {"pad_nds.tga", 480, 312},    {"pad_sms.tga", 480, 312},      {"pad_vb.tga", 480, 312}};

// Names the file in the build tree. asset() leads to the copy beside the executable, and tests
// compare the two.
std::string built(const char* name) { return std::string(HALVERN_BINARY_DIR) + "/assets/img/" + name; }

// A missing file gives an empty string, so check the size before reading header bytes from it.
std::string bytes_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(LauncherArt, BuiltPicturesAre32BitTgaWithAntiAliasedAlpha) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    const std::string file = bytes_of(built(p.name));
    ASSERT_GE(file.size(), 18u) << "drawn at build time by tools/launcher_art";
    // The cast matters because plain char may be signed, and a byte such as 0xE0 would then read
    // as negative.
    const auto u8 = [&](int i) { return static_cast<unsigned char>(file[i]); };
    // Type 2 is uncompressed true colour and type 10 is the same with run-length encoding; the
    // build may write either.
    EXPECT_TRUE(u8(2) == 2 || u8(2) == 10) << "true-colour TGA";
    EXPECT_EQ(u8(16), 32) << "the pad loader keeps a 32-bit TGA's own alpha";
    EXPECT_EQ(u8(17) & 0x0F, 8) << "8 alpha bits";
    // Sizes are stored low byte first, and the shift binds tighter than the "or": a width of 480
    // is stored as 224 and 1, and 224 | 1 << 8 is 480.
    EXPECT_EQ(u8(12) | u8(13) << 8, p.width);
    EXPECT_EQ(u8(14) | u8(15) << 8, p.height);

    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(built(p.name).c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, p.width);
    EXPECT_EQ(h, p.height);
    int opaque = 0, partial = 0;
    // Sorts pixels by alpha alone. A 64 x 64 picture has 4096 pixels, so more than 204 must be
    // fully opaque, and more than 16 must lie strictly between clear and opaque.
    for (int i = 0; i < w * h; ++i) {
      const unsigned char a = px[i * 4 + 3];
      opaque += a == 255;
      partial += a > 0 && a < 255;
    }
    EXPECT_EQ(px[3], 0) << "the corner is see-through";
    EXPECT_GT(opaque, w * h / 20) << "a picture, not an empty sheet";
    EXPECT_GT(partial, 16) << "round edges are anti-aliased";
    launcher_image_free(px);

    EXPECT_EQ(bytes_of(asset((std::string("assets/img/") + p.name).c_str())), file)
        << "the same file beside the executable";
  }
}

TEST(LauncherArt, EveryProfilesPictureIsDrawn) {
  for (const LauncherSystemProfile* p : {&kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64,
                                         &kSystemProfileGenesis, &kSystemProfileGba, &kSystemProfileNes,
                                         &kSystemProfileGbc, &kSystemProfileGb, &kSystemProfileNds,
                                         &kSystemProfile_smsgg, &kSystemProfile_vb}) {
    for (const char* name : {p->pad_image, p->pad_analog_image, p->pad_digital_image, p->brand_image,
                             p->wordmark_image}) {
      // A profile may leave a picture out, as null or as an empty name; only names that are given
      // must exist.
      if (!name || !*name) continue;
      EXPECT_TRUE(std::filesystem::exists(built(name))) << p->id << ": " << name;
    }
  }
}

// The flag sheet: 26 x 26 cells of the colour emoji font's flags, the pairs it has no flag for
// left empty, loaded as the launcher loads it.
TEST(LauncherArt, FlagSheetHoldsTheFontsFlags) {
  const std::string sheet = built("flags.png");
  // The sheet has to be loaded before recomp_emoji_flags_has() is asked anything below, hence the
  // ASSERT.
  ASSERT_EQ(recomp_emoji_flags_load(sheet.c_str()), 1) << "drawn at build time from fonts-noto-color-emoji";
  EXPECT_EQ(bytes_of(asset("assets/img/flags.png")), bytes_of(sheet)) << "the same file beside the executable";
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(sheet.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w % 26, 0);
  EXPECT_EQ(h % 26, 0);
  // Dividing is exact because the two checks above require both sides to be multiples of 26.
  const int cw = w / 26, ch = h / 26;
  EXPECT_GT(cw, ch) << "flags are wider than tall";
  int present = 0;
  // The first letter picks the row and the second the column. Each answer is 0 or 1, so the sum
  // counts the flags among the 676 pairs.
  for (int r = 0; r < 26; ++r)
    for (int c = 0; c < 26; ++c) present += recomp_emoji_flags_has('A' + r, 'A' + c);
  EXPECT_GT(present, 200);
  EXPECT_LT(present, 300);
  for (const char* code : {"FR", "JP", "SE", "BR", "US", "GB", "DE"}) EXPECT_EQ(recomp_emoji_flags_has(code[0], code[1]), 1) << code;
  // Pairs that name no region are empty, not the font's question-mark flag.
  for (const char* code : {"AA", "QQ", "XX", "ZZ"}) EXPECT_EQ(recomp_emoji_flags_has(code[0], code[1]), 0) << code;
  // France, blue white red from left to right, in the middle row of its cell.
  const auto at = [&](const char* code, float fx, float fy) {
    // For "FR" the row is 5 and the column 17; fx and fy are then fractions of that one cell, so
    // 0.5 and 0.5 is its middle.
    const int x = (code[1] - 'A') * cw + int(fx * cw), y = (code[0] - 'A') * ch + int(fy * ch);
    const unsigned char* p = px + (size_t(y) * w + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // With three equal stripes, 0.2, 0.5 and 0.8 fall well inside them, away from the blended edges.
  const auto blue = at("FR", 0.2f, 0.5f), white = at("FR", 0.5f, 0.5f), red = at("FR", 0.8f, 0.5f);
  EXPECT_GT(blue[2], 120);
  EXPECT_LT(blue[0], 80);
  EXPECT_GT(white[0] + white[1] + white[2], 600);
  EXPECT_GT(red[0], 180);
  // White is also strong in red, so the low blue value is what tells this stripe from the middle
  // one.
  EXPECT_LT(red[2], 100);
  for (const auto& p : {blue, white, red}) EXPECT_EQ(p[3], 255);
  launcher_image_free(px);
  RecompEmojiBitmap bmp{};
  // Lower-case letters name the same flag as "FR" above.
  ASSERT_EQ(recomp_emoji_flags_render('f', 'r', 18, &bmp), 1);
  EXPECT_EQ(bmp.height, 18);
  // The width keeps the cell's proportions and is rounded to the nearest pixel: a 40 x 32 cell at
  // height 18 gives 22.5, and adding 0.5 before the cut makes 23.
  EXPECT_EQ(bmp.width, int(float(cw) * 18.0f / float(ch) + 0.5f));
  recomp_emoji_free(&bmp);
}

class LauncherArtTextures : public halvern::test::XvfbTest {
 protected:
  // Textures need a live graphics context, so the display comes up first and then a window is
  // opened.
  void SetUp() override {
    XvfbTest::SetUp();
    env_.set("RAZ_SCRIPT", "quit");
    env_.set("RAZ_TEST_HIDDEN", "1");
    ASSERT_EQ(launcher_platform_open(&p_, "art", 320, 240), 1);
  }
  // The textures are freed while the window's context still exists; closing the platform first
  // would leave nothing to free them from.
  void TearDown() override {
    launcher_textures_free();
    launcher_platform_close(&p_);
  }

  ScopedEnv env_;
  LauncherPlatform p_{};
};

TEST_F(LauncherArtTextures, ThisGamesLauncherFindsEveryPicture) {
  RecompLauncherCConfig config = gba_descriptor();
  auto settings = std::make_unique<LauncherSettings>();
  auto model = std::make_unique<LauncherModel>();
  // The model has to know the console before the textures load, since that decides the pad
  // picture. The general pad.tga is 312 high, so the expected height of 288 would expose a
  // fallback to it.
  launcher_model_init(model.get(), settings.get(), &config, nullptr);
  launcher_textures_load(model.get());
  const struct {
    const LauncherTexture* texture;
    const char* name;
    int width, height;
  } cases[] = {{&g_pad, "pad_gba.tga", 480, 288},         {&g_brand, "brand_mark.tga", 128, 128},
               {&g_boxart, "boxart.tga", 288, 400},        {&g_memcard, "memcard.tga", 296, 328},
               {&g_verdict_ok, "verdict_ok.tga", 64, 64},   {&g_verdict_warn, "verdict_warn.tga", 64, 64},
               {&g_verdict_bad, "verdict_bad.tga", 64, 64}, {&g_verdict_none, "verdict_none.tga", 64, 64}};
  for (const auto& c : cases) {
    // OpenGL does not hand out 0 as a texture name, so 0 means that nothing was loaded.
    EXPECT_NE(c.texture->id, 0u) << c.name;
    EXPECT_EQ(c.texture->width, c.width) << c.name;
    EXPECT_EQ(c.texture->height, c.height) << c.name;
  }
}

}  // namespace
