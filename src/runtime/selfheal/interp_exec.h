// What the interpreter bridge and the forced step share: the interpreter's view of guest
// memory, the fetch, and the failure path.
#pragma once

#include <cstdlib>

#include "armv4t/arm_decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/runtime_api.h"
#include "runtime/selfheal/heal_internal.h"

// Set while the interpreter itself asks the yield point (the forced step and the bridge).
extern "C" int g_runtime_force_interp_step_active;

namespace halvern {

// The interpreter's view of guest memory: the execution core's bus bridge, so that I/O
// accesses bring the devices up to date and replan the next device event exactly as they do
// for translated code; wait cycles come from the wrapped bus.
class ForceInterpBus final : public armv4t::Bus {
 public:
  explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
  u8 read8(u32 address) override { return bus_read_u8(address); }
  u16 read16(u32 address) override { return bus_read_u16(address); }
  u32 read32(u32 address) override { return bus_read_u32(address); }
  void write8(u32 address, u8 value) override { bus_write_u8(address, value); }
  void write16(u32 address, u16 value) override { bus_write_u16(address, value); }
  void write32(u32 address, u32 value) override { bus_write_u32(address, value); }
  u32 access_cycles(u32 address, u8 width, bool sequential) const override {
    return bus_->access_cycles(address, width, sequential);
  }

 private:
  gba::GbaBus* bus_;
};

namespace heal {

constexpr u64 kDefaultCap = 200000000ull;
// The CPSR bits that survive a trip through the interpreter's state.
constexpr u32 kKeptPsrBits = PSR_IMPLEMENTED_BITS;

inline armv4t::Instr fetch(gba::GbaBus& bus, u32 ip, bool thumb) {
  // Fetches go straight to the bus, as the CPU's own fetch would.
  gba::MemoryBus& mem = bus;
  return thumb ? armv4t::ThumbDecoder::decode(mem.read16(ip), ip) : armv4t::ArmDecoder::decode(mem.read32(ip), ip);
}

inline const char* failure_name(armv4t::StepResult r) {
  return r == armv4t::StepResult::Undefined ? "Undefined" : "NotImplemented";
}

inline bool failed(armv4t::StepResult r) {
  return r == armv4t::StepResult::Undefined || r == armv4t::StepResult::NotImplemented;
}

[[noreturn]] inline void die() {
  runtime_trace_dump_recent(heal::kAbortTraceDepth);
  std::abort();
}

}  // namespace heal

}  // namespace halvern
