// Widescreen sidecar: a world-indexed cache of tile-map entries for BG1-BG3 that answers the
// wide renderer's side-margin pixels. It learns which world tile each tile-map cell holds from
// the game's metatile-draw routine (function-entry hook) and, in active mode, runs that routine
// itself for the metatiles just off screen, in shadow execution. Armed only by the environment.
#pragma once
#include "common/types.h"

namespace halvern {

// Arms from HALVERN_WS_SIDECAR and the HALVERN_WS_SC_ variables (once per process).
void ws_sidecar_init_from_env();
bool ws_sidecar_enabled();
bool ws_sidecar_active_mode();
// Passive mode, once per frame: copies every owned cell's entries into the cache.
void ws_sidecar_sync_frame();
// Active mode, once per frame: draws the off-screen metatiles into the cache.
void ws_sidecar_active_fill();
// The verify report; false when not armed, no path, no active bus or the file can't be opened.
bool ws_sidecar_dump(const char* path, int extra_px);
// The provider's lookup, for callers outside the renderer.
int ws_sidecar_tilemap_entry(int bg, int x, int y, u16* entry);

extern u64 g_prov_calls;
extern u64 g_prov_hits;

namespace ws_sidecar_internal {
// Guest reads without side effects: EWRAM, IWRAM and VRAM only, no mirrors; 0 elsewhere.
u32 rd16(u32 address);
u32 rd32(u32 address);
struct Owner {
  s16 wx, wy;
  u8 valid, pad;
};
const Owner* owners();  // 1024 slots, row * 32 + column
bool cache_cell(int bg, int row, int col, u16* entry, u32* world_tag);
bool camera(s32* w0x, s32* w0y);
u64 draws();
u64 active_calls();
u64 cache_fills();
// Back to the unarmed state, for tests (uninstalls the hooks it installed).
void disarm();
}  // namespace ws_sidecar_internal

}  // namespace halvern

extern "C" {
// The function-entry hook: one comparison unless the address is the draw routine.
void ws_sidecar_fn_entry_hook(u32 pc);
// The wide renderer's tilemap provider: 1 with the cached entry, else 0 (transparent).
int ws_sidecar_provider_adapter(u32 bg, int x, int y, u16* entry);
}
