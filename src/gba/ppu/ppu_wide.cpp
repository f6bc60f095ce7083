// Wide-view hooks and switches, and the foreign-presentation state with its sprite focus rules.
#include "gba/ppu/ppu_wide.h"

#include "gba/ppu/ppu_render.h"

// Keeps the process-wide state that steers the wide view and the foreign presentation, and decides
// for a sprite whether it is drawn, moved or hidden. The globals start in the state that
// ws_reset_hooks restores, with no provider installed and both layer masks open. The foreign
// setters store pointers without looking at them. The validators run at the point of use instead,
// so apply_foreign_obj_focus leaves a sprite unchanged when the transform is absent or malformed.
WsTilemapProvider g_ws_tilemap_provider = nullptr;
WsBgXyProvider g_ws_bg_xy_provider = nullptr;
u32 g_ws_bg_xy_provider_layers = 0xF;
WsBgXProvider g_ws_bg_x_provider = nullptr;
u32 g_ws_bg_x_provider_layers = 0xF;
int g_ws_affine_filter_enabled = 0;
WsAffineFilterProvider g_ws_affine_filter_provider = nullptr;
WsObjAttrXProvider g_ws_obj_attr_x_provider = nullptr;
WsObjXProvider g_ws_obj_x_provider = nullptr;
int g_ws_obj_native_clip = 0;
WsObjMarginProvider g_ws_obj_margin_provider = nullptr;
int g_ws_authored_margin_layers = 0;
int g_ws_pillarbox = 0;
int g_ws_pillarbox_left = 0;
int g_ws_pillarbox_right = 0;

u32 g_ws_extra_left = 0;
u32 g_ws_extra_right = 0;
u32 g_ws_extra = 0;
u32 g_ws_view_width = 240;
int g_ws_active = 0;

namespace gba {

// The view geometry survives a reset. The masks go to 0xF, not 0, so a provider installed later
// serves all four backgrounds until its mask is narrowed.
void ws_reset_hooks() {
  g_ws_tilemap_provider = nullptr;
  g_ws_bg_xy_provider = nullptr;
  g_ws_bg_x_provider = nullptr;
  g_ws_affine_filter_provider = nullptr;
  g_ws_obj_attr_x_provider = nullptr;
  g_ws_obj_x_provider = nullptr;
  g_ws_obj_margin_provider = nullptr;
  g_ws_bg_xy_provider_layers = 0xF;
  g_ws_bg_x_provider_layers = 0xF;
  g_ws_affine_filter_enabled = 0;
  g_ws_obj_native_clip = 0;
  g_ws_authored_margin_layers = 0;
  g_ws_pillarbox = 0;
  g_ws_pillarbox_left = 0;
  g_ws_pillarbox_right = 0;
  foreign_presentation_internal::clear();
}

// Margins of 40 and 24 give an extra of 40, a width of 304 and an active view; 0 and 0 give 240
// and an inactive one.
void ws_set_view_geometry(u32 left, u32 right) {
  g_ws_extra_left = left;
  g_ws_extra_right = right;
  g_ws_extra = left > right ? left : right;
  g_ws_view_width = 240 + left + right;
  g_ws_active = (left || right) ? 1 : 0;
}

namespace {
// A count of 0 passes, so a caller that needs a non-empty range tests for that itself.
bool range_ok(u32 start, u32 count) { return start < 1024 && start + count <= 1024; }
bool in_range(u32 tile, u32 start, u32 count) { return tile >= start && tile < start + count; }

// Rounds v / 256 to nearest, halves away from zero.
int q8(long long v) { return v >= 0 ? static_cast<int>((v + 128) >> 8) : -static_cast<int>((128 - v) >> 8); }
}  // namespace

namespace foreign_presentation_internal {
const u16* g_background = nullptr;
const GbaForeignObjFocusTransform* g_obj_focus = nullptr;
const GbaForeignScreenOverlay* g_screen_overlay = nullptr;

// Only the pointer is kept: the caller's data must stay alive until another call replaces it or
// clear drops it.
void set_background(const u16* colors) { g_background = colors; }
void set_obj_focus(const GbaForeignObjFocusTransform* t) { g_obj_focus = t; }
void set_screen_overlay(const GbaForeignScreenOverlay* o) { g_screen_overlay = o; }
void clear() {
  g_background = nullptr;
  g_obj_focus = nullptr;
  g_screen_overlay = nullptr;
}
}  // namespace foreign_presentation_internal

// The limits keep the largest pixel index, row times stride plus column, at 63 * 64 + 63 = 4095.
bool valid_foreign_screen_overlay(const GbaForeignScreenOverlay* o) {
  return o && o->version == 1 && o->colors && o->alpha && o->width >= 1 && o->width <= 64 && o->height >= 1 &&
         o->height <= 64 && o->stride >= o->width && o->stride <= 64 && o->reserved0 == 0 && o->reserved1 == 0;
}

bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t) {
  if (!t || t->version != 9) return false;
  if (t->half_width > 240 || t->half_height > 160 || t->flags > 63) return false;
  const bool select = t->flags & kFocusSelectTiles;
  // Without tile selection each sprite counts as selected and the mask would never be consulted.
  if ((t->flags & kFocusMaskOnly) && !select) return false;
  if (select) {
    if (t->tile_count == 0 || !range_ok(t->tile_start, t->tile_count)) return false;
    if (t->second_tile_count > 0 && !range_ok(t->second_tile_start, t->second_tile_count)) return false;
  }
  // Scale 0 stands for full size; otherwise 128 to 256 means half to full size, and only selected
  // tiles may shrink.
  if (t->scale != 0 && (t->scale < 128 || t->scale > 256 || !select)) return false;
  if (t->reserved0 != 0 || t->reserved1 != 0 || t->bg_mask > 15 || t->bg_focus > 1) return false;
  if (!t->bg_focus)
    return t->bg_mask == 0 && !t->map_x && !t->map_y && !t->map_w && !t->map_h && !t->screen_x && !t->screen_y &&
           !t->screen_w && !t->screen_h;
  // The map rectangle is in tiles of a 64 by 64 map, the screen rectangle in pixels. Their bounds
  // let apply_foreign_presentation index its 240 columns without another test.
  if (t->map_x >= 64 || t->map_y >= 64 || !t->map_w || !t->map_h || t->map_x + t->map_w > 64 ||
      t->map_y + t->map_h > 64)
    return false;
  return t->screen_x < 240 && t->screen_y < 160 && t->screen_w && t->screen_h && t->screen_x + t->screen_w <= 240 &&
         t->screen_y + t->screen_h <= 160;
}

