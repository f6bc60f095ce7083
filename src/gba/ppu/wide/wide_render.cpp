// Wide-view scanline renderer: the native composition carried across side margins, with the
// margin providers and the pillarbox switches.
#include <algorithm>
#include <cstring>

#include "gba/ppu/ppu_render.h"
#include "gba/ppu/ppu_wide.h"
#include "gba/ppu/wide/wide_common.h"

namespace gba {
namespace {

using namespace wide_internal;

// Renders one row of the wide picture. It sets a control byte per column, fills the row with the
// backdrop, inserts background and sprite pixels by key so that a column keeps its two front-most
// entries, and composes these to three bytes per pixel. A Row on the stack carries the registers,
// memory pointers and per-column arrays between the steps. Controls come first because the
// backdrop and the layers read them; the backdrop comes before the layers because insertion
// compares against what the arrays hold.
constexpr u32 kMaxColumns = 240 + 2 * 168;

// Arrays are indexed by wide column, with native x 0 at column left, while y is a native row and
// may be negative. The arrays start uninitialised: window_controls fills ctrl and the backdrop
// loop fills front and back, for width columns.
struct Row {
  const u8* io;
  const u8* vram;
  const u8* oam;
  const u8* pal;
  int y;
  u16 dispcnt;
  u16 bldcnt;
  u32 width;
  u32 left;
  bool windows;
  bool margins_black;
  u8 ctrl[kMaxColumns];
  u64 front[kMaxColumns];
  u64 back[kMaxColumns];
};

inline void insert(Row& R, u32 c, u64 p) { insert_entry(R.front, R.back, c, p); }

// A candidate with its flags settled by control `ctrl`'s effect bit.
inline void put(Row& R, u32 c, const Cand& k, u8 ctrl, u16 color) {
  insert(R, c, k.base[(ctrl >> 5) & 1] | static_cast<u64>(color) << 32);
}

// The bottom is exclusive, and an inverted or too large one means the screen's end: 0x6414 has top
// 100 and bottom 20, so it covers rows 100 to 159.
bool covers_row(u16 v, int row) {
  const int top = v >> 8;
  int bottom = v & 0xFF;
  if (bottom < top || bottom > 160) bottom = 160;
  return row >= top && row < bottom;
}

void window_span(u16 h, u32& left, u32& right) {
  left = h >> 8;
  right = h & 0xFF;
  if (right > 240 || right < left) right = 240;
}

// Control for a sampling position moved to native (sx, sy) from row R.y; -1 leaves the pixel out.
int judged_control(const Row& R, int sx, int sy) {
  // Windows are defined for the native screen only, so a position beside it gets all layers and
  // effects.
  if (!R.windows || sx < 0 || sx > 239) return 0x3F;
  // The row's own controls already include the object window, so they are reused directly.
  if (sy == R.y) return R.ctrl[R.left + static_cast<u32>(sx)];
  const u16 winin = rd16(R.io, 0x48);
  for (int w = 0; w < 2; ++w) {
    if (!(R.dispcnt & (0x2000 << w)) || !covers_row(rd16(R.io, 0x44 + 2 * w), sy)) continue;
    u32 l, r;
    window_span(rd16(R.io, 0x40 + 2 * w), l, r);
    if (static_cast<u32>(sx) >= l && static_cast<u32>(sx) < r) return (winin >> (8 * w)) & 0x3F;
  }
  // The object window was marked for row R.y only. For another row its shape is unknown here, so
  // the pixel is left out instead of guessed.
  if (R.dispcnt & 0x8000) return -1;
  return rd16(R.io, 0x4A) & 0x3F;
}

// Regions are written from lowest to highest precedence, each over the last: outside, object
// window, window 1, window 0. Changing that order changes which window wins where they overlap.
void window_controls(Row& R, bool native_row) {
  if (!R.windows) {
    std::memset(R.ctrl, 0x3F, R.width);
    return;
  }
  const u16 winin = rd16(R.io, 0x48);
  const u16 winout = rd16(R.io, 0x4A);
  const u8 outside = winout & 0x3F;
  u8* nat = R.ctrl + R.left;
  std::memset(nat, outside, 240);
  if (native_row && (R.dispcnt & 0x8000)) {
    bool mask[240] = {};
    mark_obj_window_scanline(mask, static_cast<u32>(R.y), R.dispcnt, R.vram, R.oam);
    const u8 objwin = (winout >> 8) & 0x3F;
    for (u32 x = 0; x < 240; ++x)
      if (mask[x]) nat[x] = objwin;
  }
  for (int w = 1; w >= 0; --w) {
    if (!(R.dispcnt & (0x2000 << w)) || !covers_row(rd16(R.io, 0x44 + 2 * w), R.y)) continue;
    u32 l, r;
    window_span(rd16(R.io, 0x40 + 2 * w), l, r);
    std::memset(nat + l, (winin >> (8 * w)) & 0x3F, r - l);
  }
  u8 margin = outside;
  if (g_ws_tilemap_provider && !g_ws_authored_margin_layers) {
    // A provider's margins follow the row's window only when the row has a single control.
    const bool uniform = std::all_of(nat, nat + 240, [&](u8 c) { return c == nat[0]; });
    margin = uniform ? nat[0] : 0;
    R.margins_black = !uniform;
  }
  // The margins are filled last because their value can depend on the finished native controls. A
  // value of 0 switches all layers off there.
  std::memset(R.ctrl, margin, R.left);
  std::memset(nat + 240, margin, R.width - R.left - 240);
}

// Columns c0 .. c1 - 1.
void draw_text_plain(Row& R, const TextBg& b, const Cand& k, u32 c0_col, u32 c1_col) {
  const u32 bit = 1u << b.n;
  const u32 my = (b.vofs + static_cast<u32>(R.y)) & b.hmask;
  const u32 block_y = my >= 256 ? (b.wide ? 2 : 1) : 0;
  const u32 row_entries = b.screen_base + ((my >> 3) & 31) * 64;
  const u8* vram = R.vram;
  // Unsigned wrapping is intended. With hofs 4 and left 40, column 0 gives -36, which the 255 mask
  // turns into map x 220.
  const u32 start = b.hofs - R.left;  // map x of column 0, wrapping below zero
  u32 c = c0_col;
  while (c < c1_col) {
    const u32 mx = (start + c) & b.wmask;
    const u32 block = block_y + (mx >= 256 ? 1 : 0);
    const u16 entry = rd16(vram, row_entries + block * 2048 + ((mx >> 3) & 31) * 2);
    const u32 tile = entry & 0x3FF;
    const u32 flip_c = (entry & 0x400) ? 7 : 0;
    const u32 r = (my & 7) ^ ((entry & 0x800) ? 7 : 0);
    const u32 c0 = mx & 7;
    // The first and last tiles may be partial: a start at map x 5 draws three pixels before the
    // next entry is read.
    const u32 span = std::min<u32>(8 - c0, c1_col - c);
    if (b.bpp8) {
      const u32 row_addr = b.char_base + (tile * 8 + r) * 8;
      // High tile numbers with a high character base reach past video memory in 8-bit mode, and
      // such tiles draw nothing. In 4-bit mode the largest address, below 0x14000, still fits.
      if (row_addr + 7 < kVramBytes) {
        for (u32 i = 0; i < span; ++i, ++c) {
          const u32 index = vram[row_addr + ((c0 + i) ^ flip_c)];
          const u8 ctrl = R.ctrl[c];
          if (index && (ctrl & bit)) put(R, c, k, ctrl, rd16(R.pal, index * 2));
        }
      } else {
        c += span;
      }
    } else {
      u32 nibbles;
      // Reads the tile row's eight pixels at once. Pixel 0 must end up in the lowest nibble, which
      // relies on a little-endian host.
      std::memcpy(&nibbles, vram + b.char_base + (tile * 8 + r) * 4, 4);
      const u8* bank = R.pal + (entry >> 12) * 32;
      for (u32 i = 0; i < span; ++i, ++c) {
        const u32 index = (nibbles >> (((c0 + i) ^ flip_c) * 4)) & 15;
        const u8 ctrl = R.ctrl[c];
        if (index && (ctrl & bit)) put(R, c, k, ctrl, rd16(bank, index * 2));
      }
    }
  }
}

inline bool outside_native(int x, int y) { return x < 0 || x > 239 || y < 0 || y > 159; }

// Per pixel, for rows where a provider or the authored margins take part; columns c0 .. c1 - 1.
void draw_text_general(Row& R, const TextBg& b, const Cand& k, u32 c0_col, u32 c1_col) {
  const u32 bit = 1u << b.n;
  const bool authored = g_ws_authored_margin_layers != 0;
  const WsBgXyProvider xy =
      (g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> b.n) & 1)) ? g_ws_bg_xy_provider : nullptr;
  const WsBgXProvider xp =
      (g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> b.n) & 1)) ? g_ws_bg_x_provider : nullptr;
  const WsTilemapProvider tp = g_ws_tilemap_provider;
  const int y = R.y;
  for (u32 c = c0_col; c < c1_col; ++c) {
    const int x = static_cast<int>(c) - static_cast<int>(R.left);
    const bool bypass = authored && outside_native(x, y);
    int sx = x, sy = y;
    int ctrl = R.ctrl[c];
    int moved = 0;
    if (xy) {
      // A negative result drops the pixel and a positive one moves the sampling position in both
      // axes. The window is then judged where the pixel is sampled, not where it is shown.
      moved = xy(b.n, x, y, &sx, &sy);
      if (moved < 0) continue;
      if (moved > 0) ctrl = judged_control(R, sx, sy);
    }
    if (!moved) {
      // Authored margins bypass the layer's window bit, but only outside the native screen.
      if (!bypass && !(ctrl & bit)) continue;
      if (xp) {
        // This provider receives the wide column c, unlike the others, which get native x. Inside
        // the native screen the column keeps its own control even when x is moved.
        const int r = xp(b.n, c, y, &sx);
        if (r < 0) continue;
        if (r > 0 && (x < 0 || x > 239)) ctrl = judged_control(R, sx, y);
      }
    }
    if (ctrl < 0 || (!bypass && !(ctrl & bit))) continue;
    const u32 mx = (b.hofs + static_cast<u32>(sx)) & b.wmask;  // wraps like the map
    const u32 my = (b.vofs + static_cast<u32>(sy)) & b.hmask;
    u16 entry = b.map_entry(R.vram, mx, my);
    // The test uses the sampling position after any move. An answer of 1 takes the supplied entry,
    // 2 keeps the one from video memory, and anything else leaves the pixel empty.
    if (tp && outside_native(sx, sy)) {
      u16 supplied = entry;
      const int r = tp(b.n, sx, sy, &supplied);
      if (r == 1)
        entry = supplied;
      else if (r != 2)
        continue;
    }
    const u32 index = b.pixel(R.vram, entry, mx, my);
    if (index) put(R, c, k, static_cast<u8>(ctrl), rd16(R.pal, index * 2));
  }
}

