// What the front end calls of self-heal: the miss log, the overlay loader and the exit reports.
#pragma once
#include <string>

#include "common/types.h"

namespace gba {
class GbaBios;
}

namespace halvern {

void self_heal_reset();
void self_heal_set_program_identity(const char* title, const char* game_code, const char* rom_sha1);
void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1, const gba::GbaBios* bios);
void overlay_drain_ready();
u64 overlay_game_thread_compile_ns();
void overlay_loader_shutdown();
std::string self_heal_misses_json();
void self_heal_write_report(const char* path);
void self_heal_write_coverage_json(const char* path);

}  // namespace halvern
