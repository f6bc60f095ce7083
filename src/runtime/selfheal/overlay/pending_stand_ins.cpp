// Weak stand-ins for core and mod-hook names that the callback table carries but that
// have not landed yet. Delete each one when its real definition is in the tree.
#include "runtime/core/runtime_api.h"

extern "C" {

__attribute__((weak)) u32 g_runtime_break_pc = 0;

// No idle skipping: the loop simply runs again.
__attribute__((weak)) void runtime_idle_backedge(u32) {}

// No mod hooks are registered in this program.
__attribute__((weak)) int gba_mod_function_entry(u32, u32, void*) { return 0; }

}  // extern "C"
