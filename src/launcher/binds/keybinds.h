// The generic keyboard store: two players' sixteen button keys in keybinds.ini. Its [player1]
// section is what the game's host window reads, so the writer's form is a contract.
#pragma once
#include <cstdint>

inline constexpr int kKeybindsPlayers = 2;
inline constexpr int kKeybindsRows = 16;

// Picks the file (keybinds.ini in the hint's folder, else in the working directory) and reads it,
// or creates it from the tables when it does not exist. Nonzero when it was read or created.
int lanternui_keybinds_init(const char* path_hint);
// Rewrites the whole file from the tables; nonzero on success.
int lanternui_keybinds_save();
// Player 1's sixteen cells, then player 2's.
int32_t* lanternui_keybinds_get();
int lanternui_keybinds_button_count();
const char* lanternui_keybinds_button_name(unsigned index);  // "?" from 16 on
// Player 2 when player is 2, player 1 for any other value; 0 for a row of 16 or more.
int lanternui_keybinds_get_button(int player, unsigned row);
// Whether the file can hold the key: the game's reader cuts a value at its first '#', and SDL
// knows no other spelling of "#" and "Keypad #", so those two keys cannot be written. 0 can.
bool lanternui_keybinds_can_name(int scancode);
// Memory only; the caller saves. A key the file cannot hold is ignored.
void lanternui_keybinds_set_button(int player, unsigned row, int scancode);
void lanternui_keybinds_reset_player(int player);
// Twelve-bit mask of a SNES pad's read-out (bit 11 b down to bit 0 r) from an SDL keyboard state.
uint16_t lanternui_keybinds_read_player(const uint8_t* keyboard_state, int player);
// The file the store reads and writes; empty until it is first opened.
const char* lanternui_keybinds_path();
// Why the last init or save failed ("<path>: <what>"); empty after one that worked.
const char* lanternui_keybinds_error();
