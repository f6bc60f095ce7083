// Mods taking over guest functions at their entry. Flat, unmangled interface.
#pragma once
#include "common/types.h"

extern "C" {

// Nonzero: the hook has performed the function. cpu points at the guest processor state.
typedef int (*gba_mod_function_entry_fn)(u32 address, u32 thumb, void* cpu);

int gba_mod_register_function_entry_plugin(const char* name, u32 address, u32 thumb,
                                           gba_mod_function_entry_fn callback);
int gba_mod_set_function_hook_enabled(const char* name, int enabled);
void gba_mod_disable_all_function_hooks(void);
int gba_mod_function_hook_enabled(const char* name);
int gba_mod_function_entry(u32 pc, u32 thumb, void* cpu);
u64 gba_mod_function_hook_hits(void);
}
