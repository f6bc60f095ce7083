#include "launcher/util/launcher_ini_kv.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "launcher/util/binds_ini.h"

using namespace launcher_ini;

namespace {

bool is_blank_line(const std::string& s) { return skip_blanks(s, 0) == s.size(); }

bool is_header(const std::string& line) {
  const size_t i = skip_blanks(line, 0);
  return i < line.size() && line[i] == '[';
}

// The key at position i of line, followed (after blanks) by '='.
bool key_at(const std::string& line, size_t i, const char* key) {
  const size_t n = std::strlen(key);
  if (line.size() - i < n || strncasecmp(line.data() + i, key, n) != 0) return false;
  const size_t j = skip_blanks(line, i + n);
  return j < line.size() && line[j] == '=';
}

std::string bounded(const char* fmt, const char* a, const char* b, size_t size) {
  std::vector<char> buf(size);
  std::snprintf(buf.data(), size, fmt, a, b);
  return buf.data();
}

}  // namespace

namespace {

// Section headers as the file's reader sees them: by default after blanks and in any case; for
// an exact reader after any white space, the name compared as it is.
struct SectionRule {
  bool exact;
  bool header(const std::string& line) const {
    if (!exact) return is_header(line);
    const std::string t = binds_trim(line);
    return !t.empty() && t[0] == '[';
  }
  bool names(const std::string& line, const char* section) const {
    if (!header(line)) return false;
    if (exact) return binds_bracket_name(binds_trim(line)) == section;
    // Trimmed as the readers trim a line before they take its name: an unclosed "[KeyMap " or
    // "[KeyMap<TAB>" is [KeyMap] to them.
    std::string t = line;
    while (!t.empty() && (is_blank(t.back()) || t.back() == '\r')) t.pop_back();
    return equals_nocase(header_name(t), section);
  }
  // A live line of `key`: for an exact reader as it reads one (the name before '=', trimmed, in
  // any case).
  bool holds(const std::string& line, const char* key) const {
    if (!exact) return key_at(line, skip_blanks(line, 0), key);
    const std::string t = binds_trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') return false;
    const size_t eq = t.find('=');
    return eq != std::string::npos && equals_nocase(binds_trim(std::string_view(t).substr(0, eq)), key);
  }
};

bool write_key(const char* path, const char* section, const char* key, const char* value, SectionRule rule,
               std::string* error) {
  if (!path || !section || !key) return false;
  const std::string entry = bounded("%s = %s", key, value ? value : "", 768);
  std::string text;
  // A file that exists but cannot be read is left alone rather than replaced by one key (and
  // gets no lock file beside it).
  if (halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, text, error) == halvern::FileRead::Failed)
    return false;
  // Read again under the lock, held to the rename: another writer's key set meanwhile would be lost.
  const halvern::FileLock lock(path);
  if (halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, text, error) == halvern::FileRead::Failed)
    return false;
  std::vector<std::string> lines = binds_split_lines(text);
  const std::string header = bounded("[%s]%s", section, "", 96);

  size_t open = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (rule.names(lines[i], section)) {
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
    while (end < lines.size() && !rule.header(lines[end])) ++end;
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
      // Readers take a key's last line: later live copies would hide the value just written.
      for (size_t i = end; i-- > found + 1;) {
        if (!rule.holds(lines[i], key)) continue;
        lines.erase(lines.begin() + std::ptrdiff_t(i));
      }
    } else {
      size_t at = open + 1;
      for (size_t i = open + 1; i < end; ++i)
        if (!is_blank_line(lines[i])) at = i + 1;
      lines.insert(lines.begin() + std::ptrdiff_t(at), entry);
    }
    // So would the key's lines in a later section of the same name (named as the reader names it).
    bool in_named = false;  // the first section so named is done
    for (size_t i = open + 1; i < lines.size();) {
      if (rule.header(lines[i])) {
        in_named = rule.names(lines[i], section);
      } else if (in_named && rule.holds(lines[i], key)) {
        lines.erase(lines.begin() + std::ptrdiff_t(i));
        continue;
      }
      ++i;
    }
  }

  const std::string out = binds_join_lines(lines);
  return halvern::write_file_atomic(path, out.data(), out.size(), error);
}

}  // namespace

bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error) {
  return write_key(path, section, key, value, SectionRule{false}, error);
}

bool launcher_ini_kv_write_exact(const char* path, const char* section, const char* key, const char* value,
                                 std::string* error) {
  return write_key(path, section, key, value, SectionRule{true}, error);
}
