// Input for tests without hardware: key events as SDL's keyboard sends them, and SDL's virtual
// joysticks as game controllers (the launcher's controller list opens them like real pads).
#pragma once
#include <SDL.h>

namespace halvern::test {

inline SDL_Event key_down(SDL_Scancode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  return e;
}

// SDL's controller subsystem with events also while no window has focus; false (SDL_GetError
// says why) when it does not start.
inline bool start_controllers() {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  return SDL_Init(SDL_INIT_GAMECONTROLLER) == 0;
}

// A virtual game controller with six axes and 21 buttons; its device index, or -1. vendor sets
// the GUID apart from other pads of the same name length.
inline int attach_virtual_pad(const char* name, Uint16 vendor = 0) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 21;
  desc.name = name;
  desc.vendor_id = vendor;
  return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace halvern::test
