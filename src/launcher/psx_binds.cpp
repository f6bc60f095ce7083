/*
 * Holds each player's keyboard bindings, a primary and a secondary code per row, and keeps them in
 * an INI file. The first access through a getter or setter loads the file, and later ones use the
 * tables in memory. Each change updates the tables and rewrites the whole file from them. A path
 * given after loading therefore chooses where to write, not what to read; only ltx_psx_binds_init
 * reads again.
 */
#include "launcher/psx_binds.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds_ini.h"

// The order is the row numbering used by the tables, the defaults and counts_for_layout, and the
// texts are the keys in the file. Moving an entry means changing all of them.
const char* const kPsxKbKeyName[kPsxKbRows] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

namespace {

// One code per row of kPsxKbKeyName. The direction rows and the left stick rows share 82, 81, 80
// and 79, and the right stick rows start unbound at 0.
constexpr uint32_t kPsxDefaults[kPsxKbRows] = {82, 81, 80, 79, 4,  22, 27, 29, 20, 8,  26, 21,
                                               23, 28, 40, 229, 82, 81, 80, 79, 0, 0,  0,  0};

uint32_t s_psx_binds[kPsxKbPlayers][kPsxKbRows];
uint32_t s_psx_binds_alt[kPsxKbPlayers][kPsxKbRows];
bool s_psx_binds_init = false;

const char* path_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

void set_defaults(int player) {
  std::memcpy(s_psx_binds[player], kPsxDefaults, sizeof kPsxDefaults);
  std::memset(s_psx_binds_alt[player], 0, sizeof s_psx_binds_alt[player]);
}

// Rows 0 to 3 and 12 to 15 are left out, so a file naming only directions, l3, r3, start and
// select yields no layout lines.
bool counts_for_layout(int row) { return (row >= 4 && row <= 11) || row >= 16; }

// "player" and a number 1..5: the player index, else -1.
int section_player(const std::string& name) {
  if (name.compare(0, 6, "player") != 0 || name.size() == 6) return -1;
  int n = 0;
  // The number has to run to the end of the name: "player2" gives index 1, while "player2x" and
  // "player0" give -1.
  const auto r = std::from_chars(name.data() + 6, name.data() + name.size(), n);
  if (r.ec != std::errc() || r.ptr != name.data() + name.size() || n < 1 || n > kPsxKbPlayers) return -1;
  return n - 1;
}

// A text the reader gives a meaning: empty, "None" or a key it can name.
bool recognised(const std::string& text) {
  // A scancode of 0 can mean unbound or unknown, so the two spellings of unbound are tested
  // separately.
  return text.empty() || psx_kb_name_to_scancode(text.c_str()) != 0 || binds_lower(text) == "none";
}

// "primary, secondary" or one key. SDL names two keys with a ',' of their own ("," and
// "Keypad ,"), so the whole value is tried as one name first, then the first ',' that leaves a
// recognised text on both sides, and only then simply the first ','.
void read_slots(const std::string& value, uint32_t& primary, uint32_t& secondary) {
  if (const int whole = psx_kb_name_to_scancode(value.c_str())) {
    primary = uint32_t(whole);
    secondary = 0;
    return;
  }
  size_t cut = value.find(',');
  // For ",, A" the first comma leaves ", A" on the right, which is no key. The second leaves ","
  // and "A", so the comma key becomes primary and A secondary.
  for (size_t at = cut; at != std::string::npos; at = value.find(',', at + 1)) {
    if (recognised(binds_trim(std::string_view(value).substr(0, at))) &&
        recognised(binds_trim(std::string_view(value).substr(at + 1)))) {
      cut = at;
      break;
    }
  }
  // Without a comma, cut is npos and the whole text becomes the first part. A name that isn't
  // known ends up as 0, which is unbound.
  const std::string first = binds_trim(std::string_view(value).substr(0, cut));
  const std::string second = cut == std::string::npos ? "" : binds_trim(std::string_view(value).substr(cut + 1));
  primary = uint32_t(psx_kb_name_to_scancode(first.c_str()));
  secondary = uint32_t(psx_kb_name_to_scancode(second.c_str()));
}

std::string value_of(uint32_t code) {
  if (code == 0) return "None";
  // Codes 513 to 517 are written as Mouse1 to Mouse5.
  if (code >= 513 && code <= 517) return "Mouse" + binds_itoa(code - 512);
  return binds_scancode_value(int(code));
}

void load(const char* path) {
  // Defaults go in first, so rows and players the file doesn't mention keep them.
  for (int p = 0; p < kPsxKbPlayers; ++p) set_defaults(p);
  std::string text;
  const BindsRead got = binds_read(path, text);
  int layout_lines = 0;
  int applied = 0;
  if (got == BindsRead::Ok) {
    int player = -1;
    for (const std::string& raw : binds_fgets_lines(text, 256)) {
      const std::string line = binds_trim(raw);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      if (line[0] == '[') {
        // A section that names no player sets this to -1, and its lines are skipped until the next
        // header.
        player = section_player(binds_bracket_name(line));
        continue;
      }
      const size_t eq = line.find('=');
      if (eq == std::string::npos || player < 0) continue;
      const std::string key = binds_lower(binds_trim(std::string_view(line).substr(0, eq)));
      const std::string value = binds_trim(std::string_view(line).substr(eq + 1));
      for (int r = 0; r < kPsxKbRows; ++r) {
        if (key != kPsxKbKeyName[r]) continue;
        // A repeated key overwrites both slots, so the last line for a row wins.
        read_slots(value, s_psx_binds[player][r], s_psx_binds_alt[player][r]);
        ++applied;
        if (counts_for_layout(r)) ++layout_lines;
      }
    }
  }
  // Set even after a failed read, so ensure doesn't go back to the file on each access.
  s_psx_binds_init = true;
  if (layout_lines > 0 || (got == BindsRead::Ok && applied > 0)) {
    for (int p = 0; p < kPsxKbPlayers; ++p) {
      // Only primary codes are looked at. A player with every primary at "None" gets the full
      // defaults and loses any secondary keys; a single bound primary keeps the player's set as
      // read.
      bool all_zero = true;
      for (uint32_t c : s_psx_binds[p]) all_zero &= c == 0;
      if (all_zero) set_defaults(p);
    }
    // A file of an earlier layout names none of the face, shoulder or stick rows: it is brought
    // up to date with what the user bound rather than replaced by the defaults.
    if (layout_lines == 0) psx_kb_write_ini(path);
    return;
  }
  for (int p = 0; p < kPsxKbPlayers; ++p) set_defaults(p);
  // After a failed read the defaults stay in memory only, so a file that exists but couldn't be
  // read isn't overwritten here.
  if (got != BindsRead::Failed) psx_kb_write_ini(path);
}

void ensure(const char* path) {
  if (!s_psx_binds_init) load(path_or_default(path));
}

bool in_range(int player, int row) { return player >= 0 && player < kPsxKbPlayers && row >= 0 && row < kPsxKbRows; }

}  // namespace

