// The Genesis runtime's settings.ini input sections: per player one key and one gamepad input per
// pad button. A player's section is rewritten in place; every other line of the file survives.
#pragma once

inline constexpr int kGenPlayers = 4;
inline constexpr int kGenButtons = 12;
extern const char* const kGenKeyName[kGenButtons];

// Pad kinds: 0 unbound, 1 controller button, 2 controller axis (direction -1 or +1).
// Every operation opens the store when needed; a null path means "settings.ini".
void ltx_genesis_binds_init(const char* path);
int ltx_genesis_binds_get_key(const char* path, int player, int button);
void ltx_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out, int* code_out,
                               int* direction_out);
void ltx_genesis_binds_set_key(const char* path, int player, int button, int scancode);
void ltx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction);
void ltx_genesis_binds_reset(const char* path, int player);
