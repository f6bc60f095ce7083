// The tilemap-provenance probe's tie to the running guest: the function-entry hook and the
// report's view of the active bus.
#include "gba/bus/gba_bus.h"
#include "gba/ppu/wide/ws_provenance.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"

extern "C" void ws_prov_fn_entry_hook(u32 pc) {
  if (pc != halvern::ws_provenance_internal::g_dm_pc) return;
  halvern::ws_provenance_record_draw(g_cpu.R[1], g_cpu.R[2], g_cpu.R[3]);
}

namespace halvern {

void ws_provenance_init_from_env() {
  if (ws_provenance_armed()) return;
  if (ws_provenance_arm(ws_provenance_settings_from_env())) g_runtime_fn_entry_hook = ws_prov_fn_entry_hook;
}

bool ws_provenance_dump(const char* path, int extra) {
  gba::GbaBus* bus = active_bus();
  if (!bus) return false;
  return ws_provenance_write_report(path, extra, bus->io.regs, bus->iwram);
}

}  // namespace halvern
