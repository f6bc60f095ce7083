// The bitmap the emoji renderers hand back, shared by all of them.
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

void recomp_emoji_free(RecompEmojiBitmap* bitmap);

// Premultiplied BGRA to straight RGBA in place, as the rasteriser hands its pixels over.
void recomp_emoji_straighten_bgra(u8* pixels, size_t count);
