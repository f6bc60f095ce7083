/*
 * Works out the rectangle the game image occupies in the output, using one of three scaling
 * policies chosen by compute_present_layout. Each policy returns an all-zero layout when a
 * dimension is zero or negative. The resulting width, height and integer_scale then tell
 * sharp_prescale_factor whether an intermediate enlargement helps, while fitting_window_scale
 * works separately on window sizes. Nothing here keeps state.
 */
#include "host/present_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace halvern {

namespace {

PresentLayout aspect_unit_layout(s32 ow, s32 oh, s32 vw, s32 vh) {
  PresentLayout l;
  if (ow <= 0 || oh <= 0 || vw <= 0 || vh <= 0) return l;
  const s32 g = std::gcd(vw, vh);
  const s32 aw = vw / g, ah = vh / g;
  // The image grows in steps of the reduced aspect ratio, so it is never distorted. For 240 x 160,
  // g is 80 and the unit is 3 x 2; a 1000 x 700 output gives k = min(350, 333) = 333, hence 999 x
  // 666.
  const s32 k = std::min(oh / ah, ow / aw);
  if (k == 0) return l;
  l.w = aw * k;
  l.h = ah * k;
  l.x = (ow - l.w) / 2;
  l.y = (oh - l.h) / 2;
  // One whole view is g units, so only multiples of g are integer scales: with g = 80, k = 320
  // means 4x and k = 333 means none.
  l.integer_scale = (k % g == 0) ? k / g : 0;
  return l;
}

PresentLayout fit_layout(s32 ow, s32 oh, s32 vw, s32 vh) {
  PresentLayout l;
  if (ow <= 0 || oh <= 0 || vw <= 0 || vh <= 0) return l;
  // The cross products and rounding below are done in 64 bits because two large s32 dimensions can
  // overflow 32.
  const s64 OW = ow, OH = oh, VW = vw, VH = vh;
  if (OW * VH <= OH * VW) {
    l.w = ow;
    l.h = static_cast<s32>(std::max<s64>(1, (OW * VH + VW / 2) / VW));
    l.x = 0;
    l.y = (oh - l.h) / 2;
  } else {
    l.h = oh;
    l.w = static_cast<s32>(std::max<s64>(1, (OH * VW + VH / 2) / VH));
    l.y = 0;
    l.x = (ow - l.w) / 2;
  }
  if (l.w % vw == 0 && l.h % vh == 0 && l.w / vw == l.h / vh) l.integer_scale = l.w / vw;
  return l;
}

PresentLayout native_layout(s32 ow, s32 oh, s32 vw, s32 vh) {
  PresentLayout l;
  if (ow <= 0 || oh <= 0 || vw <= 0 || vh <= 0) return l;
  const float v = static_cast<float>(vw) / static_cast<float>(vh);
  const float o = static_cast<float>(ow) / static_cast<float>(oh);
  // Float ratios are compared with a tolerance so that equal shapes fill the output instead of
  // losing a row or column to floor.
  if (std::fabs(v - o) < 0.0001f) {
    l.w = ow;
    l.h = oh;
  } else if (v > o) {
    l.w = ow;
    l.h = static_cast<s32>(std::floor(static_cast<float>(ow) / static_cast<float>(vw) * static_cast<float>(vh)));
    l.y = (oh - l.h) / 2;
  } else {
    l.h = oh;
    l.w = static_cast<s32>(std::floor(static_cast<float>(oh) / static_cast<float>(vh) * static_cast<float>(vw)));
    l.x = (ow - l.w) / 2;
  }
  return l;
}

}  // namespace

PresentLayout compute_present_layout(const LayoutInput& in) {
  PresentLayout l;
  if (in.resize_driven) {
    l = fit_layout(in.output_w, in.output_h, in.view_w, in.view_h);
  } else if (in.extended) {
    l = aspect_unit_layout(in.output_w, in.output_h, in.view_w, in.view_h);
  } else {
    l = native_layout(in.output_w, in.output_h, in.view_w, in.view_h);
  }
  // Top anchoring applies only to portrait outputs with spare height. The min keeps the image's
  // bottom edge inside the output when the inset is larger than that spare height.
  if ((in.extended || in.resize_driven) && in.anchor_top && in.output_h > in.output_w && l.h > 0 &&
      l.h < in.output_h) {
    l.y = std::min(in.top_inset, in.output_h - l.h);
  }
  return l;
}

s32 sharp_prescale_factor(const PresentLayout& layout, s32 view_w, s32 view_h) {
  if (view_w <= 0 || view_h <= 0 || layout.integer_scale >= 1) return 0;
  // The smaller axis decides, so the enlarged view never exceeds the layout. A factor of 1 would
  // change nothing and is reported as 0.
  const s32 k = std::min(layout.w / view_w, layout.h / view_h);
  return k > 1 ? k : 0;
}

s32 fitting_window_scale(s32 scale, s32 view_w, s32 view_h, s32 area_w, s32 area_h) {
  if (scale < 1) scale = 1;
  if (area_w <= 0 || area_h <= 0 || view_w <= 0 || view_h <= 0) return scale;
  while (scale > 1 && (s64{view_w} * scale > area_w || s64{view_h} * scale > area_h)) --scale;
  return scale;
}

}  // namespace halvern
