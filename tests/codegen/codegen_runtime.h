// The runtime around translated code in these tests: the bus bridge over a recording
// bus, the clock as a list of ticks, and recorders for dispatch misses, SWIs and
// idle back-edges. The rest (flags, banks, dispatch, call-return, trace) is the core's.
#pragma once
#include <string>
#include <vector>

#include "armv4t/bus.h"
#include "runtime/core/runtime_api.h"

namespace codegen_test {

// One bus operation as the instruction made it: 'r' read, 'w' write, 'c' wait-cycle query.
struct Access {
  char kind = 0;
  u32 addr = 0;
  u32 width = 0;
  u32 value = 0;  // read or written value; for 'c' the sequential flag
  bool operator==(const Access&) const = default;
};

std::string to_string(const Access& a);

// Records every access in order and forwards it to the bus it wraps.
class RecordingBus : public armv4t::Bus {
 public:
  explicit RecordingBus(armv4t::Bus& inner) : inner_(inner) {}
  u8 read8(u32 a) override;
  u16 read16(u32 a) override;
  u32 read32(u32 a) override;
  void write8(u32 a, u8 v) override;
  void write16(u32 a, u16 v) override;
  void write32(u32 a, u32 v) override;
  u32 access_cycles(u32 a, u8 width, bool sequential) const override;
  mutable std::vector<Access> log;

 private:
  armv4t::Bus& inner_;
};

struct Recorded {
  std::vector<u32> ticks;
  std::vector<u32> misses;
  std::vector<u32> swis;
  std::vector<u32> idle_backedges;
  u64 cycles = 0;
  // runtime_should_yield answers true the yield_on_hit-th time R15 equals yield_at.
  u32 yield_at = 0;
  u32 yield_on_hit = 0;
  u32 yield_hits = 0;
};

extern Recorded g_rec;
// The bus behind bus_read_u8 .. bus_write_u32 and runtime_mem_cycles.
extern armv4t::Bus* g_bus;

// Clears the guest state, the core's stacks and trace, and the recorders.
void reset_runtime(armv4t::Bus* bus);

}  // namespace codegen_test
