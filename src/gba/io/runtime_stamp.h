// Program counter and master clock of the execution core, for stamping diagnostics.
// Weak, so the hardware model also links (and stamps zeros) without the core.
#pragma once
#include "common/types.h"

extern "C" {
u32 runtime_current_pc(void) __attribute__((weak));
extern u64 g_runtime_cycles __attribute__((weak));
}

namespace gba {

inline u32 stamp_pc() { return runtime_current_pc ? runtime_current_pc() : 0; }
inline u64 stamp_cycles() { return &g_runtime_cycles ? g_runtime_cycles : 0; }

}  // namespace gba
