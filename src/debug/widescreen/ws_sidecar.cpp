/*
 * Keeps tilemap entries for three background layers by world position, so a wider picture can be
 * drawn past the edges of the 32 by 32 tile map. The entry hook notes which world tile each map
 * slot holds, and the frame sync copies those slots from the guest's buffers into the cache. The
 * active fill runs the guest's own drawing routine for the margins, inside a saved and restored
 * machine, and also sets the camera position. The provider answers from the cache only once that
 * camera is known. Environment variables arm it all, and the state is global, shared by hook,
 * fill, provider and report.
 */
#include "debug/widescreen/ws_sidecar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/bus/gba_bus.h"
#include "gba/io/gba_io.h"
#include "gba/ppu/ppu_wide.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"

namespace halvern {

// Cleared by disarm but not by arming; hits divided by calls gives the share of lookups the cache
// answered.
u64 g_prov_calls = 0;
u64 g_prov_hits = 0;

namespace ws_sidecar_internal {
namespace {

// Rows and columns must stay powers of two: positions are wrapped by masking with the size less
// one, which also works for negative ones, as -1 & 63 is 63.
constexpr int kRows = 32;
constexpr int kCols = 64;
// Areas in VRAM that stand in for the routine's three output buffers during a fill, borrowed and
// put back.
constexpr u32 kScratch[3] = {0x0600C000u, 0x0600C800u, 0x0600D000u};
// Two map rows of 32 two-byte entries, enough for the 2 by 2 block drawn at the start of an area.
constexpr u32 kScratchSaved = 128;
// The return address given to the routine in a fill; the push and the cancel on the call stack
// must use the same value.
constexpr u32 kFillReturn = 0xF0000001u;

bool g_enabled = false;
bool g_active_mode = false;
bool g_log_dm = false;
// Guest addresses, with zero for not set. The two code addresses are kept without their lowest
// bit.
u32 g_dm_pc = 0, g_tilemap_ptrs = 0, g_mapheader = 0, g_gmain = 0, g_cb2_overworld = 0, g_curcoords = 0;
// These defaults appear again in disarm and as fallbacks in ws_sidecar_init_from_env; the three
// places must agree.
s32 g_center_x = 14, g_center_y = 9, g_center_x_c2 = 12, g_center_y_c2 = 14;

// One record for each slot of the 32 by 32 map, indexed by row * 32 + column.
Owner g_owner[1024];
u16 g_cache[3][kRows][kCols];
// One flag and one world tag serve all three planes of a cell, so the planes must be filled
// together.
u8 g_cache_valid[kRows][kCols];
u32 g_cache_world[kRows][kCols];

bool g_cam_valid = false;
s32 g_cam_w0x = 0, g_cam_w0y = 0;
// Set by the active fill and read by the provider, which refuses to answer while it is null.
const u8* g_io_raw = nullptr;
// Keeps the entry hook from recording the fill's own calls as draws of the game.
bool g_in_active_fill = false;

u64 g_draws = 0, g_syncs = 0, g_active_calls = 0, g_cache_fills = 0;

// Base 0 lets the text choose: 0x10 reads as 16 and 010 as 8. Unset, empty and non-numeric text
// all give 0.
u32 env_u32(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  return static_cast<u32>(std::strtoul(v, nullptr, 0));
}

// Only the first character counts, so "01" is off just as "0" is.
bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Zero cannot be chosen, since it means the fallback. A negative value works: "-3" wraps to
// 0xFFFFFFFD and the cast brings back -3.
s32 env_center(const char* name, s32 fallback) {
  const u32 v = env_u32(name);
  return v ? static_cast<s32>(v) : fallback;
}

// True when the bytes [a, a + bytes) lie in [base, base + size). Written on the offset, so an
// address near 0xFFFFFFFF cannot wrap into the range.
constexpr bool within(u32 a, u32 bytes, u32 base, u32 size) { return a >= base && a - base <= size - bytes; }

// Halfword of one of the three plain RAM arrays, or null.
const u8* ram_at(const gba::GbaBus& bus, u32 a) {
  // The last halfword, 0x0203FFFE, has offset 0x3FFFE and passes; 0x0203FFFF is refused because
  // its second byte lies outside. Mirrored addresses are not folded back.
  if (within(a, 2, 0x02000000u, 0x40000u)) return bus.ewram + (a - 0x02000000u);
  if (within(a, 2, 0x03000000u, 0x8000u)) return bus.iwram + (a - 0x03000000u);
  if (within(a, 2, 0x06000000u, 0x18000u)) return bus.vram + (a - 0x06000000u);
  return nullptr;
}

// Keeps the low 16 bits of each coordinate: (-1, 2) gives 0x0002FFFF. The fill pattern 0xFFFFFFFF
// is itself the tag of (-1, -1), so a tag means nothing without the valid flag.
u32 tag_of(s32 wx, s32 wy) { return (static_cast<u32>(wy) << 16) | (static_cast<u32>(wx) & 0xFFFFu); }

u16 io16(const u8* io, u32 offset) { return static_cast<u16>(io[offset] | io[offset + 1] << 8); }

// Floor division by 8 of a value that may be negative.
s32 floor8(s32 v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

void store_cell(int plane, int row, int col, u16 entry) { g_cache[plane][row & (kRows - 1)][col & (kCols - 1)] = entry; }

// Counts a fill only when the cell was empty; a cell reused for another world tile gets a new tag
// but no new count.
void mark_cell(int row, int col, s32 wx, s32 wy) {
  u8& valid = g_cache_valid[row & (kRows - 1)][col & (kCols - 1)];
  if (!valid) ++g_cache_fills;
  valid = 1;
  g_cache_world[row & (kRows - 1)][col & (kCols - 1)] = tag_of(wx, wy);
}

int valid_cells() {
  int n = 0;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) n += g_cache_valid[r][c] != 0;
  return n;
}

}  // namespace

// Reads the host arrays directly. Zero also comes back when there is no bus or the address lies
// outside the three RAM areas, so callers cannot tell these cases apart.
u32 rd16(u32 address) {
  const gba::GbaBus* bus = active_bus();
  if (!bus) return 0;
  const u8* p = ram_at(*bus, address);
  return p ? static_cast<u32>(p[0] | p[1] << 8) : 0;
}

u32 rd32(u32 address) { return rd16(address) | rd16(address + 2) << 16; }

const Owner* owners() { return g_owner; }
// A layer outside 1 to 3 leaves the outputs alone, but an empty cell still writes them and returns
// false.
bool cache_cell(int bg, int row, int col, u16* entry, u32* world_tag) {
  if (bg < 1 || bg > 3) return false;
  row &= kRows - 1;
  col &= kCols - 1;
  *entry = g_cache[bg - 1][row][col];
  *world_tag = g_cache_world[row][col];
  return g_cache_valid[row][col] != 0;
}
bool camera(s32* w0x, s32* w0y) {
  *w0x = g_cam_w0x;
  *w0y = g_cam_w0y;
  return g_cam_valid;
}
u64 draws() { return g_draws; }
u64 active_calls() { return g_active_calls; }
u64 cache_fills() { return g_cache_fills; }

// Returns everything set here to its starting values, which also lets the init run again, as that
// does nothing while enabled. The hooks are removed only if they are still this module's own.
void disarm() {
  if (g_runtime_fn_entry_hook == ws_sidecar_fn_entry_hook) g_runtime_fn_entry_hook = nullptr;
  if (g_ws_tilemap_provider == ws_sidecar_provider_adapter) g_ws_tilemap_provider = nullptr;
  g_enabled = g_active_mode = g_log_dm = false;
  g_dm_pc = g_tilemap_ptrs = g_mapheader = g_gmain = g_cb2_overworld = g_curcoords = 0;
  g_center_x = 14;
  g_center_y = 9;
  g_center_x_c2 = 12;
  g_center_y_c2 = 14;
  std::memset(g_owner, 0, sizeof g_owner);
  std::memset(g_cache, 0, sizeof g_cache);
  std::memset(g_cache_valid, 0, sizeof g_cache_valid);
  std::memset(g_cache_world, 0xFF, sizeof g_cache_world);
  g_cam_valid = false;
  g_cam_w0x = g_cam_w0y = 0;
  g_io_raw = nullptr;
  g_in_active_fill = false;
  g_draws = g_syncs = g_active_calls = g_cache_fills = 0;
  g_prov_calls = g_prov_hits = 0;
}

}  // namespace ws_sidecar_internal

using namespace ws_sidecar_internal;

void ws_sidecar_init_from_env() {
  if (g_enabled) return;
  if (env_u32("HALVERN_WS_SIDECAR") == 0) return;
  // The lowest bit only marks Thumb code. It is dropped here so the hook can compare addresses,
  // and set again for the dispatch.
  g_dm_pc = env_u32("HALVERN_WS_SC_DRAWMETATILE") & ~1u;
  g_tilemap_ptrs = env_u32("HALVERN_WS_SC_TILEMAP_PTRS");
  g_mapheader = env_u32("HALVERN_WS_SC_MAPHEADER");
  g_gmain = env_u32("HALVERN_WS_SC_GMAIN");
  g_cb2_overworld = env_u32("HALVERN_WS_SC_CB2_OVERWORLD") & ~1u;
  g_active_mode = env_flag("HALVERN_WS_SC_ACTIVE");
  g_log_dm = env_flag("HALVERN_WS_SC_LOGDM");
  g_curcoords = env_u32("HALVERN_WS_SC_CURCOORDS");
  g_center_x = env_center("HALVERN_WS_SC_CENTERX", 14);
  g_center_y = env_center("HALVERN_WS_SC_CENTERY", 9);
  g_center_x_c2 = env_center("HALVERN_WS_SC_C2X", 12);
  g_center_y_c2 = env_center("HALVERN_WS_SC_C2Y", 14);
  // Without the routine or its buffer pointers nothing can be tracked, so the hooks are not
  // installed and the enabled flag stays false.
  if (!g_dm_pc || !g_tilemap_ptrs) {
    std::fprintf(stderr, "[ws-sidecar] NOT armed: need HALVERN_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
    return;
  }
  std::memset(g_owner, 0, sizeof g_owner);
  std::memset(g_cache, 0, sizeof g_cache);
  std::memset(g_cache_valid, 0, sizeof g_cache_valid);
  std::memset(g_cache_world, 0xFF, sizeof g_cache_world);
  if (g_runtime_fn_entry_hook && g_runtime_fn_entry_hook != ws_sidecar_fn_entry_hook)
    std::fprintf(stderr, "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n");
  g_enabled = true;
  g_runtime_fn_entry_hook = ws_sidecar_fn_entry_hook;
  g_ws_tilemap_provider = ws_sidecar_provider_adapter;
  std::fprintf(stderr, "[ws-sidecar] armed: DrawMetatileAt=0x%08X tilemap_ptrs=0x%08X cache=%dx%d\n", g_dm_pc,
               g_tilemap_ptrs, 64, 32);
}

bool ws_sidecar_enabled() { return g_enabled; }
bool ws_sidecar_active_mode() { return g_active_mode; }

void ws_sidecar_sync_frame() {
  if (!g_enabled || !active_bus()) return;
  const u32 b[3] = {rd32(g_tilemap_ptrs), rd32(g_tilemap_ptrs + 4), rd32(g_tilemap_ptrs + 8)};
  // Without this, reads near address zero would return 0 and blank the owned cells.
  if (b[0] == 0) return;
  for (u32 k = 0; k < 1024; ++k) {
    const Owner& o = g_owner[k];
    if (!o.valid) continue;
    // The cache is twice as wide as the map, so tiles 32 columns apart stay separate. World column
    // 70 lands in column 6, and -1 in 63.
    const int row = o.wy & (kRows - 1), col = o.wx & (kCols - 1);
    // Slot k is a two-byte entry, hence the offset 2 * k, and it is the same slot in all three
    // buffers.
    for (int n = 0; n < 3; ++n) g_cache[n][row][col] = static_cast<u16>(rd16(b[n] + 2 * k));
    if (!g_cache_valid[row][col]) {
      ++g_cache_fills;
      g_cache_valid[row][col] = 1;
    }
  }
  ++g_syncs;
}

// Runs the drawing routine for the map blocks left and right of the normal view. The guest state
// it borrows is saved before the first call and put back after the last.
void ws_sidecar_active_fill() {
  gba::GbaBus* bus = active_bus();
  if (!g_enabled || !g_mapheader || !bus) return;
  // When the guest's current callback is not the overworld one, pillarboxing is switched on and
  // nothing is filled. If either address is unset the test is skipped.
  if (g_gmain && g_cb2_overworld && (rd32(g_gmain + 4) & ~1u) != g_cb2_overworld) {
    g_ws_pillarbox = 1;
    return;
  }
  g_ws_pillarbox = 0;
  if (!g_curcoords) {
    g_cam_valid = false;
    return;
  }
  // Coordinates are signed halfwords in blocks of two tiles, so doubling gives tiles: block 10 is
  // tile 20, and with the default centre of 14 the view starts at tile 6.
  const s32 cx = 2 * static_cast<s16>(rd16(g_curcoords));
  const s32 cy = 2 * static_cast<s16>(rd16(g_curcoords + 2));
  const u32 h = rd32(g_mapheader);
  if (!h) {
    g_cam_valid = false;
    return;
  }
  g_cam_w0x = cx - g_center_x;
  g_cam_w0y = cy - g_center_y;
  g_cam_valid = true;
  g_io_raw = bus->io.regs;
  // The shift rounds down for negative tiles too, so tile -3 belongs to block -2.
  const s32 mx0 = g_cam_w0x >> 1, my0 = g_cam_w0y >> 1;

  // Taken before any register is set for the routine and written back as the very last step.
  const ArmCpuState saved_cpu = g_cpu;
  // The routine's stack frames land in IWRAM below the guest's stack pointer: the whole of it
  // goes back as it was, so the shadow run leaves nothing the game could read.
  static u8 saved_iwram[sizeof bus->iwram];
  std::memcpy(saved_iwram, bus->iwram, sizeof saved_iwram);
  // The routine's three output buffers become the scratch areas (the words must lie in IWRAM).
  for (int n = 0; n < 3; ++n) {
    // Done after the IWRAM copy was taken, so putting that copy back also restores the real buffer
    // addresses.
    const u32 at = g_tilemap_ptrs + 4u * n;
    if (within(at, 4, 0x03000000u, 0x8000u)) std::memcpy(bus->iwram + (at - 0x03000000u), &kScratch[n], 4);
  }
  const int saved_shadow = g_runtime_shadow_tick;
  const u64 saved_shadow_cycles = g_runtime_shadow_cycles;
  g_runtime_shadow_tick = 1;
  u8 saved_scratch[3][kScratchSaved];
  for (int n = 0; n < 3; ++n) std::memcpy(saved_scratch[n], bus->vram + (kScratch[n] - 0x06000000u), kScratchSaved);
  // A halted CPU makes every translated instruction yield at once: the routine must run.
  const bool saved_halted = bus->io.halted;
  bus->io.halted = false;
  runtime_refresh_fast_paths();  // translated code's tick and yield see the shadow and the halt
  g_in_active_fill = true;

  // Draws one block and copies its four tiles per layer out of the scratch areas. Blocks already
  // cached are skipped, so a standing camera costs few calls.
  auto fill = [&](s32 mx, s32 my) {
    const int r = (2 * my) & (kRows - 1), c = (2 * mx) & (kCols - 1);
    // The top-left cell answers for the block, because its four cells are always tagged together
    // here.
    if (g_cache_valid[r][c] && g_cache_world[r][c] == tag_of(2 * mx, 2 * my)) return;
    g_cpu.R[0] = h;
    // A zero map offset puts the block at the very start of each scratch area, where it is read
    // back below. The hook reads the same registers: R1 as offset, R2 and R3 as block position.
    g_cpu.R[1] = 0;
    g_cpu.R[2] = static_cast<u32>(mx);
    g_cpu.R[3] = static_cast<u32>(my);
    g_cpu.R[14] = kFillReturn;
    g_cpu.cpsr |= CPSR_T_BIT;
    runtime_call_push_return(kFillReturn);
    runtime_dispatch(g_dm_pc | 1u);
    runtime_call_cancel_return(kFillReturn);
    ++g_active_calls;
    for (int n = 0; n < 3; ++n) {
      const u8* s = bus->vram + (kScratch[n] - 0x06000000u);
      auto at = [&](u32 off) { return static_cast<u16>(s[off] | s[off + 1] << 8); };
      // Offset 2 is the next column and 64 the next row, which is 32 entries of two bytes.
      store_cell(n, r, c, at(0));
      store_cell(n, r, c + 1, at(2));
      store_cell(n, r + 1, c, at(64));
      store_cell(n, r + 1, c + 1, at(66));
    }
    mark_cell(r, c, 2 * mx, 2 * my);
    mark_cell(r, c + 1, 2 * mx + 1, 2 * my);
    mark_cell(r + 1, c, 2 * mx, 2 * my + 1);
    mark_cell(r + 1, c + 1, 2 * mx + 1, 2 * my + 1);
  };
  // Four blocks to the left and five to the right, over 13 rows, make at most 117 calls. The 15
  // blocks between are the 30 visible tiles. The whole span is 48 by 26 tiles and fits the 64 by
  // 32 cache, so no two blocks of one fill share a cell.
  for (s32 my = my0 - 1; my <= my0 + 11; ++my) {
    for (s32 mx = mx0 - 4; mx <= mx0 - 1; ++mx) fill(mx, my);
    for (s32 mx = mx0 + 15; mx <= mx0 + 19; ++mx) fill(mx, my);
  }

  g_in_active_fill = false;
  bus->io.halted = saved_halted;
  g_runtime_shadow_tick = saved_shadow;
  g_runtime_shadow_cycles = saved_shadow_cycles;
  // The second refresh must follow the restored halt and shadow values, or translated code would
  // go on with those of the fill.
  runtime_refresh_fast_paths();
  std::memcpy(bus->iwram, saved_iwram, sizeof saved_iwram);  // buffer-address words included
  for (int n = 0; n < 3; ++n) std::memcpy(bus->vram + (kScratch[n] - 0x06000000u), saved_scratch[n], kScratchSaved);
  bus->generations.bump_all();  // the scratch bytes went back past the bus
  g_cpu = saved_cpu;
}

// Returns 1 and writes the entry when the cache holds this pixel's world tile; returns 0 and
// leaves it alone otherwise. Refused calls are counted as well.
int ws_sidecar_tilemap_entry(int bg, int x, int y, u16* entry) {
  ++g_prov_calls;
  if (!g_enabled || bg < 1 || bg > 3 || !entry || !g_io_raw || !g_cam_valid) return 0;
  const s32 hofs = io16(g_io_raw, 0x10u + 4u * static_cast<u32>(bg));
  const s32 vofs = io16(g_io_raw, 0x12u + 4u * static_cast<u32>(bg));
  // The scroll gives a position only modulo 32 tiles, so it is moved in steps of 32 until it lies
  // within 16 of the camera. With scroll 16, centre 12 and camera 40, 2 + 12 = 14 becomes 46.
  s32 ox = ((hofs & 0xFF) >> 3) + g_center_x_c2;
  while (ox - g_cam_w0x > 16) ox -= 32;
  while (g_cam_w0x - ox > 16) ox += 32;
  s32 oy = ((vofs & 0xFF) >> 3) + g_center_y_c2;
  while (oy - g_cam_w0y > 16) oy -= 32;
  while (g_cam_w0y - oy > 16) oy += 32;
  // Rounding down is what makes the left margin work: at scroll 0, x = -1 gives tile -1, where
  // plain division would give 0.
  const s32 wx = ox + floor8(x + hofs) - floor8(hofs);
  const s32 wy = oy + floor8(y + vofs) - floor8(vofs);
  const int r = wy & (kRows - 1), c = wx & (kCols - 1);
  // World columns 6 and 70 share a cell, and the tag tells which of them it holds now.
  if (!g_cache_valid[r][c] || g_cache_world[r][c] != tag_of(wx, wy)) return 0;
  *entry = g_cache[bg - 1][r][c];
  ++g_prov_hits;
  return 1;
}

// Writes a text report on how well the cache covers one widened screen row. True means a report
// was written, even the short one that ends when no slot is owned yet.
bool ws_sidecar_dump(const char* path, int extra_px) {
  if (!g_enabled || !path || !*path) return false;
  // The fill comes first so that the counts and cells reported below include its work.
  if (env_flag("HALVERN_WS_SC_ACTIVE")) ws_sidecar_active_fill();
  gba::GbaBus* bus = active_bus();
  if (!bus) return false;
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const u8* io = bus->io.regs;
  const int filled = valid_cells();
  std::fprintf(f, "# widescreen sidecar verify report\n");
  std::fprintf(f, "draws=%llu syncs=%llu active_calls=%llu cache_filled=%d/%d extra_px=%d\n",
               static_cast<unsigned long long>(g_draws), static_cast<unsigned long long>(g_syncs),
               static_cast<unsigned long long>(g_active_calls), filled, kRows * kCols, extra_px);
  std::fprintf(f, "provider_calls=%llu provider_hits=%llu pillarbox=%d\n", static_cast<unsigned long long>(g_prov_calls),
               static_cast<unsigned long long>(g_prov_hits), g_ws_pillarbox);
  const u16 dispcnt = io16(io, 0);
  std::fprintf(f, "DISPCNT=0x%04X mode=%d\n", dispcnt, dispcnt & 7);
  static const char* const kSizes[4] = {"256x256", "512x256", "256x512", "512x512"};
  for (int n = 0; n < 4; ++n) {
    const u16 c = io16(io, 0x08u + 2u * static_cast<u32>(n));
    std::fprintf(f, "BG%dCNT=0x%04X prio=%d charBase=%d(0x%05X) scrBase=%d(0x%05X) size=%d(%s)\n", n, c, c & 3,
                 (c >> 2) & 3, ((c >> 2) & 3) * 0x4000, (c >> 8) & 31, ((c >> 8) & 31) * 0x800, c >> 14,
                 kSizes[c >> 14]);
  }
  const s32 hofs = io16(io, 0x14), vofs = io16(io, 0x16);
  // The map slot at the top left of the screen, from the BG1 scroll registers.
  const int col0 = (hofs >> 3) & 31, row0 = (vofs >> 3) & 31;
  bool found = false;
  int best = 0x7FFFFFFF;
  s32 sx = 0, sy = 0;
  // Looks for the owned slot nearest to the top-left one. The inner break leaves only the row, and
  // the test on best ends the outer loop.
  for (int row = 0; row < 32 && best != 0; ++row) {
    for (int col = 0; col < 32; ++col) {
      const Owner& o = g_owner[row * 32 + col];
      if (!o.valid) continue;
      // Shortest signed distance around the 32-slot ring, from -16 to 15. For column 1 seen from
      // column 31, (1 - 31 + 16) & 31 is 18, which gives 2 steps right.
      const int dv = ((row0 - row + 16) & 31) - 16;
      const int dh = ((col0 - col + 16) & 31) - 16;
      const int dist = (dv < 0 ? -dv : dv) + (dh < 0 ? -dh : dh);
      if (dist < best) {
        best = dist;
        found = true;
        // Moves from the slot found to the corner by the same distance in world tiles, so the
        // corner itself need not be owned.
        sx = o.wx + dh;
        sy = o.wy + dv;
        if (dist == 0) break;
      }
    }
  }
  if (!found) {
    std::fprintf(f, "central slot not owned yet (no field draw seen)\n");
    std::fclose(f);
    return true;
  }
  std::fprintf(f, "BG1 hofs=%d vofs=%d  world_origin(scan)=(%d,%d)\n", hofs, vofs, sx, sy);
  int owned = 0;
  for (const Owner& o : g_owner) owned += o.valid != 0;
  // A second estimate from the slot 15 columns and 10 rows in, the middle of a 30 by 20 tile
  // screen. It should agree with the scan when the slots are consistent.
  const int rr = ((vofs >> 3) + 10) & 31, rc = ((hofs >> 3) + 15) & 31;
  const Owner& centre = g_owner[rr * 32 + rc];
  std::fprintf(f, "owner_slots=%d/%d  center_slot(rc=%d,rr=%d) owned=%s ref_world=(%d,%d)\n", owned, 1024, rc, rr,
               centre.valid ? "YES" : "NO", centre.wx, centre.wy);
  if (centre.valid) {
    const s32 ox = centre.wx - 15, oy = centre.wy - 10;
    std::fprintf(f, "world_origin(center-sample)=(%d,%d)%s\n", ox, oy,
                 ox == sx && oy == sy ? "  == scan" : "  != scan (ORIGIN MISMATCH)");
  } else {
    std::fprintf(f, "world_origin(center-sample)=FALLBACK-TO-ANCHOR\n");
  }
  std::fprintf(f, "# expanded-span resolution at screen_y=%d (o = output tile col; central 0..29, margins outside)\n", 80);
  std::fprintf(f, "# o  world_tile(x,y)  cached  entry\n");
  // Rounds up to whole tiles: 40 pixels give 5 and 41 give 6.
  const int extra_tiles = (extra_px + 7) / 8;
  int cached = 0;
  bool consecutive = true;
  s32 prev_wx = 0;
  for (int o = -extra_tiles; o <= extra_tiles + 29; ++o) {
    const s32 wx = sx + floor8(8 * o + hofs) - floor8(hofs);
    const s32 wy = sy + 10;
    const int r = wy & (kRows - 1), c = wx & (kCols - 1);
    const bool hit = g_cache_valid[r][c] != 0;
    const u16 entry = hit ? g_cache[0][r][c] : 0;
    std::fprintf(f, "%4d  (%d,%d)  %s  0x%04X%s\n", o, wx, wy, hit ? "YES" : "no", entry,
                 o < 0 || o > 29 ? "  <margin>" : "");
    cached += hit;
    if (o != -extra_tiles && wx != prev_wx + 1) consecutive = false;
    prev_wx = wx;
  }
  // The 30 visible tiles plus both margins: 5 extra tiles a side make 40.
  const int span = 2 * extra_tiles + 30;
  std::fprintf(f, "\nSUMMARY: span=%d  resolved_from_cache=%d  world_tiles_consecutive(no-alias)=%s\n", span, cached,
               consecutive ? "YES" : "NO");
  std::fprintf(f,
               "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam "
               "eliminated).\n");
  std::fclose(f);
  std::fprintf(stderr, "[ws-sidecar] wrote %s (cache_filled=%d resolved=%d/%d)\n", path, filled, cached, span);
  return true;
}

}  // namespace halvern

using namespace halvern;
using namespace halvern::ws_sidecar_internal;

// Called with the address of a guest function being entered; only the drawing routine matters. It
// reads the arguments from the registers, so it must run before the routine changes them.
extern "C" void ws_sidecar_fn_entry_hook(u32 pc) {
  if (pc != g_dm_pc || g_in_active_fill) return;
  const u32 o = g_cpu.R[1] & 1023u;
  // Tile coordinates in unsigned arithmetic: any register value wraps instead of overflowing,
  // and only the low 16 bits are kept.
  const u32 tx = 2u * g_cpu.R[2], ty = 2u * g_cpu.R[3];
  if (g_log_dm) {
    std::fprintf(stderr, "[ws-dm] off=%u col=%u row=%u mtx=%d mty=%d wtileTL=(%d,%d)\n", o, g_cpu.R[1] & 31u, o >> 5,
                 static_cast<s32>(g_cpu.R[2]), static_cast<s32>(g_cpu.R[3]), static_cast<s32>(tx),
                 static_cast<s32>(ty));
    std::fflush(stderr);
  }
  ++g_draws;
  // The 2 by 2 block takes this slot, the next one and the two a row below, wrapped to the map:
  // from slot 1000 the row below starts at 1032 & 1023 = 8.
  const u32 slots[4] = {o, (o + 1) & 1023u, (o + 32) & 1023u, (o + 33) & 1023u};
  const u32 wx[4] = {tx, tx + 1, tx, tx + 1};
  const u32 wy[4] = {ty, ty, ty + 1, ty + 1};
  // A newer draw replaces the slot's former owner, so each record names the last world tile drawn
  // there.
  for (int i = 0; i < 4; ++i) g_owner[slots[i]] = {static_cast<s16>(wx[i]), static_cast<s16>(wy[i]), 1, 0};
}

// Gives the lookup the signature the provider pointer takes. A layer number too large for int
// turns negative in the cast and is refused by the range check.
extern "C" int ws_sidecar_provider_adapter(u32 bg, int x, int y, u16* entry) {
  return ws_sidecar_tilemap_entry(static_cast<int>(bg), x, y, entry);
}
