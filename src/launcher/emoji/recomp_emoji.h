// Emoji room: finding emoji clusters in UTF-8 text (recomp_emoji), the bitmap the renderers share
// (recomp_emoji_bitmap), drawing them from the flag atlas (recomp_emoji_flags) or a colour font
// (recomp_emoji_freetype), and putting them into ImGui text (launcher_emoji_text). It may use the
// utilities room only.
//
// Emoji clusters in UTF-8 text and their colour rasterisation, for names and chat that the
// launcher's text font cannot draw.
#pragma once
#include <cstddef>

#include "common/types.h"
#include "launcher/emoji/recomp_emoji_bitmap.h"
#include "launcher/emoji/recomp_emoji_freetype.h"

// The first emoji cluster whose first byte is at or after from: 1 with its byte offset and
// length, 0 when there is none (or text, start or length is null; nothing is stored then).
int recomp_emoji_scan(const char* text, size_t len, size_t from, size_t* start, size_t* length);

// Rasterises one cluster at a pixel height into out (zeroed first): flags from the flag atlas
// when it has them, everything else through the colour-font back end. 1 on success.
int recomp_emoji_render(const char* cluster, size_t len, int pixel_height, RecompEmojiBitmap* out);
// "freetype" when a colour emoji font renders, else "none" (emoji then stay plain text).
const char* recomp_emoji_backend_name(void);
int recomp_emoji_backend_available(void);
