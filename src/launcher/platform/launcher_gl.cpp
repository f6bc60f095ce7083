/*
 * Decodes picture files to four-channel pixels with stb_image and can turn them into OpenGL
 * textures. Both public loading routes go through decode_rgba, so they accept and reject the same
 * files. The texture route applies the optional colour key before the upload and then frees the
 * pixels, whereas pixels returned by launcher_image_load_rgba belong to the caller.
 */
#include "launcher/platform/launcher_gl.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <cstdlib>
#include <string>

#include "common/file_io.h"

namespace {

// Pictures of the launcher are small; anything larger is not one of them.
constexpr size_t kMaxImageFile = 64u << 20;

unsigned char* decode_rgba(const char* path, int* w, int* h) {
  if (!path || !*path) return nullptr;
  std::string bytes;
  if (halvern::read_regular_file(path, kMaxImageFile, bytes) != halvern::FileRead::Ok || bytes.empty()) return nullptr;
  int n = 0;
  // The final 4 forces RGBA whatever the file holds, so n goes unused and later code can step four
  // bytes per pixel.
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), w, h, &n, 4);
  if (pixels && (*w <= 0 || *h <= 0)) {
    stbi_image_free(pixels);
    return nullptr;
  }
  return pixels;
}

}  // namespace

unsigned char* launcher_image_load_rgba(const char* path, int* width_out, int* height_out) {
  int w = 0, h = 0;
  unsigned char* pixels = decode_rgba(path, &w, &h);
  if (!pixels) return nullptr;
  if (width_out) *width_out = w;
  if (height_out) *height_out = h;
  return pixels;
}

void launcher_image_free(unsigned char* pixels) {
  if (pixels) stbi_image_free(pixels);
}

// Distance is the largest of the three channel differences. With a corner of (10, 20, 30) and
// tolerance 24, (34, 20, 30) is 24 away and turns transparent, while (35, 20, 30) keeps its alpha.
void launcher_image_colorkey(unsigned char* rgba, int width, int height, int tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = rgba + i * 4;
    int d = std::abs(p[0] - kr);
    int dg = std::abs(p[1] - kg);
    int db = std::abs(p[2] - kb);
    if (dg > d) d = dg;
    if (db > d) d = db;
    if (d <= tolerance) p[3] = 0;
  }
}

LauncherTexture launcher_texture_load(const char* path, int colorkey_tolerance) {
  LauncherTexture tex{0, 0, 0};
  int w = 0, h = 0;
  unsigned char* pixels = decode_rgba(path, &w, &h);
  if (!pixels) return tex;
  if (colorkey_tolerance >= 0) launcher_image_colorkey(pixels, w, h, colorkey_tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete, so it has to be replaced.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  // glTexImage2D has taken its own copy by now.
  stbi_image_free(pixels);
  tex.id = id;
  tex.width = w;
  tex.height = h;
  return tex;
}

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  return launcher_texture_load(path, tolerance < 0 ? 0 : tolerance);
}

// Zeroing the id turns a repeated call into a no-op; width and height keep their old values.
void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || texture->id == 0) return;
  GLuint id = texture->id;
  glDeleteTextures(1, &id);
  texture->id = 0;
}
