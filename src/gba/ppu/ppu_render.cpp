// Native 240-pixel scanline renderer: backgrounds, sprites, windows and colour effects.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <type_traits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "gba/ppu/ppu_render.h"
#include "gba/ppu/ppu_wide.h"

namespace gba {
namespace {


struct SpriteLine;

// Line buffers carry a margin on both sides so that whole tile rows can be drawn without
// clipping: column x of the screen is entry x + kPad.
inline constexpr u32 kPad = 8;
inline constexpr u32 kBuf = 256;

struct Line {
  const u8* io;
  const u8* vram;
  const u8* oam;
  const u8* pal;
  const MemoryGenerations* gens;  // null: the caches compare oam and pal
  u32 line;
  u16 dispcnt;
  u16 bldcnt;
  bool windows;
  const SpriteLine* const* sprites;  // entries that cover the line
  u32 sprite_count;
  u8 ctrl_buf[kBuf];   // window control per column (0x3F with windows off, 0 in the margins)
  u64 front_buf[kBuf];  // LayerPixel entries held as their 64-bit image
  u64 back_buf[kBuf];
  u8* ctrl = ctrl_buf + kPad;
  u64* front = front_buf + kPad;
  u64* back = back_buf + kPad;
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

// Layers are drawn back to front (by key), so every drawn candidate lies in front of what the
// column holds: the plotter below pushes it on top without comparing keys. It takes the
// column's buffer entry (screen column + kPad).

// Two-deep stack with windows, for a host's foreign presentation.
struct StackPlot {
  u64* front;
  u64* back;
  const u8* ctrl;
  LayerCand cand;

  StackPlot(Line& L, const LayerCand& c) : front(L.front_buf), back(L.back_buf), ctrl(L.ctrl_buf), cand(c) {}
  inline void operator()(u32 i, u32 index, u16 color) const {
    const u8 c = ctrl[i];
    const bool draw = index != 0 && (c & cand.enable);
    const u64 p = cand.base[(c >> 5) & 1] | static_cast<u64>(color) << 32;
    const u64 f = front[i];
    back[i] = draw ? f : back[i];
    front[i] = draw ? p : f;
  }
};

inline u32 bg_priority(const Line& L, u32 n) { return rd16(L.io, 0x08 + 2 * n) & 3; }

inline LayerCand bg_cand(const Line& L, u32 n) {
  return LayerCand(static_cast<s32>(bg_priority(L, n) * 256 + 128 + n), static_cast<u8>(n), static_cast<u8>(1u << n),
                   0, (L.bldcnt >> n) & 1, (L.bldcnt >> (8 + n)) & 1);
}

// A text background a tile row (8 pixels) at a time: 31 tiles cover the 240 columns at any
// fine scroll, and the margins take what lies outside.
template <typename Plot>
void draw_text_bg(const Line& L, u32 n, const Plot& plot) {
  const u16 cnt = rd16(L.io, 0x08 + 2 * n);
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
  const u32 first = hofs & ~7u;
  u32 i = kPad - (hofs & 7);
  for (u32 t = 0; t < 31; ++t, i += 8) {
    const u32 mx = (first + t * 8) & wmask;
    const u32 block = block_y + (mx >= 256 ? 1 : 0);
    const u16 entry = rd16(vram, row_entries + block * 2048 + ((mx >> 3) & 31) * 2);
    const u32 tile = entry & 0x3FF;
    const bool hflip = entry & 0x400;
    const u32 r = (my & 7) ^ ((entry & 0x800) ? 7 : 0);
    if (bpp8) {
      const u32 row_addr = char_base + (tile * 8 + r) * 8;
      if (row_addr + 7 >= kVramBytes) continue;  // the whole tile row lies past the end of VRAM
      u64 texels;  // column 0 lowest
      std::memcpy(&texels, vram + row_addr, 8);
      if (!texels) continue;  // a transparent row draws nothing
      if (hflip) texels = __builtin_bswap64(texels);
#pragma GCC unroll 8
      for (u32 c = 0; c < 8; ++c) {
        const u32 index = static_cast<u32>(texels >> (c * 8)) & 0xFF;
        plot(i + c, index, bg_color(L.pal, index));
      }
    } else {
      u32 nibbles;  // the tile row's eight 4-bit pixels, column 0 lowest
      std::memcpy(&nibbles, vram + char_base + (tile * 8 + r) * 4, 4);
      if (!nibbles) continue;
      if (hflip) nibbles = __builtin_bswap32(((nibbles >> 4) & 0x0F0F0F0Fu) | ((nibbles & 0x0F0F0F0Fu) << 4));
      const u8* bank = L.pal + (entry >> 12) * 32;
#pragma GCC unroll 8
      for (u32 c = 0; c < 8; ++c) {
        const u32 index = (nibbles >> (c * 4)) & 15;
        plot(i + c, index, rd16(bank, index * 2));
      }
    }
  }
}

struct AffineWalk {
  s32 x, y, pa, pc;
};

// The walk of `line` from the reference point's register images `ref_x` and `ref_y`.
inline AffineWalk affine_start(const u8* io, u32 line, u32 param_base, u32 ref_x, u32 ref_y) {
  const s32 pa = static_cast<s16>(rd16(io, param_base + 0));
  const s32 pb = static_cast<s16>(rd16(io, param_base + 2));
  const s32 pc = static_cast<s16>(rd16(io, param_base + 4));
  const s32 pd = static_cast<s16>(rd16(io, param_base + 6));
  const s32 l = static_cast<s32>(line);
  return {wadd(sext28(ref_x), wmul(l, pb)), wadd(sext28(ref_y), wmul(l, pd)), pa, pc};
}

inline AffineWalk affine_start(const u8* io, u32 line, u32 param_base, u32 ref_base) {
  return affine_start(io, line, param_base, rd32(io, ref_base), rd32(io, ref_base + 4));
}

AffineWalk affine_start(const Line& L, u32 param_base, u32 ref_base) {
  return affine_start(L.io, L.line, param_base, ref_base);
}

// What a row of BG2's bitmap alone (modes 3 to 5, no sprite or window) reads.
struct BitmapRow {
  const u8* io;
  const u8* vram;
  const u8* pal;
  u64 pal_gen;  // write count of pal, 0 unknown
  u16 dispcnt;
  AffineWalk walk;  // BG2's on the row
};

template <typename Plot>
void draw_affine_bg(const Line& L, u32 n, const Plot& plot) {
  const u16 cnt = rd16(L.io, 0x08 + 2 * n);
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
    plot(x + kPad, index, bg_color(L.pal, index));
  }
}

template <typename Plot>
void draw_bitmap_bg(const Line& L, u32 mode, const Plot& plot) {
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
      plot(x + kPad, index, bg_color(L.pal, index));
    } else {
      plot(x + kPad, 1, rd16(vram, offset));
    }
  }
}

