// The host overlay drawn with SDL's 2D renderer (no text, square corners).
#pragma once
#include <SDL.h>

#include "host/host_overlay.h"

namespace halvern {

// A forward declaration is enough because only a pointer is stored, so users of this header need
// not include the backend's definition.
struct Backend;

// Answers the size and position queries by reading the backend's fields at each call, so results
// follow a layout change during the overlay's life. The host_ms value is instead fixed at
// construction.
class OverlayBase : public HostOverlay {
 public:
  OverlayBase(const Backend* b, u32 host_ms) : b_(b), host_ms_(host_ms) {}
  int drawable_width() const override;
  int drawable_height() const override;
  OverlayRect game_rect() const override;
  int view_width() const override;
  int view_height() const override;
  float drawable_px_per_mm() const override;
  OverlayInsets safe_insets() const override;
  u32 host_ms() const override { return host_ms_; }
  void to_drawable(float x, float y, OverlaySpace space, float* out_x, float* out_y) const override;

 protected:
  // View-space conversions divide by the view size, so this must hold before their results mean
  // anything.
  bool layout_valid() const;
  float length_scale() const;  // view lengths to drawable pixels
  // Borrowed, not owned: the backend must outlive the overlay.
  const Backend* b_;
  u32 host_ms_;
};

// Adds the drawing half for one SDL renderer, which it neither creates nor destroys.
class SdlOverlay : public OverlayBase {
 public:
  SdlOverlay(const Backend* b, u32 host_ms, SDL_Renderer* r) : OverlayBase(b, host_ms), r_(r) {}
  void line(float x0, float y0, float x1, float y1, float thickness, OverlayColor color, OverlaySpace space) override;
  void polyline(const OverlayPoint* points, u64 count, float thickness, OverlayColor color,
                OverlaySpace space) override;
  void fill_rect(float x, float y, float w, float h, float radius, OverlayColor color, OverlaySpace space) override;
  void stroke_rect(float x, float y, float w, float h, float radius, float thickness, OverlayColor color,
                   OverlaySpace space) override;
  void fill_circle(float cx, float cy, float radius, OverlayColor color, OverlaySpace space) override;
  void stroke_circle(float cx, float cy, float radius, float thickness, OverlayColor color,
                     OverlaySpace space) override;
  void arc(float cx, float cy, float radius, float thickness, float start, float end, OverlayColor color,
           OverlaySpace space) override;
  // Text is dropped silently and measures 0 wide, so callers that lay things out around text
  // should check this first.
  bool text_supported() const override { return false; }
  void text(float, float, float, OverlayColor, const char*, OverlayAlign, OverlaySpace) override {}
  float text_width(const char*, float, OverlaySpace) const override { return 0; }

  // Number of geometry calls submitted so far (one per segment or filled circle).
  int geometry_calls() const { return calls_; }

 private:
  // Drawable-space thick segment.
  void segment(float x0, float y0, float x1, float y1, float t, OverlayColor c);
  void fill_circle_px(float cx, float cy, float r, OverlayColor c);
  // Start and sweep are fractions of a full turn, not radians.
  void outline_points(float cx, float cy, float r, float t, float start_turn, float sweep, int n, OverlayColor c);
  SDL_Renderer* r_;
  // Counts from construction and is never reset; a stroked rectangle with non-zero sides adds 4.
  int calls_ = 0;
};

}  // namespace halvern
