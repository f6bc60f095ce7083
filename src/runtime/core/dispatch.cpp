// Guest address -> translated function, through the game and BIOS tables.
#include <cstdio>
#include <stdexcept>

#include "runtime/core/runtime_core.h"

extern "C" {
u32 g_runtime_resume_pc;
RuntimeAddressHook g_runtime_force_interp_hook;
RuntimeAddressHook g_runtime_ram_dispatch_hook;
RuntimeFnEntryHook g_runtime_fn_entry_hook;
}

namespace halvern {

// With the idle-loop skipping; weak, so that builds with a yield stand-in link without it.
void runtime_idle_self_branch(u32 pc, int thumb) __attribute__((weak));
bool runtime_is_idle_self_branch(u32 pc, int thumb) __attribute__((weak));

bool g_dispatch_suspended;
u32 g_suspended_pc;
bool g_return_yield;
RuntimeArmContext* g_resumable_context;

namespace {

// Never cleared: the tables are constant for the life of the process.
DispatchCacheSlot g_dispatch_cache[kDispatchCacheSlots];

inline const DispatchEntry* search(const DispatchEntry* table, u32 count, u32 pc, int thumb,
                                   DispatchCacheSlot& slot) {
  u32 lo = 0, hi = count;
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (table[mid].pc < pc)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (u32 i = lo; i < count && table[i].pc == pc; ++i) {
    if ((table[i].thumb != 0) == (thumb != 0)) {
      slot.table = table;
      slot.row = &table[i];
      return &table[i];
    }
  }
  return nullptr;
}

inline const DispatchEntry* lookup(const DispatchEntry* table, u32 count, u32 pc, int thumb) {
  DispatchCacheSlot& slot = g_dispatch_cache[dispatch_cache_index(pc, thumb)];
  const DispatchEntry* row = slot.row;
  if (slot.table == table && row && row->pc == pc && (row->thumb != 0) == (thumb != 0)) return row;
  return search(table, count, pc, thumb, slot);
}

inline const DispatchEntry* lookup_static(u32 pc, int thumb) {
  if (pc > 0x3FFF) return lookup(kDispatchTable, kDispatchTableLen, pc, thumb);
  return lookup(kBiosDispatchTable, kBiosDispatchTableLen, pc, thumb);
}

// Puts g_return_yield back however the RAM-dispatch hook ends.
struct ReturnYieldRestore {
  bool saved;
  ~ReturnYieldRestore() { g_return_yield = saved; }
};

[[noreturn]] void refuse_missing_entry(u32 pc, int thumb) {
  char text[96];
  std::snprintf(text, sizeof text, "multiplayer native dispatch entry is missing: %08x (%s)", pc,
                thumb ? "Thumb" : "ARM");
  throw std::logic_error(text);
}

// The slow part of a dispatch: hooks, overlays and the miss handler. Kept out of
// line so that the common path stays a lookup and a tail call.
void dispatch_slow(u32 target, u32 pc, int thumb, bool looked_up) {
  RuntimeArmContext* ctx = g_resumable_context;
  if (!looked_up) {
    if (ctx && ctx->dispatch_override && ctx->dispatch_override(pc, thumb)) return;
    if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb)) {
      if (ctx) throw std::logic_error("multiplayer requires native dispatch coverage");
      runtime_bridge_interpret(pc, thumb != 0, 0, 0);
      return;
    }
    bool skip_hook = false;
    if (pc >= 0x02000000u && pc <= 0x03FFFFFFu && g_runtime_ram_dispatch_hook) {
      if (ctx) {
        if (ctx->allow_ram_dispatch && ctx->allow_ram_dispatch(pc, thumb) == 0)
          skip_hook = true;
        else if (ctx->on_ram_dispatch)
          ctx->on_ram_dispatch(pc);
      }
      if (!skip_hook) {
        ReturnYieldRestore restore{g_return_yield};
        g_return_yield = false;
        if (g_runtime_ram_dispatch_hook(pc, thumb)) return;
      }
    }
    // RAM addresses are above 0x3FFF, so this is always the game table.
    if (const DispatchEntry* row = lookup_static(pc, thumb)) {
      g_runtime_resume_pc = row->mid ? pc : 0;
      row->fn();
      return;
    }
  }
  if (overlay_try_dispatch(pc, thumb)) return;
  if (ctx) refuse_missing_entry(pc, thumb);
  runtime_dispatch_miss(target);
}

}  // namespace

const DispatchEntry* dispatch_lookup(const DispatchEntry* table, u32 count, u32 pc, int thumb) {
  return lookup(table, count, pc, thumb);
}

const DispatchCacheSlot& dispatch_cache_slot(u32 index) {
  return g_dispatch_cache[index & (kDispatchCacheSlots - 1)];
}

