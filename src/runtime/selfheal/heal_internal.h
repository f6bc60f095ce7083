// Helpers shared by the miss handler, the bridge and the reports.
#pragma once

#include <cstdlib>

#include "common/types.h"

namespace halvern::heal {

// Set, non-empty and not starting with '0'; read at every use.
inline bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Trace events dumped before an abort.
inline constexpr u32 kAbortTraceDepth = 96;

// Where the bridge or an overlay handed control back in the middle of untranslated code (a
// yield, or a jump the bridge leaves at so that dispatch can reach an overlay there). Dispatch reaching such an address
// is the bridge resuming, not an entry translated code asked for: it is neither logged as a
// miss nor proposed. A few are kept, since an interrupt handler may leave and resume its own
// while an outer one waits.
void note_bridge_resume(u32 pc, bool thumb);
// True (and forgotten) when pc is a pending resume point of that instruction set.
bool take_bridge_resume(u32 pc, bool thumb);
void forget_bridge_resumes();
void note_step(u32 pc, bool thumb);
// Set by the miss handler just before it bridges an address it keeps out of the miss log, read
// once by the bridge: its top-level entry record is then left out too.
extern bool g_bridging_unlisted;

// The dispatch entries of the overlays' callback table. An overlay is compiled from code that
// no translation covers, so what it jumps or calls to is what the bridge would have run
// itself: such a target is healed and run like any other, but it is no entry for the miss log.
void overlay_dispatch(u32 target);
void overlay_dispatch_with_exchange(u32 target);
// True (and forgotten) when the dispatch that missed at pc came straight from an overlay.
bool take_overlay_dispatch(u32 pc);

}  // namespace halvern::heal
