/*
 * Turns emoji clusters in text into private-use characters that ImGui can draw as glyphs, and
 * turns them back. emoji_display looks up or registers a sprite for a cluster, which renders its
 * bitmap and marks the atlas as outdated. The font build then takes two steps: emoji_fonts_add
 * reserves glyph rectangles before the atlas is built, and emoji_fonts_fill copies the bitmaps
 * into the finished texture. emoji_restore reads the same sprite table to recover the original
 * bytes, so a sprite's index must stay fixed until emoji_sprites_reset. The table is global state
 * without a lock, so calls must not overlap across threads.
 */
#include "launcher/launcher_emoji_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_text.h"
#include "launcher/recomp_emoji.h"

namespace {

// One cluster's sprite: its colour bitmap once rendered, and its glyph in the current atlas.
struct EmojiSprite {
  std::string cluster;  // the cluster's own bytes: the lookup key
  int32_t codepoint = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> pixels;  // width x height RGBA
  bool ready = false;
  int32_t glyph_rect = -1;
};

// A sprite's position here is its code point minus kEmojiSpriteBase, and g_emoji_lookup stores the
// same position. Sprites are therefore appended and never removed singly; erasing one would change
// what later characters mean.
std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, size_t> g_emoji_lookup;
uint64_t g_emoji_sprite_bytes = 0;
int g_emoji_px = 0;
bool g_emoji_atlas_dirty = false;

constexpr uint64_t kSpriteByteBudget = 0x7FFFFF;

// Renders the sprite at px; on success it is ready and its pixels count against the budget.
void render(EmojiSprite& s, int px) {
  s.ready = false;
  s.width = s.height = 0;
  s.pixels.clear();
  RecompEmojiBitmap bmp{};
  if (!recomp_emoji_render(s.cluster.data(), s.cluster.size(), px, &bmp)) return;
  if (bmp.width > 0 && bmp.height > 0 && bmp.pixels) {
    // Four bytes per pixel: a 20 x 20 bitmap counts as 1600 bytes.
    const size_t bytes = size_t(bmp.width) * size_t(bmp.height) * 4;
    s.pixels.assign(bmp.pixels, bmp.pixels + bytes);
    s.width = bmp.width;
    s.height = bmp.height;
    s.ready = true;
    g_emoji_sprite_bytes += bytes;
  }
  recomp_emoji_free(&bmp);
}

// The code point that shows the cluster, or -1 when it shows as its own bytes.
int sprite_codepoint(const char* cluster, size_t len) {
  // Until a text size is known nothing is registered, so the cluster still gets its sprite on a
  // later call.
  if (g_emoji_px <= 0) return -1;
  std::string key(cluster, len);
  if (auto it = g_emoji_lookup.find(key); it != g_emoji_lookup.end()) {
    const EmojiSprite& s = g_emoji_sprites[it->second];
    return s.ready ? s.codepoint : -1;
  }
  // A refusal is not recorded in the lookup, so the cluster is tried again on the next call.
  if (g_emoji_sprites.size() >= size_t(kEmojiSpriteMax) || g_emoji_sprite_bytes > kSpriteByteBudget) return -1;
  EmojiSprite s;
  s.cluster = std::move(key);
  // The table's size before the append is the new sprite's index: the third sprite gets U+E002.
  s.codepoint = int32_t(kEmojiSpriteBase + g_emoji_sprites.size());
  render(s, g_emoji_px);
  if (s.ready) g_emoji_atlas_dirty = true;
  // A sprite that failed to render is stored as well, which keeps later calls from rendering the
  // same cluster again.
  g_emoji_lookup.emplace(s.cluster, g_emoji_sprites.size());
  g_emoji_sprites.push_back(std::move(s));
  const EmojiSprite& added = g_emoji_sprites.back();
  return added.ready ? added.codepoint : -1;
}

// Drops a multi-byte character that a cut left incomplete at the end.
void drop_partial_tail(std::string& s) {
  // Steps back over continuation bytes to the last lead byte. For 'a' E2 82 it finds E2, which
  // needs 3 bytes but has 2, so the text is cut back to 'a'.
  size_t lead = s.size();
  while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead == 0) return;
  const unsigned char c = static_cast<unsigned char>(s[lead - 1]);
  if (c < 0xC0) return;
  const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (s.size() - (lead - 1) < need) s.resize(lead - 1);
}

