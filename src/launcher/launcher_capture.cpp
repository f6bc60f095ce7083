/*
 * Turns SDL events into new bindings while the launcher waits for the user to press something.
 * launcher_capture_event deals with Escape and Backspace first, then the flags in LauncherModel
 * route the event to the camera, hotkey, keyboard or controller path. launcher_capture_frame adds
 * polling for controller captures, since a button that is already held sends no new event. When a
 * row is bound, finish either moves on to the next row of a map-all run or ends the capture.
 */
#include "launcher/launcher_capture.h"

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_model.h"

namespace {

// About 61 percent of an axis's full travel of 32767, so stick drift or a light touch does not
// bind.
constexpr int kAxisThreshold = 20000;
constexpr int kDpadFirst = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11..14: up, down, left, right

// Clamps to 0..7 for indexing the per-player arrays. The binding setters count players from 1,
// hence the p + 1 in the calls.
int player(const LauncherModel* m) { return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player; }

bool console_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

bool two_slots(const LauncherModel* m) { return m->profile && m->profile->key_slots == 2; }

// Key slot of the row being captured on a two-slot console: input.cfg takes a raw key field (kind
// 1, or kind 0 to clear), every other store the slot setter.
void bind_key_slot(LauncherModel* m, int code) {
  const int p = player(m) + 1;
  if (console_is(m, "n64"))
    launcher_binds_set_field(m, p, m->capture_row, m->capture_slot, code ? 1 : 0, code ? code : -1);
  else
    launcher_binds_set_button_slot(m, p, m->capture_row, m->capture_slot, code);
}

// A map-all run must advance instead of cancelling, or it would stop after its first row.
void finish(LauncherModel* m) {
  if (m->map_all)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

// The controller whose events count for the selected player; 0 with found false: none known.
SDL_JoystickID expected_pad(const LauncherModel* m, const LauncherGamepadInfo* pads, int count, bool* found) {
  const int p = player(m);
  *found = false;
  // A controller already assigned to the player wins over the saved GUID.
  if (m->pad_device[p] != 0) {
    *found = true;
    return m->pad_device[p];
  }
  // Otherwise the saved GUID is looked up among at most the first eight listed controllers, and
  // only when the player's input source is 2.
  if (m->settings.input_source[p] == 2 && m->settings.pad_guid[p][0] && pads) {
    for (int i = 0; i < count && i < 8; ++i) {
      if (std::strcmp(pads[i].guid, m->settings.pad_guid[p]) == 0) {
        *found = true;
        return pads[i].instance_id;
      }
    }
  }
  return 0;
}

SDL_JoystickID event_pad(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      return e.cbutton.which;
    case SDL_CONTROLLERAXISMOTION:
      return e.caxis.which;
    default:
      return -1;
  }
}

bool is_pad_event(const SDL_Event& e) { return event_pad(e) >= 0 || e.type == SDL_CONTROLLERAXISMOTION; }

// Binding code 0 is what clears. The order of the tests follows launcher_capture_event, and a row
// capture ends in finish, so Backspace during map-all clears the row and moves on.
void clear_current(LauncherModel* m) {
  const int p = player(m);
  if (m->camera_capture) {
    launcher_binds_set_camera(m, m->camera_row, 0);
    launcher_model_cancel_camera_capture(m);
  } else if (m->hotkey_capture && !m->capturing) {
    launcher_binds_set_hotkey(m, static_cast<unsigned>(m->hotkey_row), 0, 0);
    launcher_model_cancel_hk_capture(m);
  } else if (m->capturing) {
    if (m->capture_pad) {
      if (m->assist_capture)
        launcher_model_set_captured_pad(m, 0);
      else
        launcher_binds_set_pad_button(m, p + 1, m->capture_row, 0, 0, 0);
    } else if (m->assist_capture) {
      launcher_model_set_captured_key(m, 0);
    } else if (two_slots(m)) {
      bind_key_slot(m, 0);
    } else {
      launcher_binds_set_button(m, p + 1, m->capture_row, 0);
    }
    finish(m);
  }
}

void key_capture(LauncherModel* m, const SDL_Event& e) {
  const int p = player(m);
  // Only the PlayStation keyboard file keeps mouse buttons; elsewhere a click binds nothing and
  // the capture keeps listening.
  if (two_slots(m) && console_is(m, "psx")) {
    if (e.type == SDL_MOUSEBUTTONDOWN && m->capture_mouse && e.button.button >= 1 && e.button.button <= 5) {
      // SDL counts mouse buttons from 1, so the left one is stored as 513, the code
      // launcher_binds_key_label shows as "Mouse1".
      launcher_binds_set_button_slot(m, p + 1, m->capture_row, m->capture_slot, 512 + e.button.button);
      finish(m);
      return;
    }
  }
  // Repeats are ignored during map-all; otherwise one held key would fill the rows that follow.
  if (e.type != SDL_KEYDOWN || (m->map_all && e.key.repeat)) return;
  const int code = e.key.keysym.scancode;
  if (!m->assist_capture && !launcher_binds_key_can_name(m, code)) return;  // the file cannot hold it
  if (m->assist_capture)
    launcher_model_set_captured_key(m, code);
  else if (two_slots(m))
    bind_key_slot(m, code);
  else
    launcher_binds_set_button(m, p + 1, m->capture_row, code);
  finish(m);
}

// Packs the input into one number: a single button is button + 1, a chord is 1000 plus its bit
// mask, and an axis is 100 + 2 * axis, plus 1 for the positive direction. Button 0 gives 1,
// buttons 0 and 1 together give 1003, and axis 1 pushed positive gives 103.
void assist_pad_capture(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int button = e.cbutton.button;
    unsigned mask = launcher_input_gamepad_button_mask(e.cbutton.which);
    // Adds the button of this event itself, so the chord test does not depend on the polled mask
    // already including it.
    if (button < 32) mask |= 1u << button;
    // Clearing the lowest set bit leaves something only when two or more are set: 5 & 4 is 4, a
    // chord, while 4 & 3 is 0, a single button.
    if ((mask & (mask - 1)) != 0) {
      launcher_model_set_captured_pad(m, 1000 + static_cast<int>(mask));
    } else {
      if (button == SDL_CONTROLLER_BUTTON_BACK) return;  // a lone Select is the page's own key
      launcher_model_set_captured_pad(m, button + 1);
    }
    launcher_model_cancel_capture(m);
  } else if (e.type == SDL_CONTROLLERAXISMOTION &&
             (e.caxis.value <= -kAxisThreshold || e.caxis.value >= kAxisThreshold)) {
    launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0));
    launcher_model_cancel_capture(m);
  }
}

