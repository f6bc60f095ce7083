// Wide-view seam: until the margin renderer lands, the native picture is drawn at the margin
// offset and every margin pixel is black (a forced-blank row is white across).
#include <cstring>

#include "gba/ppu/ppu_render.h"

int g_ws_authored_margin_layers = 0;
int g_ws_pillarbox = 0;
int g_ws_pillarbox_left = 0;
int g_ws_pillarbox_right = 0;

namespace gba {

void render_scanline_wide(u8* out, int y, u16 dispcnt, const u8* io, const u8* vram, const u8* oam, const u8* pal,
                          u32 width, u32 left, u32 top) {
  const int row_index = static_cast<int>(top) + y;
  if (row_index < 0 || width < kNativeWidth + left) return;
  u8* row = out + static_cast<std::size_t>(row_index) * width * 3;
  if (y < 0 || y > 159) {
    std::memset(row, 0, width * 3);
    return;
  }
  if (dispcnt & 0x80) {
    std::memset(row, 0xFF, width * 3);
    return;
  }
  std::memset(row, 0, left * 3);
  render_row_internal(row + left * 3, static_cast<u32>(y), dispcnt, io, vram, oam, pal);
  std::memset(row + (left + kNativeWidth) * 3, 0, (width - left - kNativeWidth) * 3);
}

namespace foreign_presentation_internal {
// No foreign presentation is installed yet, so there is nothing to clear.
void clear() {}
}  // namespace foreign_presentation_internal

}  // namespace gba
