// A flat-memory bus and a small runner for executing guest code in the reference interpreter.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/bus.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"

namespace halvern::test {

// BIOS 16 KiB at 0, EWRAM 256 KiB at 0x02000000, IWRAM 32 KiB at 0x03000000 (both mirrored
// through their 16 MiB windows), cartridge at 0x08000000-0x0DFFFFFF. Other addresses read 0
// and ignore writes. Wait cycles come from per-region tables (default 1).
class FlatBus : public armv4t::Bus {
 public:
  FlatBus() : bios(0x4000), ewram(0x40000), iwram(0x8000) {
    for (auto& w : nonseq_waits) w = 1;
    for (auto& w : seq_waits) w = 1;
    // Exception vectors that return at once: SWI at 8 and IRQ at 0x18 (movs pc, lr / subs pc, lr, #4).
    put32(bios, 0x08, 0xE1B0F00Eu);
    put32(bios, 0x18, 0xE25EF004u);
  }

  void load_rom(const std::vector<u8>& image) { rom = image; }

  u8* at(u32 a) {
    switch (a >> 24) {
      case 0x00: return a < bios.size() ? &bios[a] : nullptr;
      case 0x02: return &ewram[a & 0x3FFFF];
      case 0x03: return &iwram[a & 0x7FFF];
      case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: {
        u32 off = a & 0x01FFFFFF;
        return off < rom.size() ? &rom[off] : nullptr;
      }
      default: return nullptr;
    }
  }

  u8 read8(u32 a) override {
    const u8* p = at(a);
    return p ? *p : 0;
  }
  u16 read16(u32 a) override { return static_cast<u16>(read8(a) | read8(a + 1) << 8); }
  u32 read32(u32 a) override {
    const u8* p = at(a);
    if (p && (a & 0xFFFF) <= 0xFFFC && at(a + 3) == p + 3) {
      u32 v;
      std::memcpy(&v, p, 4);
      return v;
    }
    return read16(a) | u32(read16(a + 2)) << 16;
  }
  void write8(u32 a, u8 v) override {
    if ((a >> 24) >= 0x08 || (a >> 24) == 0x00) return;  // ROM and BIOS are read-only
    if (u8* p = at(a)) *p = v;
  }
  void write16(u32 a, u16 v) override {
    write8(a, static_cast<u8>(v));
    write8(a + 1, static_cast<u8>(v >> 8));
  }
  void write32(u32 a, u32 v) override {
    write16(a, static_cast<u16>(v));
    write16(a + 2, static_cast<u16>(v >> 16));
  }
  u32 access_cycles(u32 a, u8 width, bool sequential) const override {
    (void)width;
    u32 region = (a >> 24) & 0xF;
    return sequential ? seq_waits[region] : nonseq_waits[region];
  }

  static void put32(std::vector<u8>& m, u32 off, u32 v) { std::memcpy(&m[off], &v, 4); }

  std::vector<u8> bios, ewram, iwram, rom;
  u32 nonseq_waits[16];
  u32 seq_waits[16];
};

// The state that a cartridge entry sees after the BIOS: supervisor mode, ARM, interrupts off.
inline armv4t::CPUState boot_state(u32 entry) {
  armv4t::CPUState s;
  s.cpsr.mode = armv4t::kModeSupervisor;
  s.cpsr.i = 1;
  s.cpsr.f = 1;
  s.r[15] = entry;
  return s;
}

struct RunResult {
  armv4t::StepResult last = armv4t::StepResult::Normal;
  u64 steps = 0;
  u64 cycles = 0;
  bool reached_stop = false;
};

// Steps until R15 equals stop_pc, an instruction the interpreter cannot run, or max_steps.
// With take_swi, software interrupts enter the supervisor vector instead of stopping.
inline RunResult run_interpreter(armv4t::CPUState& cpu, armv4t::Bus& bus, u32 stop_pc, u64 max_steps,
                                 bool take_swi = false) {
  RunResult r;
  while (r.steps < max_steps) {
    const u32 pc = cpu.r[15];
    if (pc == stop_pc) {
      r.reached_stop = true;
      break;
    }
    armv4t::Instr in = cpu.thumb ? armv4t::ThumbDecoder::decode(bus.read16(pc), pc)
                                 : armv4t::ArmDecoder::decode(bus.read32(pc), pc);
    u32 cycles = 0;
    r.last = armv4t::Interpreter::step(cpu, bus, in, &cycles);
    ++r.steps;
    r.cycles += cycles;
    if (r.last == armv4t::StepResult::Swi && take_swi) {
      armv4t::Interpreter::enter_swi(cpu, pc + (cpu.thumb ? 2 : 4), cpu.thumb);
      continue;
    }
    if (r.last == armv4t::StepResult::Swi || r.last == armv4t::StepResult::Undefined ||
        r.last == armv4t::StepResult::NotImplemented) {
      break;
    }
  }
  return r;
}

}  // namespace halvern::test
