// A whole console for the self-heal tests: the real bus, picture unit and the project's test
// BIOS registered with the execution core, the run loop's step, and a mod function-entry
// hook the tests can aim at one address.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/yield.h"

namespace heal_test {

inline constexpr u32 kFrameCycles = 280896;

// The test's mod hook: called for every entry at (pc, thumb); nonzero takes over. Empty
// means no hook is registered.
struct ModHook {
  u32 pc = 0;
  bool thumb = false;
  std::function<int()> take_over;
  u64 calls = 0;
};
extern ModHook g_mod_hook;

// Core, clock and self-heal state back to the start of a run.
void reset_runtime();

class Console {
 public:
  explicit Console(std::vector<u8> rom = {});
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Supervisor mode, interrupts masked, R15 = 0 (the test BIOS's reset vector).
  void boot_from_reset();
  // One step of the run loop.
  void step();
  // Steps until R15 reaches pc (false when max_steps ran out first).
  bool run_to(u32 pc, u64 max_steps);

  // Little-endian words and halfwords straight into guest memory (no clocking).
  void poke32(u32 address, u32 value);
  void poke16(u32 address, u16 value);
  void poke_code(u32 address, const std::vector<u32>& arm_words);
  void poke_thumb(u32 address, const std::vector<u16>& halfwords);

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  std::unique_ptr<gba::GbaBios> bios;
  std::vector<u8> rom;
};

// A fresh empty directory under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::string read_text(const std::string& path);

// Runs a python3 script (written into dir) on a file and returns what it printed.
std::string python(const TempDir& dir, const std::string& script, const std::string& file);
// Scripts for python(): the proposal file's [[extra_func]] tables ("addr mode note") and
// identity lines, and the coverage summary's keys, fields and miss objects.
extern const char kTomlCheck[];
extern const char kJsonCheck[];

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace heal_test
