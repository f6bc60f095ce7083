// Helpers shared by the miss handler, the bridge and the reports.
#pragma once

#include <cstdlib>

#include "common/types.h"

namespace halvern::heal {

// Set, non-empty and not starting with '0'; read at every use.
inline bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Trace events dumped before an abort.
inline constexpr u32 kAbortTraceDepth = 96;

}  // namespace halvern::heal