// capacity must be at least 1, or capacity - 1 wraps around; both callers return early on a zero
// size.
void put(char* out, size_t capacity, const std::string& s) {
  const size_t n = std::min(s.size(), capacity - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

}  // namespace

void emoji_display(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  // out is emptied before text is read, so the two must not be the same buffer.
  out[0] = '\0';
  if (!text || !*text) return;
  // Names come from peers: control characters never reach the screen.
  std::string in;
  for (const char* p = text; *p; ++p) {
    if (const size_t skip = launcher_text_control_length(p))
      p += skip - 1;
    else
      in += *p;
  }
  const size_t limit = out_size - 1;
  std::string shown;
  bool cut = false;
  // Appends at most what still fits, so shown never grows past limit and the subtraction for room
  // cannot wrap.
  auto copy = [&](const char* p, size_t n) {
    const size_t room = limit - shown.size();
    if (n > room) cut = true;
    shown.append(p, std::min(n, room));
  };
  const char* t = in.c_str();
  const size_t len = in.size();
  size_t pos = 0, start = 0, length = 0;
  bool ended = false;
  while (pos < len && shown.size() + 1 < out_size) {
    if (!recomp_emoji_scan(t, len, pos, &start, &length)) {
      copy(t + pos, len - pos);
      pos = len;
      break;
    }
    copy(t + pos, start - pos);
    const int cp = sprite_codepoint(t + start, length);
    if (cp < 0) {
      copy(t + start, length);
    } else if (shown.size() + 3 >= out_size) {
      ended = true;  // a code point that does not fit is left out whole
      break;
    } else {
      // The sprite range U+E000 to U+E3FF takes three UTF-8 bytes: U+E001 becomes EE 80 81.
      shown += char(0xE0 | (cp >> 12));
      shown += char(0x80 | ((cp >> 6) & 0x3F));
      shown += char(0x80 | (cp & 0x3F));
    }
    pos = start + length;
  }
  if (cut && !ended) drop_partial_tail(shown);
  put(out, out_size, shown);
}

// The result is collected in plain and written last, so out may be the same buffer as text.
void emoji_restore(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  std::string plain;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  const size_t len = std::strlen(reinterpret_cast<const char*>(p));
  for (size_t i = 0; i < len;) {
    const unsigned char c = p[i];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut short by the end of the text is taken byte by byte, which also keeps p[i + 1]
    // and p[i + 2] below within the text.
    if (n > len - i) n = 1;
    const char* piece = reinterpret_cast<const char*>(p + i);
    size_t piece_len = n;
    if (n == 3) {
      const unsigned cp = (unsigned(c & 0x0F) << 12) | (unsigned(p[i + 1] & 0x3F) << 6) | unsigned(p[i + 2] & 0x3F);
      // Private-use characters beyond the registered sprites pass through unchanged.
      if (cp >= kEmojiSpriteBase && cp < kEmojiSpriteBase + g_emoji_sprites.size()) {
        const std::string& cluster = g_emoji_sprites[cp - kEmojiSpriteBase].cluster;
        piece = cluster.data();
        piece_len = cluster.size();
      }
    }
    if (plain.size() + piece_len > out_size - 1) break;  // the first piece that does not fit ends it
    plain.append(piece, piece_len);
    i += n;
  }
  put(out, out_size, plain);
}

// Restores the whole field to plain text and converts it again, since an edited field can mix
// sprite characters with newly typed emoji.
int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  const char* buf = data->Buf ? data->Buf : "";
  char plain[1024], shown[1024];
  emoji_restore(buf, plain, sizeof plain);
  emoji_display(plain, shown, sizeof shown);
  // An unchanged text is left alone, and so is one whose display form would not fit the field with
  // its terminator.
  if (std::strcmp(shown, buf) == 0 || int(std::strlen(shown)) >= data->BufSize) return 0;
  // The cursor stays after what was typed before it, in display form.
  const int n = std::min(std::clamp(data->CursorPos, 0, std::max(data->BufTextLen, 0)), 1023);
  char head[1024], head_plain[1024], head_shown[1024];
  std::memcpy(head, buf, size_t(n));
  head[n] = '\0';
  emoji_restore(head, head_plain, sizeof head_plain);
  emoji_display(head_plain, head_shown, sizeof head_shown);
  // The text before the cursor is converted by itself to measure it: a 4-byte emoji that became a
  // sprite moves the cursor from 4 to 3.
  const int cursor = int(std::strlen(head_shown));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  // Set last, because DeleteChars and InsertChars move the cursor themselves.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = cursor;
  return 0;
}

