/*
 * Checks picture decoding, the colour key that turns pixels near the top-left colour transparent,
 * and the textures made from such pictures. One tiny picture and its tables of expected cleared
 * pixels serve the plain memory tests and the GL tests alike. The GL tests write it to a temporary
 * folder, load it through the launcher and read the texture back to compare it pixel by pixel.
 * Broken, missing and blocking inputs have to give null or an empty texture.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_gl.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_textures.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

// A 4x2 picture: the top-left key colour, pixels off by up to 25 in one channel, other colours.
constexpr int kW = 4, kH = 2;
const unsigned char kRgb[kW * kH * 3] = {
    100, 150, 200,  100, 150, 200,  124, 150, 200,  100, 126, 200,   // key, key, +24 r, -24 g
    100, 150, 225,  75, 150, 200,   10, 20, 30,     100, 150, 176};  // +25 b, -25 r, other, -24 b
// Which pixels the key clears at tolerance 0 and at 24.
const bool kClearedExact[kW * kH] = {true, true, false, false, false, false, false, false};
// The tolerance is inclusive and applies in both directions: 124 against 100 differs by 24 and is
// cleared, 225 against 200 differs by 25 and stays.
const bool kCleared24[kW * kH] = {true, true, true, true, false, false, false, true};

// Widens packed RGB to RGBA with one alpha for all pixels, giving both the input for keying and
// the expected result of decoding.
std::vector<unsigned char> rgba_of(const unsigned char* rgb, int count, unsigned char alpha) {
  std::vector<unsigned char> out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], alpha});
  return out;
}

TEST(ColorKey, ClearsExactlyThePixelsNearTheTopLeftColour) {
  // A negative tolerance behaves like 0, clearing exact matches only.
  const struct {
    int tolerance;
    const bool* cleared;
  } cases[] = {{0, kClearedExact}, {24, kCleared24}, {-5, kClearedExact}};
  for (const auto& c : cases) {
    // Alpha 200 instead of 255 shows that kept pixels retain their own alpha and are not reset to
    // opaque.
    std::vector<unsigned char> px = rgba_of(kRgb, kW * kH, 200);
    launcher_image_colorkey(px.data(), kW, kH, c.tolerance);
    for (int i = 0; i < kW * kH; ++i) {
      EXPECT_EQ(px[i * 4 + 3], c.cleared[i] ? 0 : 200) << "tolerance " << c.tolerance << " pixel " << i;
      EXPECT_EQ(px[i * 4], kRgb[i * 3]) << "colour is kept";
    }
  }
}

// Owns a temporary folder for the length of a scope, so it is removed even when an ASSERT leaves
// the test early.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/halvern_launcher_gl_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // An empty name yields the folder's own path with a trailing slash, which the failure tests use
  // as a path that is no file.
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

TEST(ImageLoad, DecodesToRgbaAndRefusesWhatIsNoPicture) {
  TempDir dir;
  const std::string png = dir.file("p.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), kW, kH, 3, kRgb, kW * 3));
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(png.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  // The file has no alpha channel, so each pixel must come out with alpha 255.
  EXPECT_EQ(0, std::memcmp(px, rgba_of(kRgb, kW * kH, 255).data(), kW * kH * 4));
  launcher_image_free(px);
  launcher_image_free(nullptr);

  const std::string junk = dir.file("junk.png");
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  const std::string fifo = dir.file("fifo.png");
  // The pipe has no writer, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& bad : {junk, dir.file("missing.png"), dir.file(""), fifo, std::string()})
    EXPECT_EQ(launcher_image_load_rgba(bad.c_str(), &w, &h), nullptr) << bad;
  EXPECT_EQ(launcher_image_load_rgba(nullptr, nullptr, nullptr), nullptr);
}

class Textures : public halvern::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    env_.set("RAZ_SCRIPT", "quit");
    env_.set("RAZ_TEST_HIDDEN", "1");
    // Texture calls need the GL context that comes with the window. A fatal failure here keeps the
    // test body from running, but TearDown still does.
    ASSERT_EQ(launcher_platform_open(&p_, "textures", 320, 240), 1);
  }
  void TearDown() override { launcher_platform_close(&p_); }

  // Fetches level 0 as tightly packed RGBA. The size comes from the struct, so it must match the
  // uploaded picture or the buffer would not fit.
  static std::vector<unsigned char> read_back(const LauncherTexture& t) {
    std::vector<unsigned char> px(static_cast<size_t>(t.width) * t.height * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
  }

  ScopedEnv env_;
  LauncherPlatform p_{};
  TempDir dir_;
};

TEST_F(Textures, ColourKeyOnTgaAndPng) {
  const std::string tga = dir_.file("pad.tga");
  const std::string png = dir_.file("pad.png");
  ASSERT_TRUE(stbi_write_tga(tga.c_str(), kW, kH, 3, kRgb));
  ASSERT_TRUE(stbi_write_png(png.c_str(), kW, kH, 3, kRgb, kW * 3));
  for (const std::string& path : {tga, png}) {
    for (int tolerance : {0, 24}) {
      LauncherTexture t = launcher_texture_load_colorkey(path.c_str(), tolerance);
      ASSERT_NE(t.id, 0u) << path;
      ASSERT_EQ(t.width, kW);
      ASSERT_EQ(t.height, kH);
      std::vector<unsigned char> px = read_back(t);
      const bool* cleared = tolerance == 0 ? kClearedExact : kCleared24;
      for (int i = 0; i < kW * kH; ++i) {
        EXPECT_EQ(px[i * 4 + 3], cleared[i] ? 0 : 255) << path << " tolerance " << tolerance << " pixel " << i;
        // TGA stores blue first, so comparing blue catches swapped channels as well as colours
        // lost in keying.
        EXPECT_EQ(px[i * 4 + 2], kRgb[i * 3 + 2]) << path << " pixel " << i;
      }
      launcher_texture_free(&t);
      // Free takes a pointer so that it can zero the id, which is what makes a second free
      // harmless.
      EXPECT_EQ(t.id, 0u);
    }
    LauncherTexture plain = launcher_texture_load(path.c_str());
    ASSERT_NE(plain.id, 0u);
    for (int i = 0; i < kW * kH; ++i) EXPECT_EQ(read_back(plain)[i * 4 + 3], 255) << "no key without tolerance";
    launcher_texture_free(&plain);
  }
  // Reports a GL error left behind by the loads, reads and frees above.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Textures, FailuresGiveTheEmptyTextureAndFreeingIsIdempotent) {
  LauncherTexture missing = launcher_texture_load(dir_.file("missing.tga").c_str());
  EXPECT_EQ(missing.id, 0u);
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(missing.height, 0);
  LauncherTexture folder = launcher_texture_load_colorkey(dir_.file("").c_str(), 24);
  EXPECT_EQ(folder.id, 0u);

  const std::string png = dir_.file("one.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), kW, kH, 3, kRgb, kW * 3));
  LauncherTexture a = launcher_texture_load(png.c_str());
  LauncherTexture b = launcher_texture_load(png.c_str());
  ASSERT_NE(a.id, 0u);
  ASSERT_NE(b.id, a.id);
  // Freeing zeroes a.id, so the copy keeps the name for asking GL whether the texture is gone.
  LauncherTexture copy = a;
  launcher_texture_free(&a);
  launcher_texture_free(&a);  // second free: nothing to delete
  EXPECT_EQ(a.width, kW);     // size is kept
  EXPECT_FALSE(glIsTexture(copy.id));
  // The second free must not have hit the other live texture.
  EXPECT_TRUE(glIsTexture(b.id));
  launcher_texture_free(&b);
  launcher_texture_free(nullptr);
}

TEST_F(Textures, PadPictureKeyedUnlessItHasItsOwnAlpha) {
  const std::string rgb = dir_.file("pad24.tga");
  const std::string rgba = dir_.file("pad32.tga");
  ASSERT_TRUE(stbi_write_tga(rgb.c_str(), kW, kH, 3, kRgb));
  // This file has an alpha channel that is opaque throughout. It still turns keying off, so the
  // channel's presence decides, not its values.
  const std::vector<unsigned char> px = rgba_of(kRgb, kW * kH, 255);
  ASSERT_TRUE(stbi_write_tga(rgba.c_str(), kW, kH, 4, px.data()));
  LauncherTexture keyed = launcher_texture_load_pad(rgb);
  LauncherTexture own = launcher_texture_load_pad(rgba);
  ASSERT_NE(keyed.id, 0u);
  ASSERT_NE(own.id, 0u);
  const std::vector<unsigned char> a = read_back(keyed), b = read_back(own);
  for (int i = 0; i < kW * kH; ++i) {
    // Without a tolerance argument, the pad loader clears the same pixels as an explicit 24.
    EXPECT_EQ(a[i * 4 + 3], kCleared24[i] ? 0 : 255) << i;
    EXPECT_EQ(b[i * 4 + 3], 255) << i;
  }
  launcher_texture_free(&keyed);
  launcher_texture_free(&own);
}

TEST_F(Textures, PadPictureAtAFifoIsNoPictureAndNoWait) {
  const std::string fifo = dir_.file("pad.tga");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Must return instead of waiting for a writer, with the same empty result as for a missing file.
  LauncherTexture pad = launcher_texture_load_pad(fifo);
  EXPECT_EQ(pad.id, 0u);
  EXPECT_EQ(pad.width, 0);
}

TEST_F(Textures, WindowIconFromAPicture) {
  const std::string png = dir_.file("icon.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), kW, kH, 3, kRgb, kW * 3));
  launcher_platform_set_icon(&p_, png.c_str());
  // A missing file, an empty path and null must all be tolerated. The icon itself is not read
  // back; the test checks that the calls return and the window is still there.
  launcher_platform_set_icon(&p_, dir_.file("missing.png").c_str());
  launcher_platform_set_icon(&p_, "");
  launcher_platform_set_icon(&p_, nullptr);
  EXPECT_NE(p_.window, nullptr);
}

}  // namespace
