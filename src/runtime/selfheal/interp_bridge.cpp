// Untranslated guest code in the reference interpreter: the bridge that runs from a missed
// address until translated code can take over again, and the one-instruction forced step.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/interp_bridge_state.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"
#include "runtime/selfheal/heal_internal.h"
#include "runtime/selfheal/self_heal.h"

extern "C" {
int g_force_interp = 0;
int g_runtime_force_interp_step_active = 0;
}

namespace halvern {

// The interpreter's view of guest memory: the execution core's bus bridge, so that I/O
// accesses bring the devices up to date and replan the next device event exactly as they do
// for translated code; wait cycles come from the wrapped bus.
class ForceInterpBus final : public armv4t::Bus {
 public:
  explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
  u8 read8(u32 address) override { return bus_read_u8(address); }
  u16 read16(u32 address) override { return bus_read_u16(address); }
  u32 read32(u32 address) override { return bus_read_u32(address); }
  void write8(u32 address, u8 value) override { bus_write_u8(address, value); }
  void write16(u32 address, u16 value) override { bus_write_u16(address, value); }
  void write32(u32 address, u32 value) override { bus_write_u32(address, value); }
  u32 access_cycles(u32 address, u8 width, bool sequential) const override {
    return bus_->access_cycles(address, width, sequential);
  }

 private:
  gba::GbaBus* bus_;
};

namespace {

constexpr u64 kDefaultCap = 200000000ull;
constexpr u32 kModeIrq = 0x12;

inline armv4t::Instr fetch(gba::GbaBus& bus, u32 ip, bool thumb) {
  // Fetches go straight to the bus, as the CPU's own fetch would.
  gba::MemoryBus& mem = bus;
  return thumb ? armv4t::ThumbDecoder::decode(mem.read16(ip), ip) : armv4t::ArmDecoder::decode(mem.read32(ip), ip);
}

inline const char* failure_name(armv4t::StepResult r) {
  return r == armv4t::StepResult::Undefined ? "Undefined" : "NotImplemented";
}

inline bool failed(armv4t::StepResult r) {
  return r == armv4t::StepResult::Undefined || r == armv4t::StepResult::NotImplemented;
}

[[noreturn]] void die() {
  runtime_trace_dump_recent(heal::kAbortTraceDepth);
  std::abort();
}

}  // namespace

}  // namespace halvern

using namespace halvern;

