// The country-flag sheet: every pair of regional indicator letters that the colour emoji font
// draws as one flag glyph, in a 26 x 26 grid (row = first letter, column = second letter, A at
// the top left). Pairs the font has no flag for stay fully transparent, so the launcher sees
// them as absent (the font's own "unknown flag" glyph included). Cells share one size: the union of the flags' inked boxes at the font's
// bitmap strike, halved.
#include "flag_sheet.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// A glyph's premultiplied BGRA pixels as the strike draws them.
struct Glyph {
  int w = 0, h = 0;
  int left = 0, top = 0;  // bitmap offset from the pen origin (top is up from the baseline)
  std::vector<unsigned char> bgra;
};

void append_utf8(std::vector<char>& out, unsigned cp) {
  out.push_back(char(0xF0 | (cp >> 18)));
  out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
  out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(char(0x80 | (cp & 0x3F)));
}

// The single glyph the font shapes the pair into, or 0 when it gives anything else.
unsigned flag_glyph(hb_font_t* font, int first, int second) {
  std::vector<char> text;
  append_utf8(text, 0x1F1E6u + unsigned(first));
  append_utf8(text, 0x1F1E6u + unsigned(second));
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const unsigned glyph = count == 1 && info[0].codepoint != 0 ? info[0].codepoint : 0;
  hb_buffer_destroy(buf);
  return glyph;
}

bool load(FT_Face face, unsigned glyph, Glyph& out) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return false;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0)
    return false;
  out.w = int(bm.width);
  out.h = int(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.bgra.resize(size_t(out.w) * out.h * 4);
  for (int y = 0; y < out.h; ++y)
    std::copy_n(bm.buffer + ptrdiff_t(y) * bm.pitch, size_t(out.w) * 4, out.bgra.data() + size_t(y) * out.w * 4);
  return true;
}

}  // namespace

bool draw_flag_sheet(const std::string& font_path, const std::string& out_path) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  bool ok = false;
  hb_font_t* font = nullptr;
  std::vector<Glyph> flags(26 * 26);
  std::vector<bool> present(26 * 26, false);
  do {
    if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0 || !FT_HAS_COLOR(face) || face->num_fixed_sizes < 1) {
      std::fprintf(stderr, "launcher_art: %s is not a colour bitmap font\n", font_path.c_str());
      break;
    }
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(face, best) != 0) break;
    font = hb_ft_font_create_referenced(face);

    // The font draws every pair that names no region as one "unknown flag" glyph: the one most
    // pairs give. Those cells stay empty.
    std::vector<unsigned> glyphs(26 * 26);
    std::map<unsigned, int> uses;
    for (int i = 0; i < 26 * 26; ++i)
      if ((glyphs[size_t(i)] = flag_glyph(font, i / 26, i % 26))) ++uses[glyphs[size_t(i)]];
    unsigned unknown = 0;
    int most = 0;
    for (const auto& [glyph, n] : uses)
      if (n > most) most = n, unknown = glyph;

    // The inked box of every flag, relative to the pen origin and the baseline.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
    int count = 0;
    for (int r = 0; r < 26; ++r)
      for (int c = 0; c < 26; ++c) {
        const unsigned glyph = glyphs[size_t(r) * 26 + c];
        Glyph& g = flags[size_t(r) * 26 + c];
        if (!glyph || glyph == unknown || !load(face, glyph, g)) continue;
        for (int y = 0; y < g.h; ++y)
          for (int x = 0; x < g.w; ++x)
            if (g.bgra[(size_t(y) * g.w + x) * 4 + 3]) {
              x0 = std::min(x0, g.left + x);
              x1 = std::max(x1, g.left + x + 1);
              y0 = std::min(y0, y - g.top);
              y1 = std::max(y1, y - g.top + 1);
            }
        present[size_t(r) * 26 + c] = true;
        ++count;
      }
    if (count == 0) {
      std::fprintf(stderr, "launcher_art: %s draws no flags\n", font_path.c_str());
      break;
    }

    // Halved: a 2 x 2 box becomes one pixel, colours weighted by their coverage.
    const int bw = x1 - x0, bh = y1 - y0;
    const int cw = (bw + 1) / 2, ch = (bh + 1) / 2;
    const int sw = cw * 26, sh = ch * 26;
    std::vector<unsigned char> sheet(size_t(sw) * sh * 4, 0);
    for (int r = 0; r < 26; ++r)
      for (int c = 0; c < 26; ++c) {
        if (!present[size_t(r) * 26 + c]) continue;
        const Glyph& g = flags[size_t(r) * 26 + c];
        for (int y = 0; y < ch; ++y)
          for (int x = 0; x < cw; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) {
                // Box pixel to glyph pixel.
                const int gx = x0 + 2 * x + dx - g.left, gy = y0 + 2 * y + dy + g.top;
                if (gx < 0 || gy < 0 || gx >= g.w || gy >= g.h) continue;
                const unsigned char* p = &g.bgra[(size_t(gy) * g.w + gx) * 4];
                for (int k = 0; k < 4; ++k) sum[k] += p[k];
              }
            unsigned char* o = &sheet[((size_t(r) * ch + y) * sw + size_t(c) * cw + x) * 4];
            const float a = sum[3] / 4.0f;
            if (a <= 0) continue;
            // Premultiplied BGRA to straight RGBA.
            o[0] = (unsigned char)std::min(255.0f, sum[2] * 255.0f / sum[3] + 0.5f);
            o[1] = (unsigned char)std::min(255.0f, sum[1] * 255.0f / sum[3] + 0.5f);
            o[2] = (unsigned char)std::min(255.0f, sum[0] * 255.0f / sum[3] + 0.5f);
            o[3] = (unsigned char)std::min(255.0f, a + 0.5f);
          }
      }
    if (!stbi_write_png(out_path.c_str(), sw, sh, 4, sheet.data(), sw * 4)) {
      std::fprintf(stderr, "launcher_art: cannot write %s\n", out_path.c_str());
      break;
    }
    ok = true;
  } while (false);
  if (font) hb_font_destroy(font);
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}
