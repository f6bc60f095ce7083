// The miss log, the program identity and their counters.
#include "runtime/selfheal/heal_internal.h"
#include "runtime/selfheal/self_heal.h"

namespace halvern {

namespace heal {

namespace {
struct ResumeSlot {
  u32 key = 0;  // address | Thumb bit
  bool used = false;
};
constexpr u32 kResumeSlots = 8;
ResumeSlot g_resumes[kResumeSlots];
u32 g_resume_next;

// Bit 0 is free to carry the instruction set: Thumb code at 0x08000100 has the key 0x08000101, so
// an ARM dispatch to the same address does not match it.
u32 resume_key(u32 pc, bool thumb) { return (pc & ~1u) | (thumb ? 1u : 0u); }
bool g_first_step_pending = true;
}  // namespace

bool g_bridging_unlisted;

void note_bridge_resume(u32 pc, bool thumb) {
  const u32 key = resume_key(pc, thumb);
  // A point already pending is not stored twice, so a single take removes it completely.
  for (const ResumeSlot& r : g_resumes)
    if (r.used && r.key == key) return;
  g_resumes[g_resume_next] = {key, true};  // the oldest goes when all are taken
  g_resume_next = (g_resume_next + 1) % kResumeSlots;
}

bool take_bridge_resume(u32 pc, bool thumb) {
  const u32 key = resume_key(pc, thumb);
  for (ResumeSlot& r : g_resumes) {
    if (!r.used || r.key != key) continue;
    r.used = false;
    return true;
  }
  return false;
}

void forget_bridge_resumes() {
  for (ResumeSlot& r : g_resumes) r = {};
  g_resume_next = 0;
  g_bridging_unlisted = false;
  g_first_step_pending = true;
}

// The first step after start or a reset is swallowed; later ones become resume points, so dispatch
// reaching them is not logged as a miss.
void note_step(u32 pc, bool thumb) {
  if (g_first_step_pending) {
    g_first_step_pending = false;  // the reset entry
    return;
  }
  note_bridge_resume(pc, thumb);
}

}  // namespace heal

// Keyed by address with bit 0 clear. The ascending order of the map matters: the report clusters
// neighbouring rows without sorting them.
std::map<u32, MissRec> g_misses;
u64 g_interp_insns;
bool g_miss_notice_logged;
bool miss_ewram_captured;
bool miss_iwram_captured;
std::string g_prog_title;
std::string g_prog_code;
std::string g_prog_sha1;

// The program identity, the notice flag and the RAM capture flags survive a reset.
void self_heal_reset() {
  g_misses.clear();
  g_interp_insns = 0;
  heal::forget_bridge_resumes();
}

void self_heal_set_program_identity(const char* title, const char* code, const char* sha1) {
  // Null is stored as an empty text, which the proposal shows as "(unknown)".
  g_prog_title = title ? title : "";
  g_prog_code = code ? code : "";
  g_prog_sha1 = sha1 ? sha1 : "";
}

void self_heal_note_step(u32 pc, bool thumb) { heal::note_step(pc, thumb); }

bool self_heal_any_misses() { return !g_misses.empty(); }

u32 self_heal_distinct_misses() { return static_cast<u32>(g_misses.size()); }

u64 self_heal_interpreted_insns() { return g_interp_insns; }

}  // namespace halvern
