/*
 * Finds emoji clusters in UTF-8 bytes and chooses the renderer that draws one. A scan walks the
 * text code point by code point, asks at each position whether an emoji element starts there, and
 * then appends further elements as long as zero width joiners connect them. Rendering tries the
 * flag sheet first and otherwise goes to FreeType, whose usefulness is tested once by a trial draw
 * and remembered in two file-level ints. Scanning keeps no state, so a caller reaches the next
 * cluster by passing the end of the last one as the new start.
 */
#include "launcher/emoji/recomp_emoji.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/emoji/recomp_emoji_flags.h"

namespace {

// Both ends are inclusive, so a single code point is written with lo equal to hi.
struct Range {
  u32 lo, hi;
};

// Code points drawn as emoji on their own.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points drawn as text unless U+FE0F asks for the emoji form.
constexpr Range kTextDefault[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr u32 kVs16 = 0xFE0F;
constexpr u32 kKeycap = 0x20E3;
constexpr u32 kZwj = 0x200D;
constexpr u32 kCancelTag = 0xE007F;
constexpr u32 kReplacement = 0xFFFD;

template <size_t N>
bool in(const Range (&table)[N], u32 c) {
  for (const Range& r : table)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

// These are ordinary text characters by themselves; scan_element accepts them only when the keycap
// mark follows.
bool is_keycap_base(u32 c) { return c == '#' || c == '*' || (c >= '0' && c <= '9'); }
bool is_regional(u32 c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_modifier(u32 c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_tag(u32 c) { return c >= 0xE0020 && c <= 0xE007E; }

// One code point from the bytes left; malformed input gives U+FFFD of length 1.
u32 utf8_decode(const unsigned char* p, size_t left, size_t* used) {
  *used = 1;
  // The used count is already 1 here and on each failure below, so a caller that adds it to its
  // position moves forward even on bad bytes.
  if (left == 0) return kReplacement;
  const unsigned char b = p[0];
  if (b < 0x80) return b;
  size_t n;
  u32 c;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    c = b & 0x07;
  } else {
    return kReplacement;
  }
  // A sequence cut off by the end of the text counts as one bad byte, and nothing beyond left is
  // read.
  if (left < n) return kReplacement;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return kReplacement;
    // Each continuation byte adds six bits: F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
    c = c << 6 | (p[i] & 0x3F);
  }
  *used = n;
  return c;
}

// Reads the code point at pos when there is one; end of text gives false.
bool peek(const unsigned char* p, size_t len, size_t pos, u32* c, size_t* used) {
  if (pos >= len) return false;
  *c = utf8_decode(p + pos, len - pos, used);
  return true;
}

// Length in bytes of the emoji element starting at pos, 0 when none starts there.
size_t scan_element(const unsigned char* p, size_t len, size_t pos) {
  u32 c, next;
  size_t n, m;
  if (!peek(p, len, pos, &c, &n)) return 0;
  size_t end = pos + n;
  if (is_keycap_base(c)) {
    // The variation selector is optional: "1" FE0F 20E3 is 1 + 3 + 3 = 7 bytes, and "1" 20E3 is 4.
    // Without the keycap mark the digit stays text.
    if (peek(p, len, end, &next, &m) && next == kVs16) end += m;
    if (!peek(p, len, end, &next, &m) || next != kKeycap) return 0;
    return end + m - pos;
  }
  if (is_regional(c)) {
    // At most one partner is taken, so four regional symbols in a row give two flags. A lone
    // symbol still counts as an element of 4 bytes.
    if (peek(p, len, end, &next, &m) && is_regional(next)) end += m;
    return end - pos;
  }
  if (in(kPresentation, c)) {
    if (peek(p, len, end, &next, &m) && next == kVs16) end += m;
    // A skin tone that stands alone lies in the presentation table too, and must not swallow a
    // second skin tone as its own modifier.
    if (!is_modifier(c) && peek(p, len, end, &next, &m) && is_modifier(next)) end += m;
    // Tags count only as a whole run closed by the cancel tag.
    size_t t = end;
    while (peek(p, len, t, &next, &m) && is_tag(next)) t += m;
    // Until the cancel tag is found, end stays where it was, so an unclosed tag run is left
    // outside the element.
    if (t > end && peek(p, len, t, &next, &m) && next == kCancelTag) end = t + m;
    return end - pos;
  }
  if (in(kTextDefault, c)) {
    // U+2764 alone gives 0 and stays text; followed by U+FE0F it is an element of 3 + 3 = 6 bytes.
    if (!peek(p, len, end, &next, &m) || next != kVs16) return 0;
    end += m;
    if (peek(p, len, end, &next, &m) && is_modifier(next)) end += m;
    return end - pos;
  }
  return 0;
}

int g_probed = 0;
int g_backend = 0;

// Draws one emoji at 16 pixels to learn whether the colour font works. The flag is set before the
// attempt, so a failure is remembered as well and not tried again.
void probe() {
  if (g_probed) return;
  g_probed = 1;
  RecompEmojiBitmap b{};
  g_backend = recomp_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &b);
  recomp_emoji_free(&b);
}

}  // namespace

int recomp_emoji_scan(const char* text, size_t len, size_t from, size_t* start, size_t* length) {
  if (!text || !start || !length) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t pos = from;
  while (pos < len) {
    size_t n = scan_element(p, len, pos);
    if (n == 0) {
      size_t used;
      // Only the length matters here. It is at least 1, which keeps the loop moving to the end of
      // the text.
      utf8_decode(p + pos, len - pos, &used);
      pos += used;
      continue;
    }
    size_t end = pos + n;
    for (;;) {
      u32 c;
      size_t m;
      // A joiner is taken in only together with an element after it. Two 4-byte emoji around a
      // 3-byte joiner make one cluster of 11 bytes; a trailing joiner stays outside.
      if (!peek(p, len, end, &c, &m) || c != kZwj) break;
      const size_t joined = scan_element(p, len, end + m);
      if (joined == 0) break;
      end += m + joined;
    }
    *start = pos;
    *length = end - pos;
    return 1;
  }
  return 0;
}

int recomp_emoji_render(const char* cluster, size_t len, int pixel_height, RecompEmojiBitmap* out) {
  if (out) std::memset(out, 0, sizeof *out);
  if (!cluster || len == 0 || pixel_height <= 0 || !out) return 0;
  char first, second;
  // Two regional symbols whose cell is empty, or any flag while no sheet is loaded, go on to the
  // colour font.
  if (recomp_emoji_flags_code(cluster, len, &first, &second) && recomp_emoji_flags_has(first, second))
    return recomp_emoji_flags_render(first, second, pixel_height, out);
  probe();
  if (!g_backend) return 0;
  return recomp_emoji_render_freetype(cluster, len, pixel_height, out);
}

const char* recomp_emoji_backend_name(void) { return recomp_emoji_backend_available() ? "freetype" : "none"; }

int recomp_emoji_backend_available(void) {
  probe();
  return g_backend;
}
