#include "launcher/launcher_binds.h"

#include <SDL.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "launcher/launcher_model.h"

const char* const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen",     "Reset",         "Pause",        "PauseDimmed", "Turbo",         "WindowBigger",
    "WindowSmaller",  "VolumeUp",      "VolumeDown",   "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",    "SolarLive",     "Rewind",       "SaveStateMenu", "OpenLauncher",  "TurboToggle"};
const char* const kHotkeyDef[kLauncherHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -",
    "F",          "R",      "",        "",  "",    "F8", "F7", "Ctrl+L", "F9"};

namespace {

// config.ini is a few kilobytes; anything past this is not a settings file.
constexpr size_t kMaxIniSize = size_t(16) << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

bool is_blank_line(const std::string& s) { return skip_blanks(s, 0) == s.size(); }

bool is_header(const std::string& line) {
  const size_t i = skip_blanks(line, 0);
  return i < line.size() && line[i] == '[';
}

std::string header_name(const std::string& line) {
  const size_t open = skip_blanks(line, 0) + 1;
  const size_t close = line.find(']', open);
  return line.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

bool equals_nocase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The key at position i of line, followed (after blanks) by '='.
bool key_at(const std::string& line, size_t i, const char* key) {
  const size_t n = std::strlen(key);
  if (line.size() - i < n || strncasecmp(line.data() + i, key, n) != 0) return false;
  const size_t j = skip_blanks(line, i + n);
  return j < line.size() && line[j] == '=';
}

// Lines at each LF; a CR before an LF or at the very end dropped; a last piece without LF
// counts only when it is not empty.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const bool last = lf == std::string::npos;
    size_t end = last ? text.size() : lf;
    if (end > start && text[end - 1] == '\r') --end;
    if (!last || end > start) lines.push_back(text.substr(start, end - start));
    if (last) break;
    start = lf + 1;
  }
  return lines;
}

std::string bounded(const char* fmt, const char* a, const char* b, size_t size) {
  std::vector<char> buf(size);
  std::snprintf(buf.data(), size, fmt, a, b);
  return buf.data();
}

void copy_cut(char* out, size_t size, const char* text) {
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !section || !key) return;
  const std::string entry = bounded("%s = %s", key, value ? value : "", 768);
  std::string text;
  // A file that exists but cannot be read is left alone rather than replaced by one key.
  if (halvern::read_regular_file(path, kMaxIniSize, text) == halvern::FileRead::Failed) return;
  std::vector<std::string> lines = split_lines(text);
  const std::string header = bounded("[%s]%s", section, "", 96);

  size_t open = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i]) && equals_nocase(header_name(lines[i]), section)) {
      open = i;
      break;
    }
  }
  if (open == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    lines.push_back(entry);
  } else {
    size_t end = open + 1;
    while (end < lines.size() && !is_header(lines[end])) ++end;
    size_t found = end;
    // Live lines first; then a setting commented out with '#' is revived.
    for (int pass = 0; pass < 2 && found == end; ++pass) {
      for (size_t i = open + 1; i < end; ++i) {
        size_t p = skip_blanks(lines[i], 0);
        if (p < lines[i].size() && lines[i][p] == '#') {
          if (pass == 0) continue;
          p = skip_blanks(lines[i], p + 1);
        }
        if (key_at(lines[i], p, key)) {
          found = i;
          break;
        }
      }
    }
    if (found != end) {
      lines[found] = entry;
    } else {
      size_t at = open + 1;
      for (size_t i = open + 1; i < end; ++i)
        if (!is_blank_line(lines[i])) at = i + 1;
      lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
    }
  }

  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  halvern::write_file_atomic(path, out.data(), out.size());
}

void launcher_hotkey_value(int keycode, unsigned modifiers, char out[kHotkeyValueSize]) {
  const char* name = keycode ? SDL_GetKeyName(SDL_Keycode(keycode)) : nullptr;
  if (!name || !*name) {
    copy_cut(out, kHotkeyValueSize, "None");
    return;
  }
  char chord[96];
  std::snprintf(chord, sizeof chord, "%s%s%s%s", (modifiers & (KMOD_LCTRL | KMOD_RCTRL)) ? "Ctrl+" : "",
                (modifiers & (KMOD_LALT | KMOD_RALT)) ? "Alt+" : "",
                (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) ? "Shift+" : "", name);
  copy_cut(out, kHotkeyValueSize, chord);
}

void launcher_hotkey_cell_from_value(const char* value, char cell[kHotkeyCellSize]) {
  copy_cut(cell, kHotkeyCellSize, value && std::strcmp(value, "None") == 0 ? "(unbound)" : value);
}

void launcher_hotkey_cells_load(const char* path, char cells[kLauncherHotkeyCount][kHotkeyCellSize]) {
  for (int i = 0; i < kLauncherHotkeyCount; ++i) copy_cut(cells[i], kHotkeyCellSize, kHotkeyDef[i]);
  std::string text;
  if (!path || halvern::read_regular_file(path, kMaxIniSize, text) != halvern::FileRead::Ok) return;
  bool in_keymap = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(start, lf - start);
    start = lf + 1;
    line.erase(0, skip_blanks(line, 0));
    while (!line.empty() && (is_blank(line.back()) || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_keymap = equals_nocase(header_name(line), "KeyMap");
      continue;
    }
    if (!in_keymap) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    while (!k.empty() && is_blank(k.back())) k.pop_back();
    std::string v = line.substr(skip_blanks(line, eq + 1));
    const size_t hash = v.find('#');
    if (hash != std::string::npos) v.resize(hash);
    while (!v.empty() && is_blank(v.back())) v.pop_back();
    for (int i = 0; i < kLauncherHotkeyCount; ++i) {
      if (!equals_nocase(k, kHotkeyKey[i])) continue;
      const bool unbound = v.empty() || strcasecmp(v.c_str(), "None") == 0 || strcasecmp(v.c_str(), "(unbound)") == 0;
      copy_cut(cells[i], kHotkeyCellSize, unbound ? "(unbound)" : v.c_str());
    }
  }
}

const char* g_launcher_config_path = nullptr;

const char* launcher_binds_config_path() {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

void launcher_binds_set_hotkey(LauncherModel* model, unsigned index, int keycode, unsigned modifiers) {
  if (index >= unsigned(kLauncherHotkeyCount)) return;
  char value[kHotkeyValueSize];
  launcher_hotkey_value(keycode, modifiers, value);
  launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], value);
  if (model) launcher_hotkey_cell_from_value(value, model->hotkey_cells[index]);
}
