/*
 * Gives the binding stores their common ground: whole-file reading and replacing, line splitting
 * and joining, and conversions between text, numbers and SDL input codes. A typical edit reads the
 * text, splits it into lines, changes some, joins them and writes the result back. The write and
 * the writability check both go through the read first, so an unreadable file is refused in the
 * same way by each. No call leaves state behind for the next.
 */
#include "launcher/util/binds_ini.h"

#include <SDL.h>
#include <strings.h>

#include <charconv>
#include <cstring>

#include "common/file_io.h"
#include "launcher/util/launcher_text.h"

BindsRead binds_read(const char* path, std::string& out, std::string* error) {
  out.clear();
  // An absent path counts as a missing file and not as a failure, so the functions that write must
  // reject it themselves.
  if (!path || !*path) return BindsRead::Missing;
  switch (halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, out, error)) {
    case halvern::FileRead::Ok: return BindsRead::Ok;
    case halvern::FileRead::Missing: return BindsRead::Missing;
    // Any result other than the two above blocks a later write, which protects a file whose
    // contents could not be seen.
    default: return BindsRead::Failed;
  }
}

bool binds_write(const char* path, const std::string& text, std::string* error) {
  if (!path || !*path) return false;
  std::string old;
  // The old text is discarded; only the outcome matters. A missing file passes, as the write then
  // creates it.
  if (binds_read(path, old, error) == BindsRead::Failed) return false;
  return halvern::write_file_atomic(path, text.data(), text.size(), error);
}

bool binds_writable(const char* path, std::string* error) {
  if (!path || !*path) return false;
  std::string old, target;
  if (binds_read(path, old, error) == BindsRead::Failed) return false;
  if (!halvern::resolve_write_target(path, target, error)) return false;
  // The writers' own first step: a folder that takes no new file takes no settings either.
  std::string why;
  if (!halvern::can_create_beside(target, &why)) {
    // The reason is about the resolved target, so its leading name is swapped for the path the
    // caller knows. This relies on why starting with target: "/data/a.ini.tmp: denied" for the
    // path "a.ini" becomes "a.ini.tmp: denied", which binds_error_reason can then shorten.
    if (error) *error = std::string(path) + why.substr(target.size());
    return false;
  }
  return true;
}

std::string binds_error_reason(const std::string& error, const char* path) {
  // The writers name the file or their temporary file beside it ("<path>.tmp: ...").
  const std::string p = path ? path : "";
  if (p.empty() || error.compare(0, p.size(), p) != 0) return error;
  // Searching from the end of the path skips a suffix such as ".tmp" and ignores a ": " inside the
  // path itself. An error that does not begin with the path is returned unchanged.
  const size_t colon = error.find(": ", p.size());
  return colon == std::string::npos ? error : error.substr(colon + 2);
}

std::vector<std::string> binds_fgets_lines(const std::string& text, size_t buf_size) {
  std::vector<std::string> lines;
  // One byte of the buffer belongs to fgets' terminator. The minimum of 1 keeps the loop advancing
  // for sizes 0 and 1.
  const size_t piece = buf_size > 1 ? buf_size - 1 : 1;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = 0;
    bool lf = false;
    while (i + n < text.size() && n < piece) {
      if (text[i + n++] == '\n') {
        lf = true;
        break;
      }
    }
    // With a buffer of 4, "abcdef\ngh" gives "abc", "def", "" and "gh": the line feed left over
    // after a full piece becomes an empty line of its own. A carriage return is kept.
    lines.push_back(text.substr(i, lf ? n - 1 : n));
    i += n;
  }
  return lines;
}

std::vector<std::string> binds_split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const bool last = lf == std::string::npos;
    size_t end = last ? text.size() : lf;
    // The test against start keeps an empty line from looking at the character before it, or
    // before the text.
    if (end > start && text[end - 1] == '\r') --end;
    if (!last || end > start) lines.push_back(text.substr(start, end - start));
    if (last) break;
    start = lf + 1;
  }
  return lines;
}

// After binds_split_lines this turns CR LF endings into LF and gives the last line a line feed if
// it had none. No lines give an empty text.
std::string binds_join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::string binds_bracket_name(const std::string& line) {
  // The first character is dropped without being checked, so the caller must already know that it
  // is '[' and have trimmed what precedes it. "[Pad 1] x" gives "Pad 1", and blanks inside the
  // brackets stay.
  std::string name = line.substr(line.empty() ? 0 : 1);
  const size_t close = name.find(']');
  if (close != std::string::npos) name.resize(close);
  return name;
}

