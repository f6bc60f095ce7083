// Self-heal's miss log, program identity and exit reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

// One missed guest address.
struct MissRec {
  bool thumb = false;       // instruction set of the latest miss here
  u64 count = 0;            // misses seen since the last reset
  bool top_logged = false;  // the bridge's top-level notice went out
};

// Keyed by the address with bit 0 cleared; game thread only.
extern std::map<u32, MissRec> g_misses;
// Guest instructions run by the interpreter bridge since the last reset.
extern u64 g_interp_insns;
extern bool g_miss_notice_logged;
extern bool miss_ewram_captured;
extern bool miss_iwram_captured;
extern std::string g_prog_title;
extern std::string g_prog_code;
extern std::string g_prog_sha1;

// Empties the miss log and the instruction count; the notice, capture flags and identity stay.
void self_heal_reset();
// Called by the run loop before each step's dispatch of R15. Apart from a run's first step (its
// reset entry) that address is where an earlier step left off (a yield, an exception return, a
// bridge that ended there): a resume point, not a function entry, so a miss there is healed
// but not logged.
void self_heal_note_step(u32 pc, bool thumb);
// Null pointers store empty texts.
void self_heal_set_program_identity(const char* title, const char* code, const char* sha1);
bool self_heal_any_misses();
u32 self_heal_distinct_misses();
u64 self_heal_interpreted_insns();

// One report row, and a run of consecutive rows [first, end).
struct SelfHealMiss {
  u32 address = 0;
  bool thumb = false;
  u64 bridged = 0;
};
struct SelfHealMissCluster {
  u64 first = 0;
  u64 end = 0;
  bool jump_table_candidate = false;
};

// Splits address-sorted rows into runs of one instruction set with gaps of at most max_gap
// bytes; a run of min_run rows or more is a jump-table candidate.
std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& rows, u32 max_gap,
                                                          u64 min_run);

// Status and list on standard output; the proposal file at path when there are misses.
void self_heal_write_report(const char* path);
// The coverage summary as one line of JSON.
std::string self_heal_misses_json();
// The summary and a line feed; false when path is null or cannot be written.
bool self_heal_write_coverage_json(const char* path);

}  // namespace halvern
