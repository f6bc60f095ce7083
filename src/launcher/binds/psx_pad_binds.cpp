/*
 * Ties the generic profile store to the PlayStation's 24 inputs and keeps each player's GUID, pad
 * name, device and dead zone in step with input.ini. The ltx_psx_pad_binds_ wrappers pass one
 * shared spec to the store, and the launcher functions reach it through them after working out the
 * path. The GUID in a player's settings is the key throughout: without one, no profile is read or
 * written. A custom name in the file wins over the name a connected pad reports, and a name made
 * from the GUID is the last resort. The psx_bind_ functions at the end only read the model and
 * format text for the binding tables.
 */
#include "launcher/binds/psx_pad_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/binds_ini.h"
#include "launcher/binds/binds_shared.h"
#include "launcher/model/launcher_model.h"
#include "launcher/binds/psx_binds.h"

namespace {

// The index here is the row number used by the store, the model's cell arrays and
// kPsxGamepadBindOrder, so reordering it means changing the defaults and that table as well.
const char* const kPsxPadKeyName[24] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Parallel to kPsxPadKeyName: row 9, "l2", gets "lefttrigger" and row 15, "select", gets "back". A
// trailing sign picks one half of an axis, so "lefty-" is the left stick pushed up.
const char* const kPsxPadDefaults[24] = {
    "dpup",   "dpdown", "dpleft",    "dpright",    "y",      "b",       "a",      "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-",    "leftx+",     "righty-", "righty+", "rightx-", "rightx+"};
// The null entry ends the list; the store has no separate count for it.
const char* const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};
constexpr const char* kPsxSeed =
    "; Brevane input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// Also checks for a null model, profile and id, so functions that return on false can dereference
// the model afterwards.
bool is_psx(const LauncherModel* m) { return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// Source 2 is a gamepad, the value assign() sets. p is not range-checked here, so callers must
// keep it within 0..7.
bool gamepad(const LauncherModel* m, int p) { return m->settings.input_source[p] == 2; }
const char* guid_of(const LauncherModel* m, int p) { return m->settings.pad_guid[p]; }

// An unset and an empty global path both give the default, which places input.ini in the working
// directory.
const char* binds_path() {
  return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
}

std::string profile_name(const char* path, const char* guid) {
  char name[64];
  ltx_psx_pad_binds_name(path, guid, name, sizeof name);
  return name;
}

// The stored text can differ from the argument after cleaning and the 64-byte limit, so code that
// needs the final name reads pad_name back.
void set_pad_name(LauncherModel* m, int p, const char* name) { binds_copy_clean(m->pad_name[p], 64, name); }

// Another gamepad player (not p) holds this GUID; `below` limits the look to players under it.
bool guid_taken(const LauncherModel* m, int p, const char* guid, int below = 8) {
  // Players with an empty GUID are skipped, so two unassigned players never count as a clash.
  for (int q = 0; q < below; ++q)
    if (q != p && gamepad(m, q) && m->settings.pad_guid[q][0] && std::strcmp(m->settings.pad_guid[q], guid) == 0)
      return true;
  return false;
}

// The first match wins, so identical pads that report the same GUID resolve to the earliest entry.
// A count of 0 makes a null list acceptable.
const LauncherGamepadInfo* connected(const LauncherGamepadInfo* pads, int count, const char* guid) {
  for (int i = 0; i < count; ++i)
    if (pads[i].guid[0] && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
  return nullptr;
}

void assign(LauncherModel* m, int p, const LauncherGamepadInfo& pad) {
  char name[64];
  binds_copy_clean(name, sizeof name, pad.name);
  launcher_model_set_source(m, p, 2, pad.instance_id, name, pad.guid);
}

}  // namespace

// The store is found by this object's address, so every wrapper must pass this one and not a copy.
// Four direction rows starting at row 0 are up, down, left and right; the default dead zone is 10
// percent and the key column is 9 wide.
const PadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9, kPsxSeed, kPsxLegacyProbe, 0};

