#include "launcher/launcher_emoji_text.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_text.h"
#include "launcher/recomp_emoji.h"
#include "launcher/recomp_emoji_flags.h"

namespace {

std::vector<std::string> g_sprites;  // cluster bytes by sprite index
bool g_changed = false;

struct PendingGlyph {
  int rect;
  RecompEmojiBitmap bitmap;
};
std::vector<PendingGlyph> g_pending;

constexpr size_t kSpritePixelBudget = 8388607;

bool sprites_usable() { return recomp_emoji_backend_available() || recomp_emoji_flags_available(); }

void append_codepoint(std::string& out, unsigned cp) {
  out += char(0xE0 | (cp >> 12));
  out += char(0x80 | ((cp >> 6) & 0x3F));
  out += char(0x80 | (cp & 0x3F));
}

// Sprite index of a three-byte private-use character at p, or -1.
int sprite_at(const unsigned char* p) {
  if (p[0] != 0xEE || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return -1;
  const unsigned cp = (unsigned(p[0] & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6) | unsigned(p[2] & 0x3F);
  if (cp < kEmojiSpriteBase || cp >= kEmojiSpriteBase + unsigned(g_sprites.size())) return -1;
  return int(cp - kEmojiSpriteBase);
}

int sprite_for(const char* cluster, size_t len) {
  const std::string key(cluster, len);
  for (size_t i = 0; i < g_sprites.size(); ++i)
    if (g_sprites[i] == key) return int(i);
  if (int(g_sprites.size()) >= kEmojiSpriteMax) return -1;
  g_sprites.push_back(key);
  g_changed = true;
  return int(g_sprites.size()) - 1;
}

}  // namespace

void emoji_display(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  const char* t = text ? text : "";
  const size_t len = std::strlen(t);
  std::string shown;
  size_t pos = 0;
  if (sprites_usable()) {
    size_t start = 0, length = 0;
    while (pos < len && recomp_emoji_scan(t, len, pos, &start, &length)) {
      shown.append(t + pos, start - pos);
      const int sprite = sprite_for(t + start, length);
      if (sprite >= 0)
        append_codepoint(shown, kEmojiSpriteBase + unsigned(sprite));
      else
        shown.append(t + start, length);
      pos = start + length;
    }
  }
  shown.append(t + pos, len - pos);
  launcher_text_copy_clean(out, out_size, shown.c_str());
}

void emoji_restore(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  if (out_size > 1024) out_size = 1024;
  std::string plain;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    const int sprite = p[1] && p[2] ? sprite_at(p) : -1;
    if (sprite >= 0) {
      plain += g_sprites[size_t(sprite)];
      p += 3;
    } else {
      plain += char(*p++);
    }
  }
  launcher_text_copy_clean(out, out_size, plain.c_str());
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf) return 0;
  std::vector<char> shown(size_t(data->BufSize > 0 ? data->BufSize : 1));
  emoji_display(data->Buf, shown.data(), shown.size());
  if (std::strcmp(shown.data(), data->Buf) != 0) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown.data());
    data->CursorPos = data->BufTextLen;
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
  }
  return 0;
}

int emoji_sprite_count() { return int(g_sprites.size()); }

const char* emoji_sprite_cluster(unsigned codepoint) {
  if (codepoint < kEmojiSpriteBase || codepoint >= kEmojiSpriteBase + unsigned(g_sprites.size())) return nullptr;
  return g_sprites[codepoint - kEmojiSpriteBase].c_str();
}

void emoji_sprites_reset() {
  g_sprites.clear();
  for (auto& p : g_pending) recomp_emoji_free(&p.bitmap);
  g_pending.clear();
  g_changed = false;
}

bool emoji_sprites_changed() { return g_changed; }

void emoji_fonts_add(ImFontAtlas* atlas, ImFont* font, float pixel_size) {
  if (!atlas || !font) return;
  for (auto& p : g_pending) recomp_emoji_free(&p.bitmap);
  g_pending.clear();
  const int px = int(std::lround(pixel_size));
  size_t used = 0;
  for (size_t i = 0; i < g_sprites.size(); ++i) {
    RecompEmojiBitmap bmp{};
    if (!recomp_emoji_render(g_sprites[i].data(), g_sprites[i].size(), px, &bmp)) continue;
    const size_t bytes = size_t(bmp.width) * size_t(bmp.height) * 4;
    if (bmp.width <= 0 || bmp.height <= 0 || used + bytes > kSpritePixelBudget) {
      recomp_emoji_free(&bmp);
      if (used + bytes > kSpritePixelBudget) break;
      continue;
    }
    used += bytes;
    const float y = px > bmp.height ? float(px - bmp.height) * 0.5f : 0.0f;
    const int rect = atlas->AddCustomRectFontGlyph(font, ImWchar(kEmojiSpriteBase + i), bmp.width, bmp.height,
                                                   float(bmp.width + 1), ImVec2(0, y));
    g_pending.push_back({rect, bmp});
  }
  g_changed = false;
}

void emoji_fonts_fill(ImFontAtlas* atlas) {
  if (!atlas) return;
  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &tw, &th);
  for (auto& p : g_pending) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(p.rect);
    if (pixels && r && r->X + p.bitmap.width <= tw && r->Y + p.bitmap.height <= th) {
      for (int y = 0; y < p.bitmap.height; ++y)
        std::memcpy(pixels + (size_t(r->Y + y) * size_t(tw) + r->X) * 4,
                    p.bitmap.pixels + size_t(y) * size_t(p.bitmap.width) * 4, size_t(p.bitmap.width) * 4);
    }
    recomp_emoji_free(&p.bitmap);
  }
  g_pending.clear();
}