void draw_text_bg(Row& R, u32 n) {
  const TextBg b(R.io, n);
  const Cand k = bg_cand(R.io, n, R.bldcnt);
  const bool moved = (g_ws_bg_xy_provider && ((g_ws_bg_xy_provider_layers >> n) & 1)) ||
                     (g_ws_bg_x_provider && ((g_ws_bg_x_provider_layers >> n) & 1));
  const bool native_row = R.y >= 0 && R.y <= 159;
  // A moved layer needs the per-pixel path in native columns too, since its provider may shift any
  // of them.
  if (moved || g_ws_authored_margin_layers || (g_ws_tilemap_provider && !native_row)) {
    draw_text_general(R, b, k, 0, R.width);
  } else if (g_ws_tilemap_provider) {
    // The tile-map provider only speaks for the margins: native columns take the span loop.
    draw_text_general(R, b, k, 0, R.left);
    draw_text_plain(R, b, k, R.left, R.left + kNativeWidth);
    draw_text_general(R, b, k, R.left + kNativeWidth, R.width);
  } else {
    draw_text_plain(R, b, k, 0, R.width);
  }
}

// Position and step per column, in 1/256 texel.
struct Walk {
  s32 x, y, pa, pc;
};

// The row's walk from the left edge of the wide row.
Walk wide_walk(const Row& R, u32 param_base, u32 ref_base) {
  const s32 pa = static_cast<s16>(rd16(R.io, param_base + 0));
  const s32 pb = static_cast<s16>(rd16(R.io, param_base + 2));
  const s32 pc = static_cast<s16>(rd16(R.io, param_base + 4));
  const s32 pd = static_cast<s16>(rd16(R.io, param_base + 6));
  const s32 rx = sext28(rd32(R.io, ref_base));
  const s32 ry = sext28(rd32(R.io, ref_base + 4));
  const s32 y = R.y;
  const s32 l = static_cast<s32>(R.left);
  // Starts from the registers and the row number, not from the previous row, then steps back over
  // the left margin. With pa 256 and left 40 the walk begins 40 texels before native column 0.
  return {wadd(wadd(rx, wmul(y, pb)), -wmul(pa, l)), wadd(wadd(ry, wmul(y, pd)), -wmul(pc, l)), pa, pc};
}