u64 apply_foreign_obj_focus(int* x, int* y, int w, int h, u32 tile, bool scalable, u32 oam_index) {
  const auto result = [](u32 code, u32 scale) { return static_cast<u64>(code) | static_cast<u64>(scale) << 32; };
  const GbaForeignObjFocusTransform* t = foreign_presentation_internal::g_obj_focus;
  if (!valid_foreign_obj_focus(t)) return result(kFocusDraw, 256);
  const auto in_box = [t](int px, int py) {
    return px >= t->focus_x - t->half_width && px <= t->focus_x + t->half_width && py >= t->focus_y - t->half_height &&
           py <= t->focus_y + t->half_height;
  };
  // The box is inclusive on both edges. The sprite's centre counts as well as its corner unless
  // the corner-only flag is set.
  const bool near = in_box(*x, *y) || (!(t->flags & kFocusCornerOnly) && in_box(*x + w / 2, *y + h / 2));
  const bool select_tiles = t->flags & kFocusSelectTiles;
  const bool selected = !select_tiles || in_range(tile, t->tile_start, t->tile_count) ||
                        (t->second_tile_count && in_range(tile, t->second_tile_start, t->second_tile_count));
  if (selected) {
    if (!near) return result(kFocusDraw, 256);
    // The distance from the focus point shrinks with the sprite. With focus 100, target 50 and
    // scale 128, x 113 becomes 50 + 13 / 2, rounded to 57.
    const u32 g = (select_tiles && scalable && t->scale) ? t->scale : 256;
    *x = t->target_x + q8(static_cast<long long>(*x - t->focus_x) * g);
    *y = t->target_y + q8(static_cast<long long>(*y - t->focus_y) * g);
    return result(kFocusMoved, g);
  }
  if (t->flags & kFocusMaskOnly) {
    // Unselected sprites obey the mask alone here, wherever they stand: OAM entry 70 reads bit 6
    // of the high word.
    const u64 mask = oam_index < 64 ? t->sprite_mask_low : t->sprite_mask_high;
    return result(((mask >> (oam_index & 63)) & 1) ? kFocusDraw : kFocusHide, 256);
  }
  if (near && ((t->flags & kFocusHideAll) || ((t->flags & kFocusHideLarge) && (w >= 32 || h >= 32))))
    return result(kFocusHide, 256);
  return result(kFocusDraw, 256);
}

}  // namespace gba
