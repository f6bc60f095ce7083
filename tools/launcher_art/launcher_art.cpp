// Draws the launcher's pictures (pads, brand mark, verdict icons, cartridges, memory card) from
// a few shapes and writes them as 32-bit TGA with alpha into the folder given as argument; with
// --flags it draws the country-flag sheet from a colour emoji font instead (flag_sheet.cpp).
// Shapes are signed distance fields: a pixel's coverage is its distance to the edge, clamped to
// one pixel, which gives clean anti-aliased edges at any size without supersampling.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flag_sheet.h"

namespace {

struct Rgba {
  float r, g, b, a;
};

constexpr Rgba rgb(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }

Rgba mix(Rgba x, Rgba y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Colours of the launcher's GBA palette and its shared state colours.
constexpr Rgba kAccent = rgb(0.463f, 0.427f, 0.945f);
constexpr Rgba kAccentDeep = rgb(0.325f, 0.29f, 0.741f);
constexpr Rgba kPanelHover = rgb(0.145f, 0.133f, 0.247f);
constexpr Rgba kBorder = rgb(0.204f, 0.188f, 0.325f);
constexpr Rgba kMuted = rgb(0.525f, 0.51f, 0.647f);
constexpr Rgba kGood = rgb(0.275f, 0.89f, 0.608f);
constexpr Rgba kWarn = rgb(0.961f, 0.698f, 0.235f);
constexpr Rgba kBad = rgb(0.945f, 0.322f, 0.322f);
constexpr Rgba kInk = rgb(0.086f, 0.078f, 0.149f);
constexpr Rgba kWhite = rgb(1, 1, 1);

bool g_failed = false;  // a file could not be written

using Field = std::function<float(float, float)>;   // signed distance, negative inside
using Paint = std::function<Rgba(float, float)>;    // colour at a point

float rrect_d(float px, float py, float x0, float y0, float x1, float y1, float r) {
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  r = std::min(r, std::min(x1 - x0, y1 - y0) * 0.5f);
  const float qx = std::fabs(px - cx) - ((x1 - x0) * 0.5f - r), qy = std::fabs(py - cy) - ((y1 - y0) * 0.5f - r);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float segment_d(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float len2 = dx * dx + dy * dy;
  const float t = len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
  const float ex = px - ax - t * dx, ey = py - ay - t * dy;
  return std::sqrt(ex * ex + ey * ey);
}

class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, Rgba{0, 0, 0, 0}) {}

  // Paints the field's inside over what is there (premultiplied "over").
  void fill(const Field& d, const Paint& paint, float x0 = -1e9f, float y0 = -1e9f, float x1 = 1e9f,
            float y1 = 1e9f) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 2);
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 2);
    const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1)) + 2);
    const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1)) + 2);
    for (int y = iy0; y < iy1; ++y)
      for (int x = ix0; x < ix1; ++x) {
        const float fx = x + 0.5f, fy = y + 0.5f;
        const float cover = std::clamp(0.5f - d(fx, fy), 0.0f, 1.0f);
        if (cover <= 0) continue;
        const Rgba c = paint(fx, fy);
        const float a = c.a * cover;
        Rgba& o = px_[static_cast<size_t>(y) * w_ + x];
        o = {c.r * a + o.r * (1 - a), c.g * a + o.g * (1 - a), c.b * a + o.b * (1 - a), a + o.a * (1 - a)};
      }
  }
  void fill(const Field& d, Rgba c, float x0 = -1e9f, float y0 = -1e9f, float x1 = 1e9f, float y1 = 1e9f) {
    fill(d, [c](float, float) { return c; }, x0, y0, x1, y1);
  }

  void rrect(float x0, float y0, float x1, float y1, float r, Rgba c) {
    fill([=](float x, float y) { return rrect_d(x, y, x0, y0, x1, y1, r); }, c, x0, y0, x1, y1);
  }
  // Top-to-bottom gradient.
  void rrect(float x0, float y0, float x1, float y1, float r, Rgba top, Rgba bottom) {
    fill([=](float x, float y) { return rrect_d(x, y, x0, y0, x1, y1, r); },
         [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); }, x0, y0,
         x1, y1);
  }
  void rrect_stroke(float x0, float y0, float x1, float y1, float r, float width, Rgba c) {
    fill([=](float x, float y) { return std::fabs(rrect_d(x, y, x0, y0, x1, y1, r)) - width * 0.5f; }, c, x0 - width,
         y0 - width, x1 + width, y1 + width);
  }
  void circle(float cx, float cy, float r, Rgba c) {
    fill([=](float x, float y) { return std::hypot(x - cx, y - cy) - r; }, c, cx - r, cy - r, cx + r, cy + r);
  }
  void circle(float cx, float cy, float r, Rgba top, Rgba bottom) {
    fill([=](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
         [=](float, float y) { return mix(top, bottom, std::clamp((y - cy + r) / (2 * r), 0.0f, 1.0f)); }, cx - r,
         cy - r, cx + r, cy + r);
  }
  // A line with round caps.
  void line(float ax, float ay, float bx, float by, float width, Rgba c) {
    const float h = width * 0.5f;
    fill([=](float x, float y) { return segment_d(x, y, ax, ay, bx, by) - h; }, c, std::min(ax, bx) - h,
         std::min(ay, by) - h, std::max(ax, bx) + h, std::max(ay, by) + h);
  }

  void write(const std::string& path) const {
    std::vector<unsigned char> out(px_.size() * 4);
    for (size_t i = 0; i < px_.size(); ++i) {
      const Rgba& p = px_[i];
      const float a = p.a;
      const auto byte = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
      out[i * 4 + 0] = byte(a > 0 ? p.r / a : 0);
      out[i * 4 + 1] = byte(a > 0 ? p.g / a : 0);
      out[i * 4 + 2] = byte(a > 0 ? p.b / a : 0);
      out[i * 4 + 3] = byte(a);
    }
    if (!stbi_write_tga(path.c_str(), w_, h_, 4, out.data())) {
      std::fprintf(stderr, "launcher_art: cannot write %s\n", path.c_str());
      g_failed = true;
    }
  }

 private:
  int w_, h_;
  std::vector<Rgba> px_;
};

