/*
 * Copies text into a fixed buffer without its control characters. The copy tests each position
 * with the length function, and a copy that ran out of room is trimmed back to a whole UTF-8
 * character before it is terminated.
 */
#include "launcher/launcher_text.h"

size_t launcher_text_control_length(const char* p) {
  if (!p || !*p) return 0;
  const unsigned char c = static_cast<unsigned char>(p[0]);
  if (c < 0x20 || c == 0x7F) return 1;
  // Reading p[1] stays in bounds: p[0] is not the terminator, and a terminator here fails the
  // range test.
  const unsigned char next = static_cast<unsigned char>(p[1]);
  return c == 0xC2 && next >= 0x80 && next <= 0x9F ? 2 : 0;
}

size_t launcher_text_copy_clean(char* out, size_t size, const char* text) {
  if (!out || size == 0) return 0;
  size_t n = 0;
  bool cut = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (const size_t skip = launcher_text_control_length(p)) {
      p += skip - 1;
      continue;
    }
    // A byte after a dropped control may complete a C1 pair with the byte before it.
    if (c >= 0x80 && c <= 0x9F && n > 0 && static_cast<unsigned char>(out[n - 1]) == 0xC2) {
      --n;
      continue;
    }
    if (n + 1 >= size) {
      cut = true;
      break;
    }
    out[n++] = char(c);
  }
  if (cut) {
    // Drop a multi-byte sequence the limit cut short.
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
      if (c >= 0xC0) {
        // The lead byte tells the full length: E2 80 cut from a three-byte character has 2 of 3
        // bytes, so both go.
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (n - (lead - 1) < need) n = lead - 1;
      }
    }
  }
  out[n] = '\0';
  return n;
}
