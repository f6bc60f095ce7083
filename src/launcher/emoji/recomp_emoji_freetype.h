#pragma once
#include <cstddef>

#include "launcher/emoji/recomp_emoji_bitmap.h"

// The colour-font rasteriser behind recomp_emoji_render (FreeType, HarfBuzz and the Noto
// Color Emoji font); 0 when the font is missing or the text gives no colour glyph.
int recomp_emoji_render_freetype(const char* text, size_t len, int pixel_height, RecompEmojiBitmap* out);
const char* recomp_emoji_freetype_name(void);