void draw_affine_bg(Row& R, u32 n) {
  const u16 cnt = rd16(R.io, 0x08 + 2 * n);
  const Cand k = bg_cand(R.io, n, R.bldcnt);
  const u32 bit = 1u << n;
  const u32 char_base = ((cnt >> 2) & 3) * 0x4000;
  const u32 screen_base = ((cnt >> 8) & 31) * 0x800;
  const bool wrap = cnt & 0x2000;
  const s32 size = 128 << ((cnt >> 14) & 3);
  const u32 tiles_per_row = static_cast<u32>(size) / 8;
  const u32 base = n == 2 ? 0x20 : 0x30;
  const u8* vram = R.vram;
  const auto texel = [&](s32 tx, s32 ty, u32& index) {
    if (wrap) {
      // The size is a power of two, so masking also wraps negative positions: -1 & 127 is 127.
      tx &= size - 1;
      ty &= size - 1;
    } else if (static_cast<u32>(tx) >= static_cast<u32>(size) || static_cast<u32>(ty) >= static_cast<u32>(size)) {
      return false;
    }
    const u32 utx = static_cast<u32>(tx), uty = static_cast<u32>(ty);
    const u32 tile = vram[screen_base + (uty / 8) * tiles_per_row + utx / 8];
    index = vram[char_base + tile * 64 + (uty & 7) * 8 + (utx & 7)];
    return true;
  };
  // The provider is asked once per row, and a null provider means no filtering even when the
  // switch is on.
  const bool filter = g_ws_affine_filter_enabled && g_ws_affine_filter_provider &&
                      g_ws_affine_filter_provider(n, R.y, cnt >> 8, sext28(rd32(R.io, base + 8)));
  Walk w = wide_walk(R, base, base + 8);
  for (u32 c = 0; c < R.width; ++c, w.x = wadd(w.x, w.pa), w.y = wadd(w.y, w.pc)) {
    // The shift rounds down, so a position just left of the map gives -1 and not texel 0.
    const s32 tx = w.x >> 8, ty = w.y >> 8;
    u32 i00;
    const u8 ctrl = R.ctrl[c];
    if (!(ctrl & bit) || !texel(tx, ty, i00) || !i00) continue;
    u16 color = rd16(R.pal, i00 * 2);
    u32 i10, i01, i11;
    // Filtering needs four opaque texels inside the map. At edges and beside transparent texels
    // the nearest colour stays, so no backdrop colour bleeds into the outline.
    if (filter && texel(tx + 1, ty, i10) && texel(tx, ty + 1, i01) && texel(tx + 1, ty + 1, i11) && i10 && i01 && i11)
      color = bilinear(rd16(R.pal, i00 * 2), rd16(R.pal, i10 * 2), rd16(R.pal, i01 * 2), rd16(R.pal, i11 * 2),
                       static_cast<u32>(w.x) & 0xFF, static_cast<u32>(w.y) & 0xFF);
    put(R, c, k, ctrl, color);
  }
}