int psx_kb_name_to_scancode(const char* name) { return binds_scancode_from_name(name ? name : "", true); }

// Writes every player from memory, so the tables must be loaded beforehand. Comments and unknown
// keys in the old file are not carried over.
bool psx_kb_write_ini(const char* path) {
  std::string out =
      "# Brevane Keyboard Keybinds (keyboard -> DualShock).\n"
      "# Written by lantern-ui's launcher (psx_keybinds-compatible format);\n"
      "# also read/regenerated by the game's own runtime. Edit values and\n"
      "# restart, or rebind live in the launcher's Controls page.\n"
      "# Use SDL key names, or \"None\" to leave an input unbound.\n"
      "\n";
  for (int p = 0; p < kPsxKbPlayers; ++p) {
    out += "[player" + binds_itoa(p + 1) + "]\n";
    for (int r = 0; r < kPsxKbRows; ++r) {
      char line[160];
      // The second value is left out when it is 0, so a row with one key reads back through the
      // single-name case.
      if (s_psx_binds_alt[p][r] == 0)
        std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxKbKeyName[r], value_of(s_psx_binds[p][r]).c_str());
      else
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kPsxKbKeyName[r], value_of(s_psx_binds[p][r]).c_str(),
                      value_of(s_psx_binds_alt[p][r]).c_str());
      out += line;
    }
    out += '\n';
  }
  return binds_write(path_or_default(path), out);
}

void ltx_psx_binds_init(const char* path) { load(path_or_default(path)); }

uint32_t ltx_psx_binds_get(const char* path, int player, int row) { return ltx_psx_binds_get_slot(path, player, row, 0); }

uint32_t ltx_psx_binds_get_slot(const char* path, int player, int row, int slot) {
  ensure(path);
  if (!in_range(player, row) || slot < 0 || slot > 1) return 0;
  return slot == 1 ? s_psx_binds_alt[player][row] : s_psx_binds[player][row];
}

void ltx_psx_binds_set(const char* path, int player, int row, uint32_t code) {
  ltx_psx_binds_set_slot(path, player, row, 0, code);
}

// Keeps one key from filling both slots of a row. With primary 4 and secondary 22, setting the
// primary to 22 leaves 22 and 0. Other rows and players may still use the same code.
void ltx_psx_binds_set_slot(const char* path, int player, int row, int slot, uint32_t code) {
  ensure(path);
  if (!in_range(player, row) || slot < 0 || slot > 1) return;
  uint32_t& mine = slot == 1 ? s_psx_binds_alt[player][row] : s_psx_binds[player][row];
  uint32_t& other = slot == 1 ? s_psx_binds[player][row] : s_psx_binds_alt[player][row];
  mine = code;
  if (code != 0 && other == code) other = 0;
  psx_kb_write_ini(path);
}

void ltx_psx_binds_save(const char* path) {
  ensure(path);
  psx_kb_write_ini(path);
}

// Clears the player's secondary keys along with restoring the primaries; other players are
// rewritten unchanged.
void ltx_psx_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player >= kPsxKbPlayers) return;
  set_defaults(player);
  psx_kb_write_ini(path);
}
