// config.ini's readers and writers over an arbitrary file. The first byte picks one:
// '0' the [KeyMap] hotkey cells written back through the key writer, '1' one key written by
// the key writer and read again, '2' the launcher's settings block, '3' the game's [Launcher]
// section, '4' its [Solar] section. Each reads the file, writes what it read and requires the
// second read to give the same.
#include <SDL.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "game/game_launcher_boot.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"

namespace {

using fuzz_files::Input;
using Cells = char[kLauncherHotkeyCount][kHotkeyCellSize];

void hotkeys(const std::string& file) {
  Cells first = {}, second = {};
  launcher_hotkey_cells_load(file.c_str(), first);
  // The launcher writes a hotkey once it is changed from what the window shows.
  for (int i = 0; i < kLauncherHotkeyCount; ++i)
    // A cell cut to its width is display text, not a value.
    if (std::strcmp(first[i], kHotkeyDef[i]) != 0 && std::strlen(first[i]) < kHotkeyCellSize - 1)
      launcher_ini_kv_write(file.c_str(), "KeyMap", kHotkeyKey[i],
                            std::strcmp(first[i], "(unbound)") == 0 ? "None" : first[i]);
  launcher_hotkey_cells_load(file.c_str(), second);
  for (int i = 0; i < kLauncherHotkeyCount; ++i) {
    if (std::strcmp(first[i], second[i]) == 0) continue;
    std::fprintf(stderr, "%s: \"%s\" then \"%s\"\n", kHotkeyKey[i], first[i], second[i]);
    fuzz_files::mismatch("[KeyMap] hotkeys");
  }
}

// One hotkey set the way the launcher sets it (a key and modifiers through its value writer),
// then the cells read again: that cell shows the value, every other key's cell stays.
void one_key(const std::string& file, Input& in) {
  const int index = in.byte() % kLauncherHotkeyCount;
  const uint8_t kind = in.byte(), code = in.byte(), mods = in.byte();
  // A key SDL reports: a character key, a control key, or one named by its scancode.
  int keycode = code & 0x7F;
  if (kind & 0x80)
    keycode = SDL_SCANCODE_TO_KEYCODE(SDL_Scancode(code));
  else if ((keycode < 0x20 || keycode > 0x7E) && keycode != SDLK_BACKSPACE && keycode != SDLK_TAB &&
           keycode != SDLK_RETURN && keycode != SDLK_ESCAPE && keycode != SDLK_DELETE)
    return;
  if (!launcher_hotkey_can_name(keycode)) return;  // the launcher refuses such a key
  const unsigned modifiers = ((mods & 1) ? KMOD_LCTRL : 0) | ((mods & 2) ? KMOD_RALT : 0) | ((mods & 4) ? KMOD_LSHIFT : 0);
  char value[kHotkeyValueSize];
  launcher_hotkey_value(keycode, modifiers, value);
  char expected[kHotkeyCellSize];
  launcher_hotkey_cell_from_value(value, expected);
  Cells before = {}, after = {};
  launcher_hotkey_cells_load(file.c_str(), before);
  launcher_ini_kv_write(file.c_str(), "KeyMap", kHotkeyKey[index], value);
  launcher_hotkey_cells_load(file.c_str(), after);
  for (int i = 0; i < kLauncherHotkeyCount; ++i)
    if (i != index && std::strcmp(before[i], after[i]) != 0) fuzz_files::mismatch("key writer changed another key");
  if (std::strcmp(after[index], expected) != 0) {
    std::fprintf(stderr, "wrote \"%s\", read \"%s\"\n", value, after[index]);
    fuzz_files::mismatch("key writer's value not read back");
  }
}

void settings(const std::string& file) {
  RecompLauncherCConfig config{};
  config.platform = "SUPER QUORVANE";
  config.config_path = file.c_str();
  static LauncherSettings first, baseline, second;
  std::memset(&first, 0, sizeof first);
  std::memset(&baseline, 0, sizeof baseline);
  launcher_settings_load(&first, &config);
  // Rows the writer would not write (outside their range) stay as read in the file.
  launcher_settings_save(&first, &baseline, &config);
  std::memset(&second, 0, sizeof second);
  launcher_settings_load(&second, &config);
  if (std::memcmp(&first, &second, sizeof first) != 0) fuzz_files::mismatch("launcher settings");
}

bool same(const halvern_seam::SeamConfig& a, const halvern_seam::SeamConfig& b) {
  const bool gyro = a.gyro_sensitivity == b.gyro_sensitivity ||
                    (std::isnan(a.gyro_sensitivity) && std::isnan(b.gyro_sensitivity));
  return gyro && a.scale == b.scale && a.fullscreen == b.fullscreen && a.linear_filter == b.linear_filter &&
         a.sharp_filter == b.sharp_filter && a.affine_filter == b.affine_filter && a.screen == b.screen &&
         a.volume == b.volume && a.skip_launcher == b.skip_launcher && a.widescreen == b.widescreen &&
         a.aspect_index == b.aspect_index && a.adaptive_view == b.adaptive_view && a.netplay_view == b.netplay_view &&
         a.assist_tools == b.assist_tools && a.assist_fast_forward_multiplier == b.assist_fast_forward_multiplier &&
         a.assist_rewind_key == b.assist_rewind_key && a.assist_fast_key == b.assist_fast_key &&
         a.assist_rewind_pad == b.assist_rewind_pad && a.assist_fast_pad == b.assist_fast_pad &&
         a.rom_patch_enabled == b.rom_patch_enabled && a.rom_patch_path == b.rom_patch_path;
}

// The writer keeps each value on one line: a carriage return inside one goes, and so do the
// outer blanks the reader would drop.
std::string one_line(std::string s) {
  std::erase(s, '\r');
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The writer keeps gyro_sensitivity to six significant digits ("%g"): what comes back is the
// value so rounded.
float six_digits(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, double(v), std::chars_format::general, 6);
  *r.ptr = '\0';
  return std::strtof(buf, nullptr);
}

void seam_launcher(const std::string& file) {
  halvern_seam::SeamConfig first = halvern_seam::seam_config_initial();
  halvern_seam::seam_config_load(file, &first);
  halvern_seam::seam_config_save(file, first);
  first.rom_patch_path = one_line(first.rom_patch_path);
  first.gyro_sensitivity = six_digits(first.gyro_sensitivity);
  halvern_seam::SeamConfig second = halvern_seam::seam_config_initial();
  halvern_seam::seam_config_load(file, &second);
  if (!same(first, second)) fuzz_files::mismatch("[Launcher] section");
}

void seam_solar(const std::string& file) {
  halvern_seam::SeamSolar first = halvern_seam::seam_solar_initial();
  halvern_seam::seam_solar_load(file, &first);
  halvern_seam::seam_solar_save(file, first);
  first.zip = one_line(first.zip);
  first.country = one_line(first.country);
  halvern_seam::SeamSolar second = halvern_seam::seam_solar_initial();
  halvern_seam::seam_solar_load(file, &second);
  if (first.zip != second.zip || first.country != second.country || first.source != second.source ||
      first.manual_step != second.manual_step || first.full_sun != second.full_sun)
    fuzz_files::mismatch("[Solar] section");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input in(data + 1, size - 1);
  const std::string file = fuzz_files::path("config.ini");
  fuzz_files::write(file, in.text);
  switch (static_cast<uint8_t>(data[0] - '0') % 5) {
    case 0: hotkeys(file); break;
    case 1: one_key(file, in); break;
    case 2: settings(file); break;
    case 3: seam_launcher(file); break;
    default: seam_solar(file); break;
  }
  fuzz_files::remove(file);
  return 0;
}
