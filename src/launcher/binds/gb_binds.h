// The Game Boy runtime's preferences file (runtime_prefs.ini): one player's eight buttons with a
// primary and a secondary key each. A key is bound to one slot at a time. The store's sixteen
// lines are changed in place; every other line of the file survives.
#pragma once

inline constexpr int kGbButtons = 8;
extern const char* const kGbActionName[kGbButtons];

// Every operation opens the store when needed. A null path reads and writes nothing.
void ltx_gb_binds_init(const char* path);
int ltx_gb_binds_get_slot(const char* path, unsigned button, unsigned slot);
int ltx_gb_binds_get(const char* path, unsigned button);
// A nonzero key leaves every other slot first. Scancodes of 512 or more are ignored.
void ltx_gb_binds_set_slot(const char* path, unsigned button, unsigned slot, int scancode);
void ltx_gb_binds_set(const char* path, unsigned button, int scancode);
void ltx_gb_binds_reset(const char* path);
