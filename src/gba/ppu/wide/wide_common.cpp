// Sprite rows, composition and the foreign background and overlay, for both renderers.
#include "gba/ppu/wide/wide_common.h"

#include <algorithm>

#include "gba/ppu/ppu_wide.h"

namespace gba {
namespace wide_internal {

// Turns OAM entries into sprite rows, merges them by key into each column's two front-most
// entries, and puts a host's background or overlay into those same arrays. A sprite is decoded,
// placed by the x providers, then moved, shrunk or hidden by the focus, and only after that tested
// against the row, since the focus can change its y and height. The overlay belongs after the
// backgrounds and before the sprites: it takes the front with a key larger than any sprite's, so
// sprites inserted later still cover it.
bool sprite_on_row(SpriteRow& s, const u8* oam, u32 index, int line, u16 dispcnt, bool x_providers) {
  const u8* e = oam + index * 8;
  s.attr0 = rd16(e, 0);
  if ((s.attr0 & 0x300) == 0x200) return false;
  s.mode = (s.attr0 >> 10) & 3;
  // Mode 2 sprites only shape the object window and mode 3 is prohibited, so neither yields
  // pixels.
  if (s.mode > 1) return false;
  const u32 shape = s.attr0 >> 14;
  if (shape == 3) return false;
  s.attr1 = rd16(e, 2);
  s.attr2 = rd16(e, 4);
  s.tile = s.attr2 & 0x3FF;
  // In bitmap modes the frame buffer occupies the lower half of sprite tile memory.
  if ((dispcnt & 7) >= 3 && s.tile < 512) return false;
  const u8* wh = kSpriteWH[shape * 4 + (s.attr1 >> 14)];
  s.w = wh[0];
  s.h = wh[1];
  s.affine = s.attr0 & 0x100;
  const bool dbl = s.affine && (s.attr0 & 0x200);
  s.boxw = dbl ? 2 * s.w : s.w;
  s32 boxh = dbl ? 2 * s.h : s.h;
  int y = static_cast<int>(s.attr0 & 0xFF);
  // Y is one byte, so sprites entering from the top wrap: 250 becomes -6.
  if (y >= 160) y -= 256;

  const u32 raw_x = s.attr1 & 0x1FF;
  int x = static_cast<int>(raw_x);
  if (!x_providers) {
    x = static_cast<s32>(s.attr1 << 23) >> 23;
  } else if (!(g_ws_obj_attr_x_provider &&
               g_ws_obj_attr_x_provider(index, static_cast<u16>(s.attr0), static_cast<u16>(s.attr1),
                                        static_cast<u16>(s.attr2), &x))) {
    // The first provider may have written x before declining, so the raw value is restored. If the
    // second declines too, the 9-bit x is sign-extended: 496 becomes -16.
    x = static_cast<int>(raw_x);
    if (!(g_ws_obj_x_provider && g_ws_obj_x_provider(raw_x, &x))) x = static_cast<s32>(s.attr1 << 23) >> 23;
  }

  // A provider's x far outside any view cannot show the sprite (and must not overflow below).
  if (x < -4096 || x > 4096) return false;
  s.scaled = false;
  s32 drawn_h = boxh;
  s.drawn_w = s.boxw;
  if (foreign_presentation_internal::obj_focus()) {
    const u64 r = apply_foreign_obj_focus(&x, &y, s.boxw, boxh, s.tile, !s.affine, index);
    const u32 code = static_cast<u32>(r);
    if (code == kFocusHide) return false;
    const u32 g = static_cast<u32>(r >> 32);
    // Affine sprites can be moved but keep their size, because their box and matrix already define
    // the sampling. For the others 16 pixels at scale 200 become 3200 / 256 = 12.5, rounded to 13.
    if (code == kFocusMoved && !s.affine && g != 256) {
      const auto scale = [g](s32 v) {
        const u32 p = static_cast<u32>(v) * g;
        return p < 384 ? 1 : static_cast<s32>((p + 128) >> 8);
      };
      s.scaled = true;
      s.drawn_w = scale(s.w);
      drawn_h = scale(s.h);
    }
  }
  const s32 dy = line - y;
  if (dy < 0 || dy >= drawn_h) return false;
  s.x = x;
  s.bpp8 = s.attr0 & 0x2000;
  s.one_d = dispcnt & 0x40;
  if (s.affine) {
    // Affine sprites use these bits as a matrix number, which is why flips are read only in the
    // other branch. The four values sit in the last halfword of four consecutive OAM entries.
    const u32 g = (s.attr1 >> 9) & 31;
    s.pa = static_cast<s16>(rd16(oam, (4 * g + 0) * 8 + 6));
    s.pb = static_cast<s16>(rd16(oam, (4 * g + 1) * 8 + 6));
    s.pc = static_cast<s16>(rd16(oam, (4 * g + 2) * 8 + 6));
    s.pd = static_cast<s16>(rd16(oam, (4 * g + 3) * 8 + 6));
    s.iy = dy - boxh / 2;
  } else {
    // Samples at the centre of the drawn row: a height of 16 drawn as 8 reads rows 1, 3, 5 up to
    // 15.
    const s32 ty = s.scaled ? s.h * (2 * dy + 1) / (2 * drawn_h) : dy;
    s.row = (s.attr1 & 0x2000) ? s.h - 1 - ty : ty;
    s.hflip = s.attr1 & 0x1000;
  }
  return true;
}

void draw_sprite_row(const SpriteTarget& t, int line, u16 dispcnt, u16 bldcnt, const u8* vram, const u8* oam,
                     const u8* pal) {
  const u8 first_base = (bldcnt >> 4) & 1;
  const u8 second = (bldcnt >> 12) & 1;
  const s32 lo_col = t.native_clip ? static_cast<s32>(t.left) : 0;
  for (u32 i = 128; i-- > 0;) {
    SpriteRow s;
    if (!sprite_on_row(s, oam, i, line, dispcnt, t.x_providers)) continue;
    const u8 semi = s.mode == 1;
    // A sprite of priority 1 at OAM entry 5 gets key 261, ahead of background 0 at the same
    // priority with 384. Semi-transparent sprites are first targets whatever the blend register
    // says.
    const Cand k(static_cast<s32>(((s.attr2 >> 10) & 3) * 256 + i), 4, semi, semi | first_base, second);
    const u32 bank = s.bpp8 ? 0 : (s.attr2 >> 12) * 16;
    // Texel j lands in column left + x + j.
    const s32 origin = static_cast<s32>(t.left) + s.x;
    // Clamping the texel range up front keeps the column index inside the arrays, even for sprites
    // that lie partly or wholly outside the view.
    const s32 j0 = std::max(0, lo_col - origin);
    s32 j1 = std::min(s.drawn_w, static_cast<s32>(t.width) - origin);
    if (t.native_clip) j1 = std::min(j1, 240 - s.x);
    for (s32 j = j0; j < j1; ++j) {
      const u32 c = static_cast<u32>(origin + j);
      const u8 ctrl = t.ctrl[c];
      if (!(ctrl & 0x10)) continue;
      const u32 index = s.texel_at(vram, j);
      if (index)
        insert_entry(t.front, t.back, c,
                     k.base[(ctrl >> 5) & 1] | static_cast<u64>(rd16(pal, 512 + (bank + index) * 2)) << 32);
    }
  }
}

void apply_screen_overlay(u64* front, u64* back, const u8* ctrl, u32 width, int left, int y, u16 bldcnt) {
  const GbaForeignScreenOverlay* o = foreign_presentation_internal::screen_overlay();
  if (!valid_foreign_screen_overlay(o)) return;
  const int k = y - o->y;
  if (k < 0 || k >= o->height) return;
  const u8 first = (bldcnt >> 2) & 1, second = (bldcnt >> 10) & 1;
  for (int m = 0; m < o->width; ++m) {
    const int c = left + o->x + m;
    // The overlay poses as background 2: it obeys that layer's window bit and takes its blend
    // target bits.
    if (c < 0 || c >= static_cast<int>(width) || !(ctrl[c] & 4)) continue;
    const u32 a = o->alpha[k * o->stride + m];
    if (a < 1 || a > 16) continue;
    const u16 oc = o->colors[k * o->stride + m];
    const u16 uc = static_cast<u16>(front[c] >> 32);
    // Rounded mix in sixteenths: 31 over 0 at alpha 8 gives (248 + 8) >> 4 = 16.
    const auto mix5 = [a](u32 ov, u32 uv) { return std::min<u32>(31, (ov * a + uv * (16 - a) + 8) >> 4); };
    // Green is mixed with six bits, bit 15 being its lowest, and split again afterwards.
    const u32 og = ((oc >> 4) & 0x3E) | (oc >> 15), ug = ((uc >> 4) & 0x3E) | (uc >> 15);
    const u32 g6 = std::min<u32>(63, (og * a + ug * (16 - a) + 8) >> 4);
    const u16 mixed = static_cast<u16>(mix5(oc & 31, uc & 31) | (g6 >> 1) << 5 |
                                       mix5((oc >> 10) & 31, (uc >> 10) & 31) << 10 | (g6 & 1) << 15);
    // The covered pixel moves to the back, where it can still serve as the second blend target.
    back[c] = front[c];
    front[c] = pack(0x10000, mixed, 2, pixel_flags(0, first, second, ctrl[c]));
  }
}

}  // namespace wide_internal

using namespace wide_internal;

void draw_focused_sprites(u64* front, u64* back, const u8* ctrl, u32 line, u16 dispcnt, const u8* io, const u8* vram,
                          const u8* oam, const u8* pal) {
  draw_sprite_row({front, back, ctrl, 240, 0, false, false}, static_cast<int>(line), dispcnt, rd16(io, 0x50), vram, oam,
                  pal);
}

// With a foreign background set, both arrays are overwritten in full and the overlay is not drawn.
// Sprites inserted before this call would be lost.
void apply_foreign_presentation(u64* front, u64* back, const u8* ctrl, u32 line, u16 dispcnt, const u8* io,
                                const u8* vram, const u8* pal) {
  const u16 bldcnt = rd16(io, 0x50);
  const u16* bg = foreign_presentation_internal::background();
  if (!bg) {
    apply_screen_overlay(front, back, ctrl, 240, 0, static_cast<int>(line), bldcnt);
    return;
  }
  // Focus layer: the front-most pixel of the focused text backgrounds inside both rectangles.
  u64 focus[240];
  std::fill(focus, focus + 240, kEmptyPacked);
  const GbaForeignObjFocusTransform* t = foreign_presentation_internal::obj_focus();
  const u32 mode = dispcnt & 7;
  if (valid_foreign_obj_focus(t) && t->bg_focus && mode <= 1 && line >= t->screen_y &&
      line < static_cast<u32>(t->screen_y + t->screen_h)) {
    // Only text backgrounds can be focused: four in mode 0, the first two in mode 1.
    for (u32 n = 0; n < (mode == 0 ? 4u : 2u); ++n) {
      if (!((dispcnt >> (8 + n)) & 1) || !((t->bg_mask >> n) & 1)) continue;
      const TextBg b(io, n);
      const Cand k = bg_cand(io, n, bldcnt);
      // The map rectangle is tested after scrolling and wrapping, so it follows the map's content,
      // not its place on screen.
      const u32 my = (b.vofs + line) & b.hmask;
      if (my / 8 < t->map_y || my / 8 >= static_cast<u32>(t->map_y + t->map_h)) continue;
      for (u32 x = t->screen_x; x < static_cast<u32>(t->screen_x + t->screen_w); ++x) {
        const u32 mx = (b.hofs + x) & b.wmask;
        if (mx / 8 < t->map_x || mx / 8 >= static_cast<u32>(t->map_x + t->map_w) || !(ctrl[x] & (1u << n))) continue;
        const u32 index = b.pixel(vram, b.map_entry(vram, mx, my), mx, my);
        if (!index) continue;
        const u64 p = k.base[(ctrl[x] >> 5) & 1] | static_cast<u64>(rd16(pal, index * 2)) << 32;
        if (key_of(p) < key_of(focus[x])) focus[x] = p;
      }
    }
  }
  const u8 first = (bldcnt >> 2) & 1, second = (bldcnt >> 10) & 1;
  for (u32 x = 0; x < 240; ++x) {
    front[x] = focus[x] != kEmptyPacked ? focus[x]
                                        : pack(0x10000, bg[line * 240 + x], 2, pixel_flags(0, first, second, ctrl[x]));
    back[x] = kEmptyPacked;
  }
}

}  // namespace gba
