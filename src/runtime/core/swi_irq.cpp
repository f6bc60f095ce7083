// SWI and IRQ entry, and the two ring logs kept of them for diagnostics.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/runtime_core.h"

extern "C" {
u64 g_runtime_irq_entries;
u64 g_runtime_swi_entries;
u64 g_runtime_vblank_irqs_raised;
u64 g_runtime_irq_max_depth;
u32 g_runtime_irq_from_halt;
RuntimeBiosHleHook g_bios_hle_hook;
}

namespace {

constexpr u32 kIrqVector = 0x18;
constexpr u32 kSwiVector = 0x08;
constexpr u32 kBankIrq = 2;
constexpr u32 kBankSupervisor = 3;
constexpr u32 kHandlerStepLimit = 4000000;
constexpr u32 kIwFlagsAddress = 0x03007FF8;
// Handler levels nested in host calls above the host-less ones. One more unwinds them all to
// the run loop, so the host stack stays bounded however deep the guest nests (on the console
// its IRQ stack just runs on down through RAM).
constexpr u32 kHostIrqLevels = 64;

// A ring of records allocated zero-filled on first use; the count stops at the capacity.
template <typename T, u32 Capacity>
struct Ring {
  T* data = nullptr;
  u32 write = 0;
  u32 count = 0;

  bool ensure() {
    if (!data) data = static_cast<T*>(std::calloc(Capacity, sizeof(T)));
    return data != nullptr;
  }
  void push(const T& entry) {
    data[write] = entry;
    write = (write + 1) % Capacity;
    if (count < Capacity) ++count;
  }
  // i-th record from the oldest kept.
  const T& oldest(u32 i) const { return data[(write + Capacity - count + i) % Capacity]; }
};

Ring<RuntimeIrqLogEntry, RUNTIME_IRQ_LOG_CAPACITY> g_irq_log;
Ring<RuntimeSwiLogEntry, RUNTIME_SWI_LOG_CAPACITY> g_swi_log;
// -1 until the first SWI reads HALVERN_SWI_LOG; then 1 while logging, 0 when off.
int g_swi_log_state = -1;

u32 abort_depth() {
  static const u32 depth = [] {
    const char* v = std::getenv("HALVERN_ABORT_ON_IRQ_DEPTH");
    if (!v) return 0u;
    const long n = std::strtol(v, nullptr, 10);
    return n > 0 ? static_cast<u32>(n) : 0u;
  }();
  return depth;
}

// Switches to the exception mode (interrupts masked, ARM state) with the bank switch that
// leaves R14 to the caller.
u32 enter_exception_mode(u32 mode_bits, u32 bank) {
  const u32 old = g_cpu.cpsr;
  const u32 next = (old & ~0xFFu) | (old & CPSR_F_BIT) | mode_bits;
  if (halvern::arm_mode_bank(old) != bank) halvern::arm_bank_switch(old, next);
  g_cpu.cpsr = next;
  return old;
}

void handler_step(u32 pc, int thumb) {
  if (g_force_interp || (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb)))
    runtime_force_interp_step();
  else
    runtime_dispatch(g_cpu.R[15]);
}

}  // namespace

extern "C" {

void runtime_swi(u32 comment) {
  ++g_runtime_swi_entries;
  const u32 pc = g_cpu.R[15];
  const u32 old = g_cpu.cpsr;
  if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_SWI, pc, comment, old, 0);
  const u32 iwflags = bus_read_u32(kIwFlagsAddress);
  runtime_swi_log_record(comment, pc, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2], g_cpu.R[14], iwflags);
  if (g_bios_hle_hook) {
    const u32 number = (old & CPSR_T_BIT) ? (comment & 0xFF) : ((comment >> 16) & 0xFF);
    if (g_bios_hle_hook(number, comment & 0xFF)) {
      // Emulated calls touch the console directly (halt, interrupt flags).
      runtime_refresh_clock_attention();
      return;
    }
  }
  enter_exception_mode(0x93, kBankSupervisor);
  g_cpu.spsr_bank[kBankSupervisor] = old;
  g_cpu.R[14] = pc;
  g_cpu.R[15] = kSwiVector;
  runtime_tick(3);
  runtime_dispatch(kSwiVector);
}

