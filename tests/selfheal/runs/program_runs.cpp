/*
 * Runs a guest program on a fresh console until its exit address or a step limit, then gathers its
 * end state for comparison, and computes the heal program's expected words on the host. CPU, hook,
 * interpreter switch and BIOS mode are globals, so runs must follow one another.
 */
#include "program_runs.h"

#include <gtest/gtest.h>

#include "heal_compute.h"
#include "heal_console.h"
#include "runtime/bios_hle/bios_hle.h"
#include "runtime/core/yield.h"
#include "support/guest_image.h"

namespace heal_test {

ProgramRun run_program(const std::string& name, bool force_interp, bool emulated_bios) {
  const halvern::test::GuestSymbols syms(name);
  const u32 exit_pc = syms.at("__guest_exit");
  const u32 base = syms.at("guest_results");
  // The symbol size is in bytes: a 20-byte block gives 5 words.
  const u32 words = syms.get("guest_results").size / 4;
  Console c(halvern::test::load_guest_rom(name));
  c.boot_from_reset();
  if (emulated_bios) {
    gba::bios_hle_set_mode(gba::BiosHleMode::HLE);
    gba::bios_hle_boot_skip(0x08000000);
  }
  // A mark left by an earlier run that reached a VBlank would make the first yield point leave.
  g_runtime_yielded_vblank_start = 0;
  g_force_interp = force_interp ? 1 : 0;
  g_mod_hook.pc = exit_pc;
  g_mod_hook.thumb = false;
  g_mod_hook.take_over = [] { return 1; };
  ProgramRun run;
  constexpr u64 kMaxSteps = 200'000'000;
  // One step may run many instructions, even the whole program when bridged. The cap turns a hang
  // into finished == false.
  while ((g_cpu.R[15] & ~1u) != exit_pc && run.steps < kMaxSteps) {
    c.step();
    ++run.steps;
  }
  run.finished = (g_cpu.R[15] & ~1u) == exit_pc;
  for (u32 k = 0; k < words; ++k) run.results.push_back(bus_read_u32(base + 4 * k));
  run.iwram.assign(c.bus->iwram, c.bus->iwram + gba::GbaBus::kIwramSize);
  run.frame.resize(gba::GbaPpu::kFrameBufferBytes);
  // The register's low byte comes first: bytes 0x03, 0x04 give 0x0403.
  const u16 dispcnt = static_cast<u16>(c.bus->io.regs[0] | c.bus->io.regs[1] << 8);
  c.ppu->render(run.frame.data(), dispcnt, c.bus->io.regs, c.bus->vram, c.bus->oam, c.bus->pal);
  run.call_depth = runtime_call_stack_depth();
  run.irq_depth = g_irq_nest_depth;
  // The mode outlives this console, and only emulated runs set it above.
  gba::bios_hle_set_mode(gba::BiosHleMode::LLE);
  return run;
}

std::vector<u32> heal_expected_results() {
  // Slots not assigned below stay zero; r[1] and r[2] must precede the entries derived from them.
  std::vector<u32> r(HEAL_RESULTS, 0);
  r[0] = 0x600D0000u;
  r[1] = heal_mix_ref(0x1234, 40);
  r[2] = heal_arm_sum_ref(HEAL_SUM_WORDS);
  r[3] = heal_scale_ref(r[1]);
  r[4] = HEAL_TIMER_IRQS;
  r[5] = heal_mix_ref(77u, 5);
  r[6] = heal_after_swi_ref(r[1]);
  r[7] = 12;
  r[8] = 2;
  r[9] = heal_chain_ref(5);
  r[10] = heal_mix_ref(r[2], 9);
  return r;
}

}  // namespace heal_test
