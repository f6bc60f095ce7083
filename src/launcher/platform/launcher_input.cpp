/*
 * Keeps a table of open SDL game controllers in step with what is connected and answers questions
 * about their state. The poll drives everything: it lists devices, opens new ones into s_open,
 * switches gyro sensors and closes pads that are no longer listed. The button and rest queries
 * only search that table, so a pad has to be polled before they can report it. Shutdown releases
 * whatever is still open.
 */
#include "launcher/platform/launcher_input.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kSlots = 8;
constexpr int kButtons = 21;
constexpr int kAxes = 6;
constexpr int kRestLimit = 7999;

struct OpenPad {
  int32_t instance_id;
  SDL_GameController* controller;
  int32_t gyro_enabled;
};

OpenPad s_open[kSlots];

// The controller test comes first because a cleared slot has instance id 0, which SDL can also
// give to a real pad.
OpenPad* find_open(int32_t id) {
  for (OpenPad& s : s_open)
    if (s.controller && s.instance_id == id) return &s;
  return nullptr;
}

// Expects an occupied slot. The sensor is switched off while the handle is still valid, and
// clearing the record marks the slot free.
void release(OpenPad& s) {
  if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(s.controller);
  s = OpenPad{};
}

OpenPad* open_pad(int device_index, const LauncherGamepadInfo& info) {
  OpenPad* slot = nullptr;
  for (OpenPad& s : s_open) {
    if (!s.controller) {
      slot = &s;
      break;
    }
  }
  if (!slot) return nullptr;
  SDL_GameController* gc = SDL_GameControllerOpen(device_index);
  if (!gc) return nullptr;
  *slot = OpenPad{info.instance_id, gc, 0};
  // SDL allocates this string, so it has to go back through SDL_free.
  char* mapping = SDL_GameControllerMapping(gc);
  std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
               static_cast<unsigned>(info.instance_id), info.name[0] ? info.name : "Gamepad",
               info.guid[0] ? info.guid : "unknown", mapping ? mapping : "");
  if (mapping) SDL_free(mapping);
  return slot;
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo* entries, int capacity, int want_gyro) {
  if (!entries || capacity < 1) return 0;
  if (capacity > kSlots) capacity = kSlots;
  // Leaves gyro_valid at 0 unless a reading succeeds further down.
  std::memset(entries, 0, sizeof(LauncherGamepadInfo) * static_cast<size_t>(capacity));
  int count = 0;
  for (int i = 0; i < SDL_NumJoysticks() && count < capacity; ++i) {
    if (!SDL_IsGameController(i)) continue;
    // Device indices shift as pads come and go, so the instance id is what links an entry to its
    // slot.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    LauncherGamepadInfo& e = entries[count];
    e.instance_id = id;
    const char* name = SDL_GameControllerNameForIndex(i);
    std::snprintf(e.name, sizeof e.name, "%s", name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), e.guid, sizeof e.guid);

    OpenPad* slot = find_open(id);
    // A pad that can't be opened, or finds all slots taken, is still listed; opening is tried
    // again on the next poll.
    if (!slot) slot = open_pad(i, e);
    if (slot) {
      if (want_gyro) {
        // Runs on each poll until the sensor is on, so a failed attempt is repeated.
        if (!slot->gyro_enabled && SDL_GameControllerHasSensor(slot->controller, SDL_SENSOR_GYRO) &&
            SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
          slot->gyro_enabled = 1;
        float data[3] = {0, 0, 0};
        if (slot->gyro_enabled && SDL_GameControllerGetSensorData(slot->controller, SDL_SENSOR_GYRO, data, 3) == 0) {
          e.gyro_valid = 1;
          e.gyro = data[2];
        }
      } else if (slot->gyro_enabled) {
        SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
        slot->gyro_enabled = 0;
      }
    }
    ++count;
  }
  // Closing comes after listing, so a slot freed here can be used from the next poll on. Pads left
  // out because capacity was reached are closed too.
  for (OpenPad& s : s_open) {
    if (!s.controller) continue;
    bool listed = false;
    for (int k = 0; k < count && !listed; ++k) listed = entries[k].instance_id == s.instance_id;
    if (!listed) release(s);
  }
  return count;
}

int launcher_input_gamepad_at_rest(int32_t instance_id) {
  OpenPad* s = find_open(instance_id);
  if (!s) return 1;
  for (int b = 0; b < kButtons; ++b)
    if (SDL_GameControllerGetButton(s->controller, static_cast<SDL_GameControllerButton>(b))) return 0;
  for (int a = 0; a < kAxes; ++a) {
    // A stick resting at 7999 passes, while 8000 counts as in use.
    const int v = SDL_GameControllerGetAxis(s->controller, static_cast<SDL_GameControllerAxis>(a));
    if (v < -kRestLimit || v > kRestLimit) return 0;
  }
  return 1;
}

unsigned launcher_input_gamepad_button_mask(int32_t instance_id) {
  OpenPad* s = find_open(instance_id);
  if (!s) return 0;
  unsigned mask = 0;
  // The highest bit set is 20, which fits a 32-bit mask.
  for (int b = 0; b < kButtons; ++b)
    if (SDL_GameControllerGetButton(s->controller, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
  return mask;
}

void launcher_input_shutdown() {
  for (OpenPad& s : s_open)
    if (s.controller) release(s);
}

LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
