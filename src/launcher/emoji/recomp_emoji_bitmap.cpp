/*
 * Releases emoji bitmaps and turns premultiplied BGRA pixels into straight RGBA.
 */
#include "launcher/emoji/recomp_emoji_bitmap.h"

#include <algorithm>
#include <cstdlib>

void recomp_emoji_free(RecompEmojiBitmap* bitmap) {
  if (!bitmap) return;
  std::free(bitmap->pixels);
  bitmap->pixels = nullptr;
  bitmap->width = 0;
  bitmap->height = 0;
}

void recomp_emoji_straighten_bgra(u8* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    const unsigned b = pixels[0], g = pixels[1], r = pixels[2], a = pixels[3];
    // With alpha 0 there is nothing to divide by, and with 255 the values are already straight.
    if (a == 0 || a == 255) {
      pixels[0] = u8(r);
      pixels[2] = u8(b);
      continue;
    }
    // For example, red 100 at alpha 128 becomes 100 * 255 / 128 = 199.
    pixels[0] = u8(std::min(255u, r * 255 / a));
    pixels[1] = u8(std::min(255u, g * 255 / a));
    pixels[2] = u8(std::min(255u, b * 255 / a));
  }
}