void row_pad_capture(LauncherModel* m, const SDL_Event& e, const LauncherGamepadInfo* pads, int count) {
  if (!is_pad_event(e)) return;
  bool known = false;
  const SDL_JoystickID want = expected_pad(m, pads, count, &known);
  // Another player's controller cannot bind this row once the expected one is known.
  if (known && event_pad(e) != want) return;
  // With no known controller these two consoles bind nothing, while the others accept any
  // controller.
  if (!known && (console_is(m, "psx") || console_is(m, "n64"))) return;
  // Nothing binds until the controller is at rest, so a button still held from before is not
  // taken. The event that clears the flag is dropped as well.
  if (m->release_pending) {
    if (launcher_input_gamepad_at_rest(event_pad(e))) m->release_pending = 0;
    return;
  }
  const int p = player(m);
  const int row = m->capture_row;
  const bool psx = console_is(m, "psx");
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int button = e.cbutton.button;
    const bool dpad = button >= kDpadFirst && button < kDpadFirst + 4;
    // The first four rows accept only their own direction: row 2 waits for button 13, d-pad left.
    // The next test keeps the d-pad off the later rows.
    if (psx && row >= 0 && row <= 3 && button != row + kDpadFirst) return;
    if (psx && row > 3 && dpad) return;
    launcher_binds_set_pad_button(m, p + 1, row, 1, button, 0);
    finish(m);
  } else if (e.type == SDL_CONTROLLERAXISMOTION &&
             (e.caxis.value <= -kAxisThreshold || e.caxis.value >= kAxisThreshold)) {
    const int axis = e.caxis.axis;
    // Axes 0 to 3 are the sticks and may bind only rows 16 to 23; the triggers, axes 4 and 5, pass
    // for any row.
    if (psx && axis <= 3 && !(row >= 16 && row <= 23)) return;
    // Kind 2 stores an axis with its direction, -1 or 1. Kind 1 above is a button, and kind 0
    // clears.
    launcher_binds_set_pad_button(m, p + 1, row, 2, axis, e.caxis.value < 0 ? -1 : 1);
    finish(m);
  }
}

}  // namespace

