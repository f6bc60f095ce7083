// The compiled-overlay side of self-heal as the miss handler, the reports and the front end
// call it.
#pragma once

#include <string>

#include "common/types.h"

namespace gba {
class GbaBios;
}

namespace halvern {

// True when an overlay for the function can be called now (installed, or just built).
bool overlay_request_compile(u32 pc, bool thumb);
// Whether an overlay is installed for the function; its call count goes to calls.
bool overlay_query(u32 pc, bool thumb, u64* calls);
// Installed overlays, overlay calls, builds in flight, addresses given up; null skips one.
void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed);
bool overlay_enabled();
bool overlay_was_enabled();

void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1, const gba::GbaBios* bios);
void overlay_drain_ready();
u64 overlay_game_thread_compile_ns();
void overlay_loader_shutdown();

}  // namespace halvern
