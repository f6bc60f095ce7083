/*
 * Turns overlay shapes into SDL renderer calls, blended over whatever is already drawn. Shapes
 * given in view coordinates are first mapped through the backend's current image rectangle;
 * drawable coordinates pass unchanged. Lines, outlines and arcs all end in segment, which submits
 * a thick quad, while discs become triangle fans and filled rectangles use SDL's own fill. The
 * draw colour and blend mode set on the renderer are not restored afterwards.
 */
#include "host/sdl_overlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/host_window_backend.h"

namespace halvern {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Red is the lowest byte and alpha the highest, so 0x80FF0000 is half-transparent blue.
SDL_Color sdl_color(OverlayColor c) {
  return SDL_Color{static_cast<Uint8>(c.rgba & 0xFF), static_cast<Uint8>((c.rgba >> 8) & 0xFF),
                   static_cast<Uint8>((c.rgba >> 16) & 0xFF), static_cast<Uint8>((c.rgba >> 24) & 0xFF)};
}

// The texture coordinate is a placeholder, since the geometry calls pass no texture.
SDL_Vertex vertex(float x, float y, SDL_Color c) { return SDL_Vertex{SDL_FPoint{x, y}, c, SDL_FPoint{0, 0}}; }

}  // namespace

int OverlayBase::drawable_width() const { return b_->drawable_w; }
int OverlayBase::drawable_height() const { return b_->drawable_h; }
OverlayRect OverlayBase::game_rect() const {
  return OverlayRect{b_->layout_x, b_->layout_y, b_->layout_w, b_->layout_h, b_->integer_scale};
}
int OverlayBase::view_width() const { return b_->view_w; }
int OverlayBase::view_height() const { return b_->view_h; }
float OverlayBase::drawable_px_per_mm() const { return b_->touch_px_per_mm; }
OverlayInsets OverlayBase::safe_insets() const {
  return OverlayInsets{b_->inset_left, b_->inset_top, b_->inset_right, b_->inset_bottom};
}

bool OverlayBase::layout_valid() const {
  return b_->layout_w > 0 && b_->layout_h > 0 && b_->view_w > 0 && b_->view_h > 0;
}

// Lengths use the horizontal ratio alone, so circles stay round and thickness is equal in both
// directions. A 240-wide view shown 960 wide gives 4.
float OverlayBase::length_scale() const {
  return b_->view_w > 0 ? static_cast<float>(b_->layout_w) / static_cast<float>(b_->view_w) : 1.0f;
}

// Without a usable layout a view point becomes 0, 0 to avoid dividing by zero. Either output
// pointer may be null.
void OverlayBase::to_drawable(float x, float y, OverlaySpace space, float* ox, float* oy) const {
  float dx = x, dy = y;
  if (space == OverlaySpace::kView) {
    if (layout_valid()) {
      dx = static_cast<float>(b_->layout_w) * x / static_cast<float>(b_->view_w) + static_cast<float>(b_->layout_x);
      dy = static_cast<float>(b_->layout_h) * y / static_cast<float>(b_->view_h) + static_cast<float>(b_->layout_y);
    } else {
      dx = dy = 0;
    }
  }
  if (ox) *ox = dx;
  if (oy) *oy = dy;
}

void SdlOverlay::segment(float x0, float y0, float x1, float y1, float t, OverlayColor c) {
  // Hairlines are widened to one pixel so that scaling down does not make them vanish.
  t = std::max(1.0f, t);
  const float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  // Besides zero-length segments this rejects NaN lengths, which would otherwise spoil the normal
  // computed next.
  if (!(len > 0)) return;
  // Half the thickness along the segment's normal. From (0, 0) to (10, 0) with t = 4 this is (0,
  // 2), giving corners at y = 2 and y = -2.
  const float ox = -dy / len * t * 0.5f, oy = dx / len * t * 0.5f;
  const SDL_Color col = sdl_color(c);
  const SDL_Vertex v[4] = {vertex(x0 + ox, y0 + oy, col), vertex(x1 + ox, y1 + oy, col), vertex(x1 - ox, y1 - oy, col),
                           vertex(x0 - ox, y0 - oy, col)};
  // Two triangles share the diagonal from corner 0 to corner 2, so they cover the quad without
  // overlapping.
  static const int idx[6] = {0, 1, 2, 0, 2, 3};
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(r_, nullptr, v, 4, idx, 6);
  ++calls_;
}

