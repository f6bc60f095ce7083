// Draws the on-screen pad through the host overlay, in drawable space.
// Written against the overlay's interface as a template so the pad does not depend on the window:
//   draw_touch_pad<OverlayColor>(overlay, layout, state, OverlaySpace::kDrawable, OverlayAlign::kCenter);
#pragma once
#include <algorithm>

#include "host/touch/touch_pad.h"

namespace halvern {

// A snapshot the caller fills for one draw. draw_pad and draw_toggle are independent, so the
// toggle can remain on screen while the pad is hidden.
struct PadDrawState {
  u16 pressed = 0;         // OR of the buttons of every pad finger
  f32 px_per_mm = 6.0f;
  bool draw_pad = false;   // pad visible and touch controls on
  bool draw_toggle = false;  // game touch policy, and touch controls or mouse emulation
  bool toggle_pressed = false;
  bool pad_visible = false;
};

// Color needs just a static make; space and center are handed through to the overlay untouched.
// Shapes are issued back to front: fills, then highlights, outlines and labels, with the toggle
// last so that it lies over the pad.
template <class Color, class Overlay, class Space, class Align>
void draw_touch_pad(Overlay& o, const PadLayout& L, const PadDrawState& st, Space space, Align center) {
  const auto panel = Color::make(12, 16, 28, 150);
  const auto outline = Color::make(240, 244, 252, 210);
  const auto pressed_c = Color::make(255, 214, 74, 230);
  const auto label_c = Color::make(255, 255, 255, 235);
  const f32 p = st.px_per_mm;
  const u16 pressed = st.pressed;

  if (st.draw_pad) {
    // Outlines are 0.45 mm thick but at least 2 px: 6 px per mm gives 2.7, while 4 would give 1.8
    // and is raised to 2.
    const f32 t = std::max(2.0f, 0.45f * p);
    const f32 D = L.dpad_half, bar = L.dpad_bar, h = bar / 2;
    const f32 vx = L.dpad_x - h, vy = L.dpad_y - D, hx = L.dpad_x - D, hy = L.dpad_y - h;
    o.fill_rect(vx, vy, bar, 2 * D, 0.0f, panel, space);
    o.fill_rect(hx, hy, 2 * D, bar, 0.0f, panel, space);
    // A highlight covers one arm and stops at the central square. With D = 69 and bar = 54 an arm
    // is 69 - 27 = 42 px long.
    if (pressed & kPadUp) o.fill_rect(L.dpad_x - h, L.dpad_y - D, bar, D - h, 0.0f, pressed_c, space);
    if (pressed & kPadDown) o.fill_rect(L.dpad_x - h, L.dpad_y + h, bar, D - h, 0.0f, pressed_c, space);
    if (pressed & kPadLeft) o.fill_rect(L.dpad_x - D, L.dpad_y - h, D - h, bar, 0.0f, pressed_c, space);
    if (pressed & kPadRight) o.fill_rect(L.dpad_x + h, L.dpad_y - h, D - h, bar, 0.0f, pressed_c, space);
    o.stroke_rect(vx, vy, bar, 2 * D, 0.0f, t, outline, space);
    o.stroke_rect(hx, hy, 2 * D, bar, 0.0f, t, outline, space);

    o.fill_circle(L.a_x, L.a_y, L.a_radius, (pressed & kPadA) ? pressed_c : Color::make(196, 52, 64, 190), space);
    o.stroke_circle(L.a_x, L.a_y, L.a_radius, t, outline, space);
    o.fill_circle(L.b_x, L.b_y, L.b_radius, (pressed & kPadB) ? pressed_c : Color::make(40, 120, 200, 190), space);
    o.stroke_circle(L.b_x, L.b_y, L.b_radius, t, outline, space);

    struct Button {
      const PadRect* r;
      u16 bit;
      f32 radius;
      const char* label;
    } const buttons[] = {{&L.l, kPadL, 2 * p, "L"},
                         {&L.r, kPadR, 2 * p, "R"},
                         {&L.select, kPadSelect, L.select.h / 2, "SELECT"},
                         {&L.start, kPadStart, L.start.h / 2, "START"}};
    for (const Button& b : buttons) {
      const PadRect& r = *b.r;
      o.fill_rect(r.x, r.y, r.w, r.h, b.radius, (pressed & b.bit) ? pressed_c : panel, space);
      o.stroke_rect(r.x, r.y, r.w, r.h, b.radius, t, outline, space);
      if (o.text_supported()) {
        // The height limit keeps labels inside low buttons. At 6 px per mm a 45 px shoulder button
        // gets 20.4 px text, while a 27 px Select gets 16.74 px, placed 5.13 px below its top.
        const f32 size = std::min(3.4f * p, 0.62f * r.h);
        o.text(r.x + r.w / 2, r.y + (r.h - size) / 2, size, label_c, b.label, center, space);
      }
    }
  }

  if (st.draw_toggle) {
    const PadRect& r = L.toggle;
    // A press takes precedence over the colour for a visible pad, so touching the toggle gives
    // feedback in either state.
    const auto fill = st.toggle_pressed ? Color::make(80, 210, 255, 170)
                      : st.pad_visible  ? Color::make(255, 214, 74, 120)
                                        : Color::make(20, 26, 38, 110);
    o.fill_rect(r.x, r.y, r.w, r.h, 0.0f, fill, space);
    o.stroke_rect(r.x, r.y, r.w, r.h, 0.0f, 1.5f, Color::make(230, 238, 248, 150), space);
    const auto glyph = Color::make(230, 238, 248, 190);
    // The glyph, a plus and two dots, is scaled by the toggle's height and placed by fractions of
    // its width, so it follows the rectangle at whatever size the layout gives.
    const f32 g = 0.18f * r.h, cy = r.y + r.h / 2, gx = r.x + 0.32f * r.w;
    o.fill_rect(gx - 0.4f * g, cy - 1.2f * g, 0.8f * g, 2.4f * g, 0.0f, glyph, space);
    o.fill_rect(gx - 1.2f * g, cy - 0.4f * g, 2.4f * g, 0.8f * g, 0.0f, glyph, space);
    o.fill_circle(r.x + 0.68f * r.w, cy - 0.5f * g, 0.55f * g, glyph, space);
    o.fill_circle(r.x + 0.8f * r.w, cy + 0.5f * g, 0.55f * g, glyph, space);
  }
}

}  // namespace halvern
