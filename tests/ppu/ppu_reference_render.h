// The scanline renderer as it stood at commit 0284f75, before the layered compositor: per-pixel
// insertion into a two-deep stack, then the colour effects. Kept as the reference that the
// optimised renderer must match pixel for pixel; the host's foreign presentation is left out.
#pragma once
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/types.h"

namespace ppu_test::reference {

// One candidate pixel of the two-deep layer stack; lower key is in front. The renderer keeps
// entries as 64-bit images of this record (key in the low word) so that moving one is a single
// store; the 8-bit channels are widened from `color` when the pixel is written.
struct LayerPixel {
  s32 key;
  u16 color;  // BGR555 source colour, bit 15 kept for blending
  u8 layer;   // 0..3 backgrounds, 4 sprite, 5 backdrop
  u8 flags;   // kPixelSemiTransparent | kPixelFirstTarget | kPixelSecondTarget | kPixelValid
};
static_assert(sizeof(LayerPixel) == 8);

inline constexpr u8 kPixelSemiTransparent = 1;
inline constexpr u8 kPixelFirstTarget = 2;
inline constexpr u8 kPixelSecondTarget = 4;
inline constexpr u8 kPixelValid = 8;

inline constexpr s32 kEmptyKey = 0x7FFFFFFF;
inline constexpr s32 kBackdropKey = 0x70000000;
inline constexpr u32 kNativeWidth = 240;
inline constexpr u32 kNativeHeight = 160;
inline constexpr u32 kNativeStride = kNativeWidth * 3;
inline constexpr u32 kVramBytes = 0x18000;

// Sprite (width, height) by shape * 4 + size.
inline constexpr u8 kSpriteWH[12][2] = {
    {8, 8}, {16, 16}, {32, 32}, {64, 64},  // square
    {16, 8}, {32, 8}, {32, 16}, {64, 32},  // wide
    {8, 16}, {8, 32}, {16, 32}, {32, 64},  // tall
};

inline u8 expand5(u32 c5) { return static_cast<u8>((c5 << 3) | (c5 >> 2)); }

static_assert(std::endian::native == std::endian::little, "memory images are read as host integers");

inline u16 rd16(const u8* p, u32 off) {
  u16 v;
  std::memcpy(&v, p + off, 2);
  return v;
}
inline u32 rd32(const u8* p, u32 off) { return rd16(p, off) | (static_cast<u32>(rd16(p, off + 2)) << 16); }
inline s32 sext28(u32 v) { return static_cast<s32>(v << 4) >> 4; }
// Wrapping 32-bit arithmetic for reference-point walks.
inline s32 wadd(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b)); }
inline s32 wmul(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b)); }

// The 64-bit image of a LayerPixel: key in the low word, then colour, layer and flags.
inline u64 pack(s32 key, u16 color, u8 layer, u8 flags) {
  return static_cast<u32>(key) | static_cast<u64>(color) << 32 | static_cast<u64>(layer) << 48 |
         static_cast<u64>(flags) << 56;
}
inline s32 key_of(u64 p) { return static_cast<s32>(static_cast<u32>(p)); }
inline constexpr u64 kEmptyPacked = static_cast<u32>(kEmptyKey) | static_cast<u64>(5) << 48;
inline LayerPixel unpack(u64 p) {
  return LayerPixel{key_of(p), static_cast<u16>(p >> 32), static_cast<u8>(p >> 48), static_cast<u8>(p >> 56)};
}

inline void compose_columns(const u64* front, const u64* back, u32 count, const u8* io, u16 bldcnt, u8* row);

