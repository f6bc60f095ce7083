// Self-heal overlays: missed guest functions compiled into native libraries, cached on
// disk, loaded and dispatched in place of a translated function.
#pragma once
#include <string>
#include <vector>

#include "common/types.h"

namespace gba {
class GbaBios;
}

struct GbaOverlayCallbacks;

namespace halvern {

enum class HealBackend : u32 { Gcc = 0, Tcc = 1 };

// "tcc" for Tcc, "gcc" for every other value.
const char* heal_backend_name(HealBackend backend);

using OverlayEntryFn = void (*)();

// One compile or load request. A non-empty snapshot is the code image and the
// pointer and size are then ignored; base applies to either.
struct OverlayWorkItem {
  u32 pc = 0;
  bool thumb = false;
  const u8* image = nullptr;
  u64 size = 0;
  u32 base = 0;
  std::vector<u8> snapshot;
};

// Written on success only.
struct OverlayCompiled {
  u32 pc = 0;
  bool thumb = false;
  u32 crc = 0;
  u32 end = 0;  // exclusive
  void* handle = nullptr;
  OverlayEntryFn fn = nullptr;
};

// The complete source text of one overlay library; empty when the finder found no
// function at pc in that mode. end_out is written only when one was found.
std::string emit_overlay_c(u32 pc, bool thumb, const u8* image, u64 size, u32 base, u32* end_out);

// Builds (when allowed) and loads the overlay of one request through the cache folder.
bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayCallbacks* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error);

bool overlay_bundled_tcc_available();

// Loader start and stop, once per run, on the game thread.
void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1, const gba::GbaBios* bios);
void overlay_loader_shutdown();

// True when an overlay of the function can be called now.
bool overlay_request_compile(u32 pc, bool thumb);
// Installs what the heal worker has finished; the run's step calls it first.
void overlay_drain_ready();
// The same, anywhere dispatch could run guest code; true when there was anything to install.
bool overlay_take_up_ready();

bool overlay_query(u32 pc, bool thumb, u64* calls);
// An installed overlay starts at pc and dispatch would run it now (the bridge leaves there).
bool overlay_ready_at(u32 pc, bool thumb);
// Overlays are on and no overlay of the function at pc was asked for yet (none installed,
// building or given up): a dispatch miss there would start one.
bool overlay_would_request(u32 pc, bool thumb);
// Why the function at pc was given up for this process; empty when it was not.
std::string overlay_failure_reason(u32 pc, bool thumb);
// Every function given up for this process with its reason, in address order.
struct OverlayFailure {
  u32 pc = 0;
  bool thumb = false;
  std::string reason;
};
std::vector<OverlayFailure> overlay_failures();
void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed);
bool overlay_enabled();
bool overlay_was_enabled();
// Always 0; the run loop's and the window's frame records read it.
u64 overlay_game_thread_compile_ns();
// overlay_try_dispatch for an address no translated function holds: an overlay's own jump,
// when the full dispatch would come to the overlays anyway.
int overlay_try_direct(u32 pc, int thumb);

}  // namespace halvern

extern "C" int overlay_try_dispatch(u32 pc, int thumb);
