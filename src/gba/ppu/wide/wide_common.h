// Pieces of the wide-view renderer shared with the foreign-presentation hook of the native one.
#pragma once
#include <cstring>

#include "gba/ppu/ppu_render.h"

namespace gba::wide_internal {

inline u8 pixel_flags(u8 semi, u8 first, u8 second, u8 ctrl) {
  return static_cast<u8>(semi | ((first & (ctrl >> 5)) << 1) | (second << 2) | kPixelValid);
}

// A layer's packed entry without colour, by the window's effect bit.
struct Cand {
  u64 base[2];
  Cand(s32 key, u8 layer, u8 semi, u8 first, u8 second)
      : base{pack(key, 0, layer, pixel_flags(semi, first, second, 0)),
             pack(key, 0, layer, pixel_flags(semi, first, second, 0x20))} {}
};

inline Cand bg_cand(const u8* io, u32 n, u16 bldcnt) {
  const u16 cnt = rd16(io, 0x08 + 2 * n);
  return Cand(static_cast<s32>((cnt & 3) * 256 + 128 + n), static_cast<u8>(n), 0, (bldcnt >> n) & 1,
              (bldcnt >> (8 + n)) & 1);
}

// One text background's registers.
struct TextBg {
  u32 n;
  u32 char_base, screen_base;
  bool bpp8, wide;
  u32 wmask, hmask;
  u32 hofs, vofs;

  TextBg(const u8* io, u32 bg) : n(bg) {
    const u16 cnt = rd16(io, 0x08 + 2 * bg);
    char_base = ((cnt >> 2) & 3) * 0x4000;
    bpp8 = cnt & 0x80;
    screen_base = ((cnt >> 8) & 31) * 0x800;
    wide = cnt & 0x4000;
    wmask = wide ? 511 : 255;
    hmask = (cnt & 0x8000) ? 511 : 255;
    hofs = rd16(io, 0x10 + 4 * bg) & 511;
    vofs = rd16(io, 0x12 + 4 * bg) & 511;
  }
  u16 map_entry(const u8* vram, u32 mx, u32 my) const {
    const u32 block = (my >= 256 ? (wide ? 2 : 1) : 0) + (mx >= 256 ? 1 : 0);
    return rd16(vram, screen_base + block * 2048 + ((my >> 3) & 31) * 64 + ((mx >> 3) & 31) * 2);
  }
  // Background palette index of the pixel (bank included for 4-bit tiles); 0 is transparent.
  u32 pixel(const u8* vram, u16 entry, u32 mx, u32 my) const {
    const u32 tile = entry & 0x3FF;
    const u32 c = (mx & 7) ^ ((entry & 0x400) ? 7 : 0);
    const u32 r = (my & 7) ^ ((entry & 0x800) ? 7 : 0);
    if (bpp8) {
      const u32 row_addr = char_base + (tile * 8 + r) * 8;
      return row_addr + 7 < kVramBytes ? vram[row_addr + c] : 0;
    }
    const u32 index = (vram[char_base + (tile * 8 + r) * 4 + c / 2] >> ((c & 1) * 4)) & 15;
    return index ? (entry >> 12) * 16 + index : 0;
  }
};

// Bilinear mix of four BGR555 texels with fractions fx, fy in 1/256; bit 15 clear.
inline u16 bilinear(u16 c00, u16 c10, u16 c01, u16 c11, u32 fx, u32 fy) {
  const u32 w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  u32 out = 0;
  for (u32 sh = 0; sh < 15; sh += 5) {
    const u32 v = (((c00 >> sh) & 31) * w00 + ((c10 >> sh) & 31) * w10 + ((c01 >> sh) & 31) * w01 +
                   ((c11 >> sh) & 31) * w11 + 0x8000) >>
                  16;
    out |= v << sh;
  }
  return static_cast<u16>(out);
}

// A visible sprite on one row of the wide view, after the x providers and the sprite focus.
struct SpriteRow {
  u32 mode;
  u32 attr0, attr1, attr2;
  s32 x;
  s32 w, h;
  s32 boxw;
  s32 drawn_w;  // columns the sprite spans on this row
  bool affine, bpp8, one_d, hflip, scaled;
  s32 pa, pb, pc, pd, iy;
  s32 row;
  u32 tile;

  u32 texel(const u8* vram, s32 tx, s32 ty) const {
    const u32 t = bpp8 ? 2 : 1;
    const u32 utx = static_cast<u32>(tx), uty = static_cast<u32>(ty);
    const u32 tl =
        one_d ? tile + ((uty / 8) * (static_cast<u32>(w) / 8) + utx / 8) * t : tile + (uty / 8) * 32 + (utx / 8) * t;
    u32 addr = 0x10000 + tl * 32;
    if (bpp8) {
      addr += (uty & 7) * 8 + (utx & 7);
      return addr < kVramBytes ? vram[addr] : 0;
    }
    addr += (uty & 7) * 4 + (utx & 7) / 2;
    return addr < kVramBytes ? (vram[addr] >> ((utx & 1) * 4)) & 15 : 0;
  }
  // Palette index drawn at column j (0 .. drawn_w - 1) of the sprite; 0 is transparent.
  u32 texel_at(const u8* vram, s32 j) const {
    if (affine) {
      const s32 ix = j - boxw / 2;
      const s32 tx = w / 2 + ((pa * ix + pb * iy) >> 8);
      const s32 ty = h / 2 + ((pc * ix + pd * iy) >> 8);
      if (tx < 0 || tx >= w || ty < 0 || ty >= h) return 0;
      return texel(vram, tx, ty);
    }
    s32 tx = scaled ? w * (2 * j + 1) / (2 * drawn_w) : j;
    if (hflip) tx = w - 1 - tx;
    return texel(vram, tx, row);
  }
};

// False when OAM entry `index` is hidden, not a visible sprite, or misses row `line`; the
// wide view's x providers take part when `x_providers` is set.
bool sprite_on_row(SpriteRow& s, const u8* oam, u32 index, int line, u16 dispcnt, bool x_providers);

inline void insert_entry(u64* front, u64* back, u32 c, u64 p) {
  const u64 f = front[c];
  const u64 b = back[c];
  const bool in_front = key_of(p) < key_of(f);
  const bool in_back = key_of(p) < key_of(b);
  front[c] = in_front ? p : f;
  back[c] = in_front ? f : in_back ? p : b;
}

// Visible sprites of row `line` over `width` columns whose native x 0 is column `left`; with
// `native_clip` only columns left .. left + 239.
struct SpriteTarget {
  u64* front;
  u64* back;
  const u8* ctrl;
  u32 width, left;
  bool native_clip, x_providers;
};
void draw_sprite_row(const SpriteTarget& t, int line, u16 dispcnt, u16 bldcnt, const u8* vram, const u8* oam,
                     const u8* pal);

// The foreign screen overlay over a row of `width` columns whose native x 0 is column `left`.
void apply_screen_overlay(u64* front, u64* back, const u8* ctrl, u32 width, int left, int y, u16 bldcnt);


}  // namespace gba::wide_internal
