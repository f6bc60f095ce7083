// Country flags from a sheet of 26 x 26 cells: row the first letter of the region code, column
// the second. Flags the sheet lacks go to the colour-emoji rasteriser.
#pragma once
#include <cstddef>

#include "launcher/emoji/recomp_emoji.h"

// Decodes the sheet (both sides a multiple of 26): 1, or 0 with any earlier sheet kept.
int recomp_emoji_flags_load(const char* path);
int recomp_emoji_flags_available(void);
// 1 when both are ASCII letters (either case) and the sheet's cell has a visible pixel.
int recomp_emoji_flags_has(int first, int second);
// 1 when text is exactly two regional indicator symbols; the letters come out upper case.
int recomp_emoji_flags_code(const char* text, size_t len, char* first, char* second);
// Draws the flag at a pixel height, keeping the cell's aspect: 1, or 0 (out zeroed).
int recomp_emoji_flags_render(int first, int second, int pixel_height, RecompEmojiBitmap* out);
