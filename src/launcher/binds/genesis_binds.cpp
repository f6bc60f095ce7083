/*
 * Keeps the keys and gamepad inputs of all players in two tables and mirrors them to INI sections
 * named [input.p1] and so on. The first call loads defaults and then the file; getters answer from
 * memory. A setter changes one cell and then rewrites that player's whole set of lines, leaving
 * the other players' sections alone. The writer is shaped by the reader's habits: the last line of
 * a key wins, and sections of the same name add up, so stale copies have to go.
 */
#include "launcher/binds/genesis_binds.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/util/binds_ini.h"

const char* const kGenKeyName[kGenButtons] = {"Up", "Down", "Left", "Right", "A", "B",
                                              "C",  "Start", "X",   "Y",     "Z", "Mode"};

namespace {

// The direction is -1 or 1 for an axis and 0 for the other kinds, a form that both the loader and
// the setter keep.
struct PadBind {
  int kind;
  int code;
  int direction;
};

// Both key tables follow the order of kGenKeyName and share no scancode, so the first two players
// can use one keyboard with the defaults.
constexpr int kGenDefaultKeyP1[kGenButtons] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int kGenDefaultKeyP2[kGenButtons] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr PadBind kGenDefaultPad[kGenButtons] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0},
                                                 {1, 1, 0},  {1, 0, 0},  {1, 2, 0},  {1, 6, 0},
                                                 {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

int s_key[kGenPlayers][kGenButtons];
PadBind s_pad[kGenPlayers][kGenButtons];
bool s_init = false;

// The loader and the writer both get their path through here, so a null or empty path reaches the
// same file in either direction.
const char* path_or_default(const char* path) { return path && *path ? path : "settings.ini"; }

bool in_range(int player, int button) { return player >= 0 && player < kGenPlayers && button >= 0 && button < kGenButtons; }

// Players after the second start with no keys, but every player gets the same gamepad defaults.
void defaults(int p) {
  for (int b = 0; b < kGenButtons; ++b) {
    s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
    s_pad[p][b] = kGenDefaultPad[b];
  }
}


// Leading blanks and tabs; trailing blanks, tabs, CR and LF.
std::string trim_line(std::string_view s) {
  while (!s.empty() && binds_is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (binds_is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

// Lines before the first player section, or under a foreign one, are skipped because player is
// then -1. Keys missing from the file keep the defaults set beforehand.
void gen_load_ini(const char* path) {
  std::string text;
  if (binds_read(path, text) != BindsRead::Ok) return;
  int player = -1;
  for (const std::string& raw : binds_fgets_lines(text, 512)) {
    const std::string line = trim_line(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A '[' line without ']' does not end the section: the lines after it still belong to the
      // current player. The writer has to allow for this.
      if (close == std::string::npos) continue;
      const std::string name = line.substr(1, close - 1);
      player = -1;
      for (int p = 0; p < kGenPlayers; ++p)
        if (name == "input.p" + binds_itoa(p + 1)) player = p;
      continue;
    }
    if (player < 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim_line(std::string_view(line).substr(0, eq));
    const std::string value = trim_line(std::string_view(line).substr(eq + 1));
    for (int b = 0; b < kGenButtons; ++b) {
      if (key == std::string("key.") + kGenKeyName[b]) {
        s_key[player][b] = binds_atoi(value);
      } else if (key == std::string("pad.") + kGenKeyName[b]) {
        PadBind& pad = s_pad[player][b];
        // The binding is cleared first, so "none" or any unknown form unbinds the input instead of
        // keeping its default.
        pad = {0, 0, 0};
        if (value.compare(0, 7, "button:") == 0) {
          pad = {1, binds_atoi(std::string_view(value).substr(7)), 0};
        } else if (value.compare(0, 5, "axis:") == 0) {
          // The sign is read after the last colon. In "axis:3:-" that colon is at index 6 and the
          // '-' at 7, giving {2, 3, -1}; in "axis:3" the last colon is followed by '3', so the
          // direction becomes 1.
          const size_t colon = value.rfind(':');
          const bool negative = colon + 1 < value.size() && value[colon + 1] == '-';
          pad = {2, binds_atoi(std::string_view(value).substr(5)), negative ? -1 : 1};
        }
      }
    }
  }
}

// Writes the forms that gen_load_ini parses; the two must change together.
std::string pad_value(const PadBind& p) {
  if (p.kind == 1) return "button:" + binds_itoa(p.code);
  if (p.kind == 2) return "axis:" + binds_itoa(p.code) + ":" + (p.direction < 0 ? "-" : "+");
  return "none";
}

size_t skip_blanks(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && binds_is_blank(s[i])) ++i;
  return i;
}

// The line's text after its blanks is key, optional blanks, then '='.
bool names_key(const std::string& line, const std::string& key) {
  size_t i = skip_blanks(line);
  if (line.compare(i, key.size(), key) != 0) return false;
  i += key.size();
  while (i < line.size() && binds_is_blank(line[i])) ++i;
  return i < line.size() && line[i] == '=';
}

void gen_write_player(const char* path, int player) {
  std::string text;
  if (binds_read(path, text) == BindsRead::Failed) return;  // never replace what cannot be read
  std::vector<std::string> lines = binds_split_lines(text);
  // The lines are built up front because each key is needed twice: to find its line in the section
  // and to find leftovers further down.
  std::vector<std::pair<std::string, std::string>> own;  // key, whole line
  for (int b = 0; b < kGenButtons; ++b) {
    const std::string k = std::string("key.") + kGenKeyName[b];
    own.emplace_back(k, k + " = " + binds_itoa(s_key[player][b]));
  }
  for (int b = 0; b < kGenButtons; ++b) {
    const std::string k = std::string("pad.") + kGenKeyName[b];
    own.emplace_back(k, k + " = " + pad_value(s_pad[player][b]));
  }
  const std::string header = "[input.p" + binds_itoa(player + 1) + "]";
  // The line count stands for "section not found", in which case the section is appended whole at
  // the end.
  size_t open = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].compare(skip_blanks(lines[i]), header.size(), header) == 0) {
      open = i;
      break;
    }
  }
  if (open == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(header);
    for (const auto& o : own) lines.push_back(o.second);
  } else {
    // One past the section's last line. Every insert or erase below has to move it along, or the
    // search would run into the next section or stop short.
    size_t end = open + 1;
    auto is_header = [&](size_t i) { const size_t j = skip_blanks(lines[i]); return j < lines[i].size() && lines[i][j] == '['; };
    while (end < lines.size() && !is_header(end)) ++end;
    for (const auto& o : own) {
      size_t found = end;
      for (size_t i = open + 1; i < end; ++i) {
        if (names_key(lines[i], o.first)) {
          found = i;
          break;
        }
      }
      if (found != end) {
        lines[found] = o.second;
        // The reader takes a key's last line: later copies would hide the value just written.
        for (size_t i = end; i-- > found + 1;) {
          // Walking backwards keeps the indexes still to be visited valid after an erase.
          if (!names_key(lines[i], o.first)) continue;
          lines.erase(lines.begin() + std::ptrdiff_t(i));
          --end;
        }
        continue;
      }
      // A new key goes after the last line with text, so the blank line before the next section
      // stays there. With the header at 4, keys at 5 and 6, a blank at 7 and the next header at 8,
      // the insert is at 7.
      size_t at = open + 1;
      for (size_t i = open + 1; i < end; ++i)
        if (skip_blanks(lines[i]) < lines[i].size()) at = i + 1;
      lines.insert(lines.begin() + std::ptrdiff_t(at), o.second);
      ++end;
    }
    // The reader goes on past a '[' line it cannot close and takes a key's last line in any
    // section of this name: the keys' lines there would hide the values just written.
    const std::string name = header.substr(1, header.size() - 2);
    // Starts true because the line at end may be a '[' without ']', after which the reader is
    // still in this section.
    bool named = true;
    for (size_t i = end; i < lines.size();) {
      const std::string line = trim_line(lines[i]);
      if (!line.empty() && line[0] == '[') {
        const size_t close = line.find(']');
        // Only a closed header changes the section, just as in the reader.
        if (close != std::string::npos) named = line.compare(1, close - 1, name) == 0 && close - 1 == name.size();
      } else if (named &&
                 std::any_of(own.begin(), own.end(), [&](const auto& o) { return names_key(lines[i], o.first); })) {
        lines.erase(lines.begin() + std::ptrdiff_t(i));
        continue;
      }
      ++i;
    }
  }
  binds_write(path, binds_join_lines(lines));
}

void ensure(const char* path) {
  if (!s_init) ltx_genesis_binds_init(path);
}

}  // namespace

