// Colour emoji through FreeType and HarfBuzz with the Noto Color Emoji font: the cluster is
// shaped (so ZWJ sequences and flags become one glyph where the font has it), drawn at the
// font's bitmap size, then scaled to the wanted height.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/emoji/recomp_emoji_freetype.h"

namespace {

constexpr int kMaxSide = 1024;

// Debian's fonts-noto-color-emoji.
const char* const kFontPaths[] = {
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

struct Rasteriser {
  bool tried = false;
  bool ready = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
};

Rasteriser g_raster;

bool rasteriser_ready() {
  Rasteriser& r = g_raster;
  if (r.tried) return r.ready;
  r.tried = true;
  if (FT_Init_FreeType(&r.library) != 0) return false;
  for (const char* path : kFontPaths) {
    FT_Face face = nullptr;
    if (FT_New_Face(r.library, path, 0, &face) != 0) continue;
    if (FT_HAS_COLOR(face)) {
      r.face = face;
      break;
    }
    FT_Done_Face(face);
  }
  if (!r.face) return false;
  // Bitmap colour fonts come in fixed strikes: take the largest and scale down from it.
  if (r.face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < r.face->num_fixed_sizes; ++i)
      if (r.face->available_sizes[i].y_ppem > r.face->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(r.face, best) != 0) return false;
  } else if (FT_Set_Pixel_Sizes(r.face, 0, 128) != 0) {
    return false;
  }
  r.font = hb_ft_font_create_referenced(r.face);
  r.ready = r.font != nullptr;
  return r.ready;
}

struct Placed {
  unsigned glyph;
  int x;  // pen position of the glyph origin, pixels
  int y;  // baseline offset (down positive), pixels
};

// Loads a glyph in colour and leaves its bitmap in the face's slot.
bool load_bitmap(FT_Face face, unsigned glyph) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Pixel_Mode mode = FT_Pixel_Mode(slot->bitmap.pixel_mode);
  return (mode == FT_PIXEL_MODE_BGRA || mode == FT_PIXEL_MODE_GRAY) && slot->bitmap.width > 0 && slot->bitmap.rows > 0;
}

// Premultiplied BGRA "over" onto the canvas; grey coverage counts as white.
void composite(std::vector<float>& canvas, int cw, int ch, const FT_Bitmap& bm, int left, int top) {
  for (unsigned y = 0; y < bm.rows; ++y) {
    const int dy = top + int(y);
    if (dy < 0 || dy >= ch) continue;
    const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
    for (unsigned x = 0; x < bm.width; ++x) {
      const int dx = left + int(x);
      if (dx < 0 || dx >= cw) continue;
      float s[4];
      if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        for (int k = 0; k < 4; ++k) s[k] = row[4 * x + k];
      } else {
        s[0] = s[1] = s[2] = s[3] = row[x];
      }
      float* d = &canvas[(size_t(dy) * cw + dx) * 4];
      const float keep = 1.0f - s[3] / 255.0f;
      for (int k = 0; k < 4; ++k) d[k] = s[k] + d[k] * keep;
    }
  }
}

}  // namespace

int recomp_emoji_render_freetype(const char* text, size_t len, int pixel_height, RecompEmojiBitmap* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!text || len == 0 || len > INT_MAX || pixel_height <= 0 || pixel_height > kMaxSide) return 0;
  if (!rasteriser_ready()) return 0;
  FT_Face face = g_raster.face;

  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text, int(len), 0, int(len));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(g_raster.font, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  std::vector<Placed> glyphs;
  int pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // Glyph 0 is the font's "missing" box: such a character is left out, not drawn as a box.
    if (info[i].codepoint != 0)
      glyphs.push_back({info[i].codepoint, pen + pos[i].x_offset / 64, -pos[i].y_offset / 64});
    pen += pos[i].x_advance / 64;
  }
  hb_buffer_destroy(buf);

  // The drawing box: the line (advance by ascender to descender) and every glyph bitmap.
  int x0 = 0, x1 = std::max(pen, 1);
  int y0 = -int(face->size->metrics.ascender / 64), y1 = -int(face->size->metrics.descender / 64);
  bool drawn = false;
  for (const Placed& g : glyphs) {
    if (!load_bitmap(face, g.glyph)) continue;
    drawn = true;
    const FT_GlyphSlot slot = face->glyph;
    x0 = std::min(x0, g.x + slot->bitmap_left);
    x1 = std::max(x1, g.x + slot->bitmap_left + int(slot->bitmap.width));
    y0 = std::min(y0, g.y - slot->bitmap_top);
    y1 = std::max(y1, g.y - slot->bitmap_top + int(slot->bitmap.rows));
  }
  if (!drawn || y1 <= y0) return 0;
  const int cw = x1 - x0, ch = y1 - y0;
  const int H = pixel_height;
  const long long W = (static_cast<long long>(cw) * H + ch / 2) / ch;
  if (W < 1 || W > kMaxSide) return 0;

  std::vector<float> canvas(size_t(cw) * size_t(ch) * 4, 0.0f);
  for (const Placed& g : glyphs) {
    if (!load_bitmap(face, g.glyph)) continue;
    const FT_GlyphSlot slot = face->glyph;
    composite(canvas, cw, ch, slot->bitmap, g.x + slot->bitmap_left - x0, g.y - slot->bitmap_top - y0);
  }

  // Area average of the premultiplied canvas down (or nearest up) to W x H.
  u8* pixels = static_cast<u8*>(std::calloc(size_t(W) * size_t(H), 4));
  if (!pixels) return 0;
  const double sx = double(cw) / double(W), sy = double(ch) / double(H);
  for (int y = 0; y < H; ++y) {
    const int r0 = std::min(int(y * sy), ch - 1);
    const int r1 = std::min(std::max(int((y + 1) * sy), r0 + 1), ch);
    for (int x = 0; x < int(W); ++x) {
      const int c0 = std::min(int(x * sx), cw - 1);
      const int c1 = std::min(std::max(int((x + 1) * sx), c0 + 1), cw);
      float sum[4] = {0, 0, 0, 0};
      for (int yy = r0; yy < r1; ++yy)
        for (int xx = c0; xx < c1; ++xx)
          for (int k = 0; k < 4; ++k) sum[k] += canvas[(size_t(yy) * cw + xx) * 4 + k];
      const float n = float((r1 - r0) * (c1 - c0));
      u8* o = pixels + (size_t(y) * size_t(W) + size_t(x)) * 4;
      for (int k = 0; k < 4; ++k) o[k] = u8(std::min(255.0f, sum[k] / n + 0.5f));
    }
  }
  recomp_emoji_straighten_bgra(pixels, size_t(W) * size_t(H));
  out->width = int(W);
  out->height = H;
  out->pixels = pixels;
  return 1;
}

const char* recomp_emoji_freetype_name(void) { return "freetype"; }
