/*
 * Collects keyboard, controller, touch, mouse and gyro input from SDL into one HostInput, and
 * drives rumble and the on-screen pad. HostWindow::pump first drains the event queue, which yields
 * one-time requests such as quit or save slots, and then samples what is held down at that moment.
 * Finger events go through the on-screen pad, and the ones it forwards are passed to TouchHub. Pad
 * settings live in the Backend; code that changes them takes a copy, edits it and stores it back.
 */
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/touch/touch_input.h"

namespace halvern {

std::atomic<bool> g_settings_menu_requested{false};

namespace {

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

struct PadBit {
  SDL_GameControllerButton button;
  int bit;
};
// Bit numbers follow the GBA KEYINPUT register, from A in bit 0 to L in bit 9. Back therefore
// serves as Select, and right comes before left for both the D-pad and the shoulders.
constexpr PadBit kPadBits[] = {
    {SDL_CONTROLLER_BUTTON_A, 0},          {SDL_CONTROLLER_BUTTON_B, 1},
    {SDL_CONTROLLER_BUTTON_BACK, 2},       {SDL_CONTROLLER_BUTTON_START, 3},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 4}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 5},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 6},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 7},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 8}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 9},
};

// Codes 1 to 21 are SDL buttons shifted up by one, which leaves 0 free to match nothing. Codes 100
// to 111 are axis pairs, even for the negative direction and odd for the positive: 103 gives axis
// (103 - 100) / 2 = 1, pushed past 15999, about half of its travel. A missing or detached
// controller reads as not pressed.
bool assist_pad_down(SDL_GameController* gc, int code) {
  if (!gc || !SDL_GameControllerGetAttached(gc)) return false;
  if (code >= 1 && code <= 21) {
    return SDL_GameControllerGetButton(gc, static_cast<SDL_GameControllerButton>(code - 1)) != 0;
  }
  if (code >= 100 && code <= 111) {
    const int axis = (code - 100) / 2;
    const Sint16 v = SDL_GameControllerGetAxis(gc, static_cast<SDL_GameControllerAxis>(axis));
    return (code & 1) ? v > 15999 : v < -15999;
  }
  return false;
}

bool touch_any(const Backend* b) { return b->touch_controls || b->touch_policy || b->mouse_emulation; }

// Converts drawable pixels into pixels of the game view. With layout_x = 100, layout_w = 480 and
// view_w = 240, x = 340 becomes (340 - 100) * 240 / 480 = 120. Points outside the picture keep
// their computed position, possibly negative, and are marked by in_view = 0.
void view_position(const Backend* b, float x, float y, float& vx, float& vy, u8& in_view) {
  vx = vy = 0;
  in_view = 0;
  // Before a layout exists the sizes may be 0; this avoids the division and leaves the point at 0,
  // 0 and out of view.
  if (b->layout_w > 0 && b->layout_h > 0 && b->view_w > 0 && b->view_h > 0) {
    vx = (x - static_cast<float>(b->layout_x)) * static_cast<float>(b->view_w) / static_cast<float>(b->layout_w);
    vy = (y - static_cast<float>(b->layout_y)) * static_cast<float>(b->view_h) / static_cast<float>(b->layout_h);
    in_view = vx >= 0 && vx < static_cast<float>(b->view_w) && vy >= 0 && vy < static_cast<float>(b->view_h) ? 1 : 0;
  }
}

void submit_touch(const Backend* b, s64 finger, float x, float y, u8 phase, u8 source) {
  TouchEvent ev;
  ev.t_ms = touch_clock_ms();
  // SDL finger ids are 64 bits wide. The mask keeps the low 31, so the pointer id is never
  // negative.
  ev.pointer = static_cast<s32>(static_cast<u64>(finger) & 0x7FFFFFFFu);
  ev.phase = phase;
  ev.source = source;
  ev.dx = x;
  ev.dy = y;
  view_position(b, x, y, ev.vx, ev.vy, ev.in_view);
  TouchHub::instance().submit(ev);
}

// Writes an edited copy back. touch_controls is copied out by pad_settings but not returned here,
// so a change to it in the copy is lost.
void store_pad_settings(Backend* b, const TouchPadSettings& s) {
  b->pad_visible = s.pad_visible;
  b->pad_saved = s.pad_saved;
  b->toggle_custom = s.toggle_custom;
  b->toggle_x = s.toggle_x;
  b->toggle_y = s.toggle_y;
  b->touch_config_dir = s.touch_config_dir;
}