void draw_bitmap_bg(Row& R, u32 mode) {
  const Cand k = bg_cand(R.io, 2, R.bldcnt);
  const u32 bpp = mode == 4 ? 1 : 2;
  const s32 width = mode == 5 ? 160 : 240;
  const s32 height = mode == 5 ? 128 : 160;
  // Mode 3 fills the space of both pages, so only modes 4 and 5 honour the page bit.
  const u32 base = (mode != 3 && (R.dispcnt & 0x10)) ? 0xA000 : 0;
  Walk w = wide_walk(R, 0x20, 0x28);
  for (u32 c = 0; c < R.width; ++c, w.x = wadd(w.x, w.pa), w.y = wadd(w.y, w.pc)) {
    const s32 tx = w.x >> 8, ty = w.y >> 8;
    const u8 ctrl = R.ctrl[c];
    if (!(ctrl & 4) || tx < 0 || tx >= width || ty < 0 || ty >= height) continue;
    const u32 offset = static_cast<u32>(ty * width + tx) * bpp + base;
    if (offset + bpp > kVramBytes) continue;
    if (bpp == 1) {
      const u32 index = R.vram[offset];
      if (index) put(R, c, k, ctrl, rd16(R.pal, index * 2));
    } else {
      // Direct-colour pixels have no transparent value; even colour 0 covers what lies behind.
      put(R, c, k, ctrl, rd16(R.vram, offset));
    }
  }
}

