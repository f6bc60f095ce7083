// The PlayStation keyboard bindings store: five players' 24 DualShock inputs, each on one or two
// keys or mouse buttons, in the text file the PlayStation runtime reads and regenerates.
#pragma once
#include <cstdint>

inline constexpr int kPsxKbPlayers = 5;
inline constexpr int kPsxKbRows = 24;
extern const char* const kPsxKbKeyName[kPsxKbRows];

// Codes are SDL scancodes, 0 unbound, 513..517 mouse buttons 1..5. Players 0..4, rows 0..23,
// slots 0..1; a null path means "keybinds.ini". Every call but init opens the store when needed.
void ltx_psx_binds_init(const char* path);
uint32_t ltx_psx_binds_get(const char* path, int player, int row);
uint32_t ltx_psx_binds_get_slot(const char* path, int player, int row, int slot);
// Setting a code that the row's other slot holds moves it there; the file is rewritten.
void ltx_psx_binds_set(const char* path, int player, int row, uint32_t code);
void ltx_psx_binds_set_slot(const char* path, int player, int row, int slot, uint32_t code);
void ltx_psx_binds_save(const char* path);
void ltx_psx_binds_reset(const char* path, int player);
// The writer of the whole file; false when it could not be written.
bool psx_kb_write_ini(const char* path);
// SDL's scancode of a name, else the aliases (mouse buttons, lmb/mmb/rmb, alt keys).
int psx_kb_name_to_scancode(const char* name);
