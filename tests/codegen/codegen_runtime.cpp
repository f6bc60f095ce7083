/*
 * Stands in for the emulator around translated code: the extern "C" functions it calls pass memory
 * accesses to g_bus and store clock ticks, SWIs, misses and idle back-edges in g_rec. When g_bus
 * is a RecordingBus, accesses and wait queries also land in one ordered log. reset_runtime must
 * come first, since g_bus is null until then and g_rec would otherwise keep the previous run's
 * entries.
 */
#include "codegen_runtime.h"

#include <cstdio>
#include <cstring>

#include "armv4t/format.h"

namespace codegen_test {

Recorded g_rec;
armv4t::Bus* g_bus = nullptr;

std::string to_string(const Access& a) {
  char b[64];
  std::snprintf(b, sizeof b, "%c %08X w%u v%08X", a.kind, a.addr, a.width, a.value);
  return b;
}

u8 RecordingBus::read8(u32 a) {
  u8 v = inner_.read8(a);
  log.push_back({'r', a, 1, v});
  return v;
}
u16 RecordingBus::read16(u32 a) {
  u16 v = inner_.read16(a);
  log.push_back({'r', a, 2, v});
  return v;
}
u32 RecordingBus::read32(u32 a) {
  u32 v = inner_.read32(a);
  log.push_back({'r', a, 4, v});
  return v;
}
void RecordingBus::write8(u32 a, u8 v) {
  log.push_back({'w', a, 1, v});
  inner_.write8(a, v);
}
void RecordingBus::write16(u32 a, u16 v) {
  log.push_back({'w', a, 2, v});
  inner_.write16(a, v);
}
void RecordingBus::write32(u32 a, u32 v) {
  log.push_back({'w', a, 4, v});
  inner_.write32(a, v);
}
u32 RecordingBus::access_cycles(u32 a, u8 width, bool sequential) const {
  log.push_back({'c', a, width, sequential ? 1u : 0u});
  return inner_.access_cycles(a, width, sequential);
}

void reset_runtime(armv4t::Bus* bus) {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  runtime_init(nullptr);
  g_call_return_floor = 0;
  runtime_trace_reset();
  g_runtime_trace_enabled = 0;
  g_runtime_insn_trace = 0;
  g_runtime_resume_pc = 0;
  g_runtime_fn_entry_hook = nullptr;
  g_runtime_force_interp_hook = nullptr;
  g_runtime_ram_dispatch_hook = nullptr;
  g_irq_nest_depth = 0;
  g_irq_iret_depth = 0;
  // This also clears yield_at and yield_on_hit, so a test that wants a yield sets them after the
  // reset.
  g_rec = Recorded{};
  g_bus = bus;
}

}  // namespace codegen_test

using codegen_test::g_bus;
using codegen_test::g_rec;

extern "C" {

u8 bus_read_u8(u32 address) { return g_bus->read8(address); }
u16 bus_read_u16(u32 address) { return g_bus->read16(address); }
u32 bus_read_u32(u32 address) { return g_bus->read32(address); }
void bus_write_u8(u32 address, u8 value) { g_bus->write8(address, value); }
void bus_write_u16(u32 address, u16 value) { g_bus->write16(address, value); }
void bus_write_u32(u32 address, u32 value) { g_bus->write32(address, value); }
u32 runtime_mem_cycles(u32 address, u32 width, int sequential) {
  return g_bus->access_cycles(address, static_cast<u8>(width), sequential != 0);
}

void runtime_tick(u32 cycles) {
  g_rec.ticks.push_back(cycles);
  g_rec.cycles += cycles;
  g_runtime_cycles += cycles;
}

bool runtime_should_yield(void) {
  if (g_rec.yield_at == 0 || g_cpu.R[15] != g_rec.yield_at) return false;
  // Counts each arrival but answers true on one only: with yield_on_hit 2 the answers are false,
  // true, false. A yield_at of 0 turns the check off, so address 0 can't be a yield point.
  return ++g_rec.yield_hits == g_rec.yield_on_hit;
}

u32 runtime_mul_cycles(u32 rs, int signed_multiply, u32 base) {
  return armv4t::mul_wait_cycles(rs, signed_multiply != 0, base);
}

void runtime_swi(u32 comment) { g_rec.swis.push_back(comment); }
void runtime_idle_backedge(u32 loop_head) { g_rec.idle_backedges.push_back(loop_head); }
void runtime_dispatch_miss(u32 target) { g_rec.misses.push_back(target); }
// Zero lets the emitted "if (gba_mod_function_entry(...)) return;" carry on into the translated
// body.
int gba_mod_function_entry(u32, u32, void*) { return 0; }

}  // extern "C"