// Offers a finger event to the on-screen pad first and submits it as a game touch if the pad says
// to forward it.
void route_finger(Backend* b, const SDL_TouchFingerEvent& f, Uint32 type) {
  // SDL reports finger positions as fractions of the window, so they are scaled to drawable
  // pixels, the unit the pad layout uses.
  const float x = f.x * static_cast<float>(b->drawable_w);
  const float y = f.y * static_cast<float>(b->drawable_h);
  // SDL gives touches it makes from the mouse this special device id.
  const u8 source = f.touchId == SDL_MOUSE_TOUCHID ? kSourceMouse : kSourceFinger;
  TouchPadSettings settings = pad_settings(b);
  TouchPadFingers::Context c;
  // The context points at the local copy, which the pad may edit while handling the event. The
  // copy must outlive the call and be stored afterwards.
  c.settings = &settings;
  c.geometry = pad_geometry(b);
  c.layout = compute_pad_layout(c.geometry, settings);
  c.touch_policy = b->touch_policy;
  c.mouse_emulation = b->mouse_emulation;
  TouchPadFingers::Route route = TouchPadFingers::kIgnored;
  u8 phase = kTouchDown;
  if (type == SDL_FINGERDOWN) {
    route = b->fingers.down(f.fingerId, x, y, c);
  } else if (type == SDL_FINGERMOTION) {
    route = b->fingers.motion(f.fingerId, x, y, c);
    phase = kTouchMove;
  } else {
    route = b->fingers.up(f.fingerId, x, y, c);
    phase = kTouchUp;
  }
  // Stored whatever the route was, so that changes are kept for events the pad does not forward.
  store_pad_settings(b, settings);
  if (route == TouchPadFingers::kForward) submit_touch(b, f.fingerId, x, y, phase, source);
}

// Lets a mouse stand in for multi-finger taps: the right button acts as two fingers, the middle
// one as three. The left button is left out, because SDL itself turns it into a finger when mouse
// touch events are on.
void mouse_gesture(Backend* b, const SDL_MouseButtonEvent& m) {
  // Events with this id were made by SDL from real touches, which already arrive as finger events.
  if (!b->mouse_emulation || m.which == SDL_TOUCH_MOUSEID) return;
  if (m.button != SDL_BUTTON_RIGHT && m.button != SDL_BUTTON_MIDDLE) return;
  Gesture g;
  const bool right = m.button == SDL_BUTTON_RIGHT;
  g.kind = right ? kGestureTwoFingerTap : kGestureThreeFingerTap;
  g.fingers = right ? 2 : 3;
  g.source = kSourceMouse;
  g.t_ms = touch_clock_ms();
  int ww = 0, wh = 0;
  SDL_GetWindowSize(b->window, &ww, &wh);
  float x = 0, y = 0;
  // Mouse positions are in window units, which differ from pixels on high-density displays: in an
  // 800-wide window with a 1600-wide drawable, 100 becomes 200. A zero-sized window leaves the
  // point at 0, 0.
  if (ww > 0 && wh > 0) {
    x = static_cast<float>(m.x) * static_cast<float>(b->drawable_w) / static_cast<float>(ww);
    y = static_cast<float>(m.y) * static_cast<float>(b->drawable_h) / static_cast<float>(wh);
  }
  g.drawable_x = g.start_drawable_x = x;
  g.drawable_y = g.start_drawable_y = y;
  view_position(b, x, y, g.x, g.y, g.start_in_view);
  g.start_x = g.x;
  g.start_y = g.y;
  TouchHub::instance().submit_gesture(g);
}

void set_hotkey_fields(const Backend* b, HostInput& in, s32 key, u16 mods) {
  // The order must match the hotkey order in b->input.hotkeys, since one index serves both. A
  // nullptr entry is a hotkey that has no field to set here.
  u8* fields[kHotkeyCount] = {&in.fullscreen_toggle, &in.pause_toggle,  nullptr,          &in.window_bigger,
                              &in.window_smaller,    &in.volume_up,     &in.volume_down,  &in.fps_readout_toggle,
                              &in.solar_brighter,    &in.solar_dimmer,  &in.solar_live};
  for (int i = 0; i < kHotkeyCount; ++i) {
    // The loop does not stop at a match, so a key bound to two actions sets both fields.
    if (fields[i] && hotkey_matches(b->input.hotkeys[i], key, mods)) *fields[i] = 1;
  }
}


}  // namespace

// Returns a separate copy; edits take effect after store_pad_settings.
TouchPadSettings pad_settings(const Backend* b) {
  TouchPadSettings s;
  s.touch_controls = b->touch_controls;
  s.pad_visible = b->pad_visible;
  s.pad_saved = b->pad_saved;
  s.toggle_custom = b->toggle_custom;
  s.toggle_x = b->toggle_x;
  s.toggle_y = b->toggle_y;
  s.touch_config_dir = b->touch_config_dir;
  return s;
}