// The d-pad: a cross of two bars with a dimple in the middle.
void dpad(Canvas& c, float cx, float cy, float arm, float thick, Rgba col, Rgba shade) {
  c.rrect(cx - arm, cy - thick * 0.5f, cx + arm, cy + thick * 0.5f, thick * 0.18f, col);
  c.rrect(cx - thick * 0.5f, cy - arm, cx + thick * 0.5f, cy + arm, thick * 0.18f, col);
  c.circle(cx, cy, thick * 0.22f, shade);
}

// A Game Boy Advance-style handheld from the front: wide body, screen in the middle, d-pad on
// the left, A and B on the right, L and R on the shoulders, START and SELECT under the d-pad.
void pad_gba(const std::string& dir) {
  const int W = 480, H = 288;
  Canvas c(W, H);
  const Rgba shoulder = rgb(0.22f, 0.2f, 0.4f), body_top = rgb(0.43f, 0.4f, 0.84f), body_bot = rgb(0.3f, 0.27f, 0.64f);
  const Rgba button = rgb(0.16f, 0.15f, 0.24f), button_hi = rgb(0.26f, 0.25f, 0.36f);
  // Shoulder buttons peek out above the body's top corners.
  c.rrect(34, 22, 170, 90, 30, shoulder);
  c.rrect(310, 22, 446, 90, 30, shoulder);
  // Body: a wide slab with round wings.
  c.rrect(14, 44, 466, 272, 96, body_top, body_bot);
  c.rrect_stroke(14, 44, 466, 272, 96, 2.5f, rgb(0.55f, 0.52f, 0.95f, 0.45f));
  // Screen: bezel, glass with a soft highlight, power lamp.
  c.rrect(142, 58, 338, 214, 16, rgb(0.1f, 0.1f, 0.16f));
  c.rrect(164, 76, 316, 190, 4, rgb(0.3f, 0.36f, 0.44f), rgb(0.18f, 0.21f, 0.29f));
  c.fill([](float x, float y) { return std::max(rrect_d(x, y, 164, 76, 316, 190, 4), (x + y) - 330.0f); },
         rgb(1, 1, 1, 0.08f), 164, 76, 316, 190);
  c.circle(153, 200, 4, kGood);
  // Controls.
  dpad(c, 86, 140, 34, 24, button, button_hi);
  c.circle(366, 160, 20, button_hi, button);  // B
  c.circle(414, 128, 20, button_hi, button);  // A
  c.line(70, 210, 92, 206, 9, button);        // SELECT
  c.line(72, 236, 94, 232, 9, button);        // START
  // Speaker holes.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) c.circle(392.0f + 12 * i + 6 * j, 214.0f + 12 * j - 6 * i, 2.6f, rgb(0.14f, 0.12f, 0.3f));
  c.write(dir + "/pad_gba.tga");
}