void runtime_refresh_dispatch_attention() {
  const bool full = g_dispatch_suspended || g_runtime_trace_enabled || g_resumable_context || g_runtime_force_interp_hook;
  g_runtime_dispatch_attention =
      (full ? RUNTIME_DISPATCH_FULL : 0u) | (g_runtime_ram_dispatch_hook ? RUNTIME_DISPATCH_RAM : 0u);
}

void runtime_mark_dispatch_suspended(u32 pc) {
  g_suspended_pc = pc;
  g_dispatch_suspended = true;
  g_runtime_dispatch_attention |= RUNTIME_DISPATCH_FULL;
  // Also from inside a tick (an IRQ entry): the next yield point returns.
  g_runtime_yield_attention = 1;
  g_runtime_fast_attention |= RUNTIME_FAST_YIELD;
}

bool runtime_suspend_dispatch() {
  if (!g_return_yield) throw RuntimeDispatchYield{};
  runtime_mark_dispatch_suspended(g_cpu.R[15]);
  return true;
}

bool runtime_dispatch_suspended() {
  if (g_dispatch_suspended) g_cpu.R[15] = g_suspended_pc;
  return g_dispatch_suspended;
}

void runtime_end_suspended_dispatch() {
  if (!g_dispatch_suspended) return;
  g_cpu.R[15] = g_suspended_pc;
  g_dispatch_suspended = false;
  runtime_call_stack_unwound();
}

}  // namespace halvern

using namespace halvern;

namespace {

// The BX part: the Thumb bit from bit 0 of the target, also while dispatch is suspended.
inline void exchange(u32 target) {
  if (target & 1)
    g_cpu.cpsr |= CPSR_T_BIT;
  else
    g_cpu.cpsr &= ~CPSR_T_BIT;
  if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_EXCHANGE, target & ~1u, target, 0, 0);
}

// What a call site of translated code may remember of a row found the normal way: the row
// itself, and whether the RAM-dispatch hook could claim it. A branch to itself is not kept, so
// that each entry to it goes the full way and skips its turns.
void fill_site(RuntimeDispatchSite* site, u32 pc, int thumb, const DispatchEntry* row) {
  if (runtime_is_idle_self_branch && runtime_is_idle_self_branch(pc, thumb)) {
    site->key = 0;
    return;
  }
  site->key = pc | static_cast<u32>(thumb);
  site->epoch = g_runtime_dispatch_epoch;
  site->mask = RUNTIME_DISPATCH_FULL | ((pc >= 0x02000000u && pc <= 0x03FFFFFFu) ? RUNTIME_DISPATCH_RAM : 0u);
  site->resume = row->mid ? pc : 0;
  site->fn = row->fn;
}

// Dispatch proper; the found function runs as a tail call.
inline void dispatch_from_guest(u32 target, RuntimeDispatchSite* site = nullptr) {
  if (g_dispatch_suspended) {
    g_cpu.R[15] = g_suspended_pc;
    return;
  }
  const u32 pc = target & ~1u;
  if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_DISPATCH, pc, target, 0, 0);
  const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  // Anything that can claim the address before the tables sends us the slow way.
  if (g_resumable_context || g_runtime_force_interp_hook ||
      (g_runtime_ram_dispatch_hook && pc >= 0x02000000u && pc <= 0x03FFFFFFu)) {
    dispatch_slow(target, pc, thumb, false);
    return;
  }
  const DispatchEntry* row = lookup_static(pc, thumb);
  if (!row) {
    dispatch_slow(target, pc, thumb, true);
    return;
  }
  if (site) fill_site(site, pc, thumb, row);
  if (!(g_runtime_tick_attention | g_runtime_yield_attention) && runtime_idle_self_branch)
    runtime_idle_self_branch(pc, thumb);
  g_runtime_resume_pc = row->mid ? pc : 0;
  row->fn();
}

}  // namespace

extern "C" {

void runtime_dispatch(u32 target) {
  // Entering guest code: pick up whatever changed the folded conditions from outside.
  runtime_refresh_fast_paths();
  dispatch_from_guest(target);
}

void runtime_dispatch_nested(u32 target) { dispatch_from_guest(target); }

void runtime_dispatch_with_exchange(u32 target) {
  exchange(target);
  runtime_dispatch(target);
}

void runtime_dispatch_with_exchange_nested(u32 target) {
  exchange(target);
  dispatch_from_guest(target);
}

void runtime_dispatch_nested_site(RuntimeDispatchSite* site, u32 target) { dispatch_from_guest(target, site); }

void runtime_dispatch_with_exchange_nested_site(RuntimeDispatchSite* site, u32 target) {
  exchange(target);
  dispatch_from_guest(target, site);
}

int runtime_has_static_entry(u32 address, int thumb) {
  return lookup_static(address & ~1u, thumb != 0 ? 1 : 0) != nullptr;
}

}  // extern "C"