PadGeometry pad_geometry(const Backend* b) {
  PadGeometry g;
  g.drawable_w = static_cast<f32>(b->drawable_w);
  g.drawable_h = static_cast<f32>(b->drawable_h);
  g.layout_x = static_cast<f32>(b->layout_x);
  g.layout_y = static_cast<f32>(b->layout_y);
  g.layout_w = static_cast<f32>(b->layout_w);
  g.layout_h = static_cast<f32>(b->layout_h);
  g.inset_left = b->inset_left;
  g.inset_top = b->inset_top;
  g.inset_right = b->inset_right;
  g.inset_bottom = b->inset_bottom;
  g.px_per_mm = b->touch_px_per_mm;
  return g;
}

// Overwrites b->controller without closing what it held, so the slot must be empty beforehand.
bool open_game_controller(Backend* b, int index) {
  if (index < 0 || !SDL_IsGameController(index)) return false;
  SDL_GameController* gc = SDL_GameControllerOpen(index);
  if (!gc) return false;
  b->controller = gc;
  // The index is a position that shifts as devices come and go. The instance id stays with the
  // device, and it is what the removal event carries.
  b->joystick_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
  // True if the sensor exists and could also be switched on, so later code can read it on this
  // flag alone.
  b->controller_gyro = SDL_GameControllerHasSensor(gc, SDL_SENSOR_GYRO) &&
                       SDL_GameControllerSetSensorEnabled(gc, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
  const char* name = SDL_GameControllerName(gc);
  logf("host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown", b->joystick_id,
       b->controller_gyro ? "enabled" : "unavailable");
  return true;
}

void open_first_game_controller(Backend* b) {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    // A controller that fails to open is passed over and the next one is tried.
    if (SDL_IsGameController(i) && open_game_controller(b, i)) return;
  }
}

