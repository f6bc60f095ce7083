#pragma once

#include <strings.h>

#include <cstddef>
#include <cstring>
#include <string>

// Small pieces of INI text handling that the key writer and the hotkey reader share.
namespace launcher_ini {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

inline size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// The name between '[' and ']' of a section header line (to the line's end when unclosed).
inline std::string header_name(const std::string& line) {
  const size_t open = skip_blanks(line, 0) + 1;
  const size_t close = line.find(']', open);
  return line.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

inline bool equals_nocase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace launcher_ini

// One setting of one section set in place: comments, order and every other key survive.
// A null value is written as empty. Path, section and key must not be null. The key is set in
// the first section of the name (in any case), and its lines in later sections of that name go,
// since readers take a key's last line. False, error filled, when the file was not written.
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value,
                           std::string* error = nullptr);

// The same for a file whose reader matches section names exactly and takes a key's last line in
// any section of the name: the key is set in the first section so named, and its live lines in
// later ones go, so that what was written is what the reader finds.
bool launcher_ini_kv_write_exact(const char* path, const char* section, const char* key, const char* value,
                                 std::string* error = nullptr);
