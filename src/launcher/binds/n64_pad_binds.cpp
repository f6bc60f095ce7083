/*
 * Binds the generic gamepad profile store to the N64 by giving it one fixed description, and adds
 * the commands that save, rename and delete a player's controller profile. The thin wrappers pass
 * that description on with their own arguments unchanged. The commands take a player number from 1
 * to 8, find the pad's GUID in the launcher model, work out the path of the profile file, change
 * the store and then bring the model into line with it. They do nothing for another console or for
 * a player without a GUID.
 */
#include "launcher/binds/n64_pad_binds.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/util/binds_ini.h"
#include "launcher/binds/binds_shared.h"
#include "launcher/model/launcher_model.h"

namespace {

// Rows pair by position with kN64PadDefaults. The names must stay in lower case, because the store
// lower-cases a key from the file before comparing it with them.
const char* const kN64PadKeyName[18] = {"a",      "b",      "z",        "start",    "dpad_up",  "dpad_down",
                                        "dpad_left", "dpad_right", "l",   "r",        "c_up",     "c_down",
                                        "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
// A cell is a button name, or an axis name followed by its direction: row 2, "z", defaults to
// "lefttrigger+", and row 10, "c_up", to "righty-".
const char* const kN64PadDefaults[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                         "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                         "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
// The store writes this text only when the old file has no lines of its own to keep, so edits to
// an existing file's comments survive.
constexpr const char* kN64Seed =
    "; quillon input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

bool is_n64(const LauncherModel* m) { return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "n64") == 0; }

}  // namespace

// The store is found by the address of this object, not by its contents, so a copy passed instead
// would claim a second store. With no markers given, a file is not rewritten merely because a
// marker is absent.
const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0, kN64Seed, nullptr, 4};

// Only the folder of base is used: "cfg/input.cfg" gives "cfg/input.ini", and a bare "input.cfg"
// gives "input.ini".
void ltx_n64_pad_binds_path(const char* base, char* out, int out_size) {
  ltx_pad_binds_sibling_path(base, "input.ini", out, out_size);
}
void ltx_n64_pad_binds_source(const char* path, const char* key, int row, char* out, int out_size) {
  ltx_pad_binds_label(&kN64PadSpec, path, key, row, out, out_size);
}
void ltx_n64_pad_binds_init(const char* path) { ltx_pad_binds_init(&kN64PadSpec, path); }
void ltx_n64_pad_binds_set(const char* path, const char* key, int row, int kind, int code, int direction) {
  ltx_pad_binds_set(&kN64PadSpec, path, key, row, kind, code, direction);
}
void ltx_n64_pad_binds_reset(const char* path, const char* key) { ltx_pad_binds_reset(&kN64PadSpec, path, key); }
void ltx_n64_pad_binds_remember(const char* path, const char* key, const char* name, int dead_zone) {
  ltx_pad_binds_remember(&kN64PadSpec, path, key, name, dead_zone);
}
void ltx_n64_pad_binds_save_profile(const char* path, const char* key, const char* name, int name_custom,
                                    int dead_zone) {
  ltx_pad_binds_save_profile(&kN64PadSpec, path, key, name, name_custom, dead_zone);
}
void ltx_n64_pad_binds_rename(const char* path, const char* key, const char* name) {
  ltx_pad_binds_rename(&kN64PadSpec, path, key, name);
}
void ltx_n64_pad_binds_delete(const char* path, const char* key) { ltx_pad_binds_delete(&kN64PadSpec, path, key); }
int ltx_n64_pad_binds_known_count(const char* path) { return ltx_pad_binds_known_count(&kN64PadSpec, path); }
int ltx_n64_pad_binds_known_at(const char* path, int index, char* key_out, int key_size, char* name_out,
                               int name_size) {
  return ltx_pad_binds_known_at(&kN64PadSpec, path, index, key_out, key_size, name_out, name_size);
}
void ltx_n64_pad_binds_name(const char* path, const char* key, char* out, int out_size) {
  ltx_pad_binds_name(&kN64PadSpec, path, key, out, out_size);
}
int ltx_n64_pad_binds_name_is_custom(const char* path, const char* key) {
  return ltx_pad_binds_name_is_custom(&kN64PadSpec, path, key);
}
int ltx_n64_pad_binds_deadzone(const char* path, const char* key) {
  return ltx_pad_binds_deadzone(&kN64PadSpec, path, key);
}

void launcher_binds_n64_pad_path(char out[1024]) {
  ltx_n64_pad_binds_path(g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "input.cfg",
                         out, 1024);
}

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player) {
  if (!is_n64(model) || player < 1 || player > 8) return;
  const int p = player - 1;
  const char* guid = model->settings.pad_guid[p];
  // Only a player on source 2 with a GUID has a pad whose profile can be saved.
  if (model->settings.input_source[p] != 2 || !guid[0]) return;
  char path[1024];
  launcher_binds_n64_pad_path(path);
  // An unusable name is replaced by one made from the GUID, so the profile does not end up without
  // a readable name.
  const std::string name = binds_name_unusable(model->pad_name[p]) ? binds_fallback_pad_name(guid) : model->pad_name[p];
  // The custom flag is read from the store and handed back unchanged. Saving thus does not turn an
  // automatic name into a custom one; only a rename does that.
  ltx_n64_pad_binds_save_profile(path, guid, name.c_str(), ltx_n64_pad_binds_name_is_custom(path, guid),
                                 std::clamp(model->settings.deadzone[p], 0, 100));
  binds_copy_clean(model->pad_name[p], sizeof model->pad_name[p], name.c_str());
  launcher_binds_refill(model, 0);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name) {
  if (!is_n64(model) || player < 1 || player > 8 || !name || !*name) return;
  const int p = player - 1;
  // A GUID is enough here; unlike saving, renaming does not ask for source 2.
  if (!model->settings.pad_guid[p][0]) return;
  char path[1024];
  launcher_binds_n64_pad_path(path);
  ltx_n64_pad_binds_rename(path, model->settings.pad_guid[p], name);
  binds_copy_clean(model->pad_name[p], sizeof model->pad_name[p], name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player) {
  if (!is_n64(model) || player < 1 || player > 8) return;
  // The GUID is held in a copy, so the loop below goes on comparing with the same text even if a
  // change of source alters the model's own GUIDs.
  const std::string guid = model->settings.pad_guid[player - 1];
  if (guid.empty()) return;
  char path[1024];
  launcher_binds_n64_pad_path(path);
  ltx_n64_pad_binds_delete(path, guid.c_str());
  // Several players may use the same pad, so the search covers all eight and moves those on source
  // 2 with this GUID to source 1. Here players are counted from 0.
  for (int q = 0; q < 8; ++q)
    if (model->settings.input_source[q] == 2 && guid == model->settings.pad_guid[q])
      launcher_model_set_source(model, q, 1, 0, nullptr, nullptr);
  launcher_binds_refill(model, 0);
}
