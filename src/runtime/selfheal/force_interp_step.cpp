// One guest instruction at R15 in the reference interpreter, the interpreter switch, and the
// stop for instructions the code generator cannot lower.
#include <cstdio>

#include "runtime/core/clock.h"
#include "runtime/core/interp_bridge_state.h"
#include "runtime/core/sched_api.h"
#include "runtime/selfheal/interp_exec.h"

using namespace halvern;
using namespace halvern::heal;

extern "C" {

int g_force_interp = 0;
int g_runtime_force_interp_step_active = 0;

// Nothing in this program registers a mod function-entry hook; the registry, when built,
// replaces this.
__attribute__((weak)) int gba_mod_function_entry(u32, u32, void*) { return 0; }

// Works on a local copy: g_cpu is loaded into the interpreter's state, stepped once and stored
// back. A nonzero result from the entry hook, or a yield, ends the call before any instruction is
// executed.
void runtime_force_interp_step(void) {
  gba::GbaBus* bus = active_bus();
  if (!bus) return;
  if (gba_mod_function_entry(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) ? 1u : 0u, &g_cpu)) return;
  // Up only around the yield check, so that the check can tell that the interpreter itself is
  // asking.
  g_runtime_force_interp_step_active = 1;
  const bool yield = runtime_should_yield();
  g_runtime_force_interp_step_active = 0;
  if (yield) return;

  armv4t::CPUState state{};
  load_arm_cpu_into_interp(g_cpu, state);
  const u32 ip = state.r[15];
  // Taken before the step, because an exception return replaces the mode bits and the note below
  // needs the mode that was left.
  const u32 mode_before = g_cpu.cpsr & CPSR_MODE_MASK;
  // Must be set before the fetch, which reads through this same bus.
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
    // The return address depends on the instruction set in force at the SWI: from 0x08000100 it is
    // 0x08000102 in Thumb and 0x08000104 in ARM. R15 has to hold it before runtime_swi runs.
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

  // Worked out again from the new R15, since the step, the service call or the tick may have moved
  // execution into or out of the BIOS range.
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