void SdlOverlay::fill_circle_px(float cx, float cy, float r, OverlayColor c) {
  // Larger discs get more slices: r = 30 gives 24. The upper limit of 64 must match the size of
  // the vertex array below.
  const int n = std::clamp(static_cast<int>(0.8f * r), 12, 64);
  const SDL_Color col = sdl_color(c);
  SDL_Vertex v[64 * 3];
  for (int i = 0; i < n; ++i) {
    const float a0 = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
    const float a1 = kTwoPi * static_cast<float>(i + 1) / static_cast<float>(n);
    v[i * 3] = vertex(cx, cy, col);
    v[i * 3 + 1] = vertex(cx + r * std::cos(a0), cy + r * std::sin(a0), col);
    v[i * 3 + 2] = vertex(cx + r * std::cos(a1), cy + r * std::sin(a1), col);
  }
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(r_, nullptr, v, n * 3, nullptr, 0);
  ++calls_;
}

void SdlOverlay::outline_points(float cx, float cy, float r, float t, float start, float sweep, int n,
                                OverlayColor c) {
  float px = 0, py = 0;
  for (int i = 0; i <= n; ++i) {
    // Angles are in turns. Subtracting a quarter puts 0 at the top, and as y grows downwards, 0.25
    // lies on the right, so positive sweeps run clockwise. n must be at least 1; the callers here
    // pass 8 or more.
    const float a = (start + static_cast<float>(i) * sweep / static_cast<float>(n)) * kTwoPi - kTwoPi / 4;
    const float x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i > 0) segment(px, py, x, y, t, c);
    px = x;
    py = y;
  }
}

void SdlOverlay::line(float x0, float y0, float x1, float y1, float t, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (s == OverlaySpace::kView) {
    if (!layout_valid()) return;
    to_drawable(x0, y0, s, &x0, &y0);
    to_drawable(x1, y1, s, &x1, &y1);
    // The thickness is scaled here with the end points already converted, so segment works purely
    // in drawable pixels.
    t *= length_scale();
  }
  segment(x0, y0, x1, y1, t, c);
}

void SdlOverlay::polyline(const OverlayPoint* p, u64 count, float t, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (!p || count < 2) return;
  // Each piece goes through line with the original coordinates, so conversion to drawable space
  // happens exactly once.
  for (u64 i = 0; i + 1 < count; ++i) line(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, t, c, s);
  // Discs fill the notches where pieces meet at an angle; the two outer ends stay square. With a
  // translucent colour the overlaps at the joints show darker or denser.
  for (u64 i = 1; i + 1 < count; ++i) fill_circle(p[i].x, p[i].y, t / 2, c, s);
}

// The unnamed radius is ignored, and this call does not add to calls_.
void SdlOverlay::fill_rect(float x, float y, float w, float h, float, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (s == OverlaySpace::kView) {
    const float k = length_scale();
    to_drawable(x, y, s, &x, &y);
    w *= k;
    h *= k;
  }
  const SDL_Color col = sdl_color(c);
  SDL_SetRenderDrawColor(r_, col.r, col.g, col.b, col.a);
  const SDL_FRect rect{x, y, w, h};
  SDL_RenderFillRectF(r_, &rect);
}

void SdlOverlay::stroke_rect(float x, float y, float w, float h, float, float t, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (s == OverlaySpace::kView && !layout_valid()) return;
  // The edges are centred on the rectangle's border, so half the thickness falls outside it.
  line(x, y, x + w, y, t, c, s);
  line(x + w, y, x + w, y + h, t, c, s);
  line(x + w, y + h, x, y + h, t, c, s);
  line(x, y + h, x, y, t, c, s);
}

void SdlOverlay::fill_circle(float cx, float cy, float r, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (s == OverlaySpace::kView) {
    to_drawable(cx, cy, s, &cx, &cy);
    r *= length_scale();
  }
  fill_circle_px(cx, cy, r, c);
}

void SdlOverlay::stroke_circle(float cx, float cy, float r, float t, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (s == OverlaySpace::kView) {
    const float k = length_scale();
    to_drawable(cx, cy, s, &cx, &cy);
    r *= k;
    t *= k;
  }
  // r is in drawable pixels by now, so the number of pieces follows the size on screen, not the
  // size in the view.
  const int n = std::clamp(static_cast<int>(r), 8, 96);
  outline_points(cx, cy, r, t, 0.0f, 1.0f, n, c);
}

void SdlOverlay::arc(float cx, float cy, float r, float t, float start, float end, OverlayColor c, OverlaySpace s) {
  SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  if (s == OverlaySpace::kView) {
    const float k = length_scale();
    to_drawable(cx, cy, s, &cx, &cy);
    r *= k;
    t *= k;
  }
  const float sweep = end - start;
  // The count follows the arc's share of a turn: r = 200 over a quarter turn gives 50 pieces. A
  // negative sweep, drawn anticlockwise, gets a fixed 8.
  const int n = sweep < 0 ? 8 : std::clamp(static_cast<int>(r * sweep), 8, 96);
  outline_points(cx, cy, r, t, start, sweep, n, c);
}

}  // namespace halvern
