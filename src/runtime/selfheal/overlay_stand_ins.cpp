// No-op stand-ins for the compiled-overlay side until it is built: nothing is ever
// installed, so every miss is bridged. Delete each one when its real definition lands
// (inside one static library a weak copy can shadow the real one).
#include "runtime/selfheal/overlay_api.h"

namespace halvern {

__attribute__((weak)) bool overlay_request_compile(u32, bool) { return false; }
__attribute__((weak)) bool overlay_query(u32, bool, u64* calls) {
  if (calls) *calls = 0;
  return false;
}
__attribute__((weak)) void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed) {
  for (u64* p : {healed, native_calls, inflight, failed})
    if (p) *p = 0;
}
__attribute__((weak)) bool overlay_enabled() { return false; }
__attribute__((weak)) bool overlay_was_enabled() { return false; }
__attribute__((weak)) void overlay_loader_init(const std::string&, const std::string&, const gba::GbaBios*) {}
__attribute__((weak)) void overlay_drain_ready() {}
__attribute__((weak)) u64 overlay_game_thread_compile_ns() { return 0; }
__attribute__((weak)) void overlay_loader_shutdown() {}

}  // namespace halvern
