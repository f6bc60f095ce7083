// Every console's binding store over an arbitrary file: read it, change a few cells as the
// input says, have the store write its file, read that file again and require the same table.
// The first byte picks the store ('0' GBA keybinds.ini, '1' SNES pad lists in config.ini,
// '2' N64 input.cfg, '3' PlayStation keyboard, '4' PlayStation pad profiles, '5' NES, '6' Genesis,
// '7' Game Boy); then the file's text, and after a NUL the changes.
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_files.h"
#include "launcher/util/binds_ini.h"
#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_snes.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"

namespace {

using fuzz_files::Input;

// A key the launcher can bind from one byte: SDL names it (a capture only takes such keys), or
// one of the PlayStation store's mouse buttons; 0 otherwise.
int scancode(uint8_t b, bool mouse) {
  if (mouse && b >= 250) return 513 + (b - 250) % 5;
  const char* name = SDL_GetScancodeName(SDL_Scancode(b));
  return name && *name ? b : 0;
}

// Keys are stored by name, and a few scancodes share one (Return and Return2): the tables
// compare by the name that goes into the file.
std::string key_name(int code) {
  return code >= 513 && code <= 517 ? "Mouse" + std::to_string(code - 512) : binds_scancode_value(code);
}

// A key the file cannot hold (one whose name has a '#', read from a file written by hand) is
// unbound to the game, and the launcher shows and writes it so.
std::vector<std::string> gba_table() {
  const int32_t* t = lanternui_keybinds_get();
  std::vector<std::string> out;
  for (int i = 0; i < kKeybindsPlayers * kKeybindsRows; ++i)
    out.push_back(lanternui_keybinds_can_name(t[i]) ? key_name(t[i]) : "None");
  return out;
}

void gba(const std::string& file, Input& in) {
  for (int p = 1; p <= kKeybindsPlayers; ++p) lanternui_keybinds_reset_player(p);
  if (!lanternui_keybinds_init(file.c_str())) return;
  while (in.more()) {
    const uint8_t player = in.byte(), row = in.byte();
    const int code = scancode(in.byte(), false);
    if (!lanternui_keybinds_can_name(code)) continue;  // the launcher refuses such a key
    lanternui_keybinds_set_button(1 + player % 2, row % kKeybindsRows, code);
  }
  const std::vector<std::string> first = gba_table();
  if (!lanternui_keybinds_save()) return;
  for (int p = 1; p <= kKeybindsPlayers; ++p) lanternui_keybinds_reset_player(p);
  if (!lanternui_keybinds_init(file.c_str())) fuzz_files::mismatch("GBA keybinds not read back");
  fuzz_files::require_same(first, gba_table(), "GBA keybinds");
}

void snes(const std::string& file, Input&) {
  g_launcher_config_path = file.c_str();
  char first[2][kSnesPadItems][kSnesPadItemSize];
  char second[2][kSnesPadItems][kSnesPadItemSize];
  std::memset(first, 0, sizeof first);
  std::memset(second, 0, sizeof second);
  for (int i = 0; i < 2; ++i) snes_gamepad_read_config_order(i, first[i]);
  for (int i = 0; i < 2; ++i) snes_gamepad_write_config_order(i, first[i]);
  for (int i = 0; i < 2; ++i) snes_gamepad_read_config_order(i, second[i]);
  g_launcher_config_path = nullptr;
  if (std::memcmp(first, second, sizeof first) != 0) fuzz_files::mismatch("SNES gamepad lists");
}

std::vector<std::pair<uint32_t, int32_t>> n64_table(const char* path) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < kN64Inputs; ++i)
      for (int s = 0; s < 2; ++s) {
        N64BindSlot b{};
        ltx_n64_binds_get(path, d, i, s, &b.kind, &b.value);
        out.emplace_back(b.kind, b.value);
      }
  return out;
}

void n64(const std::string& file, Input& in) {
  const char* path = file.c_str();
  ltx_n64_binds_init(path);
  while (in.more()) {
    const uint8_t where = in.byte(), kind = in.byte(), value = in.byte();
    ltx_n64_binds_set(path, where & 1, (where >> 1) % kN64Inputs, where >> 7, kind % 8, value);
  }
  const auto first = n64_table(path);
  ltx_n64_binds_set(path, 0, 0, 0, first[0].first, first[0].second);  // rewrites the whole file
  ltx_n64_binds_init(path);
  fuzz_files::require_same(first, n64_table(path), "N64 input.cfg");
}