namespace {


struct SpriteLine;

struct Line {
  const u8* io;
  const u8* vram;
  const u8* oam;
  const u8* pal;
  u32 line;
  u16 dispcnt;
  u16 bldcnt;
  bool windows;
  const SpriteLine* sprites;  // entries that cover the line, OAM 127 down to 0
  u32 sprite_count;
  u8 ctrl[240];  // window control per column (0x3F with windows off)
  u64 front[240];  // LayerPixel entries held as their 64-bit image
  u64 back[240];
};


// Branch-free so that scattered transparent pixels cost no mispredictions: a candidate that must
// not be drawn comes with kEmptyKey and changes nothing.
inline void insert(Line& L, u32 x, u64 p) {
  const u64 f = L.front[x];
  const u64 b = L.back[x];
  const bool in_front = key_of(p) < key_of(f);
  const bool in_back = key_of(p) < key_of(b);
  L.front[x] = in_front ? p : f;
  L.back[x] = in_front ? f : in_back ? p : b;
}

// Flags of a candidate: `first` is its first-target bit before the window's effect bit.
inline u8 pixel_flags(u8 semi, u8 first, u8 second, u8 ctrl) {
  return static_cast<u8>(semi | ((first & (ctrl >> 5)) << 1) | (second << 2) | kPixelValid);
}

// What a layer's candidates share on one line: key, enable bit and flags with and without the
// window's effect bit.
struct LayerCand {
  u64 base[2];  // packed entry without its colour, by the window's effect bit
  u8 enable;

  LayerCand(s32 key, u8 layer, u8 enable_bit, u8 semi, u8 first, u8 second)
      : base{pack(key, 0, layer, pixel_flags(semi, first, second, 0)),
             pack(key, 0, layer, pixel_flags(semi, first, second, 0x20))},
        enable(enable_bit) {}

