// The launcher's view of the game controllers: up to eight kept open, listed once per frame.
#pragma once
#include <cstdint>

struct LauncherGamepadInfo {
  int32_t instance_id;  // SDL joystick instance id
  char name[64];        // "Gamepad" when SDL has none
  char guid[40];        // 32 hex digits
  int32_t gyro_valid;   // 1 when gyro holds this poll's reading
  float gyro;           // rotation about the axis toward the player, rad/s
};

// Fills up to capacity (at most 8) entries with the connected game controllers and returns how
// many; opens new ones, closes those that are gone, follows want_gyro with their gyro sensors.
int launcher_input_poll(LauncherGamepadInfo* entries, int capacity, int want_gyro);
// 1 when no button 0..20 is down and all six axes lie within -7999..7999 (also for an id that
// is not open).
int launcher_input_gamepad_at_rest(int32_t instance_id);
// Bit i set while controller button i (0..20) is down; 0 for an id that is not open.
unsigned launcher_input_gamepad_button_mask(int32_t instance_id);
void launcher_input_shutdown();

// The connected controllers, refreshed by the frame loop every frame.
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;