void ltx_psx_pad_binds_init(const char* path) { ltx_pad_binds_init(&kPsxPadSpec, path); }
void ltx_psx_pad_binds_label(const char* path, const char* key, int row, char* out, int out_size) {
  ltx_pad_binds_label(&kPsxPadSpec, path, key, row, out, out_size);
}
void ltx_psx_pad_binds_set(const char* path, const char* key, int row, int kind, int code, int direction) {
  ltx_pad_binds_set(&kPsxPadSpec, path, key, row, kind, code, direction);
}
void ltx_psx_pad_binds_reset(const char* path, const char* key) { ltx_pad_binds_reset(&kPsxPadSpec, path, key); }
void ltx_psx_pad_binds_remember(const char* path, const char* key, const char* name, int dead_zone) {
  ltx_pad_binds_remember(&kPsxPadSpec, path, key, name, dead_zone);
}
void ltx_psx_pad_binds_save_profile(const char* path, const char* key, const char* name, int name_custom,
                                    int dead_zone) {
  ltx_pad_binds_save_profile(&kPsxPadSpec, path, key, name, name_custom, dead_zone);
}
void ltx_psx_pad_binds_rename(const char* path, const char* key, const char* name) {
  ltx_pad_binds_rename(&kPsxPadSpec, path, key, name);
}
void ltx_psx_pad_binds_delete(const char* path, const char* key) { ltx_pad_binds_delete(&kPsxPadSpec, path, key); }
int ltx_psx_pad_binds_known_count(const char* path) { return ltx_pad_binds_known_count(&kPsxPadSpec, path); }
int ltx_psx_pad_binds_known_at(const char* path, int index, char* key_out, int key_size, char* name_out,
                               int name_size) {
  return ltx_pad_binds_known_at(&kPsxPadSpec, path, index, key_out, key_size, name_out, name_size);
}
void ltx_psx_pad_binds_name(const char* path, const char* key, char* out, int out_size) {
  ltx_pad_binds_name(&kPsxPadSpec, path, key, out, out_size);
}
int ltx_psx_pad_binds_name_is_custom(const char* path, const char* key) {
  return ltx_pad_binds_name_is_custom(&kPsxPadSpec, path, key);
}
int ltx_psx_pad_binds_deadzone(const char* path, const char* key) {
  return ltx_pad_binds_deadzone(&kPsxPadSpec, path, key);
}

// Only the file name changes: "cfg/keybinds.ini" gives "cfg/input.ini".
void launcher_binds_psx_pad_path(char out[1024]) { ltx_pad_binds_sibling_path(binds_path(), "input.ini", out, 1024); }

