/*
 * Holds the NES keyboard bindings, the Zapper switches and the camera keys in memory and keeps
 * them in step with an ini file. Init sets the defaults, reads the file over them, and then either
 * adds camera keys the file lacks or creates the file from a template. The other calls, apart from
 * the Zapper setter, run init on first use and then work on the shared tables. A change goes into
 * memory first and then to the file key by key, so the template is used only when the file is
 * missing.
 */
#include "launcher/binds/nes_binds.h"

#include <cstring>
#include <string>

#include "launcher/util/binds_ini.h"
#include "launcher/binds/binds_shared.h"
#include "launcher/util/launcher_ini_kv.h"

const char* const kNesKbKeyName[kNesButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const kNesCameraKeyName[kNesCameraActions] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};

namespace {

// The columns follow kNesKbKeyName and the rows are the first two players. Players 3 and 4 have no
// row and start unbound, with scancode 0.
constexpr int kDefaults[2][kNesButtons] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
constexpr int kCameraDefaults[kNesCameraActions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order of the button lines in a new file: a, b, select, start, then the four directions. It
// affects nothing but the template.
constexpr int kRunnerOrder[kNesButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

int s_nes_binds[kNesPlayers][kNesButtons];
int s_nes_camera_binds[kNesCameraActions];
// Records which camera keys the file named, so that init can tell a missing line from one that
// merely repeats the default.
bool s_nes_camera_seen[kNesCameraActions];
int s_nes_zapper_mouse = 1;
int s_nes_zapper_crosshair = 1;
bool s_nes_binds_init = false;

const char* path_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

void default_player(unsigned p) {
  for (int b = 0; b < kNesButtons; ++b) s_nes_binds[p][b] = p < 2 ? kDefaults[p][b] : 0;
}

std::string section_of(unsigned player) { return "player" + binds_itoa(player + 1); }

// Builds the text from the current tables, so the defaults must be in place before it is called.
// Sections are written for players 1 and 2 only.
std::string template_text() {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  for (unsigned p = 0; p < 2; ++p) {
    out += "[" + section_of(p) + "]\n";
    for (int b : kRunnerOrder) out += std::string(kNesKbKeyName[b]) + " = " + binds_scancode_value(s_nes_binds[p][b]) + "\n";
    out += '\n';
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  out += "[camera]\n# Optional Zudad/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int a = 0; a < kNesCameraActions; ++a)
    out += std::string(kNesCameraKeyName[a]) + " = " + binds_scancode_value(s_nes_camera_binds[a]) + "\n";
  out += '\n';
  out += "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
  // These sections are for the runner: nes_kb_load_ini does not know their names and passes over
  // their lines.
  for (int g = 1; g <= 2; ++g) {
    out += "[gamepad" + binds_itoa(g) + "]\n";
    out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  return out;
}

void nes_kb_load_ini(const std::string& text) {
  // The first numbers, 0 to 3, are the players themselves, so kZapper and kCamera have to stay at
  // or above kNesPlayers. A larger player count would collide with them.
  enum { kNone = -1, kZapper = 4, kCamera = 5 };
  int section = kNone;
  for (const std::string& raw : binds_fgets_lines(text, 256)) {
    std::string line = raw;
    while (!line.empty() && binds_is_space(line.back())) line.pop_back();
    size_t i = 0;
    while (i < line.size() && binds_is_space(line[i])) ++i;
    if (i == line.size() || line[i] == '#' || line[i] == ';') continue;
    line.erase(0, i);
    if (line[0] == '[') {
      const std::string name = binds_bracket_name(line);
      // The section is cleared before the names are tried, so the keys under an unknown header are
      // ignored. Without this, "a = a,b" under [gamepad1] would be taken as a key of the section
      // before it.
      section = kNone;
      for (int p = 0; p < kNesPlayers; ++p)
        if (name == section_of(unsigned(p))) section = p;
      if (name == "zapper") section = kZapper;
      if (name == "camera") section = kCamera;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section == kNone) continue;
    const std::string key = binds_lower(binds_trim(std::string_view(line).substr(0, eq)));
    const std::string value = binds_trim(std::string_view(line).substr(eq + 1));
    if (section < kNesPlayers) {
      for (int b = 0; b < kNesButtons; ++b)
        if (key == kNesKbKeyName[b]) s_nes_binds[section][b] = binds_scancode_from_name(value, false);
    } else if (section == kCamera) {
      for (int a = 0; a < kNesCameraActions; ++a) {
        if (key != kNesCameraKeyName[a]) continue;
        s_nes_camera_binds[a] = binds_scancode_from_name(value, false);
        // Set for whatever value the line has, so init leaves a camera line that is already in the
        // file as it stands.
        s_nes_camera_seen[a] = true;
      }
    } else if (key == "mouse" || key == "crosshair") {
      // Only [zapper] gets this far, since players, camera and unknown sections are handled above.
      // "true", "1" and "yes" in any case switch on; other text, an empty value included, switches
      // off.
      const std::string v = binds_lower(value.substr(0, 15));
      const int on = v == "true" || v == "1" || v == "yes";
      (key == "mouse" ? s_nes_zapper_mouse : s_nes_zapper_crosshair) = on;
    }
  }
}

// The path counts only for the first load. Later calls with another path keep the tables and
// merely write elsewhere.
void ensure(const char* path) {
  if (!s_nes_binds_init) ltx_nes_binds_init(path);
}

void write_key(const char* path, const char* section, const char* key, int scancode) {
  launcher_ini_kv_write_exact(path_or_default(path), section, key, binds_scancode_value(scancode).c_str());
}

}  // namespace

// Reads again on every direct call and drops what memory held. The defaults come before the read
// because a file may name only some of the keys.
void ltx_nes_binds_init(const char* path) {
  const char* file = path_or_default(path);
  s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
  for (unsigned p = 0; p < kNesPlayers; ++p) default_player(p);
  std::memcpy(s_nes_camera_binds, kCameraDefaults, sizeof kCameraDefaults);
  std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
  std::string text;
  const BindsRead got = binds_read(file, text);
  // A read that fails for another reason than a missing file takes neither branch: the defaults
  // stay in memory and the file is not touched.
  if (got == BindsRead::Ok) {
    nes_kb_load_ini(text);
    // Files from before the camera gain its keys.
    for (int a = 0; a < kNesCameraActions; ++a)
      if (!s_nes_camera_seen[a]) write_key(file, "camera", kNesCameraKeyName[a], s_nes_camera_binds[a]);
  } else if (got == BindsRead::Missing) {
    binds_write(file, template_text());
  }
  s_nes_binds_init = true;
}

// An index out of range gives 0, the same answer as an unbound button.
int ltx_nes_binds_get(const char* path, unsigned player, unsigned button) {
  ensure(path);
  return player < kNesPlayers && button < kNesButtons ? s_nes_binds[player][button] : 0;
}

void ltx_nes_binds_set(const char* path, unsigned player, unsigned button, int scancode) {
  ensure(path);
  if (player >= kNesPlayers || button >= kNesButtons) return;
  s_nes_binds[player][button] = scancode;
  // Sections count players from 1, so player 0 is written under [player1].
  write_key(path, section_of(player).c_str(), kNesKbKeyName[button], scancode);
}

void ltx_nes_binds_reset(const char* path, unsigned player) {
  ensure(path);
  if (player >= kNesPlayers) return;
  default_player(player);
  // Each button is written by itself, which leaves the other lines of the section alone. For
  // players 3 and 4 this writes the unbound value.
  for (int b = 0; b < kNesButtons; ++b) write_key(path, section_of(player).c_str(), kNesKbKeyName[b], s_nes_binds[player][b]);
}

void ltx_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out) {
  ensure(path);
  if (mouse_out) *mouse_out = s_nes_zapper_mouse;
  if (crosshair_out) *crosshair_out = s_nes_zapper_crosshair;
}

// Does not load the store first. If the first load comes later, init puts both switches back to 1
// and then takes them from the file, so it is these two writes that carry the new values across.
void ltx_nes_zapper_set(const char* path, int mouse, int crosshair) {
  s_nes_zapper_mouse = mouse ? 1 : 0;
  s_nes_zapper_crosshair = crosshair ? 1 : 0;
  launcher_ini_kv_write_exact(path_or_default(path), "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
  launcher_ini_kv_write_exact(path_or_default(path), "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int ltx_nes_camera_bind_get(const char* path, unsigned action) {
  ensure(path);
  return action < kNesCameraActions ? s_nes_camera_binds[action] : 0;
}

void ltx_nes_camera_bind_set(const char* path, unsigned action, int scancode) {
  ensure(path);
  if (action >= kNesCameraActions) return;
  s_nes_camera_binds[action] = scancode;
  write_key(path, "camera", kNesCameraKeyName[action], scancode);
}

// Resets the whole camera group; there is no reset for a single action.
void ltx_nes_camera_bind_reset(const char* path) {
  ensure(path);
  std::memcpy(s_nes_camera_binds, kCameraDefaults, sizeof kCameraDefaults);
  for (int a = 0; a < kNesCameraActions; ++a) write_key(path, "camera", kNesCameraKeyName[a], s_nes_camera_binds[a]);
}