// The mode's backgrounds as (number, kind), kind 0 text, 1 affine, 2 bitmap.
struct BgList {
  u8 n[4];
  u8 kind[4];
  u32 count = 0;
  void add(u32 bg, u8 k) {
    n[count] = static_cast<u8>(bg);
    kind[count++] = k;
  }
};

BgList enabled_backgrounds(u16 dispcnt) {
  BgList list;
  const auto on = [&](u32 n) { return (dispcnt >> (8 + n)) & 1; };
  switch (dispcnt & 7) {
    case 0:
      for (u32 n = 4; n-- > 0;)
        if (on(n)) list.add(n, 0);
      break;
    case 1:
      if (on(2)) list.add(2, 1);
      if (on(1)) list.add(1, 0);
      if (on(0)) list.add(0, 0);
      break;
    case 2:
      if (on(3)) list.add(3, 1);
      if (on(2)) list.add(2, 1);
      break;
    case 3:
    case 4:
    case 5:
      if (on(2)) list.add(2, 2);
      break;
    default:
      break;
  }
  return list;
}

template <typename Plot>
void draw_background(const Line& L, u32 n, u8 kind, const Plot& plot) {
  if (kind == 0)
    draw_text_bg(L, n, plot);
  else if (kind == 1)
    draw_affine_bg(L, n, plot);
  else
    draw_bitmap_bg(L, L.dispcnt & 7, plot);
}