void draw_sprites(Row& R) {
  draw_sprite_row({R.front, R.back, R.ctrl, R.width, R.left, g_ws_obj_native_clip != 0, true}, R.y, R.dispcnt, R.bldcnt,
                  R.vram, R.oam, R.pal);
}

// The provider is called without a null test, so the caller must have checked it.
void draw_margin_sprites(Row& R) {
  int start = 0, count = 0;
  const ObjMarginPixel* px = g_ws_obj_margin_provider(R.y, &start, &count);
  // These bounds also keep the column sums below far from overflow.
  if (!px || count < 1 || count > 576 || start < -576 || start > 576) return;
  const bool native_row = R.y >= 0 && R.y <= 159;
  const bool authored = g_ws_authored_margin_layers != 0;
  const u8 second = (R.bldcnt >> 12) & 1;
  for (int e = 0; e < count; ++e) {
    const int x = start + e;
    // On native rows the columns 0 to 239 belong to the OAM sprites; extra pixels may only fill
    // the sides.
    if (native_row && x >= 0 && x <= 239) continue;
    const int c = static_cast<int>(R.left) + x;
    if (c < 0 || c >= static_cast<int>(R.width)) continue;
    const ObjMarginPixel& p = px[e];
    if ((p.color & 0x8000) || p.priority > 3) continue;
    if (!authored && !(R.ctrl[c] & 0x10)) continue;
    // The order takes the place of an OAM index, so priority 2 with order 3 gives key 515. On an
    // equal key the sprite drawn earlier stays in front. These pixels can be a second blend
    // target, never a first.
    insert(R, static_cast<u32>(c), pack(p.priority * 256 + (p.order & 0x7F), p.color, 4, pixel_flags(0, 0, second, 0)));
  }
}

}  // namespace

