#include "launcher/launcher_text.h"

size_t launcher_text_copy_clean(char* out, size_t size, const char* text) {
  if (!out || size == 0) return 0;
  size_t n = 0;
  bool cut = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;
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
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (n - (lead - 1) < need) n = lead - 1;
      }
    }
  }
  out[n] = '\0';
  return n;
}
