/*
 * Checks where the game picture lands in the output and how far it may be enlarged before the
 * final linear scaling. compute_present_layout picks one of three sizing rules from the view size
 * and the resize flag, and sharp_prescale_factor works from the rectangle it yields.
 */
#include "host/present_layout.h"

#include <gtest/gtest.h>

namespace halvern {
namespace {

TEST(PresentLayout, CasesOfTheThreeLayouts) {
  struct Case {
    const char* what;
    LayoutInput in;
    PresentLayout want;
  };
  auto mk = [](s32 ow, s32 oh, s32 vw, s32 vh, bool resize, bool anchor = false, s32 inset = 0) {
    LayoutInput l;
    l.output_w = ow;
    l.output_h = oh;
    l.view_w = vw;
    l.view_h = vh;
    // Any view other than 240x160 counts as extended, so the cases choose their rule through the
    // view size and the resize flag alone.
    l.extended = vw != 240 || vh != 160;
    l.resize_driven = resize;
    l.anchor_top = anchor;
    l.top_inset = inset;
    return l;
  };
  // The 1000x1000 output separates two roundings: the native rule cuts 666.67 down to 666, the
  // resize rule rounds it to 667. The aspect rule uses whole units: 400x160 reduces to 5:2, the
  // unit is min(1920 / 5, 1080 / 2) = 384, and the picture is 1920x768; a 4x4 output has no whole
  // unit and gives an empty rectangle. An anchored inset is capped at the spare height, 1920 - 720
  // = 1200.
  const Case cases[] = {
      {"native pillarbox", mk(1920, 1080, 240, 160, false), {150, 0, 1620, 1080, 0}},
      {"native letterbox", mk(1000, 1000, 240, 160, false), {0, 167, 1000, 666, 0}},
      {"native exact ratio", mk(720, 480, 240, 160, false), {0, 0, 720, 480, 0}},
      {"native zero output", mk(0, 480, 240, 160, false), {0, 0, 0, 0, 0}},
      {"aspect units integer", mk(1440, 960, 480, 320, false), {0, 0, 1440, 960, 3}},
      {"aspect units fractional", mk(1920, 1080, 400, 160, false), {0, 156, 1920, 768, 0}},
      {"aspect units too small", mk(4, 4, 400, 160, false), {0, 0, 0, 0, 0}},
      {"resize square", mk(1000, 1000, 240, 160, true), {0, 166, 1000, 667, 0}},
      {"resize exact multiple", mk(960, 640, 240, 160, true), {0, 0, 960, 640, 4}},
      {"resize tall wide view", mk(1080, 1920, 400, 160, true), {0, 744, 1080, 432, 0}},
      {"resize not anchored when square", mk(1000, 1000, 240, 160, true, true, 50), {0, 166, 1000, 667, 0}},
      {"resize anchored portrait", mk(1080, 1920, 240, 160, true, true, 50), {0, 50, 1080, 720, 0}},
      {"anchor inset beyond spare", mk(1080, 1920, 240, 160, true, true, 5000), {0, 1200, 1080, 720, 0}},
      {"native never anchored", mk(1080, 1920, 240, 160, false, true, 50), {0, 600, 1080, 720, 0}},
      {"resize negative output", mk(-5, 100, 240, 160, true), {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PresentLayout l = compute_present_layout(c.in);
    EXPECT_EQ(l.x, c.want.x) << c.what;
    EXPECT_EQ(l.y, c.want.y) << c.what;
    EXPECT_EQ(l.w, c.want.w) << c.what;
    EXPECT_EQ(l.h, c.want.h) << c.what;
    EXPECT_EQ(l.integer_scale, c.want.integer_scale) << c.what;
  }
}

// The factor is the whole part of the scale: 1620 / 240 = 6.75 gives 6.
TEST(PresentLayout, SharpPrescaleFactor) {
  EXPECT_EQ(sharp_prescale_factor({150, 0, 1620, 1080, 0}, 240, 160), 6);  // then linear 1440x960 -> 1620x1080
  EXPECT_EQ(sharp_prescale_factor({0, 0, 960, 640, 4}, 240, 160), 0);      // exact integer: none
  EXPECT_EQ(sharp_prescale_factor({0, 0, 400, 300, 0}, 240, 160), 0);      // factor 1: none
  EXPECT_EQ(sharp_prescale_factor({0, 0, 1000, 667, 0}, 240, 160), 4);
  // A zero view width must return before the division.
  EXPECT_EQ(sharp_prescale_factor({0, 0, 1000, 667, 0}, 0, 160), 0);
}

}  // namespace
}  // namespace halvern