// The sensor is switched off while the controller is still open. Handles are cleared as they are
// closed, so a second call does nothing.
void close_input_devices(Backend* b) {
  if (b->controller) {
    if (b->controller_gyro) SDL_GameControllerSetSensorEnabled(b->controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(b->controller);
  }
  b->controller = nullptr;
  b->joystick_id = -1;
  b->controller_gyro = false;
  if (b->gyro) SDL_SensorClose(b->gyro);
  b->gyro = nullptr;
}

void HostWindow::load_input_config(const char* folder, bool assist_default, int fast_forward_default) {
  if (!open_ || !b_ || !folder) return;
  load_input_config_files(b_->input, folder, assist_default, fast_forward_default);
}

bool HostWindow::assist_tools_enabled() const { return open_ && b_ ? b_->input.assist_tools : true; }

int HostWindow::fast_forward_multiplier() const {
  // A configured value is held to 2 to 10; without an open window the answer is 4.
  return open_ && b_ ? std::clamp(b_->input.fast_forward_multiplier, 2, 10) : 4;
}

// Starts from a fresh HostInput, so a request found in the event queue shows up in the result of
// one call, while held buttons are reported again by each call.
HostInput HostWindow::pump() {
  HostInput in;
  Backend* b = b_;
  if (!open_ || !b) {
    // Reporting quit for a closed window lets a loop that polls this end.
    in.quit = 1;
    return in;
  }
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        in.quit = 1;
        break;
      case SDL_APP_TERMINATING:
        in.terminating = 1;
        in.quit = 1;
        break;
      case SDL_APP_WILLENTERBACKGROUND:
      case SDL_APP_DIDENTERBACKGROUND:
        // SDL sends both events for one move to the background; the flag lets the first one
        // through and drops the second.
        if (!b->in_background) {
          b->in_background = true;
          in.background = 1;
        }
        break;
      case SDL_CONTROLLERDEVICEADDED:
        // For an added device, which is a device index; for a removed one, below, it is an
        // instance id. The two must not be mixed. A controller already in use is not replaced.
        if (!b->controller && ev.cdevice.which >= 0 && SDL_IsGameController(ev.cdevice.which)) {
          open_game_controller(b, ev.cdevice.which);
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (b->controller && ev.cdevice.which == b->joystick_id) {
          if (b->controller_gyro) SDL_GameControllerSetSensorEnabled(b->controller, SDL_SENSOR_GYRO, SDL_FALSE);
          SDL_GameControllerClose(b->controller);
          b->controller = nullptr;
          b->joystick_id = -1;
          b->controller_gyro = false;
          // Falls back to another connected controller, if there is one.
          open_first_game_controller(b);
        }
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) in.quit = 1;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        if (touch_any(b)) route_finger(b, ev.tfinger, ev.type);
        break;
      case SDL_MOUSEBUTTONDOWN:
        mouse_gesture(b, ev.button);
        break;
      case SDL_KEYDOWN: {
        // Auto-repeat is dropped, or a held key would flip a toggle over and over.
        if (ev.key.repeat) break;
        const SDL_Keycode sym = ev.key.keysym.sym;
        const u16 mods = ev.key.keysym.mod;
        // The fixed keys are tested before the configurable ones, so a hotkey bound to Escape or
        // F1 to F9 has no effect. Backspace acts as the Back key during mouse emulation and is
        // otherwise free for hotkeys.
        if (sym == SDLK_AC_BACK || (sym == SDLK_BACKSPACE && b->mouse_emulation)) {
          Gesture g;
          g.kind = kGestureBack;
          g.t_ms = touch_clock_ms();
          TouchHub::instance().submit_gesture(g);
        } else if (sym == SDLK_ESCAPE) {
          in.quit = 1;
        } else if (sym >= SDLK_F1 && sym <= SDLK_F9) {
          // Slots count from 1: F1 is slot 1 and F9 is slot 9. Shift saves and the plain key
          // loads.
          const s32 slot = static_cast<s32>(sym - SDLK_F1) + 1;
          if (mods & KMOD_SHIFT) {
            in.save_slot = slot;
          } else {
            in.load_slot = slot;
          }
        } else {
          set_hotkey_fields(b, in, static_cast<s32>(sym), mods);
        }
        break;
      }
      default:
        break;
    }
  }
  if (touch_any(b)) {
    TouchHub::instance().advance(touch_clock_ms());
    (void)TouchHub::instance().take_host_actions();
  }
  (void)g_settings_menu_requested.exchange(false);

  int numkeys = 0;
  // SDL updates this array while events are pumped, so it is read after the queue has been
  // drained.
  const Uint8* keys = SDL_GetKeyboardState(&numkeys);
  u16 pressed = keymap_pressed(keys, numkeys, b->input);
  if (b->controller && SDL_GameControllerGetAttached(b->controller)) {
    for (const PadBit& p : kPadBits) {
      if (SDL_GameControllerGetButton(b->controller, p.button)) pressed |= 1u << p.bit;
    }
  }
  // Keyboard, controller and on-screen pad are merged, so a button counts as down if any of them
  // holds it.
  if (b->touch_controls) pressed |= b->fingers.pressed();
  // KEYINPUT is active low, with a 0 bit for a pressed button. A and Start give pressed = 0x009
  // and keyinput = 0x3F6; with nothing held it is 0x3FF.
  in.keyinput = static_cast<u16>(0x3FF & ~pressed);

  int rel_x = 0, rel_y = 0;
  // Each call returns the movement since the last one and resets it. It runs even with no button
  // down, so that earlier movement does not arrive as a jump on the first click.
  const Uint32 buttons = SDL_GetRelativeMouseState(&rel_x, &rel_y);
  // Tilt is off while a touch feature is on, so that a drag on the pad or the game screen does not
  // tilt as well.
  if (!touch_any(b) && (buttons & SDL_BUTTON_LMASK)) {
    in.mouse_tilt = 1;
    in.mouse_dx = rel_x;
  }

  float data[3];
  if (b->gyro && SDL_SensorGetData(b->gyro, data, 3) == 0) {
    // Readings below 0.025 rad/s count as rest, so sensor noise does not turn into slow drift.
    in.gyro_z = std::fabs(data[2]) >= 0.025f ? data[2] : 0.0f;
    if (in.gyro_z != 0 && !b->gyro_logged) {
      b->gyro_logged = true;
      logf("host_window: device gyro input active z=%.3f rad/s\n", static_cast<double>(in.gyro_z));
    }
  }
  // Runs after the device gyro and overwrites it, even with 0, so a controller with a working
  // sensor takes precedence.
  if (b->controller && b->controller_gyro &&
      SDL_GameControllerGetSensorData(b->controller, SDL_SENSOR_GYRO, data, 3) == 0) {
    in.gyro_z = std::fabs(data[2]) >= 0.035f ? data[2] : 0.0f;
  }

  const u16 modstate = static_cast<u16>(SDL_GetModState());
  in.fast_forward = (fast_forward_keys_held(keys, numkeys, b->input, modstate) ||
                     assist_pad_down(b->controller, b->input.assist_fast_pad))
                        ? 1
                        : 0;
  const bool rewind_down = scancode_down(keys, numkeys, b->input.assist_rewind_key) ||
                           assist_pad_down(b->controller, b->input.assist_rewind_pad);
  // The pulse state lives in the Backend between calls. It is loaded here and must be written back
  // after step, or the next call would begin from old values.
  RewindPulse rp{b->rewind_held, b->next_rewind};
  in.rewind = rp.step(rewind_down, SDL_GetTicks()) ? 1 : 0;
  b->rewind_held = rp.held;
  b->next_rewind = rp.next;
  return in;
}

