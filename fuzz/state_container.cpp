// The save-state container over arbitrary bytes: every check, and a restore when they pass.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "debug/mod_state/mod_state.h"
#include "debug/snapshot/save_state.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/runtime_api.h"

namespace {

struct Machine {
  gba::GbaBus bus;
  gba::GbaPpu ppu;
  u64 steps = 0, cycles = 0, frames = 0;
  Machine() {
    bus.io.ppu = &ppu;
    bus.io.bus = &bus;
  }
  halvern::debug::SnapshotContext context(const char* sha1) {
    halvern::debug::SnapshotContext ctx;
    ctx.bus = &bus;
    ctx.ppu = &ppu;
    ctx.rom_sha1 = sha1;
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.sync_frames = &frames;
    return ctx;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine* m = new Machine();
  std::string error;
  const halvern::debug::SnapshotContext ctx = m->context(nullptr);
  if (halvern::debug::load_state_bytes(ctx, data, size, &error)) {
    // A state that loads must save again, and what it saves must load.
    std::vector<u8> again;
    if (!halvern::debug::save_state_bytes(ctx, &again, &error)) __builtin_trap();
    if (!halvern::debug::load_state_bytes(ctx, again.data(), again.size(), &error)) __builtin_trap();
    (void)m->bus.rtc.now();
  }
  return 0;
}