  // A candidate at column x; index 0 is transparent, and the window may hide the layer.
  inline void put(Line& L, u32 x, u32 index, u16 color) const {
    const u8 c = L.ctrl[x];
    const bool draw = index != 0 && (c & enable);
    insert(L, x, draw ? base[(c >> 5) & 1] | static_cast<u64>(color) << 32 : kEmptyPacked);
  }
};

inline u16 bg_color(const u8* pal, u32 index) { return rd16(pal, index * 2); }
inline u16 obj_color(const u8* pal, u32 index) { return rd16(pal, 512 + index * 2); }

void draw_text_bg(Line& L, u32 n) {
  const u16 cnt = rd16(L.io, 0x08 + 2 * n);
  const LayerCand cand(static_cast<s32>((cnt & 3) * 256 + 128 + n), static_cast<u8>(n), static_cast<u8>(1u << n), 0,
                       (L.bldcnt >> n) & 1, (L.bldcnt >> (8 + n)) & 1);
  const u32 char_base = ((cnt >> 2) & 3) * 0x4000;
  const bool bpp8 = cnt & 0x80;
  const u32 screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool wide = cnt & 0x4000;
  const u32 wmask = wide ? 511 : 255;
  const u32 hmask = (cnt & 0x8000) ? 511 : 255;
  const u32 hofs = rd16(L.io, 0x10 + 4 * n) & 511;
  const u32 vofs = rd16(L.io, 0x12 + 4 * n) & 511;
  const u32 my = (vofs + L.line) & hmask;
  const u32 block_y = my >= 256 ? (wide ? 2 : 1) : 0;
  const u32 row_entries = screen_base + ((my >> 3) & 31) * 64;
  const u8* vram = L.vram;

  u32 x = 0;
  while (x < 240) {
    const u32 mx = (hofs + x) & wmask;
    const u32 block = block_y + (mx >= 256 ? 1 : 0);
    const u16 entry = rd16(vram, row_entries + block * 2048 + ((mx >> 3) & 31) * 2);
    const u32 tile = entry & 0x3FF;
    const u32 flip_c = (entry & 0x400) ? 7 : 0;  // 7 - c == c ^ 7 for c in 0..7
    const u32 r = (my & 7) ^ ((entry & 0x800) ? 7 : 0);
    const u32 c0 = mx & 7;
    const u32 span = std::min<u32>(8 - c0, 240 - x);
    if (bpp8) {
      const u32 row_addr = char_base + (tile * 8 + r) * 8;
      if (row_addr + 7 < kVramBytes) {
        for (u32 i = 0; i < span; ++i, ++x) {
          const u32 index = vram[row_addr + ((c0 + i) ^ flip_c)];
          cand.put(L, x, index, bg_color(L.pal, index));
        }
      } else {
        x += span;  // the whole tile row lies past the end of VRAM
      }
    } else {
      u32 nibbles;  // the tile row's eight 4-bit pixels, column 0 lowest
      std::memcpy(&nibbles, vram + char_base + (tile * 8 + r) * 4, 4);
      const u8* bank = L.pal + (entry >> 12) * 32;
      for (u32 i = 0; i < span; ++i, ++x) {
        const u32 index = (nibbles >> (((c0 + i) ^ flip_c) * 4)) & 15;
        cand.put(L, x, index, rd16(bank, index * 2));
      }
    }
  }
}

struct AffineWalk {
  s32 x, y, pa, pc;
};

AffineWalk affine_start(const Line& L, u32 param_base, u32 ref_base) {
  const s32 pa = static_cast<s16>(rd16(L.io, param_base + 0));
  const s32 pb = static_cast<s16>(rd16(L.io, param_base + 2));
  const s32 pc = static_cast<s16>(rd16(L.io, param_base + 4));
  const s32 pd = static_cast<s16>(rd16(L.io, param_base + 6));
  const s32 rx = sext28(rd32(L.io, ref_base));
  const s32 ry = sext28(rd32(L.io, ref_base + 4));
  const s32 l = static_cast<s32>(L.line);
  return {wadd(rx, wmul(l, pb)), wadd(ry, wmul(l, pd)), pa, pc};
}

void draw_affine_bg(Line& L, u32 n) {
  const u16 cnt = rd16(L.io, 0x08 + 2 * n);
  const LayerCand cand(static_cast<s32>((cnt & 3) * 256 + 128 + n), static_cast<u8>(n), static_cast<u8>(1u << n), 0,
                       (L.bldcnt >> n) & 1, (L.bldcnt >> (8 + n)) & 1);
  const u32 char_base = ((cnt >> 2) & 3) * 0x4000;
  const u32 screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool wrap = cnt & 0x2000;
  const s32 size = 128 << ((cnt >> 14) & 3);
  const u32 tiles_per_row = static_cast<u32>(size) / 8;
  const u32 base = n == 2 ? 0x20 : 0x30;
  AffineWalk w = affine_start(L, base, base + 8);
  const u8* vram = L.vram;
  for (u32 x = 0; x < 240; ++x, w.x = wadd(w.x, w.pa), w.y = wadd(w.y, w.pc)) {
    s32 tx = w.x >> 8;
    s32 ty = w.y >> 8;
    if (wrap) {
      tx &= size - 1;
      ty &= size - 1;
    } else if (static_cast<u32>(tx) >= static_cast<u32>(size) || static_cast<u32>(ty) >= static_cast<u32>(size)) {
      continue;
    }
    const u32 utx = static_cast<u32>(tx), uty = static_cast<u32>(ty);
    const u32 tile = vram[screen_base + (uty / 8) * tiles_per_row + utx / 8];
    const u32 index = vram[char_base + tile * 64 + (uty & 7) * 8 + (utx & 7)];
    cand.put(L, x, index, bg_color(L.pal, index));
  }
}

void draw_bitmap_bg(Line& L, u32 mode) {
  const u16 cnt = rd16(L.io, 0x0C);
  const LayerCand cand(static_cast<s32>((cnt & 3) * 256 + 130), 2, 4, 0, (L.bldcnt >> 2) & 1, (L.bldcnt >> 10) & 1);
  const u32 bpp = mode == 4 ? 1 : 2;
  const s32 width = mode == 5 ? 160 : 240;
  const s32 height = mode == 5 ? 128 : 160;
  const u32 base = (mode != 3 && (L.dispcnt & 0x10)) ? 0xA000 : 0;
  AffineWalk w = affine_start(L, 0x20, 0x28);
  const u8* vram = L.vram;
  for (u32 x = 0; x < 240; ++x, w.x = wadd(w.x, w.pa), w.y = wadd(w.y, w.pc)) {
    const s32 tx = w.x >> 8;
    const s32 ty = w.y >> 8;
    if (tx < 0 || tx >= width || ty < 0 || ty >= height) continue;
    const u32 offset = static_cast<u32>(ty * width + tx) * bpp + base;
    if (offset + bpp > kVramBytes) continue;
    if (bpp == 1) {
      const u32 index = vram[offset];
      cand.put(L, x, index, bg_color(L.pal, index));
    } else {
      cand.put(L, x, 1, rd16(vram, offset));
    }
  }
}

// Sprite geometry on one line, shared by visible sprites and the sprite window.
struct SpriteLine {
  u32 index;  // OAM entry
  u32 mode;   // attr0 bits 10-11
  u32 attr0, attr1, attr2;
  s32 x;
  s32 w, h;
  s32 boxw;
  bool affine;
  s32 pa, pb, pc, pd;
  s32 iy;       // affine: line - y - boxh / 2
  s32 row;      // regular: texel row, flip applied
  bool hflip;
  bool bpp8;
  bool one_d;
  u32 tile;
};

inline constexpr u32 kVisibleModes = 0b011;  // normal and semi-transparent
inline constexpr u32 kWindowModes = 0b100;   // sprite window

// False when the entry is skipped or does not cover the line; `modes` has bit m for each
// sprite mode m to take.
bool sprite_on_line(SpriteLine& s, const u8* oam, u32 index, u32 line, u16 dispcnt, u32 modes) {
  const u8* e = oam + index * 8;
  s.index = index;
  s.attr0 = rd16(e, 0);
  if ((s.attr0 & 0x300) == 0x200) return false;
  const u32 mode = (s.attr0 >> 10) & 3;
  if (!((modes >> mode) & 1)) return false;
  s.mode = mode;
  const u32 shape = s.attr0 >> 14;
  if (shape == 3) return false;
  s.attr1 = rd16(e, 2);
  const u8* wh = kSpriteWH[shape * 4 + (s.attr1 >> 14)];
  s.w = wh[0];
  s.h = wh[1];
  // Coverage first: most entries miss the line.
  s32 y = static_cast<s32>(s.attr0 & 0xFF);
  if (y >= 160) y -= 256;
  const s32 dy = static_cast<s32>(line) - y;
  s.affine = s.attr0 & 0x100;
  const bool dbl = s.affine && (s.attr0 & 0x200);
  const s32 boxh = dbl ? 2 * s.h : s.h;
  if (static_cast<u32>(dy) >= static_cast<u32>(boxh)) return false;
  s.attr2 = rd16(e, 4);
  s.tile = s.attr2 & 0x3FF;
  if ((dispcnt & 7) >= 3 && s.tile < 512) return false;
  s.x = static_cast<s32>(s.attr1 << 23) >> 23;
  s.bpp8 = s.attr0 & 0x2000;
  s.one_d = dispcnt & 0x40;
  s.boxw = dbl ? 2 * s.w : s.w;
  if (s.affine) {
    const u32 g = (s.attr1 >> 9) & 31;
    s.pa = static_cast<s16>(rd16(oam, (4 * g + 0) * 8 + 6));
    s.pb = static_cast<s16>(rd16(oam, (4 * g + 1) * 8 + 6));
    s.pc = static_cast<s16>(rd16(oam, (4 * g + 2) * 8 + 6));
    s.pd = static_cast<s16>(rd16(oam, (4 * g + 3) * 8 + 6));
    s.iy = dy - boxh / 2;
  } else {
    s.row = (s.attr1 & 0x2000) ? s.h - 1 - dy : dy;
    s.hflip = s.attr1 & 0x1000;
  }
  return true;
}

// Palette index of texel (tx, ty) of the sprite; 0 when transparent or outside VRAM.
inline u32 sprite_texel(const SpriteLine& s, const u8* vram, s32 tx, s32 ty) {
  const u32 t = s.bpp8 ? 2 : 1;
  const u32 utx = static_cast<u32>(tx), uty = static_cast<u32>(ty);
  const u32 tile = s.one_d ? s.tile + ((uty / 8) * (static_cast<u32>(s.w) / 8) + utx / 8) * t
                           : s.tile + (uty / 8) * 32 + (utx / 8) * t;
  u32 addr = 0x10000 + tile * 32;
  if (s.bpp8) {
    addr += (uty & 7) * 8 + (utx & 7);
    return addr < kVramBytes ? vram[addr] : 0;
  }
  addr += (uty & 7) * 4 + (utx & 7) / 2;
  return addr < kVramBytes ? (vram[addr] >> ((utx & 1) * 4)) & 15 : 0;
}

// Calls fn(column, index) for every texel of the sprite on this line inside 0..239 (index 0 is
// transparent).
template <typename Fn>
inline void walk_sprite(const SpriteLine& s, const u8* vram, Fn&& fn) {
  const s32 j0 = std::max(0, -s.x);
  const s32 j1 = std::min(s.boxw, 240 - s.x);
  if (s.affine) {
    const s32 half_w = s.boxw / 2;
    for (s32 j = j0; j < j1; ++j) {
      const s32 ix = j - half_w;
      const s32 tx = s.w / 2 + ((s.pa * ix + s.pb * s.iy) >> 8);
      const s32 ty = s.h / 2 + ((s.pc * ix + s.pd * s.iy) >> 8);
      if (tx < 0 || tx >= s.w || ty < 0 || ty >= s.h) continue;
      fn(static_cast<u32>(s.x + j), sprite_texel(s, vram, tx, ty));
    }
  } else {
    // One texel row: its tiles' start is fixed for the line; w - 1 - j == j ^ (w - 1).
    const u32 flip = s.hflip ? static_cast<u32>(s.w - 1) : 0;
    const u32 row = static_cast<u32>(s.row);
    if (s.bpp8) {
      const u32 row_tile = s.tile + (row / 8) * (s.one_d ? static_cast<u32>(s.w) / 8 * 2 : 32);
      const u32 row_addr = 0x10000 + row_tile * 32 + (row & 7) * 8;
      for (s32 j = j0; j < j1; ++j) {
        const u32 tx = static_cast<u32>(j) ^ flip;
        const u32 addr = row_addr + (tx / 8) * 64 + (tx & 7);
        fn(static_cast<u32>(s.x + j), addr < kVramBytes ? vram[addr] : 0u);
      }
    } else {
      const u32 row_tile = s.tile + (row / 8) * (s.one_d ? static_cast<u32>(s.w) / 8 : 32);
      const u32 row_addr = 0x10000 + row_tile * 32 + (row & 7) * 4;
      for (s32 j = j0; j < j1; ++j) {
        const u32 tx = static_cast<u32>(j) ^ flip;
        const u32 addr = row_addr + (tx / 8) * 32 + (tx & 7) / 2;
        fn(static_cast<u32>(s.x + j), addr < kVramBytes ? (vram[addr] >> ((tx & 1) * 4)) & 15u : 0u);
      }
    }
  }
}

void draw_sprites(Line& L) {
  const u8 first_base = (L.bldcnt >> 4) & 1;
  const u8 second = (L.bldcnt >> 12) & 1;
  for (u32 k = 0; k < L.sprite_count; ++k) {
    const SpriteLine& s = L.sprites[k];
    if (s.mode > 1) continue;
    const u8 semi = s.mode == 1;
    const LayerCand cand(static_cast<s32>(((s.attr2 >> 10) & 3) * 256 + s.index), 4, 0x10, semi, semi | first_base,
                         second);
    const u32 bank = s.bpp8 ? 0 : (s.attr2 >> 12) * 16;
    walk_sprite(s, L.vram, [&](u32 x, u32 index) { cand.put(L, x, index, obj_color(L.pal, bank + index)); });
  }
}

// Window controls of every column of the line.
void window_controls(Line& L) {
  if (!L.windows) {
    std::memset(L.ctrl, 0x3F, sizeof L.ctrl);
    return;
  }
  const u16 winin = rd16(L.io, 0x48);
  const u16 winout = rd16(L.io, 0x4A);
  const u8 outside = winout & 0x3F;
  const u8 objwin = (winout >> 8) & 0x3F;
  std::memset(L.ctrl, outside, sizeof L.ctrl);
  if (L.dispcnt & 0x8000) {
    for (u32 k = 0; k < L.sprite_count; ++k) {
      const SpriteLine& s = L.sprites[k];
      if (s.mode != 2) continue;
      walk_sprite(s, L.vram, [&](u32 x, u32 index) {
        if (index) L.ctrl[x] = objwin;
      });
    }
  }
  // WIN1 first so that WIN0 overrides it where both apply.
  for (int w = 1; w >= 0; --w) {
    if (!(L.dispcnt & (0x2000 << w))) continue;
    const u16 v = rd16(L.io, 0x44 + 2 * w);
    const u32 top = v >> 8, bottom = v & 0xFF;
    if (!(L.line >= top && (bottom > 160 || bottom < top || L.line < bottom))) continue;
    const u16 h = rd16(L.io, 0x40 + 2 * w);
    const u32 left = h >> 8;
    u32 right = h & 0xFF;
    if (right > 240 || right < left) right = 240;
    const u8 inside = (winin >> (8 * w)) & 0x3F;
    for (u32 x = left; x < right; ++x) L.ctrl[x] = inside;
  }
}

void compose(const Line& L, u8* row) { compose_columns(L.front, L.back, 240, L.io, L.bldcnt, row); }

}  // namespace

