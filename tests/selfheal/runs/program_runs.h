// Whole guest programs run from the test BIOS's reset vector: the runner, the expected result
// blocks and the checks shared by the bridged, forced-interpreter and translated runs.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"

namespace heal_test {

struct ProgramRun {
  bool finished = false;
  std::vector<u32> results;
  std::vector<u8> iwram;  // all of it at the end
  std::vector<u8> frame;  // the picture the end state shows
  u32 call_depth = 0;
  u32 irq_depth = 0;
  u64 steps = 0;
};

// Boots the program and steps the run loop until R15 reaches __guest_exit. The exit loop is
// held by a mod hook, so a bridge running the whole program ends there too. With the emulated
// BIOS the run starts at the cartridge as the intro skip leaves it, and BIOS calls are emulated.
ProgramRun run_program(const std::string& name, bool force_interp, bool emulated_bios = false);

// What the heal program's result block must hold.
std::vector<u32> heal_expected_results();

}  // namespace heal_test