extern "C" {

// Nothing in this program registers a mod function-entry hook; the registry, when built,
// replaces this.
__attribute__((weak)) int gba_mod_function_entry(u32, u32, void*) { return 0; }

int runtime_bridge_interpret(u32 pc, bool thumb, u32 stop_pc, u64 max_insns) {
  const u64 cap = max_insns ? max_insns : kDefaultCap;
  gba::GbaBus* bus = active_bus();
  if (!bus) {
    std::fprintf(stderr, "runtime_arm: bridge interpret for pc=0x%08X with no active bus \xE2\x80\x94 cannot bridge.\n",
                 pc);
    die();
  }

  const u32 depth = runtime_call_stack_depth();
  const u32 irq_level = g_irq_nest_depth;
  u32 stop = 0;
  bool static_only = false;
  if (stop_pc) {
    stop = stop_pc & ~1u;
  } else if (depth > 0) {
    stop = runtime_call_stack_data()[depth - 1] & ~1u;
    static_only = irq_level != 0;
  } else {
    stop = g_cpu.R[14] & ~1u;
    MissRec& rec = g_misses[pc & ~1u];
    if (!rec.top_logged) {
      rec.top_logged = true;
      if (heal::env_switch("HALVERN_SELFHEAL_VERBOSE")) {
        std::fprintf(stderr,
                     "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for pc=0x%08X; "
                     "LR=0x%08X (fallback stop) - will heal to the next static entry. [logged once/PC; see exit "
                     "miss-report for counts]\n",
                     pc, stop);
      }
    }
    static_only = irq_level != 0;
  }
  // Only a stack deeper than the calls it makes need be put back; the copy lives on the
  // host stack so that nested bridges keep their own.
  u32 saved[RUNTIME_CALL_RETURN_CAPACITY];
  if (depth > 0) std::memcpy(saved, runtime_call_stack_data(), depth * sizeof(u32));

  armv4t::CPUState state{};
  load_arm_cpu_into_interp(g_cpu, state);
  state.r[15] = pc;
  state.thumb = thumb;
  state.cpsr.t = thumb ? 1 : 0;
  ForceInterpBus ibus(bus);
  u64 count = 0;

  for (;;) {
    store_interp_into_arm_cpu(state, g_cpu);
    const u32 ip = state.r[15];
    g_cpu.R[15] = ip;
    const u32 mode_before = g_cpu.cpsr & CPSR_MODE_MASK;

    if (gba_mod_function_entry(ip, state.thumb ? 1u : 0u, &g_cpu)) {
      g_interp_insns += count;
      bus->bios_readable = g_cpu.R[15] < 0x4000;
      if (depth > 0 && !static_only) runtime_call_stack_restore(saved, depth - 1);
      return 1;
    }
    bus->bios_readable = ip < 0x4000;
    if (g_runtime_insn_trace) runtime_insn_fp();

    const armv4t::Instr instr = fetch(*bus, ip, state.thumb);
    u32 cycles = 1;
    const armv4t::StepResult r = armv4t::Interpreter::step(state, ibus, instr, &cycles);
    if (failed(r)) {
      store_interp_into_arm_cpu(state, g_cpu);
      std::fprintf(stderr,
                   "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss "
                   "0x%08X. The reference interpreter cannot execute this op; add its lowering in "
                   "src/armv4t/interpreter.\n",
                   failure_name(r), ip, pc);
      die();
    }
    if (r == armv4t::StepResult::Swi) {
      store_interp_into_arm_cpu(state, g_cpu);
      g_cpu.R[15] = ip + (state.thumb ? 2 : 4);
      runtime_swi(instr.aux_imm);
    } else {
      store_interp_into_arm_cpu(state, g_cpu);
      if (r == armv4t::StepResult::ExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
      g_tick_ctx = "bridge";
      runtime_tick(cycles);
      g_tick_ctx = "gen";
    }
    // A software interrupt or an IRQ entered by the tick may have run guest code.
    load_arm_cpu_into_interp(g_cpu, state);

    ++count;
    const u32 next = state.r[15] & ~1u;
    bool done = false;
    if (static_only) {
      // Inside an IRQ handler: once this level's handler has returned, control belongs to
      // the IRQ entry again, which is what a translated handler's return gives it.
      done = g_irq_iret_depth == irq_level;
    } else if (next == stop) {
      done = true;
    }
    if (!done && (static_only || depth == 0) && next != (pc & ~1u) &&
        runtime_has_static_entry(state.r[15], state.thumb ? 1 : 0))
      done = true;
    if (done) break;

    if (count > cap) {
      store_interp_into_arm_cpu(state, g_cpu);
      if (max_insns) return 0;
      std::fprintf(stderr,
                   "runtime_arm: SELF-HEAL bridge for 0x%08X exceeded %llu instructions without returning to "
                   "stop_pc=0x%08X (current pc=0x%08X). Aborting rather than spinning silently.\n",
                   pc, static_cast<unsigned long long>(kDefaultCap), stop, g_cpu.R[15]);
      die();
    }
  }

  g_interp_insns += count;
  store_interp_into_arm_cpu(state, g_cpu);
  bus->bios_readable = g_cpu.R[15] < 0x4000;
  if (depth > 0 && !static_only) runtime_call_stack_restore(saved, depth - 1);
  return 1;
}

void runtime_force_interp_step(void) {
  gba::GbaBus* bus = active_bus();
  if (!bus) return;
  if (gba_mod_function_entry(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u, &g_cpu)) return;
  g_runtime_force_interp_step_active = 1;
  const bool yield = runtime_should_yield();
  g_runtime_force_interp_step_active = 0;
  if (yield) return;

  armv4t::CPUState state{};
  load_arm_cpu_into_interp(g_cpu, state);
  const u32 ip = state.r[15];
  const u32 mode_before = g_cpu.cpsr & CPSR_MODE_MASK;
  bus->bios_readable = ip < 0x4000;
  if (g_runtime_insn_trace) runtime_insn_fp();

  const armv4t::Instr instr = fetch(*bus, ip, state.thumb);
  ForceInterpBus ibus(bus);
  u32 cycles = 1;
  const armv4t::StepResult r = armv4t::Interpreter::step(state, ibus, instr, &cycles);
  if (failed(r)) {
    store_interp_into_arm_cpu(state, g_cpu);
    std::fprintf(stderr,
                 "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot "
                 "execute this op; add its lowering in src/armv4t/interpreter.\n",
                 failure_name(r), ip);
    die();
  }
  if (r == armv4t::StepResult::Swi) {
    const u32 next = ip + (state.thumb ? 2 : 4);
    store_interp_into_arm_cpu(state, g_cpu);
    g_cpu.R[15] = next;
    runtime_swi(instr.aux_imm);
  } else {
    store_interp_into_arm_cpu(state, g_cpu);
    if (r == armv4t::StepResult::ExceptionReturn) runtime_note_interpreted_exception_return(mode_before);
    g_tick_ctx = "finterp";
    runtime_tick(cycles);
    g_tick_ctx = "gen";
  }

  bus->bios_readable = g_cpu.R[15] < 0x4000;
  if (bus->io.halted && g_cpu.R[15] < 0x4000)
    bus->bios_open_bus = bus->prefetch_word(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

void runtime_unimplemented_op(const char* op, u32 pc) {
  std::fprintf(stderr,
               "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
               "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
               op ? op : "(null)", pc);
  die();
}

}  // extern "C"
