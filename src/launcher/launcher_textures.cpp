/*
 * Fills the global textures the launcher draws with and releases them again. File names come from
 * the console profile or the model where they give one, else from a default in the image folder;
 * images without a default are loaded only when named. Loading overwrites the globals without
 * releasing them, so a second load needs a free in between.
 */
#include "launcher/launcher_textures.h"

#include <cstdio>
#include <string>

#include "common/file_io.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_model.h"

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard, g_tpak;
LauncherTexture g_cart[5];
LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;

namespace {

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

bool named(const char* s) { return s && *s; }

}  // namespace

// Byte 16 of the 18-byte TGA header is the bits per pixel. At 32 the image brings its own alpha;
// other depths, and a header that cannot be read in full, go through the colour key loader.
LauncherTexture launcher_texture_load_pad(const std::string& path) {
  std::string header;
  const bool own_alpha = halvern::read_regular_file_part(path, 0, 18, header) == halvern::FileRead::Ok &&
                         header.size() == 18 && static_cast<unsigned char>(header[16]) == 32;
  return own_alpha ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

void launcher_textures_load(const LauncherModel* m) {
  const LauncherSystemProfile* p = m ? m->profile : nullptr;
  // The temporary strings live until the end of the statement, so the pointers stay valid during
  // the load. A box art path from the model does not get the image folder prefix.
  g_boxart = launcher_texture_load(
      (m && named(m->boxart_path)) ? asset(m->boxart_path).c_str() : img("boxart.tga").c_str());
  g_pad = launcher_texture_load_pad(img(p && named(p->pad_image) ? p->pad_image : "pad.tga"));
  // Without a named analog or digital image the texture stays as it was, zeroed at start or after
  // a free.
  if (p && named(p->pad_analog_image)) g_pad_analog = launcher_texture_load(img(p->pad_analog_image).c_str());
  if (p && named(p->pad_digital_image)) g_pad_digital = launcher_texture_load(img(p->pad_digital_image).c_str());
  g_brand = launcher_texture_load(img(p && named(p->brand_image) ? p->brand_image : "brand_mark.tga").c_str());
  if (p && named(p->wordmark_image)) g_wordmark = launcher_texture_load(img(p->wordmark_image).c_str());
  // Cartridge and pak images are loaded only for a game with pak ports.
  if (m && launcher_model_pak_ports(m) > 0) {
    static const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                              "cart_green.tga"};
    for (int i = 0; i < 5; ++i) g_cart[i] = launcher_texture_load(img(kCartFiles[i]).c_str());
    g_tpak = launcher_texture_load(img("tpak_empty.tga").c_str());
  }
  g_verdict_ok = launcher_texture_load(img("verdict_ok.tga").c_str());
  g_verdict_warn = launcher_texture_load(img("verdict_warn.tga").c_str());
  g_verdict_bad = launcher_texture_load(img("verdict_bad.tga").c_str());
  g_verdict_none = launcher_texture_load(img("verdict_none.tga").c_str());
  g_memcard = launcher_texture_load(img("memcard.tga").c_str());
}

void launcher_textures_free() {
  // A texture added to the globals must be listed here too, or it is neither released nor zeroed.
  LauncherTexture* all[] = {&g_boxart, &g_pad,        &g_pad_analog,  &g_pad_digital, &g_brand,
                            &g_wordmark, &g_memcard,  &g_tpak,        &g_cart[0],     &g_cart[1],
                            &g_cart[2],  &g_cart[3],  &g_cart[4],     &g_verdict_ok,  &g_verdict_warn,
                            &g_verdict_bad, &g_verdict_none};
  for (LauncherTexture* t : all) {
    launcher_texture_free(t);
    *t = LauncherTexture{0, 0, 0};
  }
}
