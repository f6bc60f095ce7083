// No-op stand-ins for self-heal's front-end entry points, so that a run links and goes headless
// before self-heal exists. Delete each one when its real definition lands in this library
// (inside one static library a weak copy can shadow the real one).
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

__attribute__((weak)) void self_heal_reset() {}
__attribute__((weak)) void self_heal_set_program_identity(const char*, const char*, const char*) {}
__attribute__((weak)) void overlay_loader_init(const std::string&, const std::string&, const gba::GbaBios*) {}
__attribute__((weak)) void overlay_drain_ready() {}
__attribute__((weak)) u64 overlay_game_thread_compile_ns() { return 0; }
__attribute__((weak)) void overlay_loader_shutdown() {}
__attribute__((weak)) std::string self_heal_misses_json() { return "{}"; }
__attribute__((weak)) void self_heal_write_report(const char*) {}
__attribute__((weak)) void self_heal_write_coverage_json(const char*) {}

}  // namespace halvern