// A generic two-grip pad: d-pad left, four face buttons right, two small buttons in the middle.
void pad_generic(const std::string& dir) {
  Canvas c(480, 312);
  const Rgba top = rgb(0.38f, 0.38f, 0.5f), bot = rgb(0.26f, 0.26f, 0.36f);
  const Rgba button = rgb(0.14f, 0.14f, 0.2f), hi = rgb(0.24f, 0.24f, 0.32f);
  c.rrect(70, 24, 190, 70, 22, rgb(0.2f, 0.2f, 0.28f));
  c.rrect(290, 24, 410, 70, 22, rgb(0.2f, 0.2f, 0.28f));
  const auto shape = [](float x, float y) {
    const float bar = rrect_d(x, y, 40, 48, 440, 200, 76);
    const float left = segment_d(x, y, 110, 150, 92, 240) - 66;
    const float right = segment_d(x, y, 370, 150, 388, 240) - 66;
    return std::min(bar, std::min(left, right));
  };
  c.fill(shape, [=](float, float y) { return mix(top, bot, std::clamp((y - 40) / 270.0f, 0.0f, 1.0f)); });
  c.fill([&](float x, float y) { return std::fabs(shape(x, y)) - 1.25f; }, rgb(0.6f, 0.6f, 0.75f, 0.4f));
  dpad(c, 120, 130, 36, 25, button, hi);
  const float fx = 360, fy = 130, s = 32;
  c.circle(fx, fy - s, 16, hi, button);
  c.circle(fx + s, fy, 16, hi, button);
  c.circle(fx, fy + s, 16, hi, button);
  c.circle(fx - s, fy, 16, hi, button);
  c.line(208, 116, 226, 116, 10, button);
  c.line(254, 116, 272, 116, 10, button);
  c.circle(240, 166, 6, kAccent);
  c.write(dir + "/pad.tga");
}

// The other consoles' pads, all in the same manner: a body with a soft vertical gradient and a
// faint rim, controls in dark ink with a lighter top, coloured only where the console is known
// for it.
constexpr Rgba kPadButton = rgb(0.14f, 0.14f, 0.2f);
constexpr Rgba kPadButtonHi = rgb(0.26f, 0.26f, 0.34f);

void body(Canvas& c, const Field& shape, Rgba top, Rgba bottom, float y0, float y1) {
  c.fill(shape, [=](float, float y) { return mix(top, bottom, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)); });
  c.fill([&](float x, float y) { return std::fabs(shape(x, y)) - 1.25f; }, rgb(1, 1, 1, 0.22f));
}

void face_button(Canvas& c, float x, float y, float r, Rgba colour = kPadButton) {
  c.circle(x, y, r, mix(colour, kWhite, 0.18f), colour);
}

// A pill-shaped small button (select, start) at an angle given by its end points.
void pill(Canvas& c, float ax, float ay, float bx, float by, float w = 9, Rgba colour = kPadButton) {
  c.line(ax, ay, bx, by, w, colour);
}

// An analog stick seen from above: a well and a cap.
void stick(Canvas& c, float x, float y, float r) {
  c.circle(x, y, r, rgb(0.1f, 0.1f, 0.14f));
  c.circle(x, y, r * 0.68f, kPadButtonHi, kPadButton);
}

void pad_snes(const std::string& dir) {
  Canvas c(480, 312);
  c.rrect(58, 66, 190, 110, 20, rgb(0.56f, 0.56f, 0.62f));
  c.rrect(290, 66, 422, 110, 20, rgb(0.56f, 0.56f, 0.62f));
  const auto shape = [](float x, float y) {
    const float l = std::hypot(x - 130, y - 176) - 96, r = std::hypot(x - 350, y - 176) - 96;
    const float bar = rrect_d(x, y, 130, 100, 350, 252, 20);
    return std::min(std::min(l, r), bar);
  };
  body(c, shape, rgb(0.82f, 0.82f, 0.86f), rgb(0.64f, 0.64f, 0.7f), 80, 272);
  c.circle(130, 176, 58, rgb(0.72f, 0.72f, 0.77f));
  dpad(c, 130, 176, 44, 28, kPadButton, kPadButtonHi);
  c.circle(350, 176, 70, rgb(0.58f, 0.56f, 0.66f));
  face_button(c, 350, 134, 20, rgb(0.36f, 0.5f, 0.92f));   // X
  face_button(c, 392, 176, 20, rgb(0.9f, 0.3f, 0.32f));    // A
  face_button(c, 350, 218, 20, rgb(0.96f, 0.78f, 0.24f));  // B
  face_button(c, 308, 176, 20, rgb(0.3f, 0.72f, 0.42f));   // Y
  pill(c, 210, 192, 230, 176, 11, rgb(0.4f, 0.4f, 0.46f));
  pill(c, 250, 192, 270, 176, 11, rgb(0.4f, 0.4f, 0.46f));
  c.write(dir + "/pad_snes.tga");
}