// Defaults come before the file so that absent keys have a value. A repeated call discards the
// tables and reads again.
void ltx_genesis_binds_init(const char* path) {
  for (int p = 0; p < kGenPlayers; ++p) defaults(p);
  gen_load_ini(path_or_default(path));
  s_init = true;
}

int ltx_genesis_binds_get_key(const char* path, int player, int button) {
  ensure(path);
  return in_range(player, button) ? s_key[player][button] : 0;
}

void ltx_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out, int* code_out,
                               int* direction_out) {
  ensure(path);
  // Out-of-range requests report an unbound input, so each non-null output is written in any case.
  const PadBind p = in_range(player, button) ? s_pad[player][button] : PadBind{0, 0, 0};
  if (kind_out) *kind_out = p.kind;
  if (code_out) *code_out = p.code;
  if (direction_out) *direction_out = p.direction;
}

void ltx_genesis_binds_set_key(const char* path, int player, int button, int scancode) {
  ensure(path);
  if (!in_range(player, button)) return;
  // Other buttons and players holding the same key keep it; no duplicate is cleared in this store.
  s_key[player][button] = scancode;
  gen_write_player(path_or_default(path), player);
}

void ltx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction) {
  ensure(path);
  if (!in_range(player, button)) return;
  // An axis direction is reduced to its sign, with 0 counting as positive; other kinds store 0.
  s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path_or_default(path), player);
}

void ltx_genesis_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player >= kGenPlayers) return;
  defaults(player);
  gen_write_player(path_or_default(path), player);
}
