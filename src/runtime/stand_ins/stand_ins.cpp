// Stand-ins for the self-heal entry points, for the programs that run the core without
// self-heal on purpose (core tests and benchmarks); they stop the run at the first real
// miss. A game links self-heal instead, never this library. Weak, so that a test's own
// definitions of some of them win.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/runtime_api.h"

extern "C" {

__attribute__((weak)) int g_force_interp = 0;

__attribute__((weak)) int overlay_try_dispatch(u32, int) { return 0; }

__attribute__((weak)) int runtime_bridge_interpret(u32 pc, bool thumb, u32, u64) {
  std::fprintf(stderr, "runtime_arm: no interpreter in this build to run 0x%08X (%s)\n", pc,
               thumb ? "Thumb" : "ARM");
  runtime_trace_dump_recent(96);
  std::abort();
}

__attribute__((weak)) void runtime_dispatch_miss(u32 target) {
  runtime_bridge_interpret(target & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0, 0, 0);
}

__attribute__((weak)) void runtime_force_interp_step(void) {
  runtime_bridge_interpret(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0, 0, 1);
}

__attribute__((weak)) void runtime_unimplemented_op(const char* name, u32 pc) {
  std::fprintf(stderr,
               "runtime_arm: unimplemented op %s at pc=0x%08X (a CODEGEN gap, not a dispatch miss \xE2\x80\x94 NOT "
               "self-healed). Add the lowering in src/armv4t/arm_codegen.\n",
               name ? name : "(null)", pc);
  runtime_trace_dump_recent(96);
  std::abort();
}

}  // extern "C"
