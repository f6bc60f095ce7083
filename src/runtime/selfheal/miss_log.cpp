// The miss log, the program identity and their counters.
#include "runtime/selfheal/self_heal.h"

namespace halvern {

std::map<u32, MissRec> g_misses;
u64 g_interp_insns;
bool g_miss_notice_logged;
bool miss_ewram_captured;
bool miss_iwram_captured;
std::string g_prog_title;
std::string g_prog_code;
std::string g_prog_sha1;

void self_heal_reset() {
  g_misses.clear();
  g_interp_insns = 0;
}

void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
  g_prog_title = title ? title : "";
  g_prog_code = code ? code : "";
  g_prog_sha1 = sha1 ? sha1 : "";
}

bool self_heal_any_misses() { return !g_misses.empty(); }

u32 self_heal_distinct_misses() { return static_cast<u32>(g_misses.size()); }

u64 self_heal_interpreted_insns() { return g_interp_insns; }

}  // namespace halvern
