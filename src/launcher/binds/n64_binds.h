// The N64 runtime's input.cfg: a keyboard device and a controller device shared by all gamepads,
// each binding the 18 N64 inputs to up to two sources.
#pragma once
#include <cstdint>

inline constexpr int kN64Inputs = 18;
extern const char* const kN64InputKey[kN64Inputs];

// Kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joystick button, 6 joyaxis+, 7 joyaxis-.
struct N64BindSlot {
  uint32_t kind;
  int32_t value;
};

// Devices 0 keyboard ("kb"), 1 controller ("pad"); slots 0..1; a null or empty path is
// "input.cfg". The table is read on first use.
void ltx_n64_binds_init(const char* path);
void ltx_n64_binds_get(const char* path, int device, int input, int slot, uint32_t* kind_out, int32_t* value_out);
// Stores the slot and rewrites the file.
void ltx_n64_binds_set(const char* path, int device, int input, int slot, uint32_t kind, int32_t value);
void ltx_n64_binds_reset_device(const char* path, int device);
void ltx_n64_binds_label(uint32_t kind, int32_t value, char* out, int out_size);