// Sprite geometry on one line, shared by visible sprites and the sprite window. Kept small:
// the decoded entries of an OAM image stay cached for a frame.
struct SpriteLine {
  u8 index;  // OAM entry
  u8 mode;   // attr0 bits 10-11
  bool affine;
  bool hflip;
  bool bpp8;
  bool one_d;
  u16 attr0, attr1, attr2;
  u16 tile;
  s16 x;
  s16 w, h;
  s16 boxw;
  s16 pa, pb, pc, pd;
  s16 iy;   // affine: line - y - boxh / 2
  s16 row;  // regular: texel row, flip applied
  // In the decoded OAM entries only:
  double inv_pa, inv_pc;  // affine: 1 / pa and 1 / pc (0 for 0)
  u16 obj_key;            // sprite line entry without the colour index: bank, semi-transparency, priority
  u8 t0, t1;              // regular: the tile columns, in screen order, that reach the screen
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
  const s32 j0 = std::max<s32>(0, -s.x);
  const s32 j1 = std::min<s32>(s.boxw, 240 - s.x);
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

inline LayerCand sprite_cand(const Line& L, const SpriteLine& s) {
  const u8 semi = s.mode == 1;
  return LayerCand(static_cast<s32>(((s.attr2 >> 10) & 3) * 256 + s.index), 4, 0x10, semi,
                   semi | ((L.bldcnt >> 4) & 1), (L.bldcnt >> 12) & 1);
}

inline u32 sprite_bank(const SpriteLine& s) { return s.bpp8 ? 0 : (s.attr2 >> 12) * 16; }

// Every visible sprite by key, for a stack that already holds other candidates.
void draw_sprites(Line& L) {
  for (u32 k = 0; k < L.sprite_count; ++k) {
    const SpriteLine& s = *L.sprites[k];
    if (s.mode > 1) continue;
    const LayerCand cand = sprite_cand(L, s);
    const u32 bank = sprite_bank(s);
    walk_sprite(s, L.vram, [&](u32 x, u32 index) { cand.put(L, x, index, obj_color(L.pal, bank + index)); });
  }
}

// The visible sprites of one priority, OAM 127 down to 0, through a back-to-front plotter.
template <typename MakePlot>
void draw_sprites_at(const Line& L, u32 priority, MakePlot&& make_plot) {
  for (u32 k = 0; k < L.sprite_count; ++k) {
    const SpriteLine& s = *L.sprites[k];
    if (s.mode > 1 || ((s.attr2 >> 10) & 3) != priority) continue;
    const auto plot = make_plot(s);
    const u8* pal = L.pal + 512 + sprite_bank(s) * 2;
    walk_sprite(s, L.vram, [&](u32 x, u32 index) { plot(x + kPad, index, rd16(pal, index * 2)); });
  }
}

// Window controls of every column of the line.
void window_controls(Line& L) {
  std::memset(L.ctrl_buf, 0, sizeof L.ctrl_buf);
  if (!L.windows) {
    std::memset(L.ctrl, 0x3F, 240);
    return;
  }
  const u16 winin = rd16(L.io, 0x48);
  const u16 winout = rd16(L.io, 0x4A);
  const u8 outside = winout & 0x3F;
  const u8 objwin = (winout >> 8) & 0x3F;
  std::memset(L.ctrl, outside, 240);
  if (L.dispcnt & 0x8000) {
    for (u32 k = 0; k < L.sprite_count; ++k) {
      const SpriteLine& s = *L.sprites[k];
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

// RGB888 of every 15-bit colour, red in the low byte; a scene uses few, so the used entries stay cached.
struct ExpandTable {
  u32 rgb[32768];
  ExpandTable() {
    for (u32 c = 0; c < 32768; ++c)
      rgb[c] = expand5(c & 31) | static_cast<u32>(expand5((c >> 5) & 31)) << 8 |
               static_cast<u32>(expand5((c >> 10) & 31)) << 16;
  }
};
const ExpandTable g_expand;

// Brightness increase (effect 2) or decrease (3) as a 15-bit colour, green worked in six bits.
inline u32 adjusted15(u16 c, u32 effect, u32 evy) {
  u32 r = c & 31, g = ((c >> 4) & 0x3E) | (c >> 15), bl = (c >> 10) & 31;
  if (effect == 2) {
    r += ((31 - r) * evy + 8) >> 4;
    g += ((63 - g) * evy + 8) >> 4;
    bl += ((31 - bl) * evy + 8) >> 4;
  } else {
    r -= (r * evy + 7) >> 4;
    g -= (g * evy + 7) >> 4;
    bl -= (bl * evy + 7) >> 4;
  }
  return r | (g >> 1) << 5 | bl << 10;
}

}  // namespace

void compose_columns(const u64* front, const u64* back, u32 count, const u8* io, u16 bldcnt, u8* row) {
  const u16 bldalpha = rd16(io, 0x52);
  const u32 eva = std::min<u32>(16, bldalpha & 31);
  const u32 evb = std::min<u32>(16, (bldalpha >> 8) & 31);
  const u32 evy = std::min<u32>(16, rd16(io, 0x54) & 31);
  const u32 effect = (bldcnt >> 6) & 3;
  const bool bright = (effect == 2 || effect == 3) && evy > 0;
  for (u32 x = 0; x < count; ++x, row += 3) {
    const u64 f = front[x];
    const u64 b = back[x];
    const u8 fflags = static_cast<u8>(f >> 56), bflags = static_cast<u8>(b >> 56);
    const u16 fcolor = static_cast<u16>(f >> 32), bcolor = static_cast<u16>(b >> 32);
    const bool first = fflags & kPixelFirstTarget;
    constexpr u8 kBehind = kPixelValid | kPixelSecondTarget;
    const bool both_sprites = ((f >> 48) & 0xFF) == 4 && ((b >> 48) & 0xFF) == 4;
    const bool can_blend = first && (bflags & kBehind) == kBehind && !both_sprites;
    bool blend = false, adjust = false;
    if (effect == 1) {
      blend = can_blend;
    } else if (fflags & kPixelSemiTransparent) {
      if (first) {
        blend = can_blend;
        adjust = !blend && bright;
      }
    } else {
      adjust = bright && first;
    }
    u32 out = fcolor & 0x7FFF;
    if (blend) {
      const u32 fr = fcolor & 31, fg = ((fcolor >> 4) & 0x3E) | (fcolor >> 15), fb = (fcolor >> 10) & 31;
      const u32 br = bcolor & 31, bg = ((bcolor >> 4) & 0x3E) | (bcolor >> 15), bb = (bcolor >> 10) & 31;
      const u32 r = std::min<u32>(31, (fr * eva + br * evb + 8) >> 4);
      const u32 g = std::min<u32>(63, (fg * eva + bg * evb + 8) >> 4) >> 1;
      const u32 bl = std::min<u32>(31, (fb * eva + bb * evb + 8) >> 4);
      out = r | g << 5 | bl << 10;
    } else if (adjust) {
      out = adjusted15(fcolor, effect, evy);
    }
    // A four-byte store spills into the next column, which is written after it; not past the span.
    const u32 rgb = g_expand.rgb[out];
    std::memcpy(row, &rgb, x + 1 < count ? 4 : 3);
  }
}

namespace {

// Rows of text backgrounds on a still screen are drawn again from the same inputs frame after
// frame, and without write counts nothing tells that they stand. Each line keeps what its last
// plain text row (no sprite, window or effect) read and the bytes it drew: the background
// registers, the 64-byte map rows, the tile-row words and the palette's first colours up to the
// row's references. Comparing those costs a fraction of drawing the row again; when they all
// match, the row is its kept bytes. The layered path keeps the rows (keep_text_row),
// text_row_kept gives them back.
struct TextRowMemo {
  static constexpr u32 kMaxMaps = 8;    // two map rows for each wide background
  static constexpr u32 kMaxWords = 64;  // distinct tile-row words in a row, more are not kept
  bool valid = false;
  u8 maps = 0;
  u8 words = 0;
  u16 dispcnt = 0;
  u16 pal_bytes = 0;
  u64 pal_gen = 0;        // write count of the palette the kept colours were last seen in, 0 unknown
  u8 io[32];              // 0x08..0x27: background controls and scrolls
  u16 map_row64[kMaxMaps];  // VRAM offset / 64 of each kept map row
  // The row's bytes are line src_line's `row` while that line's row_stamp is src_stamp: lines
  // that draw the same row (sky, ground) share one copy, which then stays in the cache. The
  // stamps are row stamps (next_row_stamp), so that a row's owner can tell the bytes it holds.
  u16 src_line = 0;
  u64 src_stamp = 0;
  u64 row_stamp = 0;  // names the bytes of `row`, new whenever they are written
  // The map rows' bytes, then the tile-row words (offset, bytes), then the colours.
  alignas(64) u8 data[kMaxMaps * 64 + kMaxWords * 8 + 512];
  alignas(64) u8 row[kNativeStride];
};

// Stamps name a row's bytes, for the whole process (defined with the kept rows below).
u64 next_row_stamp();

struct TextRowMemos {
  TextRowMemo line[kNativeHeight];
};

// The thread's large caches are reached by a plain thread-local pointer in the static TLS block:
// a thread-local object with a destructor, or one reached through the dynamic TLS model, costs a
// guard and a call at every use. The first use makes the object, which the thread then owns.
template <class T>
[[gnu::noinline]] T& make_thread_cache(T*& slot) {
  thread_local std::unique_ptr<T> owner;
  owner = std::make_unique<T>();
  return *(slot = owner.get());
}

__attribute__((tls_model("initial-exec"))) thread_local TextRowMemos* t_text_rows = nullptr;

inline TextRowMemos& text_row_memos() { return t_text_rows ? *t_text_rows : make_thread_cache(t_text_rows); }

// The layered path (ppu_layered.inc). Every background and the sprites first go to line
// buffers of palette references, 0 where transparent, a tile row (or two) at a time; the
// sprites go back to front into one sprite line that keeps the front sprite and the priority of
// the one behind it. Then the windows, the priorities and the colour effects are worked a
// vector of columns at a time, without branches per pixel, and RGB888 comes out of vector
// arithmetic. A reference is a BG palette index (0..255), an OBJ one (256..511) or, for a
// direct-colour bitmap, 512 + column. The code is built three times (baseline, AVX2, AVX2 with
// AVX-512 gathers) and the processor picks.

// Background entries: reference, the layer's effect targets (first before the window's effect
// bit) and the priority (4 backdrop, 6 nothing); bit 15 is clear.
inline constexpr u16 kRefMask = 0x3FF;
inline constexpr u16 kFirst = 0x400;
inline constexpr u16 kSecond = 0x800;
inline constexpr u32 kPrioShift = 12;
inline constexpr u16 kEmptyEntry = 6 << kPrioShift;
// A sprite's entry once merged with the backgrounds: no priority, bit 15 set if semi-transparent.
inline constexpr u16 kSemi = 0x8000;

// Sprite line entries: reference (0 none), semi-transparent, the front sprite's priority and
// the priority of the sprite behind it (7 none, which lies behind every background entry).
inline constexpr u16 kObjRef = 0x1FF;
inline constexpr u16 kObjSemi = 0x200;
inline constexpr u16 kObjNone = 0xFC00;

namespace layered_base {
#define PPU_LANES 8
#include "gba/ppu/ppu_layered.inc"
#undef PPU_LANES
}  // namespace layered_base

// The wider builds rely on GCC's target pragmas; other compilers (clang for the fuzz harnesses)
// take the baseline build alone.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
#define PPU_HAVE_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
namespace layered_avx2 {
#define PPU_LANES 16
#include "gba/ppu/ppu_layered.inc"
#undef PPU_LANES
}  // namespace layered_avx2
#pragma GCC pop_options

// The AVX2 code again, with the palette gathers as AVX-512 word permutes.
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt,avx512f,avx512bw,avx512vl")
namespace layered_avx512 {
#define PPU_LANES 16
#define PPU_AVX512 1
#include "gba/ppu/ppu_layered.inc"
#undef PPU_AVX512
#undef PPU_LANES
}  // namespace layered_avx512
#pragma GCC pop_options
#endif

int g_layered_simd = -1;  // tests: the highest level to take, -1 the best there is

#if PPU_HAVE_AVX2
// 0 baseline, 1 AVX2, 2 AVX2 with the AVX-512 gathers.
inline int layered_level() {
  static const int level = []() {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) return 0;
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") ? 2 : 1;
  }();
  return g_layered_simd < 0 ? level : std::min(level, g_layered_simd);
}
#endif

void render_layered(Line& L, const BgList& bgs, bool sprites_on, u8* row) {
#if PPU_HAVE_AVX2
  const int use = layered_level();
  if (use == 2) {
    layered_avx512::render_layered_row(L, bgs, sprites_on, row);
    return;
  }
  if (use == 1) {
    layered_avx2::render_layered_row(L, bgs, sprites_on, row);
    return;
  }
#endif
  layered_base::render_layered_row(L, bgs, sprites_on, row);
}

void render_plain_bitmap(const BitmapRow& b, u8* row) {
#if PPU_HAVE_AVX2
  const int use = layered_level();
  if (use == 2) {
    layered_avx512::plain_bitmap_entry(b, row);
    return;
  }
  if (use == 1) {
    layered_avx2::plain_bitmap_entry(b, row);
    return;
  }
#endif
  layered_base::plain_bitmap_entry(b, row);
}

}  // namespace

namespace render_internal {
void force_layered_simd(int level) { g_layered_simd = level; }
}  // namespace render_internal

bool render_plain_bitmap_row(u8* row, u32 line, u16 dispcnt, const u8* io, u32 ref_x, u32 ref_y, const u8* vram,
                             const u8* pal, const MemoryGenerations* gens) {
  if (!plain_bitmap_mode(dispcnt) || foreign_presentation_active()) return false;
  render_plain_bitmap(BitmapRow{io, vram, pal, gens ? gens->pal : 0, dispcnt, affine_start(io, line, 0x20, ref_x, ref_y)},
                      row);
  return true;
}

void mark_obj_window_scanline(bool mask[240], u32 line, u16 dispcnt, const u8* vram, const u8* oam) {
  for (u32 i = 128; i-- > 0;) {
    SpriteLine s{};
    if (!sprite_on_line(s, oam, i, line, dispcnt, kWindowModes)) continue;
    walk_sprite(s, vram, [&](u32 x, u32 index) { mask[x] |= index != 0; });
  }
}

namespace {

// An OAM entry decoded once per OAM image: its geometry on a line but for what depends on the
// line (row, iy) or on DISPCNT (one_d, the modes taken, the bitmap modes' tile rule).
struct SpriteBase {
  SpriteLine s;
  s32 y;  // top line, -96..159
  s32 boxh;
  s32 mid;  // y + boxh / 2: iy is the line less this
  // The texel row is row_base + line, or (flipped) row_base - line = y + h - 1 - line: the
  // line's sign comes from row_neg (0 or -1), without a branch on the flip.
  s32 row_base;
  s32 row_neg;
};

// Per OAM image: the decoded entries and, for each visible line, the entries whose box covers
// it, by priority 3 down to 0 and within one priority from OAM 127 down to 0.
struct OamLines {
  u8 oam[0x400];
  bool valid = false;
  u64 gen = 0;      // write count of the OAM the lists were made for, 0 unknown
  u64 version = 0;  // changes whenever the lists are made from other bytes
  SpriteBase base[128];
  u16 start[kNativeHeight + 1];
  u8 entries[128 * kNativeHeight];
};

__attribute__((tls_model("initial-exec"))) thread_local OamLines t_oam_lists;

// Whether two OAM images are equal. Without write counts every row asks, and the images are
// equal nearly always: one pass of vector loads, without the library compare's calls and exits.
#if PPU_HAVE_AVX2
__attribute__((target("avx2"))) bool same_oam_avx2(const u8* a, const u8* b) {
  __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (u32 i = 0; i < 0x400; i += 64) {
    const __m256i* pa = reinterpret_cast<const __m256i*>(a + i);
    const __m256i* pb = reinterpret_cast<const __m256i*>(b + i);
    acc0 = _mm256_or_si256(acc0, _mm256_xor_si256(_mm256_loadu_si256(pa), _mm256_loadu_si256(pb)));
    acc1 = _mm256_or_si256(acc1, _mm256_xor_si256(_mm256_loadu_si256(pa + 1), _mm256_loadu_si256(pb + 1)));
  }
  const __m256i acc = _mm256_or_si256(acc0, acc1);
  return _mm256_testz_si256(acc, acc);
}
#endif

inline bool same_oam(const u8* a, const u8* b) {
#if PPU_HAVE_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return same_oam_avx2(a, b);
#endif
  return std::memcmp(a, b, 0x400) == 0;
}

OamLines& oam_lines(const u8* oam, const MemoryGenerations* gens) {
  OamLines& lists = t_oam_lists;
  const u64 gen = gens ? gens->oam : 0;
  if (lists.valid && gen && lists.gen == gen) return lists;
  lists.gen = gen;
  if (lists.valid && same_oam(lists.oam, oam)) return lists;
  std::memcpy(lists.oam, oam, sizeof lists.oam);
  lists.valid = true;
  ++lists.version;
  s16 first[128], end[128];
  u8 prio[128];
  u16 count[kNativeHeight + 1] = {};
  for (u32 i = 128; i-- > 0;) {
    first[i] = end[i] = 0;
    const u8* e = oam + i * 8;
    SpriteBase& b = lists.base[i];
    SpriteLine& s = b.s;
    s.index = i;
    s.attr0 = rd16(e, 0);
    const u32 shape = s.attr0 >> 14;
    if ((s.attr0 & 0x300) == 0x200 || shape == 3) continue;
    s.mode = (s.attr0 >> 10) & 3;
    s.attr1 = rd16(e, 2);
    s.attr2 = rd16(e, 4);
    const u8* wh = kSpriteWH[shape * 4 + (s.attr1 >> 14)];
    s.w = wh[0];
    s.h = wh[1];
    s32 y = static_cast<s32>(s.attr0 & 0xFF);
    if (y >= 160) y -= 256;
    s.affine = s.attr0 & 0x100;
    const bool dbl = s.affine && (s.attr0 & 0x200);
    b.y = y;
    b.boxh = dbl ? 2 * s.h : s.h;
    b.mid = y + b.boxh / 2;
    s.tile = s.attr2 & 0x3FF;
    s.x = static_cast<s32>(s.attr1 << 23) >> 23;
    s.bpp8 = s.attr0 & 0x2000;
    s.boxw = dbl ? 2 * s.w : s.w;
    s.pa = s.pb = s.pc = s.pd = s.iy = s.row = 0;
    s.inv_pa = s.inv_pc = 0.0;
    s.obj_key = static_cast<u16>((256 + sprite_bank(s)) | (s.mode == 1 ? kObjSemi : 0) | ((s.attr2 >> 10) & 3) << 10);
    s.t0 = static_cast<u8>(s.x < 0 ? -s.x / 8 : 0);
    s.t1 = static_cast<u8>(std::min<s32>(s.w / 8, std::max(0, (247 - s.x) / 8)));
    s.hflip = false;
    bool vflip = false;
    if (s.affine) {
      const u32 g = (s.attr1 >> 9) & 31;
      s.pa = static_cast<s16>(rd16(oam, (4 * g + 0) * 8 + 6));
      s.pb = static_cast<s16>(rd16(oam, (4 * g + 1) * 8 + 6));
      s.pc = static_cast<s16>(rd16(oam, (4 * g + 2) * 8 + 6));
      s.pd = static_cast<s16>(rd16(oam, (4 * g + 3) * 8 + 6));
      s.inv_pa = s.pa ? 1.0 / s.pa : 0.0;
      s.inv_pc = s.pc ? 1.0 / s.pc : 0.0;
    } else {
      s.hflip = s.attr1 & 0x1000;
      vflip = s.attr1 & 0x2000;
    }
    b.row_neg = vflip ? -1 : 0;
    b.row_base = vflip ? y + s.h - 1 : -y;
    prio[i] = static_cast<u8>((s.attr2 >> 10) & 3);
    first[i] = static_cast<s16>(std::max(0, y));
    end[i] = static_cast<s16>(std::min<s32>(kNativeHeight, y + b.boxh));
    for (s32 l = first[i]; l < end[i]; ++l) ++count[l];
  }
  u16 at[kNativeHeight];
  lists.start[0] = 0;
  for (u32 l = 0; l < kNativeHeight; ++l) {
    at[l] = lists.start[l];
    lists.start[l + 1] = static_cast<u16>(lists.start[l] + count[l]);
  }
  for (u32 p = 4; p-- > 0;)
    for (u32 i = 128; i-- > 0;)
      if (prio[i] == p && first[i] < end[i])
        for (s32 l = first[i]; l < end[i]; ++l) lists.entries[at[l]++] = static_cast<u8>(i);
  return lists;
}

// The lists' version, made again only when the OAM's write count has moved.
inline u64 oam_version(const u8* oam, const MemoryGenerations* gens) {
  const OamLines& lists = t_oam_lists;
  if (lists.valid && lists.gen == gens->oam) return lists.version;
  return oam_lines(oam, gens).version;
}

// The palette's bytes by a number that changes exactly when they do; a new write count costs
// one compare of the palette.
struct PaletteVersion {
  u64 gen = 0;
  u64 version = 0;
  u8 pal[1024];
};

u64 palette_version(const u8* pal, u64 gen) {
  __attribute__((tls_model("initial-exec"))) thread_local PaletteVersion v;
  if (v.version && v.gen == gen) return v.version;
  v.gen = gen;
  if (v.version && std::memcmp(v.pal, pal, sizeof v.pal) == 0) return v.version;
  std::memcpy(v.pal, pal, sizeof v.pal);
  return ++v.version;
}

// A sum of VRAM write counts that moves whenever a byte the row may read is stored: the row's
// map blocks and the character blocks of each background it draws, the row of an unscaled
// bitmap or the whole of a scaled one, and the sprite tiles.
u64 row_vram_signature(u32 line, u16 dispcnt, const u8* io, const MemoryGenerations& g) {
  u64 sum = 0;
  if (dispcnt & 0x9000) sum += g.vram_span(0x10000, 0x17FFF);
  const u32 mode = dispcnt & 7;
  const BgList bgs = enabled_backgrounds(dispcnt);
  for (u32 k = 0; k < bgs.count; ++k) {
    const u32 n = bgs.n[k];
    const u16 cnt = rd16(io, 0x08 + 2 * n);
    const u32 char_base = ((cnt >> 2) & 3) * 0x4000;
    const u32 screen_base = ((cnt >> 8) & 31) * 0x800;
    if (bgs.kind[k] == 0) {
      // As text_entries reads them: one map block, two for a wide map; 1024 tiles of 32 or 64 bytes.
      const bool wide = cnt & 0x4000;
      const u32 hmask = (cnt & 0x8000) ? 511 : 255;
      const u32 my = ((rd16(io, 0x12 + 4 * n) & 511) + line) & hmask;
      const u32 block = screen_base + (my >= 256 ? (wide ? 2 : 1) : 0) * 0x800;
      sum += g.vram_span(block, block + (wide ? 0xFFF : 0x7FF));
      sum += g.vram_span(char_base, char_base + ((cnt & 0x80) ? 0xFFFF : 0x7FFF));
    } else if (bgs.kind[k] == 1) {
      // A map of up to 128 x 128 entries and 256 tiles of 64 bytes.
      const u32 size = 128u << ((cnt >> 14) & 3);
      sum += g.vram_span(screen_base, screen_base + size * size / 64 - 1);
      sum += g.vram_span(char_base, char_base + 0x3FFF);
    } else {
      const u32 bpp = mode == 4 ? 1 : 2;
      const u32 width = mode == 5 ? 160 : 240;
      const u32 height = mode == 5 ? 128 : 160;
      const u32 base = (mode != 3 && (dispcnt & 0x10)) ? 0xA000 : 0;
      const s32 pa = static_cast<s16>(rd16(io, 0x20)), pc = static_cast<s16>(rd16(io, 0x24));
      const s32 pd = static_cast<s16>(rd16(io, 0x26));
      const s32 ty = wadd(sext28(rd32(io, 0x2C)), wmul(static_cast<s32>(line), pd)) >> 8;
      if (pa != 256 || pc != 0)
        sum += g.vram_span(base, base + width * height * bpp - 1);
      else if (ty >= 0 && static_cast<u32>(ty) < height)
        sum += g.vram_span(base + static_cast<u32>(ty) * width * bpp, base + (static_cast<u32>(ty) + 1) * width * bpp - 1);
    }
  }
  return sum;
}

// Still scenes draw the same rows frame after frame. With the write counts given, each line
// keeps the bytes it last drew and what they came from: the display registers, the write
// counts of the VRAM it reads, palette and OAM by their versions. A line whose inputs stand is a copy.
inline constexpr u32 kKeyIoFirst = 0x08;  // background control up to the colour effects
inline constexpr u32 kKeyIoBytes = 0x50;

struct LineKey {
  const u8* vram;
  u64 vram_gen;
  u64 pal_version;
  u64 oam_version;  // 0 with sprites and the sprite window off
  u64 dispcnt;
  u8 io[kKeyIoBytes];
};
static_assert(sizeof(LineKey) % 8 == 0 && std::has_unique_object_representations_v<LineKey>);

inline bool same_key(const LineKey& a, const LineKey& b) {
  u64 diff = 0;
  const u8* pa = reinterpret_cast<const u8*>(&a);
  const u8* pb = reinterpret_cast<const u8*>(&b);
#pragma GCC unroll 16
  for (u32 i = 0; i < sizeof(LineKey); i += 8) {
    u64 x, y;
    std::memcpy(&x, pa + i, 8);
    std::memcpy(&y, pb + i, 8);
    diff |= x ^ y;
  }
  return diff == 0;
}

struct LineRows {
  bool valid[kNativeHeight] = {};
  u64 stamp[kNativeHeight] = {};  // names the bytes of row[line]; no two byte images ever share one
  u64 vram_total[kNativeHeight] = {};  // the count of all VRAM stores when key[line] last held
  LineKey key[kNativeHeight];
  alignas(64) u8 row[kNativeHeight][kNativeStride];
};

// Stamps are counted for the whole process: a row's owner may be drawn for on several threads.
u64 next_row_stamp() {
  static std::atomic<u64> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

__attribute__((tls_model("initial-exec"))) thread_local LineRows* t_line_rows = nullptr;

inline LineRows& line_rows() { return t_line_rows ? *t_line_rows : make_thread_cache(t_line_rows); }

// 720 bytes, unrolled: a library copy of this size costs more than the moves.
inline void copy_native_row_sse(u8* to, const u8* from) {
#pragma GCC unroll 45
  for (u32 i = 0; i < kNativeStride; i += 16) {
    u64 a, b;
    std::memcpy(&a, from + i, 8);
    std::memcpy(&b, from + i + 8, 8);
    std::memcpy(to + i, &a, 8);
    std::memcpy(to + i + 8, &b, 8);
  }
}

#if PPU_HAVE_AVX2
__attribute__((target("avx2"))) void copy_native_row_avx2(u8* to, const u8* from) {
  static_assert(kNativeStride % 32 == 16);
#pragma GCC unroll 22
  for (u32 i = 0; i + 32 <= kNativeStride; i += 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + kNativeStride - 16),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + kNativeStride - 16)));
}
#endif

inline void copy_native_row(u8* to, const u8* from) {
#if PPU_HAVE_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return copy_native_row_avx2(to, from);
#endif
  copy_native_row_sse(to, from);
}

u64 render_row_uncached(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                        const u8* pal, const MemoryGenerations* gens, u64 held);

// Whether n bytes (a multiple of 32) at a and b are equal.
[[gnu::always_inline]] inline bool same_span(const u8* a, const u8* b, u32 n) {
  using VB = u8 __attribute__((vector_size(32)));
  VB diff = {};
  for (u32 i = 0; i < n; i += 32) {
    VB x, y;
    std::memcpy(&x, a + i, 32);
    std::memcpy(&y, b + i, 32);
    diff |= x ^ y;
  }
  using VH = u8 __attribute__((vector_size(16)));
  const VH half = __builtin_shufflevector(diff, diff, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) |
                  __builtin_shufflevector(diff, diff, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  u64 w[2];
  std::memcpy(w, &half, sizeof w);
  return (w[0] | w[1]) == 0;
}

// Four bytes of a memory image as one load.
[[gnu::always_inline]] inline u32 load32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The line's kept text row into `row`, when the row is a plain one of text backgrounds and
// everything it read stands (see TextRowMemo): its stamp, or 0 when the row is not kept. Bytes
// the row holds already (`held` is their stamp) are not copied again.
[[gnu::always_inline]] inline u64 text_row_kept_body(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram,
                                                     const u8* oam, const u8* pal, const MemoryGenerations* gens,
                                                     u64 held, void (*copy)(u8*, const u8*)) {
  if (line >= kNativeHeight) return 0;
  TextRowMemo& m = text_row_memos().line[line];
  if (!m.valid || m.dispcnt != dispcnt || !same_span(m.io, io + 0x08, sizeof m.io)) return 0;
  // Kept rows are of mode 0 or 1 without BG2 and without windows (the key holds DISPCNT); no
  // colour effect, sprite or host presentation may touch this one.
  const u32 layers = (dispcnt >> 8) & ((dispcnt & 7) == 0 ? 15 : 3);
  const u16 bldcnt = rd16(io, 0x50);
  const u32 effect = (bldcnt >> 6) & 3;
  if (effect != 0 && (bldcnt & (layers | 0x20))) {
    if (effect == 1 ? ((bldcnt >> 8) & (layers | 0x20)) != 0 : (rd16(io, 0x54) & 31) != 0) return 0;
  }
  if (foreign_presentation_active()) return 0;
  if (dispcnt & 0x1000) {
    if (foreign_presentation_internal::obj_focus()) return 0;
    const OamLines& lists = oam_lines(oam, gens);
    for (u32 k = lists.start[line]; k < lists.start[line + 1]; ++k)
      if (lists.base[lists.entries[k]].s.mode <= 1) return 0;
  }
  for (u32 k = 0; k < m.maps; ++k)
    if (!same_span(m.data + k * 64, vram + m.map_row64[k] * 64u, 64)) return 0;
  const u8* words = m.data + m.maps * 64;
  u32 diff = 0;
  for (u32 k = 0; k < m.words; ++k) diff |= load32(vram + load32(words + k * 8)) ^ load32(words + k * 8 + 4);
  if (diff) return 0;
  const u64 gen = gens ? gens->pal : 0;
  if (!(gen && m.pal_gen == gen)) {
    if (!same_span(words + m.words * 8, pal, m.pal_bytes)) return 0;
    m.pal_gen = gen;  // the kept colours are the palette's at this count
  }
  const TextRowMemo& src = text_row_memos().line[m.src_line];
  if (src.row_stamp != m.src_stamp) return 0;
  if (held != m.src_stamp) copy(row, src.row);
  return m.src_stamp;
}

u64 text_row_kept(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal,
                  const MemoryGenerations* gens, u64 held) {
  return text_row_kept_body(row, line, dispcnt, io, vram, oam, pal, gens, held, copy_native_row);
}

}  // namespace

void render_scanline_internal(u8* out, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                              const u8* pal, const MemoryGenerations* gens) {
  if (line > 159) return;
  render_row_internal(out + line * kNativeStride, line, dispcnt, io, vram, oam, pal, gens);
}

void render_row_internal(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                         const u8* pal, const MemoryGenerations* gens, u64* held) {
  // A host's foreign presentation draws from state of its own: those rows are not kept.
  if (!gens || (dispcnt & 0x80) || foreign_presentation_active() ||
      ((dispcnt & 0x1000) && foreign_presentation_internal::obj_focus())) {
    const u64 stamp = render_row_uncached(row, line, dispcnt, io, vram, oam, pal, gens, held ? *held : 0);
    if (held) *held = stamp;
    return;
  }
  LineKey key;
  key.vram = vram;
  LineRows& rows = line_rows();
  // No VRAM store at all since the line's key last held: its VRAM sum stands too.
  const bool vram_still = rows.valid[line] && rows.vram_total[line] == gens->vram;
  key.vram_gen = vram_still ? rows.key[line].vram_gen : row_vram_signature(line, dispcnt, io, *gens);
  key.pal_version = palette_version(pal, gens->pal);
  key.oam_version = (dispcnt & 0x9000) ? oam_version(oam, gens) : 0;
  key.dispcnt = dispcnt;
  std::memcpy(key.io, io + kKeyIoFirst, kKeyIoBytes);
  if (rows.valid[line] && same_key(rows.key[line], key)) {
    rows.vram_total[line] = gens->vram;
    if (held && *held == rows.stamp[line]) return;  // already there
    copy_native_row(row, rows.row[line]);
    if (held) *held = rows.stamp[line];
    return;
  }
  const u64 stamp = render_row_uncached(row, line, dispcnt, io, vram, oam, pal, gens, held ? *held : 0);
  // The sum taken over from the old key belongs to its registers, not necessarily to these.
  if (vram_still) key.vram_gen = row_vram_signature(line, dispcnt, io, *gens);
  rows.key[line] = key;
  rows.vram_total[line] = gens->vram;
  rows.valid[line] = true;
  // A kept text row keeps its stamp here: the bytes are the same, and those of row[line] may
  // already be them.
  if (!stamp || rows.stamp[line] != stamp) {
    rows.stamp[line] = stamp ? stamp : next_row_stamp();
    copy_native_row(rows.row[line], row);
  }
  if (held) *held = rows.stamp[line];
}

namespace {

// Returns the stamp of the kept text row now in `row` (see text_row_kept), 0 for a row drawn.
u64 render_row_uncached(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                        const u8* pal, const MemoryGenerations* gens, u64 held) {
  if (dispcnt & 0x80) {
    std::memset(row, 0xFF, kNativeStride);
    return 0;
  }
  if (plain_bitmap_mode(dispcnt) &&
      render_plain_bitmap_row(row, line, dispcnt, io, rd32(io, 0x28), rd32(io, 0x2C), vram, pal, gens))
    return 0;
  // Only rows of mode 0 or 1 without windows are kept (a cheap test first, for all the others).
  if ((dispcnt & 7) <= 1 && !(dispcnt & 0xE000))
    if (const u64 stamp = text_row_kept(row, line, dispcnt, io, vram, oam, pal, gens, held)) return stamp;
  Line L;
  L.io = io;
  L.vram = vram;
  L.oam = oam;
  L.pal = pal;
  L.gens = gens;
  L.line = line;
  L.dispcnt = dispcnt;
  L.bldcnt = rd16(io, 0x50);
  L.windows = dispcnt & 0xE000;
  // One OAM pass serves both the sprite window and the visible sprites.
  const SpriteLine* sprites[128];
  const u32 modes = ((dispcnt & 0x1000) ? kVisibleModes : 0) | ((dispcnt & 0x8000) ? kWindowModes : 0);
  u32 count = 0;
  if (modes) {
    // Games change OAM between frames, so which entries cover which line usually holds for
    // the whole frame: one pass over OAM sorts the entries into per-line lists, and a line
    // then looks only at its own.
    // The list comes by priority, which every sprite drawer here takes as it comes: the
    // keyed ones do not care, the others draw one priority at a time in OAM order.
    OamLines& lists = oam_lines(oam, gens);
    const bool bitmap = (dispcnt & 7) >= 3;
    for (u32 k = lists.start[line]; k < lists.start[line + 1]; ++k) {
      SpriteBase& b = lists.base[lists.entries[k]];
      if (!((modes >> b.s.mode) & 1) || (bitmap && b.s.tile < 512)) continue;
      // The line's fields go into the decoded entry itself, which serves this line only.
      SpriteLine& s = b.s;
      sprites[count++] = &s;
      s.one_d = dispcnt & 0x40;
      // Both of the line's fields, without branches: sprite kinds mix at random.
      const s32 l = static_cast<s32>(line);
      s.iy = static_cast<s16>(l - b.mid);
      s.row = static_cast<s16>(((l ^ b.row_neg) - b.row_neg) + b.row_base);
    }
  }
  L.sprites = sprites;
  L.sprite_count = count;
  const BgList bgs = enabled_backgrounds(dispcnt);
  const bool foreign = foreign_presentation_active();
  const bool focused_sprites = (dispcnt & 0x1000) && foreign_presentation_internal::obj_focus();
  const bool sprites_on = dispcnt & 0x1000;
  const u16 backdrop = bg_color(pal, 0);

  // Everything but a host's foreign presentation goes through the layered compositor.
  if (!foreign && !focused_sprites) {
    render_layered(L, bgs, sprites_on, row);
    return 0;
  }
  window_controls(L);
  const u8 bd_second = (L.bldcnt >> 13) & 1;
  const u8 bd_first = (L.bldcnt >> 5) & 1;
  const u64 empty = pack(kEmptyKey, 0, 5, 0);
  const u64 bd_effect = pack(kBackdropKey, backdrop, 5, pixel_flags(0, bd_first, bd_second, 0x20));
  const u64 bd_plain = pack(kBackdropKey, backdrop, 5, pixel_flags(0, bd_first, bd_second, 0));
  for (u32 x = 0; x < 240; ++x) {
    L.front[x] = (L.ctrl[x] & 0x20) ? bd_effect : bd_plain;
    L.back[x] = empty;
  }
  // Sprites go between the priority levels, unless a host's foreign background and screen
  // overlay must enter after all backgrounds and before the sprites.
  const bool sprites_between = sprites_on && !foreign && !focused_sprites;
  for (u32 p = 4; p-- > 0;) {
    for (u32 k = 0; k < bgs.count; ++k)
      if (bg_priority(L, bgs.n[k]) == p) draw_background(L, bgs.n[k], bgs.kind[k], StackPlot(L, bg_cand(L, bgs.n[k])));
    if (sprites_between) draw_sprites_at(L, p, [&](const SpriteLine& s) { return StackPlot(L, sprite_cand(L, s)); });
  }
  if (foreign) apply_foreign_presentation(L.front, L.back, L.ctrl, line, dispcnt, io, vram, pal);
  if (sprites_on && !sprites_between) {
    if (focused_sprites)
      draw_focused_sprites(L.front, L.back, L.ctrl, line, dispcnt, io, vram, oam, pal);
    else
      draw_sprites(L);
  }
  compose(L, row);
  return 0;
}

}  // namespace

}  // namespace gba
