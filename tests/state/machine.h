// A whole console for the save-state tests, filled from a seed so that two
// machines differ in every part a state carries.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "debug/snapshot/save_state.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"

namespace state_test {

struct Machine {
  explicit Machine(u32 seed);

  halvern::debug::SnapshotContext context(const char* rom_sha1 = "0123456789abcdef0123456789abcdef01234567");
  std::vector<u8> save(const char* rom_sha1 = "0123456789abcdef0123456789abcdef01234567");

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  u64 steps = 0;
  u64 cycles = 0;
  u64 sync_frames = 0;
  halvern::debug::ModStateRegistry* mods = nullptr;
};

// Processor state and call-return stack are process-wide; this sets them from a seed (status
// words with the processor's bits only).
void fill_cpu(u32 seed, u32 depth);

// Everything a load may change: the state bytes plus the processor and the counters.
std::vector<u8> observe(Machine& m);

// A state assembled section by section, for malformed inputs.
struct Section {
  std::string tag;
  std::vector<u8> payload;
};
std::vector<u8> build_state(u32 version, const std::string& sha1, const std::vector<Section>& sections);
std::vector<Section> split_state(const std::vector<u8>& state);

}  // namespace state_test
