/*
 * Runs the touch pad drawing code against a fake overlay that stores each draw call in a list,
 * then checks the calls by their position there. The drawing function takes the colour type as a
 * template argument and the overlay, space and alignment as parameters, so small fakes can stand
 * in for them. Both tests share one layout, and their indices hold only while the draw order stays
 * the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/touch/touch_pad_draw.h"

namespace halvern {
namespace {

struct FakeColor {
  u8 r, g, b, a;
  static constexpr FakeColor make(u8 r, u8 g, u8 b, u8 a) { return FakeColor{r, g, b, a}; }
};
enum class FakeSpace { kDrawable };
enum class FakeAlign { kCenter };

// Fields change meaning with the call: w is the radius of a circle or the size of a text, and text
// holds the line thickness of a stroke_rect.
struct Op {
  std::string what;
  f32 x, y, w, h;
  FakeColor c;
  std::string text;
};

// Records every call so the test can check shapes, colours and order.
struct FakeOverlay {
  std::vector<Op> ops;
  bool text_ok = false;
  void fill_rect(f32 x, f32 y, f32 w, f32 h, f32, FakeColor c, FakeSpace) { ops.push_back({"fill_rect", x, y, w, h, c, ""}); }
  void stroke_rect(f32 x, f32 y, f32 w, f32 h, f32, f32 t, FakeColor c, FakeSpace) {
    ops.push_back({"stroke_rect", x, y, w, h, c, std::to_string(t)});
  }
  void fill_circle(f32 x, f32 y, f32 r, FakeColor c, FakeSpace) { ops.push_back({"fill_circle", x, y, r, 0, c, ""}); }
  void stroke_circle(f32 x, f32 y, f32 r, f32, FakeColor c, FakeSpace) { ops.push_back({"stroke_circle", x, y, r, 0, c, ""}); }
  bool text_supported() const { return text_ok; }
  void text(f32 x, f32 y, f32 size, FakeColor c, const char* t, FakeAlign, FakeSpace) {
    ops.push_back({"text", x, y, size, 0, c, t});
  }
};

PadLayout landscape() {
  PadGeometry g;
  g.drawable_w = 1920;
  g.drawable_h = 1080;
  g.layout_x = 240;
  g.layout_w = 1440;
  g.layout_h = 1080;
  g.px_per_mm = 4;
  return compute_pad_layout(g, TouchPadSettings{});
}

TEST(PadDraw, PressedPartsUsePressedColourAndLabelsCentre) {
  FakeOverlay o;
  o.text_ok = true;
  PadDrawState st;
  st.draw_pad = true;
  st.px_per_mm = 4;
  st.pressed = kPadUp | kPadA | kPadStart;
  draw_touch_pad<FakeColor>(o, landscape(), st, FakeSpace::kDrawable, FakeAlign::kCenter);
  // bars, one pressed arm, two outlines, 2 x (fill, stroke) circles, 4 x (fill, stroke, text).
  ASSERT_EQ(o.ops.size(), 2u + 1u + 2u + 4u + 12u);
  // Indices follow the draw order: 0-1 bars, 2 arm, 3-4 outlines, 5-8 A and B, then three calls
  // for each labelled button, so START is 18 (fill), 19 (stroke) and 20 (text).
  const Op& arm = o.ops[2];
  EXPECT_EQ(arm.what, "fill_rect");
  EXPECT_EQ(arm.c.r, 255);
  EXPECT_FLOAT_EQ(arm.x, 120 - 18);
  // The arm starts at the D-pad's top, 948, and runs 28 px down to the edge of the 36 px centre
  // square.
  EXPECT_FLOAT_EQ(arm.y, 994 - 46);
  EXPECT_FLOAT_EQ(arm.h, 46 - 18);
  EXPECT_EQ(o.ops[3].what, "stroke_rect");
  EXPECT_EQ(o.ops[3].text, std::to_string(2.0f));  // max(2, 0.45 p)
  EXPECT_EQ(o.ops[5].what, "fill_circle");
  EXPECT_EQ(o.ops[5].c.r, 255);  // A pressed
  EXPECT_EQ(o.ops[7].c.r, 40);   // B idle
  const Op& start_fill = o.ops[18];
  EXPECT_EQ(start_fill.c.r, 255);
  const Op& start_label = o.ops[20];
  EXPECT_EQ(start_label.text, "START");
  EXPECT_FLOAT_EQ(start_label.x, 972 + 22);
  // The button height decides here: 0.62 x 18 = 11.16, below 13.6.
  EXPECT_FLOAT_EQ(start_label.w, std::min(13.6f, 0.62f * 18));
  EXPECT_EQ(o.ops[11].text, "L");
  EXPECT_EQ(o.ops[9].c.r, 12);  // L idle in the panel colour
}

TEST(PadDraw, ToggleAloneWithoutTextOrPad) {
  FakeOverlay o;
  PadDrawState st;
  st.draw_toggle = true;
  st.pad_visible = false;
  draw_touch_pad<FakeColor>(o, landscape(), st, FakeSpace::kDrawable, FakeAlign::kCenter);
  ASSERT_EQ(o.ops.size(), 6u);
  EXPECT_EQ(o.ops[0].c.r, 20);  // pad hidden
  EXPECT_FLOAT_EQ(o.ops[0].x, 1876);
  st.toggle_pressed = true;
  st.pad_visible = true;
  // Without this, index 0 would still be the first draw's call.
  o.ops.clear();
  draw_touch_pad<FakeColor>(o, landscape(), st, FakeSpace::kDrawable, FakeAlign::kCenter);
  EXPECT_EQ(o.ops[0].c.r, 80);  // a finger on it wins
}

}  // namespace
}  // namespace halvern
