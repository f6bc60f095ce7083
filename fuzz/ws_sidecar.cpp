// The widescreen sidecar's guest reads over a fake guest: the input sets the sidecar's guest
// addresses, the draw routine's registers and words of EWRAM, IWRAM and VRAM, then drives the
// hook, the frame sync, the provider and the report. Every guest address it follows comes from
// the input, so none may take a read outside the bus's arrays (the bus lives on the heap where
// AddressSanitizer sees its edges).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/widescreen/ws_sidecar.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(byte()) << (8 * i);
    return v;
  }
  bool more() const { return at < size; }
};

void set_env(const char* name, uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  setenv(name, text, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gba::GbaBus* bus = new gba::GbaBus();
  Reader in{data, size};
  halvern::ws_sidecar_internal::disarm();
  std::memset(bus->ewram, 0, sizeof bus->ewram);
  std::memset(bus->iwram, 0, sizeof bus->iwram);
  std::memset(bus->vram, 0, sizeof bus->vram);
  std::memset(bus->io.regs, 0, sizeof bus->io.regs);

  setenv("HALVERN_WS_SIDECAR", "1", 1);
  const uint32_t dm_pc = in.word() | 2u;  // never zero: the sidecar arms only with one
  set_env("HALVERN_WS_SC_DRAWMETATILE", dm_pc);
  uint32_t ptrs = in.word();
  if (!ptrs) ptrs = 0x03000000u;
  set_env("HALVERN_WS_SC_TILEMAP_PTRS", ptrs);
  set_env("HALVERN_WS_SC_MAPHEADER", in.word());
  set_env("HALVERN_WS_SC_GMAIN", in.word());
  set_env("HALVERN_WS_SC_CB2_OVERWORLD", in.word());
  set_env("HALVERN_WS_SC_CURCOORDS", in.word());
  setenv("HALVERN_WS_SC_ACTIVE", "0", 1);  // the shadow run executes guest code: not here
  halvern::ws_sidecar_init_from_env();
  if (!halvern::ws_sidecar_enabled()) std::abort();

  halvern::set_active_bus(bus);
  const uint8_t draws = in.byte() % 8;
  for (int i = 0; i < draws; ++i) {
    g_cpu.R[1] = in.word();
    g_cpu.R[2] = in.word();
    g_cpu.R[3] = in.word();
    ws_sidecar_fn_entry_hook(dm_pc & ~1u);
  }
  // Words of guest memory: region, offset, value.
  while (in.more()) {
    const uint8_t region = in.byte() % 4;
    const uint32_t offset = in.word(), value = in.word();
    u8* base = region == 0 ? bus->ewram : region == 1 ? bus->iwram : region == 2 ? bus->vram : bus->io.regs;
    const size_t n = region == 0 ? sizeof bus->ewram : region == 1 ? sizeof bus->iwram
                     : region == 2 ? sizeof bus->vram : sizeof bus->io.regs;
    std::memcpy(base + (offset % (n / 4)) * 4, &value, 4);
  }
  halvern::ws_sidecar_sync_frame();
  for (int bg = 0; bg <= 4; ++bg)
    for (int y = -8; y < 168; y += 37)
      for (int x = -64; x < 304; x += 53) {
        u16 entry = 0;
        (void)ws_sidecar_provider_adapter(u32(bg), x, y, &entry);
      }
  (void)halvern::ws_sidecar_internal::rd32(ptrs);
  halvern::set_active_bus(nullptr);
  return 0;
}
