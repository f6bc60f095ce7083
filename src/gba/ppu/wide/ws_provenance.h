// Widescreen tilemap-provenance probe: which world metatile the game last drew into each cell of
// a 32 x 32 tile map, and a report of how a span as wide as the widened view lines up with the
// world. It only observes guest state.
#pragma once
#include "common/types.h"

namespace halvern {

struct WsProvenanceSettings {
  u32 draw_metatile = 0;  // routine address, Thumb bit ignored; 0 leaves the probe unarmed
  u32 fieldcamera = 0;
  u32 gmain = 0;
  u32 cb2_overworld = 0;
};

// HALVERN_WS_PROBE_DRAWMETATILE, _FIELDCAMERA, _GMAIN, _CB2_OVERWORLD (strtoul base 0; unset or
// empty is 0).
WsProvenanceSettings ws_provenance_settings_from_env();

// Arms once with these settings (clears the owner grid, prints the armed line); false when
// already armed or the routine address is 0. Installing the entry hook is the caller's part.
bool ws_provenance_arm(const WsProvenanceSettings& s);
bool ws_provenance_armed();

// One entry into the draw routine with R1 (top-left cell), R2 (world x) and R3 (world y).
void ws_provenance_record_draw(u32 r1, u32 r2, u32 r3);

// The report, from the I/O register file (1 KiB) and IWRAM (32 KiB); false when not armed, the
// path is empty, a memory image is missing or the file cannot be opened.
bool ws_provenance_write_report(const char* path, int extra_px, const u8* io_regs, const u8* iwram);

// Run set-up: arms from the environment and installs ws_prov_fn_entry_hook as the execution
// core's function-entry hook. At exit: the report from the active bus (false without one).
void ws_provenance_init_from_env();
bool ws_provenance_dump(const char* path, int extra);

namespace ws_provenance_internal {
// The routine address the entry hook compares against (0 when unarmed).
extern u32 g_dm_pc;
struct Owner {
  s16 wx, wy;
  u8 valid, pad;
};
const Owner* owners();  // 1024 slots, row * 32 + column
u64 draws();
// Back to the unarmed state, for tests.
void disarm();
}  // namespace ws_provenance_internal

}  // namespace halvern

// The function-entry hook: one comparison unless the address is the draw routine.
extern "C" void ws_prov_fn_entry_hook(u32 pc);
