// Execution trace ring and the stop probes armed through the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/runtime_core.h"

extern "C" {
int g_runtime_trace_enabled;
int g_runtime_insn_trace;
}

namespace halvern {
void runtime_fp_clear();
}

namespace {

using halvern::kTraceCapacity;

// The write index is the next slot to fill, the count stops at the capacity, and the sequence
// number keeps rising after old entries are overwritten, so a dump shows how many events came
// before.
RuntimeTraceEntry g_trace[kTraceCapacity];
u32 g_trace_write;
u32 g_trace_count;
u32 g_trace_seq;

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

// Only the first character decides: unset, empty, "0" and also "01" are off, while "1" or "yes" is
// on. env_present, by contrast, accepts a variable set to anything, even "0".
bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Probes run inside runtime_trace_event, which returns at once while the trace is off, so the
// variables that arm a probe must switch the trace on too. The value, minimum frame and dump depth
// settings only refine a probe and arm nothing alone.
int trace_switch_from_env() {
  return env_switch("HALVERN_RUNTIME_TRACE") || env_present("HALVERN_TRACE_ON_DISPATCH_MISS") ||
         env_present("HALVERN_ABORT_ON_BIOS_WRITE") || env_present("HALVERN_ABORT_ON_MEM_WRITE_ADDR") ||
         env_present("HALVERN_ABORT_ON_MEM_READ_HIGH") || env_present("HALVERN_ABORT_AFTER_BRANCHES") ||
         env_present("HALVERN_ABORT_ON_BRANCH_PC");
}

// The trace switch holds from program start, so early events are kept too.
const bool g_trace_switch_read = (g_runtime_trace_enabled = trace_switch_from_env(), true);

// Probe settings, each read once at the first event that needs it.
struct WriteProbe {
  bool loaded = false;
  bool bios = false;
  bool addr_set = false;
  u32 addr = 0;
  bool value_set = false;
  // Kept in 64 bits so that a negative setting stays distinguishable from a 32-bit value: "-1"
  // reads as negative and matches every write, while "0xFFFFFFFF" matches just that value.
  u64 value = 0;
  u64 min_frame = 0;
  u32 dump_depth = 160;
};

struct BranchProbe {
  bool loaded = false;
  bool count_set = false;
  // Branches still allowed to pass; a negative number never reaches zero and so never stops the
  // run.
  long long remaining = 0;
  bool pc_set = false;
  u32 pc = 0;
};

WriteProbe g_write_probe;
BranchProbe g_branch_probe;
int g_read_high_probe = -1;

const WriteProbe& write_probe() {
  WriteProbe& p = g_write_probe;
  if (p.loaded) return p;
  // Set before the reads, so unset variables are not looked up again on every write event. Later
  // changes to the environment have no effect.
  p.loaded = true;
  p.bios = env_present("HALVERN_ABORT_ON_BIOS_WRITE");
  if (const char* v = std::getenv("HALVERN_ABORT_ON_MEM_WRITE_ADDR")) {
    p.addr_set = true;
    // Base 0 takes "0x" as hexadecimal and a leading 0 as octal; the branch count below is always
    // decimal.
    p.addr = static_cast<u32>(std::strtoul(v, nullptr, 0));
  }
  if (const char* v = std::getenv("HALVERN_ABORT_ON_MEM_WRITE_VALUE")) {
    p.value_set = true;
    p.value = std::strtoull(v, nullptr, 0);
  }
  if (const char* v = std::getenv("HALVERN_ABORT_ON_MEM_WRITE_MIN_FRAME")) p.min_frame = std::strtoull(v, nullptr, 0);
  if (const char* v = std::getenv("HALVERN_TRACE_DUMP_DEPTH")) {
    const u32 d = static_cast<u32>(std::strtoul(v, nullptr, 0));
    // Zero, or text that is no number, keeps the default of 160 events.
    if (d) p.dump_depth = d;
  }
  return p;
}

const BranchProbe& branch_probe() {
  BranchProbe& p = g_branch_probe;
  if (p.loaded) return p;
  p.loaded = true;
  if (const char* v = std::getenv("HALVERN_ABORT_AFTER_BRANCHES")) {
    p.count_set = true;
    p.remaining = std::strtoll(v, nullptr, 10);
  }
  if (const char* v = std::getenv("HALVERN_ABORT_ON_BRANCH_PC")) {
    p.pc_set = true;
    p.pc = static_cast<u32>(std::strtoul(v, nullptr, 0));
  }
  return p;
}

// " <name+0xOFF>" or "" when no symbol holds the address.
void symbol_suffix(char (&out)[96], const char* name, u32 offset) {
  // snprintf cuts a long name to fit the 96 bytes, terminator included.
  if (name)
    std::snprintf(out, sizeof out, " <%s+0x%X>", name, offset);
  else
    out[0] = '\0';
}

void code_suffix(char (&out)[96], u32 address) {
  u32 off = 0;
  const char* name = gba_symbol_lookup(address, &off);
  symbol_suffix(out, name, off);
}

void data_suffix(char (&out)[96], u32 address) {
  u32 off = 0;
  const char* name = gba_data_symbol_lookup(address, &off);
  symbol_suffix(out, name, off);
}

[[noreturn]] void stop_with_dump(u32 depth) {
  runtime_trace_dump_recent(depth);
  std::abort();
}

// The meaning of addr and aux follows the kind: for memory events they are the accessed address
// and the width, for a branch addr is the target. The event is already in the ring here, so a dump
// made by a probe ends with the event that fired it.
void run_probes(u32 kind, u32 pc, u32 addr, u32 value, u32 aux) {
  if (kind == RUNTIME_TRACE_MEM_WRITE) {
    const WriteProbe& p = write_probe();
    if (p.bios && addr <= 0x3FFF) {
      std::fprintf(stderr,
                   "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", pc,
                   addr, value, aux);
      stop_with_dump(96);
    }
    // All conditions must hold together: the exact start address, enough vertical blanks and the
    // value if one is set. A wider write that starts below the address and covers it does not
    // match.
    if (p.addr_set && addr == p.addr && g_runtime_vblank_starts >= p.min_frame &&
        (!p.value_set || static_cast<s64>(p.value) < 0 || static_cast<u32>(p.value) == value)) {
      char pcs[96], ads[96];
      code_suffix(pcs, pc);
      data_suffix(ads, addr);
      std::fprintf(stderr,
                   "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X width=%u "
                   "(vblanks=%llu)\n",
                   pc, pcs, addr, ads, value, aux, static_cast<unsigned long long>(g_runtime_vblank_starts));
      stop_with_dump(p.dump_depth);
    }
  } else if (kind == RUNTIME_TRACE_MEM_READ) {
    if (g_read_high_probe < 0) g_read_high_probe = env_present("HALVERN_ABORT_ON_MEM_READ_HIGH") ? 1 : 0;
    if (g_read_high_probe && addr >= 0x0E000000u) {
      std::fprintf(stderr, "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", pc,
                   addr, value, aux);
      stop_with_dump(160);
    }
  } else if (kind == RUNTIME_TRACE_BRANCH) {
    // Called just to load the settings; it returns a const reference, and the countdown needs the
    // modifiable object.
    branch_probe();
    BranchProbe& p = g_branch_probe;
    if (p.count_set) {
      // Tested before the decrement, so a setting of 2 lets two branches pass (2 to 1, 1 to 0) and
      // stops at the third; 0 stops at the first.
      if (p.remaining == 0) {
        std::fprintf(stderr, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n", pc, addr);
        stop_with_dump(96);
      }
      if (p.remaining > 0) --p.remaining;
    }
    if (p.pc_set && pc == p.pc) {
      std::fprintf(stderr, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", pc, addr);
      stop_with_dump(160);
    }
  }
}

const char* kind_name(u32 kind) {
  switch (kind) {
    case 1: return "dispatch";
    case 2: return "exchange";
    case 3: return "swi";
    case 4: return "mem_w";
    case 5: return "branch";
    case 6: return "irq";
    case 7: return "call";
    case 8: return "mem_r";
    default: return "unknown";
  }
}

// Adding the capacity first keeps the unsigned subtraction from wrapping, provided count is at
// most the capacity. With write 2, count 5 and capacity 8 the result is 5, and the walk visits
// slots 5, 6, 7, 0, 1.
inline u32 oldest_of(u32 write, u32 count, u32 capacity) { return (write + capacity - count) % capacity; }

}  // namespace

extern "C" {

void runtime_trace_event(u32 kind, u32 pc, u32 addr, u32 value, u32 aux) {
  if (!g_runtime_trace_enabled) return;
  RuntimeTraceEntry& e = g_trace[g_trace_write];
  e.seq = ++g_trace_seq;
  e.cycles = g_runtime_cycles;
  e.kind = kind;
  e.pc = pc;
  // Flags and registers are those at the moment of the call, so a caller that wants the state
  // before a change must record the event before making it.
  e.cpsr = g_cpu.cpsr;
  e.addr = addr;
  e.value = value;
  e.aux = aux;
  e.r0 = g_cpu.R[0];
  e.r1 = g_cpu.R[1];
  e.r2 = g_cpu.R[2];
  e.r3 = g_cpu.R[3];
  e.r4 = g_cpu.R[4];
  e.r5 = g_cpu.R[5];
  e.r12 = g_cpu.R[12];
  e.sp = g_cpu.R[13];
  e.lr = g_cpu.R[14];
  g_trace_write = (g_trace_write + 1) % kTraceCapacity;
  if (g_trace_count < kTraceCapacity) ++g_trace_count;
  // Comes last because a probe may end the process, and its dump needs the entry stored and
  // counted.
  run_probes(kind, pc, addr, value, aux);
}

void runtime_trace_reset(void) {
  // The old entries stay in memory but are out of reach once the count is 0. Probe settings and
  // the remaining branch count are not reloaded, and the vertical blank counter is left alone.
  g_trace_write = 0;
  g_trace_count = 0;
  g_trace_seq = 0;
  g_runtime_cycles = 0;
  g_runtime_trace_enabled = trace_switch_from_env();
  g_runtime_insn_trace = env_switch("HALVERN_INSN_TRACE") ? 1 : 0;
  halvern::runtime_fp_clear();
}

void runtime_trace_dump_recent(u32 n) {
  // Asking for more than is kept prints what there is; with an empty ring just the heading
  // appears.
  const u32 m = n < g_trace_count ? n : g_trace_count;
  std::fprintf(stderr, "runtime_trace: last %u event(s)\n", m);
  u32 i = oldest_of(g_trace_write, m, kTraceCapacity);
  for (u32 k = 0; k < m; ++k, i = (i + 1) % kTraceCapacity) {
    const RuntimeTraceEntry& e = g_trace[i];
    char pcs[96], ads[96];
    code_suffix(pcs, e.pc);
    data_suffix(ads, e.addr);
    std::fprintf(stderr,
                 "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X r1=0x%08X "
                 "r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
                 e.seq, kind_name(e.kind), e.pc, pcs, e.cpsr, e.addr, ads, e.value, e.aux, e.r0, e.r1, e.r2, e.r3,
                 e.r4, e.r5, e.r12, e.sp, e.lr);
  }
}

u32 runtime_trace_copy_recent(RuntimeTraceEntry* out, u32 max) {
  // Copies nothing while the trace is off, even if the ring still holds events; the dump above has
  // no such condition.
  if (!out || max == 0 || !g_runtime_trace_enabled || g_trace_count == 0) return 0;
  const u32 m = max < g_trace_count ? max : g_trace_count;
  // Starting m entries back from the write index selects the newest m, and out receives them
  // oldest first.
  u32 i = oldest_of(g_trace_write, m, kTraceCapacity);
  for (u32 k = 0; k < m; ++k, i = (i + 1) % kTraceCapacity) out[k] = g_trace[i];
  return m;
}

u32 runtime_current_pc(void) { return g_cpu.R[15]; }

}  // extern "C"