std::vector<std::string> psx_table(const char* path) {
  std::vector<std::string> out;
  for (int p = 0; p < kPsxKbPlayers; ++p)
    for (int r = 0; r < kPsxKbRows; ++r)
      for (int s = 0; s < 2; ++s) out.push_back(key_name(int(ltx_psx_binds_get_slot(path, p, r, s))));
  return out;
}

void psx_keyboard(const std::string& file, Input& in) {
  const char* path = file.c_str();
  ltx_psx_binds_init(path);
  while (in.more()) {
    const uint8_t player = in.byte(), row = in.byte(), code = in.byte();
    ltx_psx_binds_set_slot(path, player % kPsxKbPlayers, row % kPsxKbRows, player >> 7, scancode(code, true));
  }
  const std::vector<std::string> first = psx_table(path);
  ltx_psx_binds_save(path);
  ltx_psx_binds_init(path);
  fuzz_files::require_same(first, psx_table(path), "PlayStation keyboard");
}

struct PadProfileView {
  std::string key, name;
  int name_custom, deadzone;
  std::vector<std::string> labels;
  bool operator==(const PadProfileView&) const = default;
};

std::vector<PadProfileView> pad_profiles(const char* path) {
  std::vector<PadProfileView> out;
  const int n = ltx_psx_pad_binds_known_count(path);
  for (int i = 0; i < n; ++i) {
    char key[64] = {}, name[96] = {};
    if (!ltx_psx_pad_binds_known_at(path, i, key, sizeof key, name, sizeof name)) continue;
    PadProfileView v{key, name, ltx_psx_pad_binds_name_is_custom(path, key), ltx_psx_pad_binds_deadzone(path, key), {}};
    for (int r = 0; r < kPadBindsRows; ++r) {
      char label[96] = {};
      ltx_psx_pad_binds_label(path, key, r, label, sizeof label);
      v.labels.push_back(label);
    }
    out.push_back(v);
  }
  return out;
}

void psx_pad(const std::string& file, Input& in) {
  const char* path = file.c_str();
  ltx_pad_binds_forget_stores();
  ltx_psx_pad_binds_init(path);
  std::vector<PadProfileView> first = pad_profiles(path);
  while (in.more() && !first.empty()) {
    const uint8_t which = in.byte(), row = in.byte(), code = in.byte();
    const std::string& key = first[which % first.size()].key;
    ltx_psx_pad_binds_set(path, key.c_str(), row % kPadBindsRows, 1 + (which >> 7), code % 21, (code & 0x80) ? -1 : 1);
  }
  // Opening the file repairs a direction bound to another direction's default (right = dpleft
  // while left keeps dpleft), an edit included: the table to keep is the one read after that.
  ltx_pad_binds_forget_stores();
  ltx_psx_pad_binds_init(path);
  first = pad_profiles(path);
  for (const PadProfileView& p : first)
    ltx_psx_pad_binds_save_profile(path, p.key.c_str(), p.name.c_str(), p.name_custom, p.deadzone);
  ltx_pad_binds_forget_stores();
  ltx_psx_pad_binds_init(path);
  fuzz_files::require_same(first, pad_profiles(path), "PlayStation pad profiles");
  ltx_pad_binds_forget_stores();
}

std::vector<int> nes_table(const char* path) {
  std::vector<int> out;
  for (unsigned p = 0; p < kNesPlayers; ++p)
    for (unsigned b = 0; b < kNesButtons; ++b) out.push_back(ltx_nes_binds_get(path, p, b));
  for (unsigned a = 0; a < kNesCameraActions; ++a) out.push_back(ltx_nes_camera_bind_get(path, a));
  int mouse = 0, crosshair = 0;
  ltx_nes_zapper_get(path, &mouse, &crosshair);
  out.push_back(mouse);
  out.push_back(crosshair);
  return out;
}