bool launcher_capture_active(const LauncherModel* m) {
  return m && (m->capturing || m->hotkey_capture || m->camera_capture);
}

void launcher_capture_event(LauncherModel* m, const SDL_Event& e, const LauncherGamepadInfo* pads, int count) {
  if (!launcher_capture_active(m)) return;
  // Escape is tested before any capture sees it, so it cancels and cannot be bound. All three
  // cancels run because more than one capture flag may be set.
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  // Only the first press clears. Repeats fall through and are ignored during map-all, so holding
  // Backspace clears one row, not several.
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE && !e.key.repeat) {
    clear_current(m);
    return;
  }
  if (m->camera_capture) {
    if (e.type == SDL_KEYDOWN) {
      launcher_binds_set_camera(m, m->camera_row, e.key.keysym.scancode);
      launcher_model_cancel_camera_capture(m);
    }
    // Every other event stops here, so a click or controller press cannot reach another capture.
    return;
  }
  if (m->hotkey_capture && !m->capturing) {
    if (e.type != SDL_KEYDOWN) return;
    const int code = e.key.keysym.scancode;
    // A modifier pressed alone keeps the capture waiting, so Ctrl followed by R is stored as one
    // chord.
    if (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) return;
    // The [KeyMap] holds key names, so the hotkey store takes the keycode.
    const SDL_Keycode keycode = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    if (!launcher_hotkey_can_name(keycode)) return;  // [KeyMap] cannot hold it: keep listening
    launcher_binds_set_hotkey(m, static_cast<unsigned>(m->hotkey_row), keycode, e.key.keysym.mod);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  if (!m->capturing) return;
  if (!m->capture_pad)
    key_capture(m, e);
  else if (m->assist_capture)
    assist_pad_capture(m, e);
  else
    row_pad_capture(m, e, pads, count);
}

// Meant to run once per frame beside the event path. It can lift release_pending without a
// controller event and can bind a d-pad direction that is already down.
void launcher_capture_frame(LauncherModel* m) {
  if (!m || !m->capturing || !m->capture_pad || m->assist_capture) return;
  const int p = player(m);
  const SDL_JoystickID id = m->pad_device[p];
  if (m->release_pending) {
    if (id != 0 && launcher_input_gamepad_at_rest(id)) m->release_pending = 0;
    return;
  }
  const int row = m->capture_row;
  // Polling binds only the four d-pad rows of this console, and only with an assigned controller;
  // everything else waits for an event.
  if (row < 0 || row > 3 || !console_is(m, "psx") || id == 0) return;
  const int button = kDpadFirst + row;
  // Bit n of the mask is button n, so row 1 tests bit 12, d-pad down.
  if (launcher_input_gamepad_button_mask(id) & (1u << button)) {
    launcher_binds_set_pad_button(m, p + 1, row, 1, button, 0);
    finish(m);
  }
}
