// Dispatch misses: the record in the miss log, the diagnostics the environment asks for, and
// the hand-off to an overlay or the interpreter bridge. Apart from the miss log itself so that
// a program with its own miss handler can still link the log.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"
#include "runtime/selfheal/heal_internal.h"
#include "runtime/selfheal/overlay_api.h"
#include "runtime/selfheal/self_heal.h"

namespace halvern {

namespace {

// One raw RAM image, at most once per process; any failure leaves the flag down so a later
// miss tries again.
void capture_ram(u32 pc, const char* variable, bool& captured, const u8* (*image)(const gba::GbaBus&), u32 size,
                 const char* label) {
  const char* path = std::getenv(variable);
  if (!path) return;
  gba::GbaBus* bus = active_bus();
  if (!bus) return;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return;
  const size_t written = std::fwrite(image(*bus), 1, size, f);
  const bool ok = std::fclose(f) == 0 && written == size;
  if (!ok) return;
  captured = true;
  std::fprintf(stderr, "runtime_arm: captured live %s at RAM dispatch miss pc=0x%08X path=\"%s\"\n", label, pc, path);
}

const u8* ewram_of(const gba::GbaBus& bus) { return bus.ewram; }
const u8* iwram_of(const gba::GbaBus& bus) { return bus.iwram; }

void trace_on_first_miss(u32 pc) {
  const char* v = std::getenv("HALVERN_TRACE_ON_DISPATCH_MISS");
  if (!v || !*v) return;
  if (std::strcmp(v, "1") != 0 && static_cast<u32>(std::strtoul(v, nullptr, 0)) != pc) return;
  u32 depth = 0;
  if (const char* d = std::getenv("HALVERN_TRACE_DUMP_DEPTH")) depth = static_cast<u32>(std::strtoul(d, nullptr, 0));
  if (depth == 0) depth = 512;
  std::fprintf(stderr, "runtime_trace: dispatch-miss trace for pc=0x%08X\n", pc);
  runtime_trace_dump_recent(depth);
}

void announce_first_miss(u32 pc, bool thumb) {
  if (heal::env_switch("HALVERN_SELFHEAL_VERBOSE")) {
    char near[96] = "";
    u32 offset = 0;
    if (const char* name = gba_symbol_lookup(pc, &offset)) std::snprintf(near, sizeof near, " <near %s+0x%X>", name, offset);
    const char* hint = pc < 0x4000
                           ? "Re-run `halvern_gen --bios bios/gba_bios.bin --config bios/gba_bios.toml` after merging "
                             "the proposal."
                           : "Merge the proposal into game.toml and regenerate.";
    std::fprintf(stderr,
                 "runtime_arm: SELF-HEAL dispatch miss for pc=0x%08X%s (%s) - no generated function; bridging "
                 "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                 "static). %s\n",
                 pc, near, thumb ? "thumb" : "arm", hint);
  } else if (!g_miss_notice_logged) {
    g_miss_notice_logged = true;
    std::fprintf(stderr,
                 "self_heal: missing static coverage detected; healing in the background and recording a TOML "
                 "proposal. Set HALVERN_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n");
  }
}

// The target of the dispatch an overlay is making, while it is being made.
struct OverlayDispatch {
  u32 pc = 0;
  bool armed = false;
};
OverlayDispatch g_overlay_dispatch;

// Marks the dispatch for the miss handler and clears the mark however the dispatch ended, so
// that only a miss at that very target, straight from this call, counts as the overlay's.
struct OverlayDispatchMark {
  OverlayDispatch saved;
  explicit OverlayDispatchMark(u32 target) : saved(g_overlay_dispatch) { g_overlay_dispatch = {target & ~1u, true}; }
  ~OverlayDispatchMark() { g_overlay_dispatch = saved; }
};

}  // namespace

namespace heal {

// An overlay is translated code: like a translated call site it skips the refresh that an
// entry from the host makes, and while the folded dispatch word says the full dispatch would
// come straight to the overlays (nothing suspended, traced or hooked) it goes there directly.
void overlay_dispatch(u32 target) {
  const u32 pc = target & ~1u;
  const u32 mask = RUNTIME_DISPATCH_FULL | ((pc >= 0x02000000u && pc <= 0x03FFFFFFu) ? RUNTIME_DISPATCH_RAM : 0u);
  if ((g_runtime_dispatch_attention & mask) == 0 && overlay_try_direct(pc, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0)) return;
  OverlayDispatchMark mark(target);
  runtime_dispatch_nested(target);
}

void overlay_dispatch_with_exchange(u32 target) {
  if ((g_runtime_dispatch_attention & RUNTIME_DISPATCH_FULL) != 0) {
    OverlayDispatchMark mark(target);
    runtime_dispatch_with_exchange_nested(target);
    return;
  }
  if (target & 1u)
    g_cpu.cpsr |= CPSR_T_BIT;
  else
    g_cpu.cpsr &= ~CPSR_T_BIT;
  overlay_dispatch(target);
}

bool take_overlay_dispatch(u32 pc) {
  const bool mine = g_overlay_dispatch.armed && g_overlay_dispatch.pc == pc;
  g_overlay_dispatch.armed = false;  // whatever runs from here dispatches for itself
  return mine;
}

}  // namespace heal

}  // namespace halvern

using namespace halvern;

extern "C" void runtime_dispatch_miss(u32 target) {
  const u32 pc = target & ~1u;
  const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;

  if (!miss_ewram_captured && pc >= 0x02000000u && pc <= 0x0203FFFFu) {
    capture_ram(pc, "HALVERN_MISS_EWRAM_DUMP", miss_ewram_captured, ewram_of, gba::GbaBus::kEwramSize, "EWRAM");
  } else if (!miss_iwram_captured && pc >= 0x03000000u && pc <= 0x03007FFFu) {
    capture_ram(pc, "HALVERN_MISS_IWRAM_DUMP", miss_iwram_captured, iwram_of, gba::GbaBus::kIwramSize, "IWRAM");
  }

  if (heal::env_switch("HALVERN_STRICT_STATIC")) {
    std::fprintf(stderr,
                 "runtime_arm: STRICT_STATIC dispatch miss for pc=0x%08X (%s) \xE2\x80\x94 interpreter and overlay "
                 "fallback are disabled. Add reviewed static discovery/code-copy metadata and regenerate.\n",
                 pc, thumb ? "thumb" : "arm");
    runtime_trace_dump_recent(heal::kAbortTraceDepth);
    std::abort();
  }

  // Entries are what translated code and the runtime dispatch to. The bridge coming back to
  // where it left untranslated code, and an overlay's own jumps and calls, are what the bridge
  // runs by itself when there are no overlays: they still get overlays, but the miss log (and so
  // the proposal) never hears of them, and a run lists the same functions with overlays or
  // without.
  const bool from_overlay = heal::take_overlay_dispatch(pc);
  const bool unlisted = heal::take_bridge_resume(pc, thumb) || from_overlay;
  if (!unlisted) {
    MissRec& rec = g_misses[pc];
    rec.thumb = thumb;
    const u64 before = rec.count++;
    if (before == 0) {
      announce_first_miss(pc, thumb);
      trace_on_first_miss(pc);
    }
  }

  if (overlay_request_compile(pc, thumb)) {
    if (overlay_try_dispatch(pc, thumb ? 1 : 0)) return;
  }
  heal::g_bridging_unlisted = unlisted;
  runtime_bridge_interpret(pc, thumb, 0, 0);
}