void HostWindow::haptic_pulse(int ms, float strength) {
  Backend* b = b_;
  if (!open_ || !b || ms <= 0) return;
  // The motor is opened on the first pulse, and the flag is set before trying, so a device without
  // one is not probed again each time.
  if (!b->haptics_tried) {
    b->haptics_tried = true;
    if (!SDL_WasInit(SDL_INIT_HAPTIC)) SDL_InitSubSystem(SDL_INIT_HAPTIC);
    if (SDL_NumHaptics() > 0) {
      b->haptic = SDL_HapticOpen(0);
      // An open device that cannot do simple rumble is of no use here, so it is closed and haptics
      // stay unavailable.
      if (b->haptic && SDL_HapticRumbleInit(b->haptic) != 0) {
        SDL_HapticClose(b->haptic);
        b->haptic = nullptr;
      }
    }
    logf("host_window: haptics %s\n", b->haptic ? "available" : "unavailable");
  }
  // SDL expects a strength from 0 to 1.
  if (b->haptic) SDL_HapticRumblePlay(b->haptic, std::clamp(strength, 0.0f, 1.0f), static_cast<Uint32>(ms));
}

void host_haptic_pulse(int ms, float strength) {
  if (g_haptic_window) g_haptic_window->haptic_pulse(ms, strength);
}

void host_request_settings_menu() { g_settings_menu_requested.store(true); }

void HostWindow::configure_touch(bool policy, u32 claims, s32 pad_mode, bool mouse_emulation) {
  Backend* b = b_;
  if (!open_ || !b) return;
  b->touch_policy = policy;
  b->touch_claims = claims;
  b->mouse_emulation = mouse_emulation;
  if (mouse_emulation) {
    // Makes SDL produce finger events from the mouse, which then take the same path through
    // route_finger as real touches.
    SDL_SetHint("SDL_MOUSE_TOUCH_EVENTS", "1");
    // Emulation needs the on-screen controls, so it turns them on; this has to come before the
    // visibility line below, which reads the flag.
    b->touch_controls = true;
  }
  // A saved choice by the player outranks pad_mode. Without one, the pad shows when pad_mode is
  // positive and touch controls are on.
  if (!b->pad_saved) b->pad_visible = pad_mode > 0 && b->touch_controls;
  TouchHub::instance().set_claims(policy ? claims : 0);
  // The second value is 450 when the policy is on and bit 1 of claims is set: claims 0x3 gives
  // 450, claims 0x1 gives 650.
  TouchHub::instance().set_timing(350, (policy && (claims & 2)) ? 450 : 650);
  logf("host_window: touch policy=%s claims=0x%x pad=%s(%s) emulation=%s px_per_mm=%.2f insets=%d,%d,%d,%d\n",
       policy ? "game" : "none", claims, b->pad_visible ? "visible" : "hidden", b->pad_saved ? "saved" : "default",
       mouse_emulation ? "on" : "off", static_cast<double>(b->touch_px_per_mm), b->inset_left, b->inset_top,
       b->inset_right, b->inset_bottom);
}

void HostWindow::set_touch_config_dir(const char* dir) {
  Backend* b = b_;
  if (!open_ || !b || !dir) return;
  TouchPadSettings settings = pad_settings(b);
  // The qualifier is required: inside the class the plain name would find this member function
  // instead of the free one.
  halvern::set_touch_config_dir(settings, dir);
  store_pad_settings(b, settings);
}

bool HostWindow::touch_pad_visible() const { return open_ && b_ ? b_->pad_visible : false; }

void HostWindow::set_touch_pad_visible(bool visible) {
  Backend* b = b_;
  if (!open_ || !b) return;
  TouchPadSettings settings = pad_settings(b);
  // On false nothing is stored, released or logged.
  if (!touch_pad_set_visible(settings, visible)) return;
  store_pad_settings(b, settings);
  // pump merges the pad's pressed buttons even while the pad is hidden, so those held at the
  // moment of the change are let go here; otherwise one could stay stuck down.
  b->fingers.release_buttons();
  logf("host_window: touch pad %s\n", settings.pad_visible ? "shown" : "hidden");
}

}  // namespace halvern