void pad_nes(const std::string& dir) {
  Canvas c(480, 312);
  c.rrect(30, 66, 450, 246, 12, rgb(0.8f, 0.8f, 0.82f), rgb(0.66f, 0.66f, 0.7f));
  c.rrect_stroke(30, 66, 450, 246, 12, 2.5f, rgb(1, 1, 1, 0.3f));
  c.rrect(56, 92, 424, 220, 8, rgb(0.12f, 0.12f, 0.15f));
  dpad(c, 130, 160, 40, 26, rgb(0.2f, 0.2f, 0.24f), rgb(0.3f, 0.3f, 0.34f));
  c.rrect(196, 110, 288, 128, 3, rgb(0.62f, 0.62f, 0.66f));
  c.rrect(196, 150, 288, 190, 6, rgb(0.62f, 0.62f, 0.66f));
  pill(c, 214, 170, 232, 170, 10, kPadButton);  // SELECT
  pill(c, 252, 170, 270, 170, 10, kPadButton);  // START
  for (const float x : {330.0f, 388.0f}) {
    c.rrect(x - 26, 144, x + 26, 196, 6, rgb(0.62f, 0.62f, 0.66f));
    face_button(c, x, 170, 20, rgb(0.84f, 0.2f, 0.22f));
  }
  c.write(dir + "/pad_nes.tga");
}

void pad_genesis(const std::string& dir) {
  Canvas c(480, 312);
  // A wide crescent: round body with its lower middle taken away.
  const auto shape = [](float x, float y) {
    const float slab = rrect_d(x, y, 28, 60, 452, 250, 96);
    const float bite = std::hypot(x - 240, y - 300) - 70;
    return std::max(slab, -bite);
  };
  body(c, shape, rgb(0.24f, 0.24f, 0.28f), rgb(0.12f, 0.12f, 0.15f), 60, 250);
  c.circle(128, 152, 54, rgb(0.3f, 0.3f, 0.35f), rgb(0.18f, 0.18f, 0.22f));
  dpad(c, 128, 152, 40, 26, rgb(0.08f, 0.08f, 0.1f), rgb(0.2f, 0.2f, 0.24f));
  for (int i = 0; i < 3; ++i) {
    face_button(c, 300.0f + 46 * i, 176.0f - 12 * i, 19, rgb(0.32f, 0.32f, 0.38f));  // A B C
    face_button(c, 306.0f + 42 * i, 126.0f - 11 * i, 12, rgb(0.3f, 0.3f, 0.36f));   // X Y Z
  }
  pill(c, 226, 118, 254, 118, 10, kAccent);  // START
  c.write(dir + "/pad_genesis.tga");
}

void pad_n64(const std::string& dir) {
  Canvas c(480, 312);
  // Three grips under one wide bar.
  const auto shape = [](float x, float y) {
    const float bar = rrect_d(x, y, 24, 56, 456, 170, 56);
    const float left = segment_d(x, y, 92, 150, 86, 254) - 40;
    const float mid = segment_d(x, y, 240, 150, 240, 260) - 36;
    const float right = segment_d(x, y, 388, 150, 394, 254) - 40;
    return std::min(std::min(bar, mid), std::min(left, right));
  };
  body(c, shape, rgb(0.5f, 0.5f, 0.56f), rgb(0.32f, 0.32f, 0.38f), 56, 300);
  dpad(c, 96, 112, 32, 22, kPadButton, kPadButtonHi);
  stick(c, 240, 188, 26);
  pill(c, 228, 102, 252, 102, 12, kBad);  // START
  const Rgba yellow = rgb(0.98f, 0.8f, 0.2f);
  face_button(c, 396, 80, 11, yellow);
  face_button(c, 420, 104, 11, yellow);
  face_button(c, 396, 128, 11, yellow);
  face_button(c, 372, 104, 11, yellow);
  face_button(c, 344, 140, 17, rgb(0.3f, 0.45f, 0.95f));  // A
  face_button(c, 314, 112, 17, rgb(0.3f, 0.7f, 0.4f));    // B
  c.write(dir + "/pad_n64.tga");
}

