// Call-return stack: turns guest returns back into host returns.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/runtime_core.h"

extern "C" {
// Slots 0 to g_call_return_depth - 1 are live, oldest first, and hold return addresses with bit 0
// cleared when pushed.
u32 g_call_return_stack[RUNTIME_CALL_RETURN_CAPACITY];
u32 g_call_return_depth;
// Lookups, cancels and evictions leave entries below this index alone.
u32 g_call_return_floor;
// Entries below this index have no host frame waiting for them; it must not exceed the depth, so
// each pop clamps it.
u32 g_call_return_hostless;
u64 g_runtime_call_return_evictions;
}

namespace halvern::runtime_arm {
void* g_bus_handle;
}

namespace halvern {

// After an unwind no host frame is left to take a return, so each surviving entry becomes
// host-less and thus evictable.
void runtime_call_stack_unwound() {
  g_call_return_floor = 0;
  constexpr u32 kKeep = RUNTIME_CALL_RETURN_CAPACITY / 2;
  if (g_irq_hostless_depth != 0 && g_call_return_depth > kKeep) {
    const u32 n = g_call_return_depth - kKeep;
    std::memmove(&g_call_return_stack[0], &g_call_return_stack[n], kKeep * sizeof(u32));
    g_call_return_depth = kKeep;
  }
  g_call_return_hostless = g_call_return_depth;
}

}  // namespace halvern

namespace {

constexpr u32 kCapacity = RUNTIME_CALL_RETURN_CAPACITY;

inline void trace_call(u32 pc, u32 addr, u32 value, u32 aux) {
  if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_CALL, pc, addr, value, aux);
}

// Only host-less entries (no host frame waits for them) may go; the oldest half of
// those above the IRQ floor is dropped.
void evict_hostless(u32 return_pc) {
  const u32 floor = g_call_return_floor;
  if (g_call_return_hostless <= floor) {
    std::fprintf(stderr, "runtime_arm: generated call-return stack overflow at return_pc=0x%08X\n",
                 return_pc);
    runtime_trace_dump_recent(96);
    std::abort();
  }
  // Rounding up drops at least one entry: with floor 2 and 5 host-less, n is 2, so slots 2 and 3
  // go and slot 4 moves down to 2.
  const u32 n = (g_call_return_hostless - floor + 1) / 2;
  std::memmove(&g_call_return_stack[floor], &g_call_return_stack[floor + n],
               (g_call_return_depth - floor - n) * sizeof(u32));
  g_call_return_depth -= n;
  g_call_return_hostless -= n;
  const u64 count = ++g_runtime_call_return_evictions;
  // True only when count is a power of two, so the log gets evictions 1, 2, 4, 8 and so on.
  if ((count & (count - 1)) == 0) {
    std::fprintf(stderr,
                 "runtime_arm: evicted %u host-less call-return entries at return_pc=0x%08X (eviction #%llu)\n",
                 n, return_pc, static_cast<unsigned long long>(count));
  }
  trace_call(return_pc, n, g_call_return_depth, 6);
}

}  // namespace

extern "C" {

void runtime_call_push_return(u32 return_pc) {
  return_pc &= ~1u;
  if (g_call_return_depth >= kCapacity) evict_hostless(return_pc);
  g_call_return_stack[g_call_return_depth++] = return_pc;
  trace_call(return_pc, return_pc, g_call_return_depth, 1);
}

// Searches from the newest entry down to the floor. A match below the top also discards everything
// above it: at depth 3, a hit in slot 1 leaves depth 1. A miss changes nothing.
int runtime_call_should_return(u32 target) {
  target &= ~1u;
  const u32 depth = g_call_return_depth;
  for (u32 i = depth; i > g_call_return_floor; --i) {
    if (g_call_return_stack[i - 1] != target) continue;
    trace_call(target, target, depth, i == depth ? 2 : 5);
    g_call_return_depth = i - 1;
    if (g_call_return_depth < g_call_return_hostless) g_call_return_hostless = g_call_return_depth;
    return 1;
  }
  // All ones stands for an empty stack; a pushed address has bit 0 clear and cannot equal it.
  trace_call(target, depth ? g_call_return_stack[depth - 1] : 0xFFFFFFFFu, depth, 3);
  return 0;
}

void runtime_call_cancel_return(u32 return_pc) {
  // While dispatch is suspended the entry stays on the stack and the guest PC is set to the
  // suspended address.
  if (halvern::g_dispatch_suspended) {
    g_cpu.R[15] = halvern::g_suspended_pc;
    return;
  }
  return_pc &= ~1u;
  const u32 depth = g_call_return_depth;
  if (depth <= g_call_return_floor || g_call_return_stack[depth - 1] != return_pc) return;
  trace_call(return_pc, return_pc, depth, 4);
  g_call_return_depth = depth - 1;
  if (g_call_return_depth < g_call_return_hostless) g_call_return_hostless = g_call_return_depth;
}

u32 runtime_call_stack_depth(void) { return g_call_return_depth; }

const u32* runtime_call_stack_data(void) { return g_call_return_stack; }

// Null values empty the stack; a count above capacity keeps only the first, oldest entries. All
// restored entries count as host-less.
void runtime_call_stack_restore(const u32* values, u32 count) {
  const u32 depth = count < kCapacity ? count : kCapacity;
  if (depth && values) std::memcpy(g_call_return_stack, values, depth * sizeof(u32));
  g_call_return_depth = values ? depth : 0;
  g_call_return_hostless = g_call_return_depth;
}

void runtime_init(void* bus) {
  halvern::runtime_arm::g_bus_handle = bus;
  g_call_return_depth = 0;
  g_call_return_hostless = 0;
}

void runtime_shutdown(void) {
  halvern::runtime_arm::g_bus_handle = nullptr;
  g_call_return_depth = 0;
  g_call_return_hostless = 0;
}

}  // extern "C"