int emoji_sprite_count() { return int(g_emoji_sprites.size()); }

// The pointer leads into the sprite table, so use it before another sprite is registered or the
// table is reset.
const char* emoji_sprite_cluster(unsigned codepoint) {
  if (codepoint < kEmojiSpriteBase || codepoint >= kEmojiSpriteBase + unsigned(g_emoji_sprites.size())) return nullptr;
  return g_emoji_sprites[codepoint - kEmojiSpriteBase].cluster.c_str();
}

// Code points are handed out again from the base afterwards, so text converted earlier must not be
// restored after a reset. The pixel size is kept.
void emoji_sprites_reset() {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
}

void emoji_set_pixel_size(int px) { g_emoji_px = px; }
int emoji_pixel_size() { return g_emoji_px; }

bool emoji_sprites_changed() { return g_emoji_atlas_dirty; }

void emoji_fonts_add(ImFontAtlas* atlas, ImFont* font, float pixel_size) {
  const int px = int(pixel_size + 0.5f);
  if (px != g_emoji_px) {
    // A new text size: every sprite is drawn again, as far as the pixel budget goes.
    g_emoji_px = px;
    // The old bitmaps are dropped in the loop below, so the byte count starts again from zero.
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite& s : g_emoji_sprites) {
      s.ready = false;
      s.width = s.height = 0;
      s.pixels.clear();
      // Sprites past the budget stay unready and show as their own bytes, but keep their index so
      // existing characters can still be restored.
      if (g_emoji_sprite_bytes <= kSpriteByteBudget) render(s, px);
    }
  }
  for (EmojiSprite& s : g_emoji_sprites) {
    // Rectangle numbers belong to one atlas build; an old one could point at another glyph's area.
    s.glyph_rect = -1;
    if (!atlas || !font || !s.ready) continue;
    // The advance leaves one pixel after the sprite, and the offset centres it in the line: height
    // 16 at size 20 starts 2 pixels down.
    s.glyph_rect = atlas->AddCustomRectFontGlyph(font, ImWchar(s.codepoint), s.width, s.height, float(s.width + 1),
                                                 ImVec2(0, (pixel_size - float(s.height)) * 0.5f));
  }
  g_emoji_atlas_dirty = false;  // this build takes every ready sprite
}

void emoji_fonts_fill(ImFontAtlas* atlas) {
  if (!atlas) return;
  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  bool fetched = false;
  for (const EmojiSprite& s : g_emoji_sprites) {
    if (!s.ready || s.glyph_rect < 0) continue;
    // The texture is fetched once, and not at all when no sprite has a rectangle.
    if (!fetched) {
      atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
      fetched = true;
    }
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph_rect);
    if (!pixels || !r || r->X + r->Width > tw || r->Y + r->Height > th) continue;
    const int rows = std::min<int>(s.height, r->Height);
    const size_t row_bytes = size_t(std::min<int>(s.width, r->Width)) * 4;
    // Copied row by row, because a texture row is tw pixels long and a sprite row s.width.
    for (int y = 0; y < rows; ++y)
      std::memcpy(pixels + (size_t(r->Y + y) * size_t(tw) + r->X) * 4, s.pixels.data() + size_t(y) * size_t(s.width) * 4,
                  row_bytes);
  }
}
