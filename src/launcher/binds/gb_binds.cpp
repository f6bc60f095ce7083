/*
 * Holds one table of Game Boy keys in memory and mirrors it to a preferences file. The first call
 * fills the table with the defaults, lays the file's values over them and then strips keys held by
 * more than one slot. Later reads come from memory alone, while a change edits the table and
 * writes all its slots back into the file's lines. The path counts only when the file is read or
 * written, so callers should pass the same one throughout.
 */
#include "launcher/binds/gb_binds.h"

#include <cstring>
#include <string>
#include <vector>

#include "launcher/util/binds_ini.h"

const char* const kGbActionName[kGbButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};

namespace {

// Rows follow kGbActionName; the columns are slot 0 and slot 1, and 0 means no key.
constexpr int kGbDefaults[kGbButtons][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                            {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int s_gb_binds[kGbButtons][2];
bool s_gb_binds_init = false;

std::string key_of(int button, int slot) { return std::string("keyboard.") + kGbActionName[button] + "." + binds_itoa(slot); }

// Only slots named in the file change, so the defaults must be in place first. When a key is
// repeated its last usable line wins.
void gb_load_prefs(const char* path) {
  std::string text;
  if (!path || binds_read(path, text) != BindsRead::Ok) return;
  for (const std::string& raw : binds_fgets_lines(text, 256)) {
    size_t i = 0;
    while (i < raw.size() && binds_is_blank(raw[i])) ++i;
    const std::string line = raw.substr(i);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && binds_is_space(key.back())) key.pop_back();
    size_t vs = eq + 1;
    while (vs < line.size() && binds_is_blank(line[vs])) ++vs;
    std::string value = line.substr(vs);
    while (!value.empty() && binds_is_space(value.back())) value.pop_back();
    for (int b = 0; b < kGbButtons; ++b) {
      for (int s = 0; s < 2; ++s) {
        if (key != key_of(b, s)) continue;
        if (value == "none") {
          s_gb_binds[b][s] = 0;
        } else if (value.compare(0, 4, "key:") == 0 && value.size() > 4) {
          const char c = value[4];
          // The first character is tested so that text such as "key:up" leaves the slot as it was;
          // only "none" unbinds by word.
          if ((c >= '0' && c <= '9') || c == '-' || c == '+' || binds_is_space(c)) s_gb_binds[b][s] = binds_atoi(value.substr(4));
        }
      }
    }
  }
}

// One key bound to several slots: a custom slot keeps it before one holding its own default, then
// a slot 0 before a slot 1, then the earlier button.
void resolve_duplicates() {
  // Ranks run from 0 (custom, slot 0) to 3 (default, slot 1). If the file puts 82 on a's slot 1,
  // that slot ranks 0 + 1 = 1 and up's default slot 0 ranks 2 + 0 = 2, so a keeps the key and up's
  // slot becomes 0.
  for (int b = 0; b < kGbButtons; ++b) {
    for (int s = 0; s < 2; ++s) {
      const int code = s_gb_binds[b][s];
      if (!code) continue;
      int keep_b = -1, keep_s = -1, keep_rank = 99;
      for (int s2 = 0; s2 < 2; ++s2) {
        for (int b2 = 0; b2 < kGbButtons; ++b2) {
          if (s_gb_binds[b2][s2] != code) continue;
          const int rank = (code == kGbDefaults[b2][s2] ? 2 : 0) + s2;
          // The strict comparison lets the first slot found win a tie, which gives the earlier
          // button.
          if (rank < keep_rank) keep_rank = rank, keep_b = b2, keep_s = s2;
        }
      }
      for (int b2 = 0; b2 < kGbButtons; ++b2)
        for (int s2 = 0; s2 < 2; ++s2)
          if (s_gb_binds[b2][s2] == code && (b2 != keep_b || s2 != keep_s)) s_gb_binds[b2][s2] = 0;
    }
  }
}

size_t skip_blanks(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && binds_is_blank(s[i])) ++i;
  return i;
}

void gb_write_prefs(const char* path) {
  if (!path) return;
  std::string text;
  if (binds_read(path, text) == BindsRead::Failed) return;  // never replace what cannot be read
  std::vector<std::string> lines = binds_split_lines(text);
  for (int b = 0; b < kGbButtons; ++b) {
    for (int s = 0; s < 2; ++s) {
      const std::string key = key_of(b, s);
      const std::string line = key + "=" + (s_gb_binds[b][s] ? "key:" + binds_itoa(s_gb_binds[b][s]) : "none");
      // The key's first line takes the value and its later copies go, as in every INI writer:
      // the reader takes the last line, so a repeated one left as it was would undo the write.
      bool replaced = false;
      // The index moves on only when a line stays, because an erase brings the next line to the
      // same place.
      for (size_t n = 0; n < lines.size();) {
        const std::string& old = lines[n];
        size_t i = skip_blanks(old);
        bool holds = old.compare(i, key.size(), key) == 0;
        if (holds) {
          i += key.size();
          while (i < old.size() && binds_is_blank(old[i])) ++i;
          holds = i < old.size() && old[i] == '=';
        }
        if (holds && replaced) {
          lines.erase(lines.begin() + std::ptrdiff_t(n));
          continue;
        }
        if (holds) {
          lines[n] = line;
          replaced = true;
        }
        ++n;
      }
      if (!replaced) lines.push_back(line);
    }
  }
  binds_write(path, binds_join_lines(lines));
}

void ensure(const char* path) {
  if (!s_gb_binds_init) ltx_gb_binds_init(path);
}

}  // namespace

// Calling this again drops what is in memory and reads the file anew.
void ltx_gb_binds_init(const char* path) {
  std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
  gb_load_prefs(path);
  resolve_duplicates();
  s_gb_binds_init = true;
}

int ltx_gb_binds_get_slot(const char* path, unsigned button, unsigned slot) {
  ensure(path);
  return button < unsigned(kGbButtons) && slot < 2 ? s_gb_binds[button][slot] : 0;
}

int ltx_gb_binds_get(const char* path, unsigned button) { return ltx_gb_binds_get_slot(path, button, 0); }

void ltx_gb_binds_set_slot(const char* path, unsigned button, unsigned slot, int scancode) {
  ensure(path);
  if (slot >= 2 || scancode < 0 || scancode >= 512 || button >= unsigned(kGbButtons)) return;
  // The sweep must come before the store below, or it would wipe the new key too. Giving 40 to
  // up's slot 1 first empties start's slot 0; a scancode of 0 just clears the one slot.
  if (scancode)
    for (auto& row : s_gb_binds)
      for (int& cell : row)
        if (cell == scancode) cell = 0;
  s_gb_binds[button][slot] = scancode;
  gb_write_prefs(path);
}

void ltx_gb_binds_set(const char* path, unsigned button, int scancode) { ltx_gb_binds_set_slot(path, button, 0, scancode); }

void ltx_gb_binds_reset(const char* path) {
  ensure(path);
  std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
  gb_write_prefs(path);
}