namespace {
inline void write_rgb(u8* p, u32 r5, u32 g5, u32 b5) {
  p[0] = expand5(r5);
  p[1] = expand5(g5);
  p[2] = expand5(b5);
}

}  // namespace

inline void compose_columns(const u64* front, const u64* back, u32 count, const u8* io, u16 bldcnt, u8* row) {
  const u16 bldalpha = rd16(io, 0x52);
  const u32 eva = std::min<u32>(16, bldalpha & 31);
  const u32 evb = std::min<u32>(16, (bldalpha >> 8) & 31);
  const u32 evy = std::min<u32>(16, rd16(io, 0x54) & 31);
  const u32 effect = (bldcnt >> 6) & 3;
  const bool bright = (effect == 2 || effect == 3) && evy > 0;
  for (u32 x = 0; x < count; ++x, row += 3) {
    const LayerPixel f = unpack(front[x]);
    const LayerPixel b = unpack(back[x]);
    const bool first = f.flags & kPixelFirstTarget;
    constexpr u8 kBehind = kPixelValid | kPixelSecondTarget;
    const bool can_blend = first && (b.flags & kBehind) == kBehind && !(f.layer == 4 && b.layer == 4);
    bool blend = false, adjust = false;
    if (effect == 1) {
      blend = can_blend;
    } else if (f.flags & kPixelSemiTransparent) {
      if (first) {
        blend = can_blend;
        adjust = !blend && bright;
      }
    } else {
      adjust = bright && first;
    }
    if (blend) {
      const u32 fr = f.color & 31, fg = ((f.color >> 4) & 0x3E) | (f.color >> 15), fb = (f.color >> 10) & 31;
      const u32 br = b.color & 31, bg = ((b.color >> 4) & 0x3E) | (b.color >> 15), bb = (b.color >> 10) & 31;
      const u32 r = std::min<u32>(31, (fr * eva + br * evb + 8) >> 4);
      const u32 g = std::min<u32>(63, (fg * eva + bg * evb + 8) >> 4) >> 1;
      const u32 bl = std::min<u32>(31, (fb * eva + bb * evb + 8) >> 4);
      write_rgb(row, r, g, bl);
    } else if (adjust) {
      u32 r = f.color & 31, g = ((f.color >> 4) & 0x3E) | (f.color >> 15), bl = (f.color >> 10) & 31;
      if (effect == 2) {
        r += ((31 - r) * evy + 8) >> 4;
        g += ((63 - g) * evy + 8) >> 4;
        bl += ((31 - bl) * evy + 8) >> 4;
      } else {
        r -= (r * evy + 7) >> 4;
        g -= (g * evy + 7) >> 4;
        bl -= (bl * evy + 7) >> 4;
      }
      write_rgb(row, r, g >> 1, bl);
    } else {
      write_rgb(row, f.color & 31, (f.color >> 5) & 31, (f.color >> 10) & 31);
    }
  }
}



