// Input settings of the model: player sources, pad modes, dead zones, mouse and gyro, binding
// captures, the skip-launcher confirmation and the small name tables.
#include "launcher/model/launcher_model_internal.h"

namespace {

// Operations here edit the LauncherModel they are given, after a null check and a clamp or range
// test, and the file keeps no mutable state of its own. A binding is captured in steps: a begin
// call records the target row and the kind of device awaited, a set_captured call stores a code
// there if the kind matches, and a cancel or the end of the map-all walk clears the flags. Changes
// of a player's source finish in pad_mode_rule, so the pad mode follows the source. Row limits
// come from the profile.
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};
const char* const kHotkeyNames[18] = {
    "Fullscreen",      "Reset",          "Pause",         "Pause (dimmed)",   "Fast-forward",
    "Window bigger",   "Window smaller", "Volume up",     "Volume down",      "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle"};
const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};

// PlayStation map-all walks the pad in this order.
const int kPsxGamepadBindOrder[24] = {0, 1, 2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8, 9,  10, 11, 14, 15, 12, 13};

// Out-of-range players land on the nearest valid one instead of being refused: -1 gives 0 and 9
// gives 7. The result can index the per-player settings arrays.
int player_index(int p) { return lm_clamp(p, 0, 7); }

bool is_psx(const LauncherModel* m) { return m->profile && lps_streq_ci(m->profile->id, "psx"); }

// Without a table the pad mode is limited to 1 or 2 and tied to the input source; with one, the
// table's ids decide.
bool has_mode_table(const LauncherModel* m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// Rows a capture may target: the profile's buttons, at most 24; 12 without a profile.
int capture_rows(const LauncherModel* m) {
  // This limit ignores the current pad mode, unlike player_rows, which store_capture applies when
  // the code arrives.
  if (!m->profile) return 12;
  return lm_clamp(m->profile->button_count, 0, 24);
}

// Rows of one player, following the pad mode of player 1 or 2 where the profile has modes.
int player_rows(const LauncherModel* m, int player) {
  if (!m->profile) return 12;
  int n = m->profile->button_count;
  if (has_mode_table(m)) {
    // Players past the second share entry 1 of pad_mode. Callers pass a player that is already
    // clamped, since a negative one would index before the array.
    const int mode = m->settings.pad_mode[player > 1 ? 1 : player];
    // A mode id that the table lacks leaves the profile's own button_count in force.
    for (int k = 0; k < m->profile->pad_mode_count; ++k)
      if (m->profile->pad_modes[k].id == mode) n = m->profile->pad_modes[k].button_count;
  }
  return lm_clamp(n, 0, 24);
}

// Call this after changing input_source. Keyboard (1) forces mode 2 and gamepad (2) forces mode 1,
// while source 0 leaves the mode as it was. Profiles with a mode table are exempt, so a mode
// picked there survives a change of source.
void pad_mode_rule(LauncherModel* m, int player) {
  if (!m->offers_pad_modes || !m->pad_mode_per_player || has_mode_table(m)) return;
  const int src = m->settings.input_source[player];
  if (src == 1) m->settings.pad_mode[player] = 2;
  else if (src == 2) m->settings.pad_mode[player] = 1;
}

// The four fields describe one pad and must be cleared together; a leftover GUID would still make
// gamepad_with_guid true for a gamepad source.
void clear_device(LauncherModel* m, int p) {
  m->pad_device[p] = 0;
  m->settings.pad_device_index[p] = 0;
  m->pad_name[p][0] = 0;
  m->settings.pad_guid[p][0] = 0;
}

bool gamepad_with_guid(const LauncherModel* m, int p) {
  return m->settings.input_source[p] == 2 && m->settings.pad_guid[p][0] != 0;
}

// Keyboard, assist, hotkey and camera captures share the flags set here, so the others are
// switched off before the new row waits for input. The map_all fields are left alone, which lets
// the map-all walk call this for each step without ending itself.
void start_row_capture(LauncherModel* m, int row, int pad) {
  m->capturing = 1;
  m->capture_row = row;
  m->capture_slot = 0;
  m->capture_mouse = 1;
  m->camera_capture = 0;
  m->capture_pad = pad ? 1 : 0;
  m->assist_capture = 0;
  m->hotkey_capture = 0;
}

void store_capture(LauncherModel* m, int code, bool pad) {
  // Input from the other kind of device is ignored, so a key press cannot fill a row that waits
  // for a pad button. Storing a code does not end the capture: capturing stays set until another
  // call clears it.
  if (!m->capturing || (m->capture_pad != 0) != pad) return;
  const int row = m->capture_row;
  // For an assist capture the row is an action index into arrays shared by all players, so the
  // player being configured plays no part.
  if (m->assist_capture) {
    if (row >= 0 && row < m->assist_count) (pad ? m->settings.assist_pads : m->settings.assist_keys)[row] = code;
    return;
  }
  const int p = player_index(m->config_player);
  // The row is checked again because the pad mode may allow fewer rows than the begin call did:
  // with a mode of 14 buttons, a code for row 20 is dropped.
  if (row >= 0 && row < player_rows(m, p))
    (pad ? m->settings.pad_binds : m->settings.key_binds)[p][row] = code;
}

}  // namespace