// The PlayStation pad with its four marked buttons; the analog one adds two sticks and a lit lamp.
void pad_psx(const std::string& dir, const char* name, bool sticks) {
  Canvas c(480, 312);
  c.rrect(74, 36, 182, 76, 16, rgb(0.5f, 0.5f, 0.56f));
  c.rrect(298, 36, 406, 76, 16, rgb(0.5f, 0.5f, 0.56f));
  const auto shape = [](float x, float y) {
    const float bar = rrect_d(x, y, 40, 58, 440, 196, 70);
    const float left = segment_d(x, y, 110, 150, 90, 238) - 56;
    const float right = segment_d(x, y, 370, 150, 390, 238) - 56;
    return std::min(bar, std::min(left, right));
  };
  body(c, shape, rgb(0.76f, 0.76f, 0.8f), rgb(0.56f, 0.56f, 0.62f), 58, 300);
  dpad(c, 118, 128, 38, 24, rgb(0.36f, 0.36f, 0.42f), rgb(0.46f, 0.46f, 0.52f));
  const float fx = 362, fy = 128, s = 34, r = 17;
  for (const auto& [x, y] : {std::pair{fx, fy - s}, {fx + s, fy}, {fx, fy + s}, {fx - s, fy}})
    face_button(c, x, y, r, rgb(0.18f, 0.18f, 0.22f));
  const float w = 3.0f;
  // Triangle, circle, cross, square.
  c.line(fx - 8, fy - s + 6, fx, fy - s - 8, w, kGood);
  c.line(fx, fy - s - 8, fx + 8, fy - s + 6, w, kGood);
  c.line(fx + 8, fy - s + 6, fx - 8, fy - s + 6, w, kGood);
  c.rrect_stroke(fx + s - 8, fy - 8, fx + s + 8, fy + 8, 8, w, kBad);
  c.line(fx - 7, fy + s - 7, fx + 7, fy + s + 7, w, rgb(0.45f, 0.62f, 1.0f));
  c.line(fx + 7, fy + s - 7, fx - 7, fy + s + 7, w, rgb(0.45f, 0.62f, 1.0f));
  c.rrect_stroke(fx - s - 7, fy - 7, fx - s + 7, fy + 7, 1, w, rgb(0.95f, 0.5f, 0.8f));
  pill(c, 208, 128, 226, 128, 9, rgb(0.3f, 0.3f, 0.36f));  // SELECT
  pill(c, 254, 128, 272, 128, 9, rgb(0.3f, 0.3f, 0.36f));  // START
  if (sticks) {
    stick(c, 186, 198, 28);
    stick(c, 294, 198, 28);
    c.circle(240, 170, 6, kBad);  // the analog lamp
  } else {
    c.circle(240, 170, 6, rgb(0.4f, 0.2f, 0.2f));
  }
  c.write(dir + "/" + name);
}

// A portrait handheld: screen above, d-pad and two slanted buttons below.
void handheld(const std::string& dir, const char* name, Rgba top, Rgba bottom, float corner) {
  const float W = 240, H = 392;
  Canvas c(static_cast<int>(W), static_cast<int>(H));
  const auto shape = [=](float x, float y) {
    const float slab = rrect_d(x, y, 8, 8, W - 8, H - 8, 14);
    // The round lower-right corner the Game Boy is known for.
    const float cx = W - 8 - corner, cy = H - 8 - corner;
    const float round = (x > cx && y > cy) ? std::hypot(x - cx, y - cy) - corner : -1e9f;
    return std::max(slab, round);
  };
  body(c, shape, top, bottom, 8, H - 8);
  c.rrect(28, 28, W - 28, 196, 12, rgb(0.22f, 0.22f, 0.3f));
  c.rrect(54, 46, W - 54, 174, 3, rgb(0.55f, 0.62f, 0.42f), rgb(0.4f, 0.48f, 0.32f));
  c.circle(40, 100, 4, kBad);  // power lamp
  dpad(c, 66, 262, 30, 20, kPadButton, kPadButtonHi);
  face_button(c, 152, 272, 17, rgb(0.55f, 0.15f, 0.35f));  // B
  face_button(c, 196, 250, 17, rgb(0.55f, 0.15f, 0.35f));  // A
  pill(c, 84, 330, 104, 322, 8, rgb(0.4f, 0.4f, 0.46f));
  pill(c, 124, 330, 144, 322, 8, rgb(0.4f, 0.4f, 0.46f));
  for (int i = 0; i < 5; ++i) pill(c, 160.0f + 10 * i, 366, 178.0f + 10 * i, 340, 3, rgb(0, 0, 0, 0.25f));
  c.write(dir + "/" + name);
}