void launcher_binds_hydrate_psx_pad_names(LauncherModel* model) {
  if (!is_psx(model)) return;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  for (int p = 0; p < 8; ++p) {
    // A usable name already in the model is left alone; only missing or unusable ones are filled,
    // first from the profile and then from the GUID.
    if (!gamepad(model, p) || !guid_of(model, p)[0] || !binds_name_unusable(model->pad_name[p])) continue;
    const std::string name = profile_name(path, guid_of(model, p));
    set_pad_name(model, p, binds_name_unusable(name.c_str()) ? binds_fallback_pad_name(guid_of(model, p)).c_str()
                                                             : name.c_str());
  }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int pad_count) {
  if (!is_psx(model)) return;
  // A null list may arrive with a nonzero count; zeroing the count keeps every later loop and
  // lookup off the pointer.
  if (!pads) pad_count = 0;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  const int visible = launcher_model_visible_player_count(model);
  for (int p = 0; p < visible && p < 8; ++p) {
    if (!gamepad(model, p)) continue;
    // A gamepad player without a GUID gets one here: from a connected pad if there is any,
    // otherwise from a stored profile.
    if (!guid_of(model, p)[0]) {
      if (pad_count > 0) {
        // The first pad is the fallback when no pad is free. With pads A and B and player 0 on A,
        // player 1 gets B and player 2 shares A.
        const LauncherGamepadInfo* pick = &pads[0];
        for (int i = 0; i < pad_count; ++i) {
          if (pads[i].guid[0] && !guid_taken(model, p, pads[i].guid)) {
            pick = &pads[i];
            break;
          }
        }
        assign(model, p, *pick);
      } else {
        char key[40];
        // known_at returns 0 past the last profile, which ends the loop. The first profile no
        // other gamepad player holds is taken, with instance 0 because no device is present.
        for (int i = 0; ltx_psx_pad_binds_known_at(path, i, key, sizeof key, nullptr, 0); ++i) {
          if (guid_taken(model, p, key)) continue;
          std::string name = profile_name(path, key);
          if (binds_name_unusable(name.c_str())) name = binds_fallback_pad_name(key);
          launcher_model_set_source(model, p, 2, 0, name.c_str(), key);
          break;
        }
      }
    }
    // Read again after the assignment above, which may have supplied a GUID; it can still be empty
    // when there was neither a pad nor a free profile.
    const char* guid = guid_of(model, p);
    if (!guid[0]) continue;
    if (const LauncherGamepadInfo* pad = connected(pads, pad_count, guid)) {
      // The instance is refreshed on each sync, since the GUID and not the instance is what the
      // settings match on.
      model->pad_device[p] = pad->instance_id;
      if (ltx_psx_pad_binds_name_is_custom(path, guid)) {
        const std::string name = profile_name(path, guid);
        if (!name.empty()) set_pad_name(model, p, name.c_str());
      } else if (!binds_name_unusable(pad->name)) {
        // The comparison uses the name as stored after cleaning. Comparing the raw device name
        // could report a change each time and rewrite the file on every sync.
        const std::string before = model->pad_name[p];
        set_pad_name(model, p, pad->name);
        if (before != model->pad_name[p]) ltx_psx_pad_binds_remember(path, guid, model->pad_name[p], -1);
      }
    } else {
      // For an absent pad the order is stored name, then the name already in the model, then the
      // GUID fallback. The GUID stays, so the pad is matched again when it returns.
      const std::string name = profile_name(path, guid);
      if (!binds_name_unusable(name.c_str())) set_pad_name(model, p, name.c_str());
      else if (binds_name_unusable(model->pad_name[p])) set_pad_name(model, p, binds_fallback_pad_name(guid).c_str());
      model->pad_device[p] = 0;
    }
  }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int index) {
  if (!is_psx(model)) return;
  // An out-of-range index is clamped, not rejected: -1 loads player 0 and 9 loads player 7.
  const int p = std::clamp(index, 0, 7);
  if (!gamepad(model, p) || !guid_of(model, p)[0]) return;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  const std::string name = profile_name(path, guid_of(model, p));
  if (!binds_name_unusable(name.c_str())) set_pad_name(model, p, name.c_str());
  // The profile's dead zone replaces the one in the settings, so unsaved changes to it are lost
  // here.
  model->settings.deadzone[p] = ltx_psx_pad_binds_deadzone(path, guid_of(model, p));
  // The refill call takes a player number counted from 1, hence the added one.
  launcher_binds_refill(model, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* model, int player) {
  if (!is_psx(model) || player < 1 || player > 8) return;
  const int p = player - 1;
  if (!gamepad(model, p) || !guid_of(model, p)[0]) return;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  const std::string name =
      binds_name_unusable(model->pad_name[p]) ? binds_fallback_pad_name(guid_of(model, p)) : model->pad_name[p];
  // The custom flag is read from the store and handed back, so saving does not turn an automatic
  // name into a custom one or the reverse. The dead zone is clamped for the file: 130 is written
  // as 100.
  ltx_psx_pad_binds_save_profile(path, guid_of(model, p), name.c_str(),
                                 ltx_psx_pad_binds_name_is_custom(path, guid_of(model, p)),
                                 std::clamp(model->settings.deadzone[p], 0, 100));
  // Puts a fallback name into the model too, so the model and the saved profile start from the
  // same text.
  set_pad_name(model, p, name.c_str());
  launcher_binds_refill(model, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name) {
  if (!is_psx(model) || player < 1 || player > 8 || !name || !*name) return;
  const int p = player - 1;
  // Only a GUID is required; the player's source need not be the gamepad.
  if (!guid_of(model, p)[0]) return;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  ltx_psx_pad_binds_rename(path, guid_of(model, p), name);
  set_pad_name(model, p, name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player) {
  if (!is_psx(model) || player < 1 || player > 8) return;
  // A copy is needed: the loop below changes the sources of matching players, which may overwrite
  // the buffer the GUID came from while later players are still to be compared.
  const std::string guid = guid_of(model, player - 1);
  if (guid.empty()) return;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  ltx_psx_pad_binds_delete(path, guid.c_str());
  // Several players can share one GUID, so each gamepad player holding it is switched to source 1.
  for (int q = 0; q < 8; ++q)
    if (gamepad(model, q) && guid == model->settings.pad_guid[q]) launcher_model_set_source(model, q, 1, 0, nullptr, nullptr);
  launcher_binds_refill(model, 0);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player) {
  if (!is_psx(model) || player < 1 || player > 8) return;
  // The save call takes no player, so the whole bindings file is written whichever player asked.
  ltx_psx_binds_save(binds_path());
  launcher_binds_refill(model, player);
}

int launcher_binds_psx_known_count() {
  char path[1024];
  launcher_binds_psx_pad_path(path);
  return ltx_psx_pad_binds_known_count(path);
}

int launcher_binds_psx_known_at(int index, char* key_out, int key_size, char* name_out, int name_size) {
  char path[1024];
  launcher_binds_psx_pad_path(path);
  return ltx_psx_pad_binds_known_at(path, index, key_out, key_size, name_out, name_size);
}

int launcher_binds_psx_name_is_custom(const char* key) {
  // Without a key there is no profile to look up, so the answer is "not custom" and the store is
  // not opened.
  if (!key || !*key) return 0;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  return ltx_psx_pad_binds_name_is_custom(path, key);
}

void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int pad_count) {
  if (!is_psx(model)) return;
  if (!pads) pad_count = 0;
  char path[1024];
  launcher_binds_psx_pad_path(path);
  // Covers all eight slots, not just the visible players that the sync function handles.
  for (int p = 0; p < 8; ++p) {
    if (!gamepad(model, p)) continue;
    if (!guid_of(model, p)[0] && pad_count > 0) {
      const LauncherGamepadInfo* pick = &pads[0];
      for (int i = 0; i < pad_count; ++i) {
        // Only players before p are checked. With pads A and B and no GUIDs set, player 0 takes A,
        // then player 1 sees A held and takes B.
        if (!guid_taken(model, p, pads[i].guid, p)) {
          pick = &pads[i];
          break;
        }
      }
      assign(model, p, *pick);
    }
    const char* guid = guid_of(model, p);
    // Still no GUID means no key to save a profile under, so the player is skipped.
    if (!guid[0]) continue;
    const int custom = ltx_psx_pad_binds_name_is_custom(path, guid);
    std::string name;
    if (custom) {
      name = profile_name(path, guid);
      if (name.empty()) name = binds_fallback_pad_name(guid);
    } else {
      // For automatic names the model's text is only a starting point; a connected pad's own name
      // replaces it below.
      name = binds_name_unusable(model->pad_name[p]) ? binds_fallback_pad_name(guid) : model->pad_name[p];
      const LauncherGamepadInfo* pad = connected(pads, pad_count, guid);
      if (pad && pad->name[0]) {
        set_pad_name(model, p, pad->name);
        // Read back so that the profile receives the cleaned, length-limited name the model now
        // holds.
        name = model->pad_name[p];
        model->pad_device[p] = pad->instance_id;
      }
    }
    ltx_psx_pad_binds_save_profile(path, guid, name.c_str(), custom, std::clamp(model->settings.deadzone[p], 0, 100));
  }
}

// ---------------------------------------------------------------------------------------------
// Binding tables

const int kPsxGamepadBindOrder[3][8] = {
    {0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};

namespace {

// Makes the configured player usable as an array index whatever value the model holds.
int config_player(const LauncherModel* m) { return std::clamp(int(m->config_player), 0, 7); }

const char* button_name(const LauncherModel* m, int button) {
  if (button < 0 || button > 23) return "?";
  // A profile may list fewer than 24 names; buttons beyond its count show "?" instead of reading
  // past the table.
  if (m->profile && m->profile->button_names && button < m->profile->button_count) return m->profile->button_names[button];
  return "?";
}

// Both an empty cell and the literal placeholder count as unbound.
bool bound(const char* cell) { return cell[0] && std::strcmp(cell, "(unbound)") != 0; }

// Returns an empty string when the mode is off, so callers can always pass the result to a %s.
const char* map_all_suffix(const LauncherModel* m) { return m->map_all ? " \xE2\x80\x94 Map All" : ""; }

}  // namespace

int psx_bind_pad_ready(const LauncherModel* model, int player) {
  if (!model || player < 0 || player > 7) return 0;
  return gamepad(model, player) && guid_of(model, player)[0] ? 1 : 0;
}

int psx_bind_cell_duplicate(const LauncherModel* model, int player, const char* text) {
  if (!model || player < 0 || player > 7 || !text || !bound(text)) return 0;
  // The cell asked about is normally counted too, so 2 means one other use. "Space" as primary of
  // row 6 and alternate of row 2 gives 2; so does the same text in both slots of one row.
  int n = 0;
  for (int r = 0; r < 24; ++r) {
    n += std::strcmp(model->key_cells[player][r], text) == 0;
    n += std::strcmp(model->key_cells_alt[player][r], text) == 0;
  }
  return n >= 2 ? 1 : 0;
}

void psx_bind_slot_tooltip(const LauncherModel* model, int player, int button, int slot, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  // Cleared before the argument checks, so an early return leaves an empty string and not stale
  // text.
  out[0] = '\0';
  if (!model || player < 0 || player > 7 || button < 0 || button > 23) return;
  const char* cell = slot == 1 ? model->key_cells_alt[player][button] : model->key_cells[player][button];
  const char* kind = slot == 1 ? "Alternate" : "Primary";
  std::string others;
  // Skips the search for unbound cells and for keys used once, which leaves others empty and
  // selects the shorter text below.
  if (psx_bind_cell_duplicate(model, player, cell)) {
    for (int r = 0; r < 24; ++r) {
      // Only the hovered cell itself is left out. Hovering the primary slot of row 6 still reports
      // row 6 if its alternate holds the same key. A row matching in both slots is named once.
      const bool primary = std::strcmp(model->key_cells[player][r], cell) == 0 && (slot == 1 || r != button);
      const bool alternate = std::strcmp(model->key_cells_alt[player][r], cell) == 0 && (slot == 0 || r != button);
      if (!primary && !alternate) continue;
      if (!others.empty()) others += ", ";
      others += button_name(model, r);
    }
    // The limit counts bytes and can cut the list in the middle of a name.
    if (others.size() > 159) others.resize(159);
  }
  if (others.empty())
    std::snprintf(out, out_size, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", kind,
                  cell[0] ? cell : "(unbound)");
  else
    std::snprintf(out, out_size,
                  "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear", kind,
                  cell, others.c_str());
}

void psx_bind_pad_status(const LauncherModel* model, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  // Pad and key captures share the capturing flag; capture_pad decides which table shows its line,
  // so the two status texts are never both filled.
  if (!model || !model->capturing || !model->capture_pad || model->assist_capture) return;
  if (model->release_pending)
    std::snprintf(out, out_size, "Release Button (Esc cancels, Backspace unbinds)%s", map_all_suffix(model));
  else
    std::snprintf(out, out_size, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                  button_name(model, model->capture_row), map_all_suffix(model));
}

void psx_bind_key_status(const LauncherModel* model, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  // Hotkey and camera captures also set no pad flag, so they are excluded by name to keep their
  // keys from being announced as a button binding.
  if (!model || !model->capturing || model->capture_pad || model->assist_capture || model->hotkey_capture ||
      model->camera_capture)
    return;
  std::snprintf(out, out_size, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                model->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                button_name(model, model->capture_row), map_all_suffix(model));
}

void psx_bind_pad_button_text(const LauncherModel* model, int player, int button, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!model || player < 0 || player > 7 || button < 0 || button > 23) return;
  // capture_row holds no player, so the configured player must match too; otherwise the same row
  // would show the prompt for every player.
  if (model->capturing && model->capture_pad && !model->assist_capture && model->capture_row == button &&
      config_player(model) == player) {
    binds_copy(out, out_size, model->release_pending ? "[ release button... ]" : "[ press a button... ]");
    return;
  }
  binds_copy(out, out_size, model->pad_cells[player][button][0] ? model->pad_cells[player][button] : "(unbound)");
}
