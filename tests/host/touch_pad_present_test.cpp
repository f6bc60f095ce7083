// The on-screen pad and its toggle button as a presented frame shows them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/host_overlay.h"
#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/touch/touch_pad.h"
#include "host_test_support.h"

namespace halvern {
namespace {

using Px = std::array<u8, 3>;

// Reads one pixel as RGB whatever the surface's format. The value starts at zero because a
// narrower format fills just some of its four bytes. Coordinates are not range-checked, so callers
// must stay inside the surface.
Px surface_pixel(SDL_Window* w, int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(w);
  Uint32 v = 0;
  std::memcpy(&v, static_cast<u8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
              s->format->BytesPerPixel);
  Px c{};
  SDL_GetRGB(v, s->format, &c[0], &c[1], &c[2]);
  return c;
}

// Recomputes the pad's layout from the backend's current fields, so the tests know where to sample
// without fixed coordinates. Call it after the window is open and the visibility flags are set; a
// later change to either needs a new call.
PadLayout layout_of(const Backend* b) {
  PadGeometry g;
  g.drawable_w = static_cast<f32>(b->drawable_w);
  g.drawable_h = static_cast<f32>(b->drawable_h);
  g.layout_x = static_cast<f32>(b->layout_x);
  g.layout_y = static_cast<f32>(b->layout_y);
  g.layout_w = static_cast<f32>(b->layout_w);
  g.layout_h = static_cast<f32>(b->layout_h);
  g.px_per_mm = b->touch_px_per_mm;
  TouchPadSettings s;
  s.touch_controls = b->touch_controls;
  s.pad_visible = b->pad_visible;
  return compute_pad_layout(g, s);
}

// Paints the whole drawable one colour, standing in for a game overlay drawn before the pad.
void flood_overlay(HostOverlay* o) {
  // Drawable space makes the fill cover the full output, including any part outside the game
  // image.
  o->fill_rect(0, 0, static_cast<float>(o->drawable_width()), static_cast<float>(o->drawable_height()), 0,
               OverlayColor::make(0, 200, 0, 255), OverlaySpace::kDrawable);
}

class TouchPadPresent : public ::testing::Test {
 protected:
  void SetUp() override { host_test::use_headless_sdl(); }
  // The variable is removed as well as the window closed, so a later test in the same process does
  // not start with touch controls forced on.
  void TearDown() override {
    w_.close();
    unsetenv("HALVERN_TOUCH_CONTROLS");
    host_test::reset_host_process_state();
  }
  HostWindow w_;
};

// Each row opens its own window and presents one flat grey frame. A control counts as drawn when
// its sample point is no longer grey, so the test does not depend on the pad's actual colours.
TEST_F(TouchPadPresent, PadAndToggleFollowTouchControlsVisibilityAndPolicy) {
  const struct Case {
    const char* name;
    bool touch_controls, pad_visible, policy, mouse_emulation;
    bool want_pad, want_toggle;
  } cases[] = {
      {"pad shown", true, true, false, false, true, false},
      {"pad hidden", true, false, false, false, false, false},
      {"touch controls off", false, false, false, false, false, false},
      {"policy, pad hidden: toggle only", true, false, true, false, false, true},
      {"policy, pad shown: both", true, true, true, false, true, true},
      {"policy without touch or emulation", false, false, true, false, false, false},
  };
  const std::vector<u8> frame(240 * 160 * 3, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Touch controls come from the environment and must be set before open. The other three flags
    // are written straight into the backend afterwards, replacing what open chose, and before
    // present, which draws from them.
    if (c.touch_controls) {
      setenv("HALVERN_TOUCH_CONTROLS", "1", 1);
    } else {
      unsetenv("HALVERN_TOUCH_CONTROLS");
    }
    ASSERT_TRUE(w_.open(2, 240, 160, "t", nullptr, false, false, false, false));
    Backend* b = w_.backend();
    b->pad_visible = c.pad_visible;
    b->touch_policy = c.policy;
    b->mouse_emulation = c.mouse_emulation;
    w_.present(frame.data());
    const PadLayout L = layout_of(b);
    const Px image{40, 40, 40};
    // A, B and the d-pad are sampled at the layout's own points. The other buttons are rectangles
    // given by their corner, so half the size is added to reach the middle: x 10 with width 40
    // samples at 30.
    const struct {
      const char* what;
      float x, y;
    } buttons[] = {
        {"A", L.a_x, L.a_y},
        {"B", L.b_x, L.b_y},
        {"d-pad", L.dpad_x, L.dpad_y},
        {"L", L.l.x + L.l.w / 2, L.l.y + L.l.h / 2},
        {"R", L.r.x + L.r.w / 2, L.r.y + L.r.h / 2},
        {"SELECT", L.select.x + L.select.w / 2, L.select.y + L.select.h / 2},
        {"START", L.start.x + L.start.w / 2, L.start.y + L.start.h / 2},
    };
    for (const auto& at : buttons) {
      const Px got = surface_pixel(b->window, static_cast<int>(at.x), static_cast<int>(at.y));
      if (c.want_pad) {
        EXPECT_NE(got, image) << at.what;
      } else {
        EXPECT_EQ(got, image) << at.what;
      }
    }
    // The layout is not told about the policy flag, so the toggle's rectangle is available even in
    // rows where it must stay undrawn. The sample lies a tenth of the way in from the top-left
    // corner.
    const PadRect& t = L.toggle;
    const Px toggle = surface_pixel(b->window, static_cast<int>(t.x + 0.1f * t.w), static_cast<int>(t.y + 0.1f * t.h));
    if (c.want_toggle) {
      EXPECT_NE(toggle, image);
    } else {
      EXPECT_EQ(toggle, image);
    }
    // Closing here lets the next row's open start from its own environment setting.
    w_.close();
  }
}

TEST_F(TouchPadPresent, PadDrawsOverTheGameOverlayAndShowsPressedButtons) {
  setenv("HALVERN_TOUCH_CONTROLS", "1", 1);
  ASSERT_TRUE(w_.open(2, 240, 160, "t", nullptr, false, false, false, false));
  Backend* b = w_.backend();
  // With the variable set, open itself must show the pad; nothing in this test turns it on.
  ASSERT_TRUE(b->pad_visible);
  w_.set_host_overlay(flood_overlay);
  const std::vector<u8> frame(240 * 160 * 3, 40);
  w_.present(frame.data());
  const PadLayout L = layout_of(b);
  const Px flood{0, 200, 0};
  const Px a_idle = surface_pixel(b->window, static_cast<int>(L.a_x), static_cast<int>(L.a_y));
  const Px b_idle = surface_pixel(b->window, static_cast<int>(L.b_x), static_cast<int>(L.b_y));
  EXPECT_NE(a_idle, flood);
  EXPECT_NE(b_idle, flood);
  // Away from every control the game's overlay stays.
  EXPECT_EQ(surface_pixel(b->window, b->drawable_w / 2, b->drawable_h / 2), flood);

  // A finger resting on A turns it the pressed colour; B keeps its own.
  b->fingers.slots[0].active = true;
  b->fingers.slots[0].route = TouchPadFingers::kPad;
  b->fingers.slots[0].buttons = kPadA;
  // The colour changes on the next present. The overlay floods the frame again first, so a
  // difference at A comes from the pad. The layout computed earlier still holds, since neither
  // size nor visibility changed.
  w_.present(frame.data());
  EXPECT_NE(surface_pixel(b->window, static_cast<int>(L.a_x), static_cast<int>(L.a_y)), a_idle);
  EXPECT_EQ(surface_pixel(b->window, static_cast<int>(L.b_x), static_cast<int>(L.b_y)), b_idle);
}

}  // namespace
}  // namespace halvern