void render_scanline_wide(u8* out, int y, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal,
                          u32 width, u32 left, u32 top) {
  const int row_index = static_cast<int>(top) + y;
  // Guarantees that the native columns fit after the left margin and that the row fits the fixed
  // arrays. A rejected call writes nothing.
  if (row_index < 0 || width < kNativeWidth + left || width > kMaxColumns) return;
  u8* row = out + static_cast<std::size_t>(row_index) * width * 3;
  const bool native_row = y >= 0 && y <= 159;
  // Rows above or below the native screen need both authored margins and a tile-map source. This
  // test precedes the forced blank, so rows it rejects stay black while the rest turn white.
  if (!native_row && !(g_ws_authored_margin_layers && g_ws_tilemap_provider && !g_ws_pillarbox)) {
    std::memset(row, 0, width * 3);
    return;
  }
  if (dispcnt & 0x80) {
    std::memset(row, 0xFF, width * 3);
    return;
  }
  Row R;
  R.io = io;
  R.vram = vram;
  R.oam = oam;
  R.pal = pal;
  R.y = y;
  R.dispcnt = dispcnt;
  R.bldcnt = rd16(io, 0x50);
  R.width = width;
  R.left = left;
  R.windows = dispcnt & 0xE000;
  R.margins_black = false;
  window_controls(R, native_row);

  const u16 backdrop = rd16(pal, 0);
  const u8 bd_first = (R.bldcnt >> 5) & 1;
  const u8 bd_second = (R.bldcnt >> 13) & 1;
  // The backdrop has just two possible entries, with and without the window's effect bit, so both
  // are packed once outside the loop.
  const u64 bd_effect = pack(kBackdropKey, backdrop, 5, pixel_flags(0, bd_first, bd_second, 0x20));
  const u64 bd_plain = pack(kBackdropKey, backdrop, 5, pixel_flags(0, bd_first, bd_second, 0));
  for (u32 c = 0; c < width; ++c) {
    R.front[c] = (R.ctrl[c] & 0x20) ? bd_effect : bd_plain;
    R.back[c] = kEmptyPacked;
  }

  const u32 mode = dispcnt & 7;
  const auto on = [&](u32 n) { return (dispcnt >> (8 + n)) & 1; };
  switch (mode) {
    // Keys differ between layers, so insertion gives the same two entries in any drawing order.
    case 0:
      for (u32 n = 4; n-- > 0;)
        if (on(n)) draw_text_bg(R, n);
      break;
    case 1:
      // Affine and bitmap layers have no source for rows outside the native screen, so only text
      // layers continue there.
      if (native_row && on(2)) draw_affine_bg(R, 2);
      if (on(1)) draw_text_bg(R, 1);
      if (on(0)) draw_text_bg(R, 0);
      break;
    case 2:
      if (native_row && on(3)) draw_affine_bg(R, 3);
      if (native_row && on(2)) draw_affine_bg(R, 2);
      break;
    case 3:
    case 4:
    case 5:
      if (native_row && on(2)) draw_bitmap_bg(R, mode);
      break;
    default:
      break;
  }
  // Must follow the backgrounds, which would otherwise be inserted in front of the overlay, and
  // precede the sprites, which should cover it.
  if (!foreign_presentation_internal::background())
    apply_screen_overlay(R.front, R.back, R.ctrl, width, static_cast<int>(left), y, R.bldcnt);
  if (dispcnt & 0x1000) {
    if (native_row) draw_sprites(R);
    if (g_ws_obj_margin_provider && !g_ws_pillarbox) draw_margin_sprites(R);
  }

  bool black_left = R.margins_black, black_right = R.margins_black;
  // The pillarbox switches count only while a background is enabled. Margins already blackened by
  // an uneven window stay black on both sides regardless.
  if (!R.margins_black && (dispcnt & 0x0F00)) {
    black_left = g_ws_pillarbox || g_ws_pillarbox_left;
    black_right = g_ws_pillarbox || g_ws_pillarbox_right;
  }
  // Composition skips blackened margins. With width 320 and left 40, both sides black leaves
  // columns 40 to 279, and every pointer is shifted by the same start.
  const u32 from = black_left ? left : 0;
  const u32 to = black_right ? left + kNativeWidth : width;
  if (black_left) std::memset(row, 0, left * 3);
  if (black_right) std::memset(row + to * 3, 0, (width - to) * 3);
  compose_columns(R.front + from, R.back + from, to - from, io, R.bldcnt, row + from * 3);
}

}  // namespace gba