void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode) {
  if (!model || !model->offers_pad_modes || !model->pad_mode_per_player) return;
  const int p = lm_clamp(player, 0, 1);
  int& slot = model->settings.pad_mode[p];
  if (has_mode_table(model)) {
    // Only ids present in the table are accepted; an unknown one leaves the setting unchanged.
    for (int k = 0; k < model->profile->pad_mode_count; ++k)
      if (model->profile->pad_modes[k].id == mode) slot = mode;
    return;
  }
  // A keyboard player can only be set to mode 2, the value pad_mode_rule gives that source; other
  // requests are ignored.
  if (model->settings.input_source[p] == 1) {
    if (mode == 2) slot = 2;
    return;
  }
  // Anything below 1 becomes 1 and anything above 2 becomes 2, so a request for 0 gives 1 and 5
  // gives 2.
  slot = mode < 0 ? 1 : lm_clamp(mode, 1, 2);
}

int launcher_model_active_button_count(const LauncherModel* model, int player) {
  if (!model) return 0;
  return player_rows(model, lm_clamp(player, 0, 1));
}

int launcher_model_cycle_player_src(LauncherModel* model, int player) {
  if (!model) return 0;
  const int p = player_index(player);
  int& src = model->settings.input_source[p];
  // The double modulo keeps the result in 0..2 even for a negative stored value: 2 wraps to 0, and
  // -5 becomes -4, then -1, then 2. The pad's name and GUID are kept, so cycling round to gamepad
  // finds the same pad again.
  src = ((src + 1) % 3 + 3) % 3;
  pad_mode_rule(model, p);
  return src;
}

