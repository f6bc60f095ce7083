// Immediate-mode drawing on top of the game image, once per presented frame.
#pragma once
#include "common/types.h"

namespace halvern {

// Defines the interface for drawing lines, shapes and text over the game picture. The drawing
// calls take positions together with an OverlaySpace that says which coordinate system they are
// in, and to_drawable turns a point from either space into drawable coordinates. Callers receive a
// pointer to the abstract class and use its size, inset and density queries to place things before
// they draw.
struct OverlayColor {
  u32 rgba = 0;  // red bits 0-7, green 8-15, blue 16-23, alpha 24-31
  // Widening a channel to u32 before its shift keeps alpha from overflowing a signed int:
  // make(0x12, 0x34, 0x56, 0xFF) gives 0xFF563412.
  static constexpr OverlayColor make(u8 r, u8 g, u8 b, u8 a) {
    return OverlayColor{static_cast<u32>(r) | static_cast<u32>(g) << 8 | static_cast<u32>(b) << 16 |
                        static_cast<u32>(a) << 24};
  }
};

enum class OverlaySpace : u8 { kView = 0, kDrawable = 1 };
enum class OverlayAlign : u8 { kLeft = 0, kCenter = 1, kRight = 2 };

struct OverlayPoint {
  float x = 0, y = 0;
};

struct OverlayRect {
  s32 x = 0, y = 0, w = 0, h = 0;
  s32 scale = 0;
};

struct OverlayInsets {
  s32 left = 0, top = 0, right = 0, bottom = 0;
};

class HostOverlay {
 public:
  // Virtual, so that an implementation can be destroyed through a HostOverlay pointer.
  virtual ~HostOverlay() = default;
  virtual int drawable_width() const = 0;
  virtual int drawable_height() const = 0;
  virtual OverlayRect game_rect() const = 0;
  virtual int view_width() const = 0;
  virtual int view_height() const = 0;
  virtual float drawable_px_per_mm() const = 0;
  virtual OverlayInsets safe_insets() const = 0;
  virtual u32 host_ms() const = 0;
  // The two results come back through out_x and out_y, because the space changes both coordinates
  // of the point.
  virtual void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const = 0;
  virtual void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color, OverlaySpace space) = 0;
  virtual void polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                        OverlaySpace space) = 0;
  virtual void fill_rect(float x, float y, float w, float h, float radius, OverlayColor color, OverlaySpace space) = 0;
  virtual void stroke_rect(float x, float y, float w, float h, float radius, float thickness, OverlayColor color,
                           OverlaySpace space) = 0;
  virtual void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) = 0;
  virtual void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                             OverlaySpace space) = 0;
  virtual void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
                   OverlaySpace space) = 0;
  virtual bool text_supported() const = 0;
  virtual void text(float x, float y, float size, OverlayColor color, const char* text, OverlayAlign align,
                    OverlaySpace space) = 0;
  virtual float text_width(const char* text, float size, OverlaySpace space) const = 0;
};

}  // namespace halvern