// The DS opened flat: top screen, hinge, lower screen between the d-pad and the four buttons.
void pad_nds(const std::string& dir) {
  Canvas c(480, 312);
  const Rgba shell_top = rgb(0.3f, 0.3f, 0.36f), shell_bot = rgb(0.2f, 0.2f, 0.26f);
  c.rrect(96, 8, 384, 144, 16, shell_top, shell_bot);
  c.rrect(156, 22, 324, 130, 3, rgb(0.3f, 0.36f, 0.44f), rgb(0.18f, 0.21f, 0.29f));
  c.rrect(104, 142, 376, 158, 6, rgb(0.16f, 0.16f, 0.2f));
  body(c, [](float x, float y) { return rrect_d(x, y, 56, 152, 424, 304, 22); }, shell_top, shell_bot, 152, 304);
  c.rrect(166, 168, 314, 284, 3, rgb(0.34f, 0.4f, 0.48f), rgb(0.2f, 0.24f, 0.32f));
  dpad(c, 110, 212, 26, 18, kPadButton, kPadButtonHi);
  const float fx = 370, fy = 212, s = 22;
  for (const auto& [x, y] : {std::pair{fx, fy - s}, {fx + s, fy}, {fx, fy + s}, {fx - s, fy}}) face_button(c, x, y, 11);
  pill(c, 356, 268, 368, 268, 7, kPadButtonHi);
  pill(c, 380, 268, 392, 268, 7, kPadButtonHi);
  c.write(dir + "/pad_nds.tga");
}

void pad_sms(const std::string& dir) {
  Canvas c(480, 312);
  body(c, [](float x, float y) { return rrect_d(x, y, 40, 70, 440, 242, 22); }, rgb(0.2f, 0.2f, 0.24f),
       rgb(0.1f, 0.1f, 0.13f), 70, 242);
  c.rrect(60, 88, 420, 100, 4, rgb(0.8f, 0.2f, 0.22f));
  dpad(c, 140, 166, 44, 30, rgb(0.05f, 0.05f, 0.07f), rgb(0.18f, 0.18f, 0.22f));
  c.circle(140, 166, 8, rgb(0.3f, 0.3f, 0.34f));
  face_button(c, 320, 170, 24, rgb(0.3f, 0.3f, 0.35f));  // 1
  face_button(c, 384, 170, 24, rgb(0.3f, 0.3f, 0.35f));  // 2
  c.write(dir + "/pad_sms.tga");
}

// The Virtual Boy pad: two grips, a d-pad on each side, A and B on the right.
void pad_vb(const std::string& dir) {
  Canvas c(480, 312);
  const auto shape = [](float x, float y) {
    const float bar = rrect_d(x, y, 30, 50, 450, 160, 40);
    const float left = segment_d(x, y, 96, 140, 110, 244) - 50;
    const float right = segment_d(x, y, 384, 140, 370, 244) - 50;
    return std::min(bar, std::min(left, right));
  };
  body(c, shape, rgb(0.3f, 0.3f, 0.34f), rgb(0.16f, 0.16f, 0.2f), 50, 300);
  dpad(c, 100, 104, 30, 20, rgb(0.08f, 0.08f, 0.1f), rgb(0.2f, 0.2f, 0.24f));
  dpad(c, 108, 206, 30, 20, rgb(0.08f, 0.08f, 0.1f), rgb(0.2f, 0.2f, 0.24f));
  face_button(c, 398, 110, 18, kBad);   // A
  face_button(c, 356, 132, 18, kBad);   // B
  pill(c, 204, 110, 222, 110, 9, rgb(0.4f, 0.4f, 0.46f));
  pill(c, 258, 110, 276, 110, 9, rgb(0.4f, 0.4f, 0.46f));
  dpad(c, 372, 206, 30, 20, rgb(0.08f, 0.08f, 0.1f), rgb(0.2f, 0.2f, 0.24f));
  c.write(dir + "/pad_vb.tga");
}

