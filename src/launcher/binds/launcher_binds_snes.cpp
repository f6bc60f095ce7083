/*
 * Turns the SNES pad lists of config.ini into display cells and back, and keeps a copy of such a
 * list, with a deadzone and a name, for each controller GUID. The file is the shared state: a
 * reader parses it afresh and a change goes straight back, so the model holds labels but not the
 * list itself. An edit reads the whole list, replaces one item and writes the whole list. Applying
 * a profile copies its list over the player's [GamepadMap] entry and then refills the cells;
 * saving copies the other way.
 */
#include "launcher/binds/launcher_binds_snes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/util/binds_ini.h"
#include "launcher/binds/binds_shared.h"
#include "launcher/util/launcher_ini_kv.h"
#include "launcher/model/launcher_model.h"

// In file order, not display order. These also stand in for a missing list and for the tail of a
// short one.
const char* const kSnesGamepadDefaultControls[kSnesPadItems] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Row 4 (a) maps to position 6, whose default is "B"; row 10 (start) maps to 5 and row 11 (select)
// to 4.
const int kSnesUiToGamepadConfig[kSnesPadItems] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

namespace {

bool is_snes(const LauncherModel* m) { return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "snes") == 0; }

const char* map_key(int index) { return index == 1 ? "ControlsP2" : "Controls"; }

std::string profile_section(const char* guid) { return std::string("Controller.") + guid; }

// config.ini's lines, trimmed (leading blanks and tabs; trailing blanks, tabs and CR), empty
// ones gone.
std::vector<std::string> config_lines() {
  // Nothing is cached, so a read that follows a write sees it. An unreadable file gives no lines,
  // which callers treat as no entries.
  std::string text;
  std::vector<std::string> out;
  if (binds_read(launcher_binds_config_path(), text) != BindsRead::Ok) return out;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    // A last line without a line feed still counts: start then moves past the end and the loop
    // stops.
    if (lf == std::string::npos) lf = text.size();
    std::string_view line(text.data() + start, lf - start);
    start = lf + 1;
    while (!line.empty() && binds_is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && (binds_is_blank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    // Dropping empty lines is what lets the callers look at line[0] unchecked.
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

// Overwrites items from the front, so the caller must fill them first: a value with three entries
// leaves positions 3 to 11 as they were. An entry left empty between commas clears its position,
// and entries past the twelfth are ignored.
void parse_items(std::string value, char items[kSnesPadItems][kSnesPadItemSize]) {
  const size_t hash = value.find('#');
  if (hash != std::string::npos) value.resize(hash);
  size_t start = 0;
  for (int i = 0; i < kSnesPadItems; ++i) {
    const size_t comma = value.find(',', start);
    std::string_view item(value.data() + start, (comma == std::string::npos ? value.size() : comma) - start);
    while (!item.empty() && binds_is_blank(item.front())) item.remove_prefix(1);
    while (!item.empty() && (binds_is_blank(item.back()) || item.back() == '\r')) item.remove_suffix(1);
    binds_copy(items[i], kSnesPadItemSize, std::string(item.substr(0, 47)).c_str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// Cleared items keep their commas so later ones don't shift. With the last one cleared the text
// ends in "Lb, "; trimmed to "Lb,", it still parses to an empty twelfth item. The longest list is
// 12 * 47 + 11 * 2 = 586 characters, which fits the 768-byte profile buffers.
std::string join(const char items[kSnesPadItems][kSnesPadItemSize]) {
  std::string out;
  for (int i = 0; i < kSnesPadItems; ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  if (out.size() > 767) out.resize(767);
  return out;
}

// The table follows SDL's game-controller button numbers. For axes, just the two triggers (4 and
// 5) have a name; stick axes and a negative direction give null, which the caller takes as "change
// nothing".
const char* input_name(int kind, int code, int direction) {
  static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back",   "Guide",    "Start",    "L3",
                                           "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
  if (kind == 1) return code >= 0 && code < 15 ? kButtons[code] : nullptr;
  if (kind == 2 && direction >= 0) return code == 4 ? "L2" : code == 5 ? "R2" : nullptr;
  return nullptr;
}

bool player_ok(const LauncherModel* m, int player) { return is_snes(m) && player >= 1 && player <= 2; }
// Needs a player already checked by player_ok, since the index isn't tested here.
const char* guid_of(const LauncherModel* m, int player) { return m->settings.pad_guid[player - 1]; }
void write_profile(const char* guid, const char* key, const char* value) {
  launcher_ini_kv_write(launcher_binds_config_path(), profile_section(guid).c_str(), key, value);
}

}  // namespace

void snes_gamepad_read_config_order(int index, char items[kSnesPadItems][kSnesPadItemSize]) {
  // Defaults go in first, so a missing file, section or key, or a short list, still yields twelve
  // usable items.
  for (int i = 0; i < kSnesPadItems; ++i) binds_copy(items[i], kSnesPadItemSize, kSnesGamepadDefaultControls[i]);
  bool in_map = false;
  for (const std::string& line : config_lines()) {
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      in_map = binds_equal_nocase(binds_bracket_name(line), "GamepadMap");
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_map || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && binds_is_blank(key.back())) key.pop_back();
    if (!binds_equal_nocase(key, map_key(index))) continue;
    parse_items(line.substr(eq + 1), items);
    // The first matching key in any [GamepadMap] section wins; later duplicates are not read.
    return;
  }
}

void snes_gamepad_write_config_order(int index, const char items[kSnesPadItems][kSnesPadItemSize]) {
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", map_key(index), join(items).c_str());
}

void snes_gamepad_reset_player(int index) {
  char items[kSnesPadItems][kSnesPadItemSize];
  for (int i = 0; i < kSnesPadItems; ++i) binds_copy(items[i], kSnesPadItemSize, kSnesGamepadDefaultControls[i]);
  snes_gamepad_write_config_order(index, items);
}

void snes_gamepad_set_button(LauncherModel* model, int index, int row, int kind, int code, int direction) {
  if (index < 0 || index > 1 || row < 0 || row >= kSnesPadItems) return;
  const char* name = kind == 0 ? "" : input_name(kind, code, direction);
  // Leaves before the file is touched, so an input without a name keeps the old binding.
  if (!name) return;
  char items[kSnesPadItems][kSnesPadItemSize];
  snes_gamepad_read_config_order(index, items);
  // The row must be translated here: button 1 on row 4 stores "B" at position 6.
  binds_copy(items[kSnesUiToGamepadConfig[row]], kSnesPadItemSize, name);
  // Writes all twelve items, so defaults that were merely implied become explicit in the file.
  snes_gamepad_write_config_order(index, items);
  if (!model) return;
  if (kind == 0) binds_copy(model->pad_cells[index][row], kBindCellSize, "(unbound)");
  else snes_gamepad_label(name, model->pad_cells[index][row]);
}

// Names compare without case and both spellings of a shoulder share a label ("Lb" and "L1" show
// "L1"). A name not in the table is shown as it stands.
void snes_gamepad_label(const char* name, char cell[32]) {
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {{"L1", "L1"},   {"Lb", "L1"},       {"R1", "R1"},         {"Rb", "R1"},
                 {"L2", "L2"},   {"R2", "R2"},       {"L3", "L3"},         {"R3", "R3"},
                 {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                 {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"}};
  const char* text = name ? name : "";
  for (const auto& l : kLabels)
    if (binds_equal_nocase(text, l.name)) {
      text = l.label;
      break;
    }
  binds_copy(cell, kBindCellSize, text);
}

void snes_gamepad_fill_cells(LauncherModel* model, int index) {
  if (!model || index < 0 || index > 1) return;
  char items[kSnesPadItems][kSnesPadItemSize];
  snes_gamepad_read_config_order(index, items);
  for (int r = 0; r < kSnesPadItems; ++r) {
    const char* item = items[kSnesUiToGamepadConfig[r]];
    if (item[0]) snes_gamepad_label(item, model->pad_cells[index][r]);
    else binds_copy(model->pad_cells[index][r], kBindCellSize, "(unbound)");
  }
}

// The first matching key decides, even when its value is empty: the result is then 0, the same as
// for a missing key. out may be null to test for presence alone, and otherwise ends up empty when
// nothing is found.
int snes_profile_get(const char* guid, const char* key, char* out, size_t out_size) {
  if (out && out_size) out[0] = '\0';
  if (!guid || !*guid || !key) return 0;
  const std::string section = profile_section(guid);
  bool in_section = false;
  for (const std::string& line : config_lines()) {
    if (line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      in_section = binds_equal_nocase(binds_bracket_name(line), section);
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    if (!binds_equal_nocase(binds_trim_blanks(std::string_view(line).substr(0, eq)), key)) continue;
    const std::string value = binds_trim_blanks(std::string_view(line).substr(eq + 1));
    if (out && out_size) binds_copy(out, out_size, value.c_str());
    return value.empty() ? 0 : 1;
  }
  return 0;
}

int launcher_binds_snes_profile_exists(LauncherModel* model, int player) {
  if (!player_ok(model, player) || !guid_of(model, player)[0]) return 0;
  char buf[768];
  // A deadzone alone doesn't make a profile; a list or a name does.
  return snes_profile_get(guid_of(model, player), "Controls", buf, sizeof buf) ||
                 snes_profile_get(guid_of(model, player), "Name", buf, sizeof buf)
             ? 1
             : 0;
}

void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
  if (!player_ok(model, player) || !guid_of(model, player)[0]) return;
  const std::string guid = guid_of(model, player);
  char items[kSnesPadItems][kSnesPadItemSize];
  // Takes the list from the file rather than from the cells, which hold labels and not the stored
  // names.
  snes_gamepad_read_config_order(player - 1, items);
  write_profile(guid.c_str(), "Controls", join(items).c_str());
  write_profile(guid.c_str(), "Deadzone", binds_itoa(std::clamp(model->settings.deadzone[player - 1], 0, 100)).c_str());
  const std::string name = binds_clean(model->pad_name[player - 1]);
  // An empty name is not written, so a name saved earlier survives.
  if (!name.empty()) write_profile(guid.c_str(), "Name", name.c_str());
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
  if (!player_ok(model, player) || !guid_of(model, player)[0] || !name || !*name) return;
  char clean[64];
  // Cleaned once, so the file and the model get the same text.
  binds_copy_clean(clean, sizeof clean, name);
  write_profile(guid_of(model, player), "Name", clean);
  write_profile(guid_of(model, player), "NameCustom", "1");
  binds_copy(model->pad_name[player - 1], sizeof model->pad_name[0], clean);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
  if (!player_ok(model, player) || !guid_of(model, player)[0]) return;
  const char* guid = guid_of(model, player);
  // Blank values are enough: snes_profile_get treats them as missing, so the profile no longer
  // exists for the launcher. The player's current [GamepadMap] list and the model stay unchanged.
  write_profile(guid, "Controls", "");
  write_profile(guid, "Name", "");
  write_profile(guid, "NameCustom", "0");
  write_profile(guid, "Deadzone", "");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
  if (!player_ok(model, player) || !guid_of(model, player)[0]) return;
  const std::string guid = guid_of(model, player);
  char value[768];
  // Without a saved list the player's present mapping stays. The write must come before the next
  // lookup, which reuses the buffer.
  if (snes_profile_get(guid.c_str(), "Controls", value, sizeof value))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", map_key(player - 1), value);
  model->settings.deadzone[player - 1] =
      snes_profile_get(guid.c_str(), "Deadzone", value, sizeof value) ? std::clamp(binds_atoi(value), 0, 100) : 10;
  if (snes_profile_get(guid.c_str(), "Name", value, sizeof value))
    binds_copy_clean(model->pad_name[player - 1], sizeof model->pad_name[0], value);
  // Comes last so that the refill follows the new [GamepadMap] entry.
  launcher_binds_refill(model, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int pad_count) {
  if (!is_snes(model)) return;
  // With no pads the first pass is skipped, but saved names are still filled in below.
  if (!pads) pad_count = 0;
  auto gamepad = [&](int p) { return model->settings.input_source[p] == 2; };
  if (pad_count > 0) {
    // Player 1 chooses first, and each player takes the first listed pad whose GUID the other
    // gamepad player doesn't hold. Players who already have a GUID keep it, even while that pad is
    // absent.
    for (int p = 0; p < 2; ++p) {
      if (!gamepad(p) || model->settings.pad_guid[p][0]) continue;
      const int other = 1 - p;
      for (int i = 0; i < pad_count; ++i) {
        if (!pads[i].guid[0]) continue;
        if (gamepad(other) && std::strcmp(model->settings.pad_guid[other], pads[i].guid) == 0) continue;
        char name[64];
        binds_copy_clean(name, sizeof name, pads[i].name);
        launcher_model_set_source(model, p, 2, pads[i].instance_id, name, pads[i].guid);
        // The profile is looked up by the GUID in the model, so the source has to be set before
        // this call.
        launcher_binds_apply_snes_pad_profile(model, p + 1);
        break;
      }
    }
  }
  for (int p = 0; p < 2; ++p) {
    const char* guid = model->settings.pad_guid[p];
    if (!gamepad(p) || !guid[0]) continue;
    char name[768];
    // A name saved in the profile beats the one the controller reports.
    if (snes_profile_get(guid, "Name", name, sizeof name)) {
      binds_copy_clean(model->pad_name[p], sizeof model->pad_name[0], name);
      continue;
    }
    // Without a saved name, the connected pad with the same GUID supplies the name and its current
    // instance id; if none matches, both stay as they were.
    for (int i = 0; i < pad_count; ++i) {
      if (std::strcmp(pads[i].guid, guid) != 0) continue;
      binds_copy_clean(model->pad_name[p], sizeof model->pad_name[0], pads[i].name);
      model->pad_device[p] = pads[i].instance_id;
      break;
    }
  }
}
