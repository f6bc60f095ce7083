// Emoji clusters in UTF-8 text and their colour rasterisation, for names and chat that the
// launcher's text font cannot draw.
#pragma once
#include <cstddef>

#include "common/types.h"

// Straight (not premultiplied) RGBA, rows top to bottom; pixels come from malloc and belong to
// the bitmap until recomp_emoji_free.
struct RecompEmojiBitmap {
  s32 width;
  s32 height;
  u8* pixels;
};

// The first emoji cluster whose first byte is at or after from: 1 with its byte offset and
// length, 0 when there is none (or text, start or length is null; nothing is stored then).
int recomp_emoji_scan(const char* text, size_t len, size_t from, size_t* start, size_t* length);

// Rasterises one cluster at a pixel height into out (zeroed first): flags from the flag atlas
// when it has them, everything else through the colour-font back end. 1 on success.
int recomp_emoji_render(const char* cluster, size_t len, int pixel_height, RecompEmojiBitmap* out);
void recomp_emoji_free(RecompEmojiBitmap* bitmap);
// "freetype" when a colour emoji font renders, else "none" (emoji then stay plain text).
const char* recomp_emoji_backend_name(void);
int recomp_emoji_backend_available(void);

// The colour-font rasteriser behind recomp_emoji_render (FreeType, HarfBuzz and the Noto
// Color Emoji font); 0 when the font is missing or the text gives no colour glyph.
int recomp_emoji_render_freetype(const char* text, size_t len, int pixel_height, RecompEmojiBitmap* out);
const char* recomp_emoji_freetype_name(void);

// Premultiplied BGRA to straight RGBA in place, as the rasteriser hands its pixels over.
void recomp_emoji_straighten_bgra(u8* pixels, size_t count);