// Our mark: two overlapping rounded petals in the accent colours.
void brand_mark(const std::string& dir) {
  Canvas c(128, 128);
  c.fill([](float x, float y) { return rrect_d(x, y, 8, 8, 84, 84, 26); }, [](float x, float y) {
    return mix(kAccent, kAccentDeep, std::clamp((x + y - 16) / 152.0f, 0.0f, 1.0f));
  });
  c.fill([](float x, float y) { return rrect_d(x, y, 44, 44, 120, 120, 26); }, [](float x, float y) {
    return mix(rgb(0.62f, 0.6f, 1.0f, 0.9f), rgb(0.4f, 0.36f, 0.86f, 0.9f), std::clamp((x + y - 88) / 152.0f, 0.0f, 1.0f));
  });
  c.rrect(52, 52, 76, 76, 7, kWhite);
  c.write(dir + "/brand_mark.tga");
}

// Round state icons: a disc in the state's colour and a mark drawn in the launcher's ink.
void verdicts(const std::string& dir) {
  const int S = 64;
  const float m = S * 0.5f, w = 6.5f;
  struct Icon {
    const char* name;
    Rgba colour;
    int mark;
  };
  const Icon icons[] = {{"verdict_ok.tga", kGood, 0}, {"verdict_warn.tga", kWarn, 1}, {"verdict_bad.tga", kBad, 2},
                        {"verdict_none.tga", kMuted, 3}};
  for (const Icon& i : icons) {
    Canvas c(S, S);
    c.circle(m, m, 29, mix(i.colour, kWhite, 0.15f), i.colour);
    switch (i.mark) {
      case 0:
        c.line(19, 33, 28, 42, w, kInk);
        c.line(28, 42, 45, 23, w, kInk);
        break;
      case 1:
        c.line(m, 16, m, 36, w + 0.5f, kInk);
        c.circle(m, 46, 4, kInk);
        break;
      case 2:
        c.line(22, 22, 42, 42, w, kInk);
        c.line(42, 22, 22, 42, w, kInk);
        break;
      default:
        c.line(20, m, 44, m, w, kInk);
    }
    c.write(dir + "/" + i.name);
  }
}

// The placeholder cartridge: shell, label with contact tabs, window, as the drawn stand-in.
void boxart(const std::string& dir) {
  const float W = 288, H = 400;
  Canvas c(static_cast<int>(W), static_cast<int>(H));
  c.rrect(1, 1, W - 1, H - 1, 14, mix(kPanelHover, kWhite, 0.06f), kPanelHover);
  c.rrect_stroke(1.5f, 1.5f, W - 1.5f, H - 1.5f, 14, 2, kBorder);
  const float f = 0.52f * W, g = 1.04f * f, lx = (W - f) * 0.5f, ly = (H - g) * 0.5f;
  for (int i = 0; i < 3; ++i) {
    const float sx = lx + (0.2f + 0.24f * i) * f;
    c.rrect(sx, ly - 0.05f * g, sx + 0.12f * f, ly + 0.1f * g, 0.03f * f, kAccent);
  }
  c.rrect(lx, ly, lx + f, ly + g, 0.1f * f, kAccent, kAccentDeep);
  c.rrect(lx + 0.16f * f, ly + 0.3f * g, lx + f - 0.16f * f, ly + g - 0.16f * g, 0.04f * f, kPanelHover);
  c.line(lx + 0.28f * f, ly + 0.52f * g, lx + 0.72f * f, ly + 0.52f * g, 6, kBorder);
  c.line(lx + 0.28f * f, ly + 0.66f * g, lx + 0.58f * f, ly + 0.66f * g, 6, kBorder);
  // Grip ridges at the bottom.
  for (int i = 0; i < 5; ++i) c.line(W * 0.3f + i * W * 0.1f, H - 40, W * 0.3f + i * W * 0.1f, H - 22, 5, kBorder);
  c.write(dir + "/boxart.tga");
}