void runtime_irq(u32 ret) {
  ++g_runtime_irq_entries;
  const u32 level = ++g_irq_nest_depth;
  if (level > g_runtime_irq_max_depth) g_runtime_irq_max_depth = level;
  const u32 gate = abort_depth();
  if (gate > 0 && level >= gate) {
    std::fprintf(stderr, "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", level,
                 static_cast<unsigned long long>(g_runtime_irq_entries), ret, g_cpu.cpsr);
    runtime_trace_dump_recent(160);
    std::abort();
  }
  const u32 r0 = g_cpu.R[0], r1 = g_cpu.R[1], r2 = g_cpu.R[2], r3 = g_cpu.R[3], r12 = g_cpu.R[12];
  const u32 src = static_cast<u32>(bus_read_u16(0x04000200) & bus_read_u16(0x04000202));
  if (g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_IRQ, ret, src, g_cpu.cpsr, level);
  runtime_irq_log_record(src, ret, g_cpu.cpsr);

  const u32 old = enter_exception_mode(0x92, kBankIrq);
  g_cpu.R[14] = ret + 4;
  g_cpu.spsr_bank[kBankIrq] = old;
  g_cpu.R[15] = kIrqVector;

  const u32 prev_floor = g_call_return_floor;
  const u32 prev_iret = g_irq_iret_depth;
  g_call_return_floor = g_call_return_depth;
  g_irq_iret_depth = 0;

  halvern::RuntimeIrqContinuation k;
  k.r0 = r0;
  k.r1 = r1;
  k.r2 = r2;
  k.r3 = r3;
  k.r12 = r12;
  k.prev_floor = prev_floor;
  k.floor = g_call_return_floor;
  k.prev_iret_depth = prev_iret;
  if (halvern::RuntimeArmContext* ctx = halvern::g_resumable_context) {
    ctx->irq_continuations.push_back(k);
    halvern::runtime_suspend_dispatch();
    return;
  }
  // Too deep for the host, or entered while the frames below unwind: the handler starts from
  // the run loop.
  if (halvern::g_dispatch_suspended || level - halvern::g_irq_hostless_depth > kHostIrqLevels) {
    halvern::runtime_irq_keep_hostless(level, k);
    halvern::runtime_mark_dispatch_suspended(kIrqVector);
    return;
  }

  handler_step(kIrqVector, 0);
  u32 steps = 1;
  while (g_irq_iret_depth != level) {
    // Unwound to the run loop: this level's return is served without this call.
    if (halvern::g_dispatch_suspended) {
      halvern::runtime_irq_keep_hostless(level, k);
      return;
    }
    if (steps >= kHandlerStepLimit) {
      std::fprintf(stderr,
                   "runtime_irq: handler at depth %u did not iret after %u dispatches (R15=0x%08X, cpsr=0x%08X) "
                   "\xE2\x80\x94 abandoning\n",
                   level, kHandlerStepLimit, g_cpu.R[15], g_cpu.cpsr);
      runtime_trace_dump_recent(160);
      break;
    }
    handler_step(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0);
    ++steps;
  }

  g_irq_nest_depth -= 1;
  g_cpu.R[0] = r0;
  g_cpu.R[1] = r1;
  g_cpu.R[2] = r2;
  g_cpu.R[3] = r3;
  g_cpu.R[12] = r12;
  g_irq_iret_depth = prev_iret;
  g_call_return_floor = prev_floor;
}

void runtime_irq_log_record(u32 src, u32 ret, u32 cpsr) {
  if (!g_irq_log.ensure()) return;
  g_irq_log.push({g_runtime_cycles, src, ret, cpsr, g_runtime_irq_from_halt});
}

u32 runtime_irq_log_count(void) { return g_irq_log.count; }

u32 runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, u32 max) {
  if (!out || max == 0 || !g_irq_log.data || g_irq_log.count == 0) return 0;
  const u32 n = g_irq_log.count < max ? g_irq_log.count : max;
  const u32 skip = g_irq_log.count - n;
  for (u32 i = 0; i < n; ++i) out[i] = g_irq_log.oldest(skip + i);
  return n;
}

u32 runtime_irq_log_save_file(const char* path) {
  if (!path || !g_irq_log.data || g_irq_log.count == 0) return 0;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return 0;
  std::fputs("seq,cycles,src,ret,cpsr,from_halt\n", f);
  for (u32 i = 0; i < g_irq_log.count; ++i) {
    const RuntimeIrqLogEntry& e = g_irq_log.oldest(i);
    std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i, static_cast<unsigned long long>(e.cycles), e.src, e.ret,
                 e.cpsr, e.from_halt);
  }
  std::fclose(f);
  return g_irq_log.count;
}

void runtime_swi_log_record(u32 imm, u32 ret, u32 r0, u32 r1, u32 r2, u32 lr, u32 iwflags) {
  if (g_swi_log_state < 0) g_swi_log_state = std::getenv("HALVERN_SWI_LOG") != nullptr ? 1 : 0;
  if (!g_swi_log_state) return;
  if (!g_swi_log.ensure()) {
    g_swi_log_state = 0;
    return;
  }
  g_swi_log.push({g_runtime_cycles, imm, ret, r0, r1, r2, lr, iwflags});
}

u32 runtime_swi_log_save_file(const char* path) {
  if (!path || !g_swi_log.data || g_swi_log.count == 0) return 0;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return 0;
  std::fputs("seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n", f);
  for (u32 i = 0; i < g_swi_log.count; ++i) {
    const RuntimeSwiLogEntry& e = g_swi_log.oldest(i);
    std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                 static_cast<unsigned long long>(e.cycles), e.imm, e.ret, e.r0, e.r1, e.r2, e.lr, e.iwflags);
  }
  std::fclose(f);
  return g_swi_log.count;
}

}  // extern "C"
