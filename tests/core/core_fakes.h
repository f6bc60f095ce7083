// Recording stand-ins for what the core calls outside itself, and a reset of every
// piece of core state the tests touch.
#pragma once

#include <string>
#include <vector>

#include "runtime/core/runtime_core.h"

namespace core_test {

struct OutsideCall {
  std::string what;  // "overlay", "miss", "bridge"
  u32 pc = 0;
  u32 thumb = 0;
  u32 stop = 0;
  u64 limit = 0;
  bool operator==(const OutsideCall&) const = default;
};

// Functions reached through the test tables log who ran and the resume address seen.
struct Entered {
  int id = 0;
  u32 resume_pc = 0;
  bool operator==(const Entered&) const = default;
};

extern std::vector<OutsideCall> g_outside;
extern std::vector<Entered> g_entered;
extern int g_overlay_answer;
// runtime_should_yield answers true at the hit-th time R15 equals this address.
extern u32 g_yield_at;
extern u32 g_yield_on_hit;
extern u32 g_yield_hits;

void reset_core();

}  // namespace core_test