// A memory card: a slab with a notched top corner, a label and a row of gold contacts.
void memcard(const std::string& dir) {
  const float W = 296, H = 328;
  Canvas c(static_cast<int>(W), static_cast<int>(H));
  const auto shape = [=](float x, float y) {
    const float slab = rrect_d(x, y, 8, 8, W - 8, H - 8, 20);
    const float notch = (W - 70 - x) + (y - 8);  // cut the top-right corner at 45 degrees
    return std::max(slab, -notch * 0.7071f);
  };
  c.fill(shape, [=](float, float y) { return mix(rgb(0.5f, 0.5f, 0.6f), rgb(0.34f, 0.34f, 0.44f), y / H); });
  c.fill([&](float x, float y) { return std::fabs(shape(x, y)) - 1.5f; }, rgb(0.75f, 0.75f, 0.9f, 0.5f));
  c.rrect(40, 48, W - 60, 190, 14, kAccent, kAccentDeep);
  c.line(70, 100, W - 100, 100, 10, rgb(1, 1, 1, 0.85f));
  c.line(70, 136, W - 140, 136, 10, rgb(1, 1, 1, 0.6f));
  for (int i = 0; i < 7; ++i) {
    const float x = 40 + i * 32.0f;
    c.rrect(x, H - 84, x + 20, H - 34, 4, rgb(0.93f, 0.76f, 0.36f), rgb(0.78f, 0.58f, 0.22f));
  }
  c.write(dir + "/memcard.tga");
}

// Small cartridge icons for the pak ports: an outline when empty, a coloured cart otherwise.
void carts(const std::string& dir) {
  struct Cart {
    const char* name;
    Rgba colour;
  };
  const Cart list[] = {{"cart_red.tga", kBad}, {"cart_blue.tga", rgb(0.3f, 0.55f, 1.0f)},
                       {"cart_yellow.tga", rgb(0.98f, 0.82f, 0.25f)}, {"cart_green.tga", kGood}};
  {
    Canvas c(64, 64);
    c.rrect_stroke(12, 8, 52, 56, 7, 3.5f, kMuted);
    c.line(24, 44, 40, 44, 3.5f, kMuted);
    c.write(dir + "/cart_empty.tga");
  }
  for (const Cart& k : list) {
    Canvas c(64, 64);
    c.rrect(10, 6, 54, 58, 8, mix(k.colour, kWhite, 0.2f), mix(k.colour, rgb(0, 0, 0), 0.25f));
    c.rrect(18, 14, 46, 36, 4, rgb(1, 1, 1, 0.85f));
    for (int i = 0; i < 4; ++i) c.line(20.0f + i * 8, 46, 20.0f + i * 8, 52, 3, rgb(0, 0, 0, 0.35f));
    c.write(dir + "/" + k.name);
  }
}

// The transfer pak with nothing in it: a body with an empty cartridge slot on top.
void tpak(const std::string& dir) {
  const float W = 176, H = 224;
  Canvas c(static_cast<int>(W), static_cast<int>(H));
  c.rrect(12, 40, W - 12, H - 8, 18, rgb(0.46f, 0.46f, 0.56f), rgb(0.3f, 0.3f, 0.4f));
  c.rrect(28, 8, W - 28, 96, 10, rgb(0.36f, 0.36f, 0.46f));
  c.rrect(40, 16, W - 40, 84, 6, rgb(0.08f, 0.08f, 0.12f));
  c.rrect_stroke(40, 16, W - 40, 84, 6, 2, kMuted);
  c.rrect(44, 140, W - 44, 196, 8, kAccentDeep);
  for (int i = 0; i < 5; ++i) c.line(58.0f + i * 15, 152, 58.0f + i * 15, 184, 4, rgb(0.93f, 0.76f, 0.36f));
  c.write(dir + "/tpak_empty.tga");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--flags") return draw_flag_sheet(argv[2], argv[3]) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n       %s --flags <colour emoji font> <sheet.png>\n", argv[0],
                 argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  pad_gba(dir);
  pad_generic(dir);
  pad_snes(dir);
  pad_nes(dir);
  pad_genesis(dir);
  pad_n64(dir);
  pad_psx(dir, "pad_psx.tga", true);
  pad_psx(dir, "pad_psx_analog.tga", true);
  pad_psx(dir, "pad_psx_digital.tga", false);
  handheld(dir, "pad_gb.tga", rgb(0.8f, 0.8f, 0.78f), rgb(0.66f, 0.66f, 0.66f), 56);
  handheld(dir, "pad_gbc.tga", rgb(0.56f, 0.52f, 0.95f), kAccentDeep, 14);
  pad_nds(dir);
  pad_sms(dir);
  pad_vb(dir);
  brand_mark(dir);
  verdicts(dir);
  boxart(dir);
  memcard(dir);
  carts(dir);
  tpak(dir);
  return g_failed ? 1 : 0;
}
