// Where the game image lands in the window's output, as pure arithmetic.
#pragma once
#include "common/types.h"

namespace halvern {

struct PresentLayout {
  s32 x = 0, y = 0, w = 0, h = 0;
  s32 integer_scale = 0;  // 0 = not an integer scale
};

struct LayoutInput {
  s32 output_w = 0, output_h = 0;
  s32 view_w = 240, view_h = 160;
  bool extended = false;       // view is not 240 x 160
  bool resize_driven = false;
  bool anchor_top = false;
  s32 top_inset = 0;
};

PresentLayout compute_present_layout(const LayoutInput& in);

// Whole-factor prescale of the sharp scaler; 0 when the layout needs none.
s32 sharp_prescale_factor(const PresentLayout& layout, s32 view_w, s32 view_h);

// The largest whole scale, at most `scale`, at which a view_w x view_h window fits an area of
// area_w x area_h; 1 when even that does not fit, `scale` when the area is not known (0 or less).
s32 fitting_window_scale(s32 scale, s32 view_w, s32 view_h, s32 area_w, s32 area_h);

}  // namespace halvern
