// Picture-unit internals shared by the native and the wide scanline renderers.
#pragma once
#include <bit>
#include <cstring>

#include "common/types.h"
#include "gba/bus/memory_generations.h"
#include "gba/ppu/ppu_wide.h"

namespace gba {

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

// Colour effects of one row: blends or brightens the front entry of each column over the back
// one and writes RGB888.
void compose_columns(const u64* front, const u64* back, u32 count, const u8* io, u16 bldcnt, u8* out);

// Writes the 720 bytes of row `line` of a 240-pixel-wide frame; nothing for a line above 159.
// With `gens`, they count the writes into exactly these `oam` and `pal`, which the caches then
// need not compare while the counts stand.
void render_scanline_internal(u8* out, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                              const u8* pal, const MemoryGenerations* gens = nullptr);

// The same for one row given by its first byte (240 pixels); `line` must be 0..159. With `held`,
// the row's owner keeps there which kept row the bytes at `row` are (0 none known): a kept row
// already in place is then not copied again, and the stamp is set to what the row now holds.
void render_row_internal(u8* row, u32 line, u16 dispcnt, const u8* io, const u8* vram, const u8* oam,
                         const u8* pal, const MemoryGenerations* gens = nullptr, u64* held = nullptr);

// Modes 3 to 5 with BG2 alone, no sprites, no windows and no forced blank: the row is BG2's
// bitmap over the backdrop and needs none of the compositor.
inline bool plain_bitmap_mode(u16 dispcnt) {
  const u32 m = dispcnt & 0xF487u;
  return m >= 0x403u && m <= 0x405u;
}

// Draws such a row as render_row_internal would with `io` holding `ref_x` and `ref_y` as BG2's
// reference point (28-bit images); false, with nothing drawn, for any other row or while a
// host's foreign presentation is installed. The row is not kept: its owner's stamp is 0.
bool render_plain_bitmap_row(u8* row, u32 line, u16 dispcnt, const u8* io, u32 ref_x, u32 ref_y, const u8* vram,
                             const u8* pal, const MemoryGenerations* gens = nullptr);

// Sets mask[x] where an opaque pixel of a sprite-window sprite lies on `line`; the caller clears it first.
void mark_obj_window_scanline(bool mask[240], u32 line, u16 dispcnt, const u8* vram, const u8* oam);

// Wide view: native row `y` (-top .. 159 + bottom) into row top + y of `out`, `width` pixels a row.
void render_scanline_wide(u8* out, int y, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal,
                          u32 width, u32 left, u32 top);

namespace foreign_presentation_internal {
void clear();
}  // namespace foreign_presentation_internal

namespace render_internal {
// For tests and benchmarks: the highest vector level the layered compositor may take (0 baseline
// SSE2, 1 AVX2, 2 AVX2 with AVX-512 palette gathers), where the processor has it; -1 (the
// default) takes the best there is.
void force_layered_simd(int level);
}  // namespace render_internal

// After a native row's backgrounds, before its sprites: the foreign background (with the focus
// layer) replaces every entry, else the screen overlay is mixed over the front entries.
void apply_foreign_presentation(u64* front, u64* back, const u8* ctrl, u32 line, u16 dispcnt, const u8* io,
                                const u8* vram, const u8* pal);
// A native row's sprites while a host's sprite focus transform is installed.
void draw_focused_sprites(u64* front, u64* back, const u8* ctrl, u32 line, u16 dispcnt, const u8* io,
                          const u8* vram, const u8* oam, const u8* pal);

}  // namespace gba

// Widescreen switches that the picture unit itself touches on a state load.
extern int g_ws_authored_margin_layers;
extern int g_ws_pillarbox;
extern int g_ws_pillarbox_left;
extern int g_ws_pillarbox_right;