void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta) {
  if (!model) return;
  int& dz = model->settings.deadzone[player_index(player)];
  // The sum is clamped, so steps stop at the ends: 95 plus 10 gives 100.
  dz = lm_clamp(dz + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* model, int player, int value) {
  if (model) model->settings.deadzone[player_index(player)] = lm_clamp(value, 0, 100);
}

// A negative kind means no source. Only kind 2 stores a pad; the other kinds clear the device
// fields, so a keyboard player never keeps an old pad's identity.
void launcher_model_set_source(LauncherModel* model, int player, int kind, int device,
                               const char* name, const char* guid) {
  if (!model) return;
  const int p = player_index(player);
  if (kind < 0) {
    model->settings.input_source[p] = 0;
    clear_device(model, p);
  } else {
    model->settings.input_source[p] = kind > 2 ? 2 : kind;
    if (kind == 2) {
      model->pad_device[p] = device;
      // The saved index is one-based, leaving 0 to mean no pad: device 0 is stored as 1.
      // pad_device keeps the raw number, where 0 is also what clear_device writes.
      model->settings.pad_device_index[p] = device + 1;
      // The placeholder matters later: launcher_model_player_src_label treats exactly this text as
      // no real name and shows the GUID instead. A null GUID is stored as empty.
      lm_copy(model->pad_name[p], name ? name : "Gamepad");
      lm_copy(model->settings.pad_guid[p], guid);
    } else {
      clear_device(model, p);
    }
  }
  pad_mode_rule(model, p);
}

void launcher_model_set_mouse_source(LauncherModel* model, int on) {
  if (!model || !model->offers_mouse) return;
  // The mouse belongs to the first player, who is moved to the keyboard source whether the mouse
  // is being turned on or off.
  model->settings.input_source[0] = 1;
  clear_device(model, 0);
  model->settings.mouse_enabled = on ? 1 : 0;
  pad_mode_rule(model, 0);
}

void launcher_model_set_mouse_sensitivity(LauncherModel* model, float v) {
  if (model) model->settings.mouse_sensitivity = v < 0.01f ? 0.01f : v > 0.5f ? 0.5f : v;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* model) {
  if (model) model->settings.mouse_invert_x = model->settings.mouse_invert_x ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* model) {
  if (model) model->settings.mouse_invert_y = model->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* model, int row, int v) {
  if (!model || row < 0 || row > 2) return;
  // Negative values collapse to -1, so an unset bind has one stored form.
  model->settings.mouse_binds[row] = v < 0 ? -1 : v;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* model, float v) {
  if (model && model->offers_gyro)
    model->settings.gyro_sensitivity = v < 0.25f ? 0.25f : v > 4.0f ? 4.0f : v;
}

// ---------------------------------------------------------------------------------------------
// Skip-launcher confirmation

void launcher_model_request_skip_toggle(LauncherModel* model) {
  if (!model) return;
  // Turning the setting off takes effect at once. Turning it on only opens the prompt, and the
  // setting changes in launcher_model_skip_confirm.
  if (model->settings.skip_launcher)
    model->settings.skip_launcher = 0;
  else
    model->skip_prompt = 1;
}

void launcher_model_skip_confirm(LauncherModel* model) {
  if (!model) return;
  model->settings.skip_launcher = 1;
  model->skip_prompt = 0;
}

void launcher_model_skip_cancel(LauncherModel* model) {
  if (model) model->skip_prompt = 0;
}

// ---------------------------------------------------------------------------------------------
// Captures

void launcher_model_begin_capture(LauncherModel* model, int row) {
  if (!model || row < 0 || row >= capture_rows(model)) return;
  start_row_capture(model, row, 0);
}

void launcher_model_begin_capture_slot(LauncherModel* model, int row, int slot) {
  if (!model || row < 0 || row >= capture_rows(model)) return;
  start_row_capture(model, row, 0);
  // This must follow start_row_capture, which resets the slot to 0. Any slot other than 1 counts
  // as 0.
  model->capture_slot = slot == 1 ? 1 : 0;
}

void launcher_model_begin_pad_capture(LauncherModel* model, int row) {
  if (!model) return;
  // A valid row starts a fresh pad capture. An invalid row, such as -1, keeps the current target
  // and changes only the device awaited.
  if (row >= 0 && row < capture_rows(model))
    start_row_capture(model, row, 1);
  else if (model->capturing)
    model->capture_pad = 1;  // the running capture switches to controller input
}

void launcher_model_begin_map_all(LauncherModel* model) {
  if (!model || !is_psx(model)) return;
  model->map_all_step = 0;
  model->map_all = 1;
  model->release_pending = 0;
  const int p = player_index(model->config_player);
  // Step 0 of the order is row 0, so the walk can start there directly. It listens to the pad only
  // if the player has a gamepad source with a GUID, and to the keyboard otherwise.
  if (capture_rows(model) > 0) start_row_capture(model, 0, gamepad_with_guid(model, p));
}

void launcher_model_map_all_advance(LauncherModel* model) {
  if (!model || !model->map_all) return;
  model->map_all_step += 1;
  // The order has 24 entries, so step 24 ends the walk and clears its state before the table could
  // be read past its end.
  if (model->map_all_step > 23) {
    model->release_pending = 0;
    model->map_all_step = 0;
    model->capturing = 0;
    model->capture_pad = 0;
    model->map_all = 0;
    return;
  }
  // The step is a position in the walk, not a row: step 4 captures row 16 and step 8 captures row
  // 6.
  const int row = kPsxGamepadBindOrder[model->map_all_step];
  const bool pad = gamepad_with_guid(model, player_index(model->config_player));
  // Set only when the next row waits for a pad; the first step leaves it 0.
  model->release_pending = pad ? 1 : 0;
  if (row < capture_rows(model))
    start_row_capture(model, row, pad);
  else if (pad && model->capturing)
    model->capture_pad = 1;
}

void launcher_model_begin_assist_capture(LauncherModel* model, int action, int pad) {
  if (!model || !model->bindings_in_settings || action < 0 || action >= model->assist_count) return;
  model->capturing = 1;
  // This flag makes store_capture write to the assist arrays instead of a player's binds.
  model->assist_capture = 1;
  model->hotkey_capture = 0;
  model->capture_pad = pad ? 1 : 0;
  model->capture_row = action;
  model->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel* model, int code) {
  if (model) store_capture(model, code, false);
}

void launcher_model_set_captured_pad(LauncherModel* model, int code) {
  if (model) store_capture(model, code, true);
}

// Ends row and assist captures and stops a map-all walk. Codes already stored stay, and hotkey and
// camera captures have cancel calls of their own.
void launcher_model_cancel_capture(LauncherModel* model) {
  if (!model) return;
  model->capturing = 0;
  model->assist_capture = 0;
  model->capture_pad = 0;
  model->map_all = 0;
  model->release_pending = 0;
  model->map_all_step = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* model, int player) {
  if (!model || !model->bindings_in_settings || !model->has_defaults) return;
  const int p = player_index(player);
  // sizeof covers one player's row of the table, so the other players keep their binds.
  memcpy(model->settings.key_binds[p], model->defaults_copy.key_binds[p],
         sizeof model->settings.key_binds[p]);
  memcpy(model->settings.pad_binds[p], model->defaults_copy.pad_binds[p],
         sizeof model->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* model) {
  if (!model || !model->bindings_in_settings) return;
  memcpy(model->settings.assist_keys, model->assist_default_keys, sizeof model->assist_default_keys);
  memcpy(model->settings.assist_pads, model->assist_default_pads, sizeof model->assist_default_pads);
}

void launcher_model_begin_hk_capture(LauncherModel* model, int row) {
  if (!model || row < 0 || row > 17) return;
  // With capturing off, store_capture drops any code, so the hotkey press cannot also overwrite a
  // button bind.
  model->capturing = 0;
  model->camera_capture = 0;
  model->hotkey_capture = 1;
  model->hotkey_row = row;
}

void launcher_model_cancel_hk_capture(LauncherModel* model) {
  if (model) model->hotkey_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* model, int row) {
  if (!model || row < 0 || row > 11) return;
  // As with hotkeys, row capture is switched off first so that the same press is not stored as a
  // button bind.
  model->capturing = 0;
  model->capture_pad = 0;
  model->hotkey_capture = 0;
  model->camera_capture = 1;
  model->camera_row = row;
}

void launcher_model_cancel_camera_capture(LauncherModel* model) {
  if (model) model->camera_capture = 0;
}

// ---------------------------------------------------------------------------------------------
// Labels

const char* launcher_model_player_src_label(const LauncherModel* model, int player) {
  if (!model) return "None";
  const int p = player_index(player);
  const int src = model->settings.input_source[p];
  if (src <= 0) return "None";
  if (src > 1) {
    const char* name = model->pad_name[p];
    if (name[0] && strcmp(name, "Gamepad") != 0) return name;
    if (model->settings.pad_guid[p][0]) return model->settings.pad_guid[p];
    return "Gamepad";
  }
  if (p == 0 && model->offers_mouse)
    return model->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
  return "Keyboard";
}

int launcher_model_visible_player_count(const LauncherModel* model) {
  if (!model) return 1;
  const int n = lm_clamp(model->players, 1, 8);
  // Without multitap a psx profile shows two players at most: players = 4 gives 2, and 4 again
  // once multitap is on.
  if (n > 2 && is_psx(model) && !model->settings.multitap) return 2;
  return n;
}

const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i < 18 ? kHotkeyNames[i] : "?"; }
const char* launcher_view_name(int i) { return i >= 0 && i < 8 ? kViewNames[i] : "?"; }
