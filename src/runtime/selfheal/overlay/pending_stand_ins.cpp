// Weak stand-in for the mod-hook entry check that the callback table carries, until the
// mod-hook registry lands. Delete it then.
#include "runtime/core/runtime_api.h"

// No mod hooks are registered in this program.
extern "C" __attribute__((weak)) int gba_mod_function_entry(u32, u32, void*) { return 0; }
