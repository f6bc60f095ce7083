// Untranslated guest code in the reference interpreter: the bridge that runs from a missed
// address until translated code can take over again.
#include <cstdio>
#include <cstring>

#include "runtime/core/clock.h"
#include "runtime/core/interp_bridge_state.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"
#include "runtime/selfheal/interp_exec.h"
#include "runtime/selfheal/overlay_api.h"
#include "runtime/selfheal/self_heal.h"

using namespace halvern;
using namespace halvern::heal;

extern "C" {

int runtime_bridge_interpret(u32 pc, bool thumb, u32 stop_pc, u64 max_insns) {
  const u64 cap = max_insns ? max_insns : kDefaultCap;
  gba::GbaBus* bus = active_bus();
  if (!bus) {
    std::fprintf(stderr, "runtime_arm: bridge interpret for pc=0x%08X with no active bus \xE2\x80\x94 cannot bridge.\n",
                 pc);
    die();
  }

  const bool unlisted = heal::g_bridging_unlisted;
  heal::g_bridging_unlisted = false;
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
    // A resume point, or a target an overlay jumped to, is no entry: the miss log never hears of it.
    MissRec* rec = unlisted ? nullptr : &g_misses[pc & ~1u];
    if (rec && !rec->top_logged) {
      rec->top_logged = true;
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
  // The entries at entry, put back (less the completed call) when the bridge ends; on the
  // host stack, so that a bridge entered again from a tick keeps its own.
  u32 saved[RUNTIME_CALL_RETURN_CAPACITY];
  if (depth > 0) std::memcpy(saved, runtime_call_stack_data(), depth * sizeof(u32));

  armv4t::CPUState state{};
  load_arm_cpu_into_interp(g_cpu, state);
  state.r[15] = pc;
  state.thumb = thumb;
  state.cpsr.t = thumb ? 1 : 0;
  ForceInterpBus ibus(bus);
  u64 count = 0;
  // The default cap counts instructions since the guest last made progress (a new frame),
  // so a game that keeps running is never stopped; a real hang is the watchdog's to report.
  u64 since_progress = 0;
  u64 vblank_mark = g_runtime_vblank_starts;
  const u32 entry = pc & ~1u;
  // Overlays were installed since entry: the entry's own may be one of them.
  bool installed_since = false;

  // Leaves with the guest state in g_cpu and R15 where execution goes on, as a yield inside
  // translated code does: the callers' call-return entries stay for them to cancel.
  auto leave_interrupted = [&] {
    g_interp_insns += count;
    store_interp_into_arm_cpu(state, g_cpu);
    heal::note_bridge_resume(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
    bus->bios_readable = g_cpu.R[15] < 0x4000;
    if (depth > 0 && !static_only) runtime_call_stack_restore(saved, depth);
    return 1;
  };

  store_interp_into_arm_cpu(state, g_cpu);
  for (;;) {
    // g_cpu holds the state already (stored and loaded back at the end of the last pass); a
    // store now would change nothing but the CPSR bits the interpreter does not keep.
    g_cpu.cpsr &= kKeptPsrBits;
    const u32 ip = state.r[15];
    const u32 mode_before = g_cpu.cpsr & CPSR_MODE_MASK;

    if (gba_mod_function_entry(ip, state.thumb ? 1u : 0u, &g_cpu)) {
      g_interp_insns += count;
      bus->bios_readable = g_cpu.R[15] < 0x4000;
      if (depth > 0 && !static_only) runtime_call_stack_restore(saved, depth - 1);
      return 1;
    }
    // The yield point translated code has before every instruction. An interrupt handler
    // runs to its return instead (the IRQ entry would only dispatch it again), unless the
    // yield suspended dispatch to unwind to the run loop. The claim of the
    // forced-interpretation hook is no reason to leave: this is the interpreter.
    {
      const int was_stepping = g_runtime_force_interp_step_active;
      g_runtime_force_interp_step_active = 1;
      const bool yield = runtime_should_yield();
      g_runtime_force_interp_step_active = was_stepping;
      if (yield && (irq_level == 0 || g_dispatch_suspended)) return leave_interrupted();
    }
    bus->bios_readable = ip < 0x4000;
    if (g_runtime_insn_trace) runtime_insn_fp();

    const u32 sequential = ip + (state.thumb ? 2 : 4);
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
    bool swi_left = false;
    if (r == armv4t::StepResult::Swi) {
      store_interp_into_arm_cpu(state, g_cpu);
      const u32 after = ip + (state.thumb ? 2 : 4);
      g_cpu.R[15] = after;
      runtime_swi(instr.aux_imm);
      // A service that halted or yielded inside the BIOS has not come back here yet.
      swi_left = (g_cpu.R[15] & ~1u) != after;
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
    // Also when the tick or the return unwound to the run loop (an IRQ level without a host
    // frame entered or returned).
    if (swi_left || g_dispatch_suspended) return leave_interrupted();
    const u32 next = state.r[15] & ~1u;
    const int next_thumb = state.thumb ? 1 : 0;
    bool done = false;
    if (static_only) {
      // Inside an IRQ handler: once this level's handler has returned, control belongs to
      // the IRQ entry again, which is what a translated handler's return gives it.
      done = g_irq_iret_depth == irq_level;
    } else if (next == stop) {
      done = true;
    }
    if (!done && (static_only || depth == 0) && next != entry && runtime_has_static_entry(state.r[15], next_thumb))
      done = true;
    if (done) break;
    // Native code that appeared since (a heal the worker finished, or one built just now):
    // dispatch enters it from here. The worker's results are installed here too, since the
    // step that would install them may last the whole run (present in place). A jump to code
    // nobody has asked an overlay of yet leaves too, so that its dispatch miss starts the
    // heal: code the bridge reaches by itself (a callee, a loop head, a routine in RAM)
    // becomes native like a missed function does. Code the forced-interpretation hook claims
    // is never asked for: dispatch would only bridge it again.
    if (overlay_take_up_ready()) installed_since = true;
    if ((next != entry || installed_since) && overlay_ready_at(next, next_thumb != 0)) return leave_interrupted();
    if (next != entry && next != sequential && overlay_would_request(next, next_thumb != 0) &&
        !(g_runtime_force_interp_hook && g_runtime_force_interp_hook(next, next_thumb)))
      return leave_interrupted();

    if (g_runtime_vblank_starts != vblank_mark) {
      vblank_mark = g_runtime_vblank_starts;
      since_progress = 0;
    }
    ++since_progress;
    if (max_insns ? count > cap : since_progress > cap) {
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

}  // extern "C"