bool binds_is_blank(char c) { return c == ' ' || c == '\t'; }
bool binds_is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string binds_trim(std::string_view s) {
  while (!s.empty() && binds_is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && binds_is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string binds_trim_blanks(std::string_view s) {
  while (!s.empty() && binds_is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && binds_is_blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 characters pass through
// intact.
std::string binds_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool binds_equal_nocase(std::string_view a, std::string_view b) {
  // The sizes are compared first because views need not end in a zero, and the comparison must not
  // run past either of them.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void binds_copy(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  // Reads no more than size - 1 bytes of text, so a longer source is cut: size 4 turns "abcdef"
  // into "abc". The cut counts bytes and the buffers must not overlap.
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

void binds_copy_clean(char* out, size_t size, const char* text) { launcher_text_copy_clean(out, size, text); }

std::string binds_clean(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    // The length covers the whole control character, which may be more than one byte; one is taken
    // off because the loop advances p itself.
    if (const size_t skip = launcher_text_control_length(p))
      p += skip - 1;
    else
      out += *p;
  }
  return out;
}

// from_chars accepts neither leading white space nor a plus sign, so both are consumed by hand. It
// stops at the first character that is not a digit: " +12x" gives 12.
int binds_atoi(std::string_view s) {
  while (!s.empty() && binds_is_space(s.front())) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  long long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The limit applies before the sign, so "2147483648" gives 0 and so does "-2147483648".
  if (r.ec != std::errc() || v > 0x7FFFFFFFLL) return 0;
  return int(negative ? -v : v);
}

std::string binds_itoa(long long v) {
  // The longest value, the most negative one, takes 20 characters. to_chars writes no terminator,
  // hence the string built from the end pointer.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

int binds_alias_scancode(std::string_view name, bool extended) {
  const std::string n = binds_lower(name.substr(0, 31));
  struct Alias {
    const char* name;
    int code;
  };
  static const Alias kAliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},   {"space", 44},
                                   {"lshift", 225}, {"rshift", 229},  {"lctrl", 224}, {"rctrl", 228},
                                   {"backslash", 49}, {"escape", 41}, {"esc", 41},    {"backspace", 42}};
  for (const Alias& a : kAliases)
    if (n == a.name) return a.code;
  if (!extended) return 0;
  if (n == "lalt") return 226;
  if (n == "ralt") return 230;
  if (n == "lmb") return 513;
  if (n == "mmb") return 514;
  if (n == "rmb") return 515;
  // Mouse buttons sit at 512 plus their number, beyond SDL's scancode range, so they cannot clash
  // with a key. "mouse1" is 513, the same as "lmb".
  if (n.size() == 6 && n.compare(0, 5, "mouse") == 0 && n[5] >= '1' && n[5] <= '5') return 512 + (n[5] - '0');
  return 0;
}

int binds_scancode_from_name(std::string_view name, bool extended) {
  if (name.empty()) return 0;
  // SDL needs a terminated string, which a view does not promise. Its own names take precedence
  // over the aliases.
  const std::string text(name);
  const int code = int(SDL_GetScancodeFromName(text.c_str()));
  return code ? code : binds_alias_scancode(name, extended);
}

const char* binds_scancode_name(int code) {
  // Code 0 is SDL's unknown key and is left out, unlike in the two functions below, where 0 is a
  // real button or axis.
  return code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
}

const char* binds_pad_button_name(int code) {
  return code >= 0 && code < SDL_CONTROLLER_BUTTON_MAX
             ? SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code))
             : nullptr;
}

const char* binds_pad_axis_name(int code) {
  return code >= 0 && code < SDL_CONTROLLER_AXIS_MAX ? SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code))
                                                      : nullptr;
}

std::string binds_scancode_value(int code) {
  const char* name = binds_scancode_name(code);
  // SDL returns an empty string for a code in range that has no name, hence both tests. Mouse
  // codes from the aliases are out of range and also give "None".
  return name && *name ? name : "None";
}

std::string binds_fallback_pad_name(const char* guid) {
  const size_t n = guid ? std::strlen(guid) : 0;
  if (n == 0) return "Controller";
  if (n < 8) return std::string("Controller ") + guid;
  // Starts eight characters from the end: "abcdefghij" is shown as "Controller …cdefghij". A GUID
  // of exactly eight characters gets the ellipsis too.
  return std::string("Controller \xE2\x80\xA6") + (guid + n - 8);
}

bool binds_name_unusable(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }
