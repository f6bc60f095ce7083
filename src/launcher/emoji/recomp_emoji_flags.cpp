/*
 * Loads a sheet of 26 by 26 flag cells and cuts scaled flags out of it. Loading decodes the sheet
 * to RGBA, derives the cell size and notes which cells hold a visible pixel; lookups and drawing
 * then read these file-level values. Until a load succeeds there are no flags, and a later
 * successful load replaces the sheet.
 */
#include "launcher/emoji/recomp_emoji_flags.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_io.h"

namespace {

// A flag sheet is a few megabytes at most; the pixel cap keeps a hostile header from asking
// for gigabytes.
constexpr size_t kMaxSheetFile = size_t(64) << 20;
constexpr long long kMaxSheetPixels = 64ll << 20;

u8* g_sheet = nullptr;
s32 g_sheet_w = 0;
s32 g_cell_w = 0;
s32 g_cell_h = 0;
// Filled by a load and read together with g_sheet, so a lookup need not scan the cell's pixels
// again.
u8 g_present[26][26];

int letter_index(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

// For 64 x 48 cells the sheet is 1664 wide; row 1, column 2, y 3, x 4 is pixel 51 * 1664 + 128 + 4
// = 84996, times 4 bytes.
const u8* cell_pixel(int row, int col, int y, int x) {
  return g_sheet + ((size_t(row) * g_cell_h + y) * size_t(g_sheet_w) + size_t(col) * g_cell_w + x) * 4;
}

bool cell_present(int row, int col) {
  for (int y = 0; y < g_cell_h; ++y)
    for (int x = 0; x < g_cell_w; ++x)
      if (cell_pixel(row, col, y, x)[3] != 0) return true;
  return false;
}

}  // namespace

int recomp_emoji_flags_load(const char* path) {
  if (!path || !*path) return 0;
  std::string bytes;
  if (halvern::read_regular_file(path, kMaxSheetFile, bytes) != halvern::FileRead::Ok) return 0;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = int(bytes.size());
  int w = 0, h = 0, n = 0;
  // The size is checked from the header first, so an oversized sheet is turned down before its
  // pixels are decoded.
  if (!stbi_info_from_memory(data, size, &w, &h, &n) || w < 26 || h < 26 || w % 26 || h % 26 ||
      (long long)w * h > kMaxSheetPixels)
    return 0;
  u8* pixels = stbi_load_from_memory(data, size, &w, &h, &n, 4);
  if (!pixels) return 0;
  if (w < 26 || h < 26 || w % 26 || h % 26) {
    stbi_image_free(pixels);
    return 0;
  }
  // The old sheet is released only now that the new one has passed its checks, which is why a
  // failed load leaves it usable.
  if (g_sheet) stbi_image_free(g_sheet);
  g_sheet = pixels;
  g_sheet_w = w;
  g_cell_w = w / 26;
  g_cell_h = h / 26;
  for (int r = 0; r < 26; ++r)
    for (int c = 0; c < 26; ++c) g_present[r][c] = cell_present(r, c) ? 1 : 0;
  return 1;
}

int recomp_emoji_flags_available(void) { return g_sheet ? 1 : 0; }

int recomp_emoji_flags_has(int first, int second) {
  const int r = letter_index(first), c = letter_index(second);
  return r >= 0 && c >= 0 && g_sheet && g_present[r][c] ? 1 : 0;
}

int recomp_emoji_flags_code(const char* text, size_t len, char* first, char* second) {
  if (!text || len != 8) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  char letters[2];
  for (int i = 0; i < 2; ++i) {
    const unsigned char* q = p + 4 * i;
    // A regional symbol is F0 9F 87 followed by A6 to BF for A to Z, so last bytes A9 and AA give
    // "DE".
    if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF) return 0;
    letters[i] = char('A' + (q[3] - 0xA6));
  }
  if (first) *first = letters[0];
  if (second) *second = letters[1];
  return 1;
}

int recomp_emoji_flags_render(int first, int second, int pixel_height, RecompEmojiBitmap* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  const int row = letter_index(first), col = letter_index(second);
  if (row < 0 || col < 0 || !g_sheet || !g_present[row][col] || pixel_height <= 0) return 0;
  const int cw = g_cell_w, ch = g_cell_h, H = pixel_height;
  // Rounded to the nearest pixel: a 64 x 48 cell at height 24 gives width 32.
  const int W = int(float(cw) * float(H) / float(ch) + 0.5f);
  if (W <= 0) return 0;
  // Allocated with malloc because recomp_emoji_free releases it with free.
  u8* pixels = static_cast<u8*>(std::malloc(size_t(W) * size_t(H) * 4));
  if (!pixels) return 0;
  const float sx = float(cw) / float(W), sy = float(ch) / float(H);
  u8* o = pixels;
  for (int y = 0; y < H; ++y) {
    const int r0 = std::min(int(float(y) * sy), ch - 1);
    // At least one source row is read, even when enlarging. With 48 rows drawn at height 20 the
    // step is 2.4, so output row 1 averages rows 2 and 3.
    const int r1 = std::min(std::max(int(float(y + 1) * sy), r0 + 1), ch);
    for (int x = 0; x < W; ++x, o += 4) {
      const int c0 = std::min(int(float(x) * sx), cw - 1);
      const int c1 = std::min(std::max(int(float(x + 1) * sx), c0 + 1), cw);
      // Colours weighted by alpha, so transparent surroundings do not darken the edges.
      float sr = 0, sg = 0, sb = 0, sa = 0;
      int count = 0;
      for (int yy = r0; yy < r1; ++yy) {
        for (int xx = c0; xx < c1; ++xx) {
          const u8* p = cell_pixel(row, col, yy, xx);
          const float a = float(p[3]) / 255.0f;
          sr += float(p[0]) * a;
          sg += float(p[1]) * a;
          sb += float(p[2]) * a;
          sa += a;
          ++count;
        }
      }
      // A fully transparent area has no colour weight to divide by.
      if (count == 0 || sa == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      o[0] = u8(std::min(255.0f, sr / sa + 0.5f));
      o[1] = u8(std::min(255.0f, sg / sa + 0.5f));
      o[2] = u8(std::min(255.0f, sb / sa + 0.5f));
      // Alpha is averaged over all pixels of the area, while the colours above are divided by the
      // alpha sum alone.
      o[3] = u8(std::min(255.0f, sa / float(count) * 255.0f + 0.5f));
    }
  }
  out->width = W;
  out->height = H;
  out->pixels = pixels;
  return 1;
}
