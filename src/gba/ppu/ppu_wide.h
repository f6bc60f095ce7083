// Wide view: the process-wide margin hooks and switches, and the foreign-presentation interface
// that both renderers honour.
#pragma once
#include "common/types.h"

// One extra sprite pixel for a margin column.
struct ObjMarginPixel {
  u16 color;    // BGR555; bit 15 set means transparent
  u8 priority;  // 0..3
  u8 order;     // bits 0-6 used
};

using WsTilemapProvider = int (*)(u32 bg, int x, int y, u16* entry);
using WsBgXyProvider = int (*)(u32 bg, int x, int y, int* x_out, int* y_out);
using WsBgXProvider = int (*)(u32 bg, u32 column, int y, int* x_out);
using WsAffineFilterProvider = int (*)(u32 bg, int y, u32 bgcnt_high, int ref_x);
using WsObjAttrXProvider = int (*)(u32 oam_index, u16 attr0, u16 attr1, u16 attr2, int* x);
using WsObjXProvider = int (*)(u32 raw_x, int* x);
using WsObjMarginProvider = const ObjMarginPixel* (*)(int y, int* start_x, int* count);

// Plain globals: read by the renderers, written by the run set-up, a state load and the
// widescreen sidecar, without locks.
extern WsTilemapProvider g_ws_tilemap_provider;
extern WsBgXyProvider g_ws_bg_xy_provider;
extern u32 g_ws_bg_xy_provider_layers;
extern WsBgXProvider g_ws_bg_x_provider;
extern u32 g_ws_bg_x_provider_layers;
extern int g_ws_affine_filter_enabled;
extern WsAffineFilterProvider g_ws_affine_filter_provider;
extern WsObjAttrXProvider g_ws_obj_attr_x_provider;
extern WsObjXProvider g_ws_obj_x_provider;
extern int g_ws_obj_native_clip;
extern WsObjMarginProvider g_ws_obj_margin_provider;
extern int g_ws_authored_margin_layers;
extern int g_ws_pillarbox;
extern int g_ws_pillarbox_left;
extern int g_ws_pillarbox_right;

// View geometry as the front end last set it.
extern u32 g_ws_extra_left;
extern u32 g_ws_extra_right;
extern u32 g_ws_extra;
extern u32 g_ws_view_width;
extern int g_ws_active;

namespace gba {

// Run start: every provider null, every switch 0 (g_ws_affine_filter_enabled included; the run
// set-up then sets it from its affine-filter setting), both layer masks 0xF, and the
// foreign-presentation pointers cleared.
void ws_reset_hooks();

// Whenever the view size is set: the margin globals from the stored margins.
void ws_set_view_geometry(u32 left, u32 right);

struct GbaForeignScreenOverlay {
  u32 version;  // 1
  const u16* colors;
  const u8* alpha;  // 0..16 per pixel
  s16 x, y;
  u16 width, height, stride;
  u16 reserved0;
  u32 reserved1;
};

struct GbaForeignObjFocusTransform {
  u32 version;  // 9
  s16 focus_x, focus_y;
  s16 target_x, target_y;
  u16 half_width, half_height;
  u32 flags;
  u16 tile_start, tile_count;
  u16 second_tile_start, second_tile_count;
  u16 scale;
  u16 reserved0;
  u64 sprite_mask_low, sprite_mask_high;
  u8 bg_mask;
  u8 bg_focus;
  u16 reserved1;
  u16 map_x, map_y, map_w, map_h;
  u16 screen_x, screen_y, screen_w, screen_h;
};

inline constexpr u32 kFocusCornerOnly = 0x02;
inline constexpr u32 kFocusSelectTiles = 0x04;
inline constexpr u32 kFocusHideLarge = 0x08;
inline constexpr u32 kFocusHideAll = 0x10;
inline constexpr u32 kFocusMaskOnly = 0x20;

namespace foreign_presentation_internal {
// Read by every row: the getters are inline.
extern const u16* g_background;
extern const GbaForeignObjFocusTransform* g_obj_focus;
extern const GbaForeignScreenOverlay* g_screen_overlay;

void set_background(const u16* colors);
inline const u16* background() { return g_background; }
void set_obj_focus(const GbaForeignObjFocusTransform* t);
inline const GbaForeignObjFocusTransform* obj_focus() { return g_obj_focus; }
void set_screen_overlay(const GbaForeignScreenOverlay* o);
inline const GbaForeignScreenOverlay* screen_overlay() { return g_screen_overlay; }
void clear();
}  // namespace foreign_presentation_internal

// A host's foreign background or screen overlay is installed.
inline bool foreign_presentation_active() {
  return foreign_presentation_internal::g_background || foreign_presentation_internal::g_screen_overlay;
}

bool valid_foreign_screen_overlay(const GbaForeignScreenOverlay* o);
bool valid_foreign_obj_focus(const GbaForeignObjFocusTransform* t);

inline constexpr u32 kFocusDraw = 0;
inline constexpr u32 kFocusMoved = 1;
inline constexpr u32 kFocusHide = 2;

// Code (kFocusDraw, kFocusMoved, kFocusHide) in the low 32 bits, scale in 1/256 in the high 32.
u64 apply_foreign_obj_focus(int* x, int* y, int w, int h, u32 tile, bool scalable, u32 oam_index);

}  // namespace gba
