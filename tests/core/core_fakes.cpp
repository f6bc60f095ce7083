/*
 * Stands in for the functions the core calls outside itself and puts the core's globals back to a
 * known state. Overlay, miss and bridge calls are appended to one log in call order, while ticks
 * add to the cycle counter and yields follow a programmed address and count.
 */
#include "core_fakes.h"

#include <cstring>

namespace core_test {

std::vector<OutsideCall> g_outside;
std::vector<Entered> g_entered;
int g_overlay_answer;
u32 g_yield_at;
u32 g_yield_on_hit;
u32 g_yield_hits;

void reset_core() {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  // This also empties the call-return stack and its host-less count, which is why neither is reset
  // by hand.
  runtime_init(nullptr);
  g_call_return_floor = 0;
  g_runtime_call_return_evictions = 0;
  runtime_trace_reset();
  g_runtime_trace_enabled = 0;
  g_runtime_insn_trace = 0;
  g_runtime_resume_pc = 0;
  g_runtime_force_interp_hook = nullptr;
  g_runtime_ram_dispatch_hook = nullptr;
  g_runtime_fn_entry_hook = nullptr;
  g_irq_nest_depth = 0;
  g_irq_iret_depth = 0;
  g_runtime_vblank_starts = 0;
  halvern::g_dispatch_suspended = false;
  halvern::g_suspended_pc = 0;
  halvern::g_return_yield = false;
  halvern::g_resumable_context = nullptr;
  gba_symbol_register_cart(nullptr, 0);
  gba_symbol_register_bios(nullptr, 0);
  gba_data_symbol_register_cart(nullptr, 0);
  g_outside.clear();
  g_entered.clear();
  g_overlay_answer = 0;
  g_yield_at = 0;
  g_yield_on_hit = 0;
  g_yield_hits = 0;
}

}  // namespace core_test

using namespace core_test;

extern "C" {

int overlay_try_dispatch(u32 pc, int thumb) {
  g_outside.push_back({"overlay", pc, static_cast<u32>(thumb), 0, 0});
  return g_overlay_answer;
}

void runtime_dispatch_miss(u32 target) { g_outside.push_back({"miss", target, 0, 0, 0}); }

int runtime_bridge_interpret(u32 pc, bool thumb, u32 stop_pc, u64 max_insns) {
  g_outside.push_back({"bridge", pc, thumb ? 1u : 0u, stop_pc, max_insns});
  return 0;
}

void runtime_tick(u32 cycles) { g_runtime_cycles += cycles; }

bool runtime_should_yield(void) {
  if (g_yield_at == 0 || g_cpu.R[15] != g_yield_at) return false;
  // The equality makes the answer true just once: with g_yield_on_hit at 2, the first match gives
  // false, the second true and the third false again.
  return ++g_yield_hits == g_yield_on_hit;
}

}  // extern "C"
