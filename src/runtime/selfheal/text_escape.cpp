/*
 * Both public functions run one left-to-right scan that copies well-formed UTF-8 sequences whole
 * and escapes the rest byte by byte; they differ only in whether DEL is escaped. No quotes are
 * added around the result.
 */
#include "runtime/selfheal/text_escape.h"

#include <cstdio>

#include "common/types.h"

namespace halvern {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
  const u8 b = static_cast<u8>(s[i]);
  size_t n = 0;
  u32 cp = 0;
  // C0 and C1 could only start overlong forms, so leaving them out here spares two-byte sequences
  // the range check below.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const u8 c = static_cast<u8>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not well-formed.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

std::string escape(std::string_view s, bool escape_del) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const u8 b = static_cast<u8>(s[i]);
    if (b >= 0x80) {
      if (const size_t n = utf8_length(s, i)) {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
    }
    // The longest use is six characters and the terminator.
    char buf[8];
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b >= 0x80 || (b == 0x7F && escape_del)) {
          std::snprintf(buf, sizeof buf, "\\u%04X", b);
          out += buf;
        } else {
          out += static_cast<char>(b);
        }
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string json_escape(std::string_view text) { return escape(text, false); }

std::string toml_escape(std::string_view text) { return escape(text, true); }

}  // namespace halvern
