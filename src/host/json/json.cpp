/*
 * Reads JSON by recursive descent into a tree of Value nodes, offers typed lookups on that tree,
 * and builds escaped error replies. parse drives a Parser whose value method picks a reader by the
 * next character; array and object call value again for their contents. The readers share one
 * cursor, pos: each starts on the first character of its piece and, on success, leaves pos just
 * past the last. A failure records a message and returns false up through all callers.
 */
#include "host/json/json.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace halvern::json {

namespace {

// Bounds the recursion, and so the stack use: the outermost value has depth 0, and a value at
// depth 65 is refused.
constexpr int kMaxDepth = 64;

bool is_ws(char c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

// Numbers are read the same whatever locale the host program set.
locale_t classic_locale() {
  // Created once, on first use, and kept for the life of the process.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

// The pointer leads into this object's own map, so it must not outlive the Value or the removal of
// that member.
const Value* Value::get(std::string_view name) const {
  if (kind != Kind::object) return nullptr;
  auto it = members.find(std::string(name));
  return it == members.end() ? nullptr : &it->second;
}

// Unlike integer, this does not convert strings; a member "5" in quotes gives the fallback.
double Value::num(std::string_view name, double fallback) const {
  const Value* v = get(name);
  return v && v->kind == Kind::number ? v->number : fallback;
}

// Numbers are cut toward zero. Strings go through strtoll with base 0, so "0x10" gives 16, "010"
// gives 8 and "12ab" gives 12; a string with no leading number gives the fallback.
s64 Value::integer(std::string_view name, s64 fallback) const {
  const Value* v = get(name);
  if (!v) return fallback;
  if (v->kind == Kind::number) {
    double d = v->number;
    // Casting a double outside the s64 range is undefined. -2^63 itself fits but 2^63 does not,
    // hence < on one side and >= on the other.
    if (std::isnan(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return INT64_MIN;
    return static_cast<s64>(d);
  }
  if (v->kind == Kind::string) {
    const char* begin = v->text.c_str();
    char* end = nullptr;
    long long r = std::strtoll(begin, &end, 0);
    if (end != begin) return static_cast<s64>(r);
  }
  return fallback;
}

std::string Value::str(std::string_view name, std::string_view fallback) const {
  const Value* v = get(name);
  if (v && v->kind == Kind::string) return v->text;
  return std::string(fallback);
}

void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
}

std::string error_reply(std::string_view message) {
  std::string out = "{\"ok\":false,\"error\":\"";
  append_escaped(out, message);
  out += "\"}";
  return out;
}

// On failure out may already hold part of the tree. Items and members are added without clearing
// old ones, so pass a fresh Value.
bool parse(std::string_view input, Value& out, std::string& error) {
  detail::Parser p(input.data(), input.size());
  p.skip_ws();
  if (!p.value(out, 0)) {
    error = p.error.empty() ? "invalid JSON" : p.error;
    return false;
  }
  p.skip_ws();
  // Only white space may follow the value: "1 2" parses the 1 and is then rejected here.
  if (!p.at_end()) {
    error = "trailing characters after JSON value";
    return false;
  }
  error.clear();
  return true;
}

namespace detail {

void Parser::skip_ws() {
  while (pos < size_ && is_ws(data_[pos])) ++pos;
}

// Keeps the first message, which comes from the innermost reader and has the most exact offset.
// Returning false lets callers write return fail(...).
bool Parser::fail(const char* message) {
  if (error.empty()) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s at offset %zu", message, static_cast<size_t>(pos));
    error = buf;
  }
  return false;
}

bool Parser::value(Value& out, int depth) {
  if (depth > kMaxDepth) return fail("nesting too deep");
  skip_ws();
  if (at_end()) return fail("unexpected end");
  switch (data_[pos]) {
    case '"': out.kind = Kind::string; return string(out.text);
    case '[': return array(out, depth);
    case '{': return object(out, depth);
    case 't': out.kind = Kind::boolean; out.flag = true; return literal("true");
    case 'f': out.kind = Kind::boolean; out.flag = false; return literal("false");
    case 'n': out.kind = Kind::null; return literal("null");
    // Anything unrecognised lands here too; number reports "expected value" when it can take no
    // character.
    default: return number(out);
  }
}

// Looks at no character beyond the word, so "truex" passes here and fails in the caller at the x.
bool Parser::literal(std::string_view word) {
  if (size_ - pos < word.size() || std::string_view(data_ + pos, word.size()) != word) return fail("bad literal");
  pos += word.size();
  return true;
}

// Gathers a run of number characters and requires strtod_l to use all of it: "1-2" stops after the
// 1 and is a bad number. Forms strtod takes, such as "+5" or "01", are accepted. The run is copied
// because strtod_l needs a terminated string and the input is only pointer and length.
bool Parser::number(Value& out) {
  u64 start = pos;
  if (data_[pos] == '+' || data_[pos] == '-') ++pos;
  while (pos < size_) {
    char c = data_[pos];
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e') {
      ++pos;
    } else {
      break;
    }
  }
  if (pos == start) return fail("expected value");
  std::string run(data_ + start, pos - start);
  char* end = nullptr;
  out.kind = Kind::number;
  out.number = strtod_l(run.c_str(), &end, classic_locale());
  if (end != run.c_str() + run.size()) return fail("bad number");
  return true;
}

bool Parser::array(Value& out, int depth) {
  ++pos;
  out.kind = Kind::array;
  skip_ws();
  // The empty array is handled before the loop, so after a comma a value must follow and "[1,]"
  // fails.
  if (!at_end() && data_[pos] == ']') {
    ++pos;
    return true;
  }
  for (;;) {
    Value item;
    if (!value(item, depth + 1)) return false;
    out.items.push_back(std::move(item));
    skip_ws();
    if (!at_end() && data_[pos] == ',') {
      ++pos;
      continue;
    }
    if (!at_end() && data_[pos] == ']') {
      ++pos;
      return true;
    }
    return fail("expected , or ]");
  }
}

bool Parser::object(Value& out, int depth) {
  ++pos;
  out.kind = Kind::object;
  skip_ws();
  if (!at_end() && data_[pos] == '}') {
    ++pos;
    return true;
  }
  for (;;) {
    skip_ws();
    if (at_end() || data_[pos] != '"') return fail("expected key");
    std::string key;
    if (!string(key)) return false;
    skip_ws();
    if (at_end() || data_[pos] != ':') return fail("expected :");
    ++pos;
    Value member;
    if (!value(member, depth + 1)) return false;
    // A repeated key replaces the earlier member: {"a":1,"a":2} keeps 2.
    out.members.insert_or_assign(std::move(key), std::move(member));
    skip_ws();
    if (!at_end() && data_[pos] == ',') {
      ++pos;
      continue;
    }
    if (!at_end() && data_[pos] == '}') {
      ++pos;
      return true;
    }
    return fail("expected , or }");
  }
}

// Does no bounds check, so the caller must make sure that four characters remain at pos.
bool Parser::hex4(u32& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    char c = data_[pos++];
    u32 d;
    if (c >= '0' && c <= '9') {
      d = static_cast<u32>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<u32>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<u32>(c - 'A' + 10);
    } else {
      return fail("bad unicode escape");
    }
    unit = unit * 16 + d;
  }
  return true;
}

// Spreads the code point over one to four bytes: 0x20AC takes the three-byte branch and gives E2
// 82 AC.
void Parser::put_utf8(std::string& out, u32 c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0xFFFF) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads both keys and string values, starting on the opening quote. Raw control characters, line
// ends included, are taken as they are.
bool Parser::string(std::string& out) {
  ++pos;
  out.clear();
  for (;;) {
    if (at_end()) return fail("unterminated string");
    char c = data_[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out += c;
      ++pos;
      continue;
    }
    u64 a = pos;
    if (a + 1 >= size_) {
      pos = size_;
      return fail("unterminated string");
    }
    char e = data_[a + 1];
    pos = a + 2;
    switch (e) {
      case '"': case '/': case '\\': out += e; break;
      case 'b': out += '\x08'; break;
      case 'f': out += '\x0C'; break;
      case 'n': out += '\x0A'; break;
      case 'r': out += '\x0D'; break;
      case 't': out += '\x09'; break;
      case 'u': {
        if (size_ < a + 6) return fail("short unicode escape");
        u32 u;
        if (!hex4(u)) return false;
        // Characters above 0xFFFF come as two escapes, twelve characters in all. D83D then DE00
        // gives 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600, written as one four-byte sequence.
        if (u >= 0xD800 && u <= 0xDBFF && size_ >= a + 12 && data_[a + 6] == '\\' && data_[a + 7] == 'u') {
          pos = a + 8;
          u32 w;
          if (!hex4(w)) return false;
          put_utf8(out, 0x10000 + (u - 0xD800) * 1024 + (w - 0xDC00));
        } else {
          put_utf8(out, u);
        }
        break;
      }
      default: return fail("bad escape");
    }
  }
}

}  // namespace detail
}  // namespace halvern::json