void nes(const std::string& file, Input& in) {
  const char* path = file.c_str();
  ltx_nes_binds_init(path);
  while (in.more()) {
    const uint8_t where = in.byte(), code = in.byte();
    if (where & 0x80)
      ltx_nes_camera_bind_set(path, where % kNesCameraActions, scancode(code, false));
    else
      ltx_nes_binds_set(path, (where >> 3) % kNesPlayers, where % kNesButtons, scancode(code, false));
  }
  const std::vector<int> first = nes_table(path);
  // Every key through the key writer, then the file read again.
  for (unsigned p = 0; p < kNesPlayers; ++p)
    for (unsigned b = 0; b < kNesButtons; ++b) ltx_nes_binds_set(path, p, b, first[p * kNesButtons + b]);
  for (unsigned a = 0; a < kNesCameraActions; ++a)
    ltx_nes_camera_bind_set(path, a, first[kNesPlayers * kNesButtons + a]);
  ltx_nes_zapper_set(path, first[first.size() - 2], first[first.size() - 1]);
  ltx_nes_binds_init(path);
  std::vector<int> second = nes_table(path);
  // Keys by name (the last two cells are the Zapper switches).
  for (size_t i = 0; i + 2 < first.size() && i + 2 < second.size(); ++i)
    if (key_name(first[i]) == key_name(second[i])) second[i] = first[i];
  fuzz_files::require_same(first, second, "NES keybinds");
}

std::vector<int> genesis_table(const char* path) {
  std::vector<int> out;
  for (int p = 0; p < kGenPlayers; ++p)
    for (int b = 0; b < kGenButtons; ++b) {
      int kind = 0, code = 0, direction = 0;
      ltx_genesis_binds_get_pad(path, p, b, &kind, &code, &direction);
      if (kind == 0) code = direction = 0;  // an unbound input has no code to keep
      out.insert(out.end(), {ltx_genesis_binds_get_key(path, p, b), kind, code, direction});
    }
  return out;
}

void genesis(const std::string& file, Input& in) {
  const char* path = file.c_str();
  ltx_genesis_binds_init(path);
  while (in.more()) {
    const uint8_t where = in.byte(), code = in.byte();
    const int player = (where >> 4) % kGenPlayers, button = where % kGenButtons;
    if (where & 0x80)
      ltx_genesis_binds_set_pad(path, player, button, code % 3, code % 21, (code & 0x40) ? -1 : 1);
    else
      ltx_genesis_binds_set_key(path, player, button, code);
  }
  const std::vector<int> first = genesis_table(path);
  for (int p = 0; p < kGenPlayers; ++p) ltx_genesis_binds_set_key(path, p, 0, first[p * kGenButtons * 4]);
  ltx_genesis_binds_init(path);
  fuzz_files::require_same(first, genesis_table(path), "Genesis settings.ini");
}

std::vector<int> gb_table(const char* path) {
  std::vector<int> out;
  for (unsigned b = 0; b < kGbButtons; ++b)
    for (unsigned s = 0; s < 2; ++s) out.push_back(ltx_gb_binds_get_slot(path, b, s));
  return out;
}

void gb(const std::string& file, Input& in) {
  const char* path = file.c_str();
  ltx_gb_binds_init(path);
  while (in.more()) {
    const uint8_t where = in.byte(), code = in.byte();
    ltx_gb_binds_set_slot(path, where % kGbButtons, where >> 7, code);
  }
  const std::vector<int> first = gb_table(path);
  ltx_gb_binds_set_slot(path, 0, 0, first[0]);  // rewrites the store's lines
  ltx_gb_binds_init(path);
  fuzz_files::require_same(first, gb_table(path), "Game Boy runtime_prefs.ini");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int store = static_cast<uint8_t>(data[0] - '0') % 8;
  Input in(data + 1, size - 1);
  static const char* const kNames[8] = {"keybinds.ini", "config.ini",   "input.cfg",     "keybinds.ini",
                                        "input.ini",    "keybinds.ini", "settings.ini", "runtime_prefs.ini"};
  const std::string file = fuzz_files::path(kNames[store]);
  fuzz_files::write(file, in.text);
  switch (store) {
    case 0: gba(file, in); break;
    case 1: snes(file, in); break;
    case 2: n64(file, in); break;
    case 3: psx_keyboard(file, in); break;
    case 4: psx_pad(file, in); break;
    case 5: nes(file, in); break;
    case 6: genesis(file, in); break;
    default: gb(file, in); break;
  }
  fuzz_files::remove(file);
  return 0;
}
