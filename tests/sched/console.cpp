/*
 * Builds a console on real bus, picture and BIOS objects and supplies the callbacks through which
 * the execution core hands back code to interpret. Console::step either clocks a halted CPU or
 * dispatches R15; a dispatch miss comes back to interpret_one, which copies g_cpu into the
 * interpreter's state, runs one instruction and copies the result back. CPU state, clock and
 * counters are globals, and constructing a Console resets them, so use one Console at a time and
 * set deadlines or switches after building it.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <cstring>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "support/guest_image.h"
#include "support/runtime_reset.h"

namespace sched_test {

u64 g_yield_deadline;
u64 g_interpreted;
bool g_interpret_misses = true;
u64 g_misses;
u32 g_last_miss;
u64 g_last_miss_cycles;

namespace {

// The reference interpreter's view of guest memory: the bus bridge, like self-heal's bus.
class BridgeBus : public armv4t::Bus {
 public:
  u8 read8(u32 a) override { return bus_read_u8(a); }
  u16 read16(u32 a) override { return bus_read_u16(a); }
  u32 read32(u32 a) override { return bus_read_u32(a); }
  void write8(u32 a, u8 v) override { bus_write_u8(a, v); }
  void write16(u32 a, u16 v) override { bus_write_u16(a, v); }
  void write32(u32 a, u32 v) override { bus_write_u32(a, v); }
  u32 access_cycles(u32 a, u8 width, bool sequential) const override {
    return runtime_mem_cycles(a, width, sequential ? 1 : 0);
  }
};

void load_interp(armv4t::CPUState& s) {
  std::memcpy(s.r, g_cpu.R, sizeof s.r);
  armv4t::unpack_psr(s.cpsr, g_cpu.cpsr);
  s.thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
  std::memcpy(s.r13_bank, g_cpu.r13_bank, sizeof s.r13_bank);
  std::memcpy(s.r14_bank, g_cpu.r14_bank, sizeof s.r14_bank);
  std::memcpy(s.spsr_bank, g_cpu.spsr_bank, sizeof s.spsr_bank);
  std::memcpy(s.usr_r8_r12, g_cpu.usr_r8_r12, sizeof s.usr_r8_r12);
  std::memcpy(s.fiq_r8_r12, g_cpu.fiq_r8_r12, sizeof s.fiq_r8_r12);
}

// s.thumb is not read back here, so the Thumb bit reaches g_cpu only through pack_psr.
void store_interp(const armv4t::CPUState& s) {
  std::memcpy(g_cpu.R, s.r, sizeof s.r);
  g_cpu.cpsr = armv4t::pack_psr(s.cpsr);
  std::memcpy(g_cpu.r13_bank, s.r13_bank, sizeof s.r13_bank);
  std::memcpy(g_cpu.r14_bank, s.r14_bank, sizeof s.r14_bank);
  std::memcpy(g_cpu.spsr_bank, s.spsr_bank, sizeof s.spsr_bank);
  std::memcpy(g_cpu.usr_r8_r12, s.usr_r8_r12, sizeof s.usr_r8_r12);
  std::memcpy(g_cpu.fiq_r8_r12, s.fiq_r8_r12, sizeof s.fiq_r8_r12);
}

}  // namespace

void reset_runtime() {
  halvern::test::reset_core_state();
  halvern::runtime_session_execution(false);
  runtime_set_frame_start_hook({});
  runtime_set_vblank_input_hook({});
  g_yield_deadline = 0;
  g_interpreted = 0;
  g_interpret_misses = true;
  g_misses = 0;
  g_last_miss = 0;
  g_last_miss_cycles = 0;
}

void interpret_one() {
  static BridgeBus bridge;
  armv4t::CPUState s;
  load_interp(s);
  // Bit 0 is dropped before both fetch and execution: 0x08000101 becomes 0x08000100.
  const u32 pc = s.r[15] & ~1u;
  s.r[15] = pc;
  const armv4t::Instr in = s.thumb ? armv4t::ThumbDecoder::decode(bus_read_u16(pc), pc)
                                   : armv4t::ArmDecoder::decode(bus_read_u32(pc), pc);
  // Has to be read before store_interp, which overwrites g_cpu.cpsr with the mode after the
  // instruction.
  const u32 mode_before = g_cpu.cpsr & CPSR_MODE_MASK;
  u32 cycles = 0;
  const armv4t::StepResult r = armv4t::Interpreter::step(s, bridge, in, &cycles);
  ++g_interpreted;
  // The runtime calls below work on g_cpu, so the result must be stored before any of them runs.
  store_interp(s);
  switch (r) {
    case armv4t::StepResult::Swi:
      // SWI charges nothing itself; the entry charges its own cycles.
      g_cpu.R[15] = pc + (in.thumb ? 2 : 4);
      // R15 already points past the SWI, so one at 0x100 resumes at 0x102 in Thumb or 0x104 in ARM
      // state.
      runtime_swi(in.aux_imm);
      return;
    case armv4t::StepResult::ExceptionReturn:
      runtime_note_interpreted_exception_return(mode_before);
      runtime_tick(cycles);
      return;
    case armv4t::StepResult::Undefined:
    case armv4t::StepResult::NotImplemented:
      ADD_FAILURE() << "the interpreter cannot run the instruction at 0x" << std::hex << pc;
      // Zero would mean no deadline, so 1 is the earliest one that makes runtime_should_yield
      // answer true.
      g_yield_deadline = 1;
      return;
    default:
      runtime_tick(cycles);
      return;
  }
}

Console::Console(std::vector<u8> image, bool with_bios)
    : bus(std::make_unique<gba::GbaBus>()),
      ppu(std::make_unique<gba::GbaPpu>()),
      bios(std::make_unique<gba::GbaBios>()),
      rom(std::move(image)) {
  if (with_bios) {
    const std::vector<u8> b = halvern::test::read_binary(halvern::test::guest_path("test_bios", ".gba"));
    // A wrong size records a test failure but doesn't stop construction; the image is then not
    // copied.
    if (b.size() == gba::GbaBios::kSize) {
      std::memcpy(bios->image.data(), b.data(), b.size());
      bios->loaded = true;
    } else {
      ADD_FAILURE() << "test BIOS image has " << b.size() << " bytes";
    }
  }
  bus->bios = bios.get();
  if (!rom.empty()) {
    // The bus borrows this storage, so rom must not be resized or reassigned while the console
    // lives.
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->matrix.configure(rom.data(), rom.size());
  }
  bus->io.ppu = ppu.get();
  bus->io.bus = bus.get();
  reset_runtime();
  halvern::set_active_bus(bus.get());
  halvern::set_active_ppu(ppu.get());
}

// The body runs before the members are destroyed, so the core drops its pointers while bus and ppu
// still exist.
Console::~Console() {
  halvern::set_active_bus(nullptr);
  halvern::set_active_ppu(nullptr);
}

void Console::boot_from_reset() {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  // 0xD3 is 0x80 (IRQ masked) + 0x40 (FIQ masked) + 0x13 (supervisor), with the Thumb bit clear.
  g_cpu.cpsr = 0xD3;
  g_cpu.R[15] = 0;
}

void Console::step() {
  if (bus->io.halted) {
    u64 spent = 0;
    // The limit is checked before each tick, so the last one may run past kFrameCycles.
    while (bus->io.halted && spent < kFrameCycles) {
      u32 d = ppu->cycles_until_next_event();
      const u32 t = bus->io.cycles_until_next_timer_event();
      const u32 a = bus->audio.cycles_until_next_sample();
      if (t < d) d = t;
      if (a < d) d = a;
      // The nearest event wins: 1008, 300 and 512 give 300. A zero step would never advance spent,
      // and all ones remains only if all three sources returned it; both become a single cycle.
      if (d == 0 || d == 0xFFFFFFFFu) d = 1;
      runtime_tick(d);
      spent += d;
    }
    return;
  }
  runtime_dispatch(g_cpu.R[15]);
}

std::vector<RuntimeIrqLogEntry> irq_log_since(u64 entries_before) {
  const u64 n = g_runtime_irq_entries - entries_before;
  std::vector<RuntimeIrqLogEntry> out(static_cast<size_t>(n));
  // Shrinks the result to the number of records actually copied, which may be below n.
  if (n) out.resize(runtime_irq_log_copy_recent(out.data(), static_cast<u32>(n)));
  return out;
}

}  // namespace sched_test

using namespace sched_test;

extern "C" {

// Self-heal's place: untranslated guest code runs one instruction at a time.
void runtime_dispatch_miss(u32 target) {
  ++g_misses;
  g_last_miss = target;
  // Taken before interpret_one charges anything, so it is the clock at the miss itself.
  g_last_miss_cycles = g_runtime_cycles;
  if (g_interpret_misses) interpret_one();
}

// The interpreter switch and the forced-interpretation hook reach these.
void runtime_force_interp_step(void) { interpret_one(); }

int runtime_bridge_interpret(u32, bool, u32, u64) {
  interpret_one();
  return 0;
}

bool runtime_should_yield(void) {
  // A halt yields even inside an IRQ handler, whereas a passed deadline waits until the nesting
  // depth is back to 0.
  if (halvern::active_bus() && halvern::active_bus()->io.halted) return true;
  return g_yield_deadline && g_irq_nest_depth == 0 && g_runtime_cycles >= g_yield_deadline;
}

}  // extern "C"