inline void render_row_internal(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                         const u8* pal) {
  if (dispcnt & 0x80) {
    std::memset(row, 0xFF, kNativeStride);
    return;
  }
  Line L;
  L.io = io;
  L.vram = vram;
  L.oam = oam;
  L.pal = pal;
  L.line = line;
  L.dispcnt = dispcnt;
  L.bldcnt = rd16(io, 0x50);
  L.windows = dispcnt & 0xE000;
  // One OAM pass serves both the sprite window and the visible sprites.
  SpriteLine sprites[128];
  const u32 modes = ((dispcnt & 0x1000) ? kVisibleModes : 0) | ((dispcnt & 0x8000) ? kWindowModes : 0);
  u32 count = 0;
  if (modes)
    for (u32 i = 128; i-- > 0;) count += sprite_on_line(sprites[count], oam, i, line, dispcnt, modes);
  L.sprites = sprites;
  L.sprite_count = count;
  window_controls(L);

  const u16 backdrop = bg_color(pal, 0);
  const u8 bd_second = (L.bldcnt >> 13) & 1;
  const u8 bd_first = (L.bldcnt >> 5) & 1;
  const u64 empty = pack(kEmptyKey, 0, 5, 0);
  const u64 bd_effect = pack(kBackdropKey, backdrop, 5, pixel_flags(0, bd_first, bd_second, 0x20));
  const u64 bd_plain = pack(kBackdropKey, backdrop, 5, pixel_flags(0, bd_first, bd_second, 0));
  for (u32 x = 0; x < 240; ++x) {
    L.front[x] = (L.ctrl[x] & 0x20) ? bd_effect : bd_plain;
    L.back[x] = empty;
  }

  const u32 mode = dispcnt & 7;
  const auto on = [&](u32 n) { return (dispcnt >> (8 + n)) & 1; };
  switch (mode) {
    case 0:
      for (u32 n = 4; n-- > 0;)
        if (on(n)) draw_text_bg(L, n);
      break;
    case 1:
      if (on(2)) draw_affine_bg(L, 2);
      if (on(1)) draw_text_bg(L, 1);
      if (on(0)) draw_text_bg(L, 0);
      break;
    case 2:
      if (on(3)) draw_affine_bg(L, 3);
      if (on(2)) draw_affine_bg(L, 2);
      break;
    case 3:
    case 4:
    case 5:
      if (on(2)) draw_bitmap_bg(L, mode);
      break;
    default:
      break;
  }
  if (dispcnt & 0x1000) draw_sprites(L);
  compose(L, row);
}

}  // namespace ppu_test::reference
