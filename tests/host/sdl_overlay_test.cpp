/*
 * Drives the overlay drawing layer against a real headless window and checks its work in two ways.
 * Two tests build an overlay directly on the window's backend and read back mapped coordinates or
 * the running count of geometry calls, so each expected count includes the shapes drawn before it.
 * The third registers a callback, presents a frame and reads the pixels from the window surface.
 * The fixture opens the window before each test, because the overlay borrows the backend and its
 * renderer.
 */
#include "host/sdl_overlay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host_test_support.h"

namespace halvern {
namespace {

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::use_headless_sdl();
    ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
    b_ = w_.backend();
  }
  void TearDown() override {
    w_.close();
    host_test::reset_host_process_state();
  }
  HostWindow w_;
  Backend* b_ = nullptr;
};

// Until a layout is set, view coordinates have nothing to map onto: they come out as 0,0 and
// view-space shapes issue no geometry. Drawable coordinates need no layout and pass through
// unchanged.
TEST_F(Overlay, ViewToDrawableMappingAndInvalidLayout) {
  SdlOverlay none(b_, 7, b_->renderer);
  float x = -1, y = -1;
  none.to_drawable(120, 80, OverlaySpace::kView, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  none.to_drawable(12, 8, OverlaySpace::kDrawable, &x, &y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 8);
  none.line(0, 0, 10, 10, 1, OverlayColor::make(255, 0, 0, 255), OverlaySpace::kView);
  none.stroke_rect(0, 0, 10, 10, 0, 1, OverlayColor::make(255, 0, 0, 255), OverlaySpace::kView);
  EXPECT_EQ(none.geometry_calls(), 0);
  EXPECT_EQ(none.host_ms(), 7u);
  EXPECT_FALSE(none.text_supported());
  EXPECT_EQ(none.text_width("abc", 12, OverlaySpace::kDrawable), 0);

  b_->layout_x = 0;
  b_->layout_y = 80;
  b_->layout_w = 960;
  b_->layout_h = 640;
  SdlOverlay ov(b_, 0, b_->renderer);
  // The layout is four times the 240x160 view and starts 80 down, so x = 0 + 120 * 4 = 480 and y =
  // 80 + 80 * 4 = 400. Either output pointer may be null.
  ov.to_drawable(120, 80, OverlaySpace::kView, &x, nullptr);
  ov.to_drawable(120, 80, OverlaySpace::kView, nullptr, &y);
  EXPECT_FLOAT_EQ(x, 480);
  EXPECT_FLOAT_EQ(y, 400);
  EXPECT_EQ(ov.game_rect().w, 960);
}

TEST_F(Overlay, SegmentsJoinsAndDegenerateLines) {
  SdlOverlay ov(b_, 0, b_->renderer);
  const OverlayColor c = OverlayColor::make(0, 255, 0, 255);
  ov.line(5, 5, 5, 5, 3, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 0);
  const OverlayPoint one[] = {{1, 1}};
  ov.polyline(one, 1, 2, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 0);
  const OverlayPoint three[] = {{10, 10}, {50, 10}, {50, 50}};
  ov.polyline(three, 3, 2, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 3);  // two segments and the join at the middle point
  // Four sides add four calls, 3 + 4 = 7; unlike the polyline, no joins are counted at thickness
  // 1.
  ov.stroke_rect(10, 10, 20, 20, 0, 1, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 7);
  ov.stroke_circle(100, 80, 4, 1, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 7 + 8);  // at least 8 segments
  ov.arc(100, 80, 200, 1, 0, 0.25f, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 15 + 50);  // (int)(200 x 0.25)
  ov.arc(100, 80, 200, 1, 0.5f, 0.25f, c, OverlaySpace::kDrawable);
  EXPECT_EQ(ov.geometry_calls(), 65 + 8);  // backwards: 8 segments
}

void draw_marker(HostOverlay* o) {
  o->fill_rect(10, 10, 20, 20, 0, OverlayColor::make(250, 0, 0, 255), OverlaySpace::kView);
  o->line(0, 150, 239, 150, 0.3f, OverlayColor::make(0, 0, 250, 255), OverlaySpace::kView);
}

TEST_F(Overlay, CallbackDrawsOnTopOfThePresentedFrame) {
  // The fixture opened at scale 1; reopening at 2 makes view and output pixels differ, so a
  // missing conversion shows.
  w_.close();
  ASSERT_TRUE(w_.open(2, 240, 160, "t", nullptr, false, false, false, false));
  w_.set_host_overlay(draw_marker);
  const std::vector<u8> frame(240 * 160 * 3, 40);
  w_.present(frame.data());
  SDL_Surface* s = SDL_GetWindowSurface(w_.backend()->window);
  auto px = [s](int x, int y) {
    Uint32 v = 0;
    std::memcpy(&v, static_cast<u8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    u8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return std::array<u8, 3>{r, g, b};
  };
  // The overlay draws in output pixels: view (10..30) maps to 20..60 at scale 2.
  EXPECT_EQ(px(40, 40), (std::array<u8, 3>{250, 0, 0}));
  EXPECT_EQ(px(100, 100), (std::array<u8, 3>{40, 40, 40}));
  // A 0.3-thick line is widened to one pixel, centred on row 300: exactly one of the two rows
  // it straddles is covered.
  const bool upper = px(200, 299) == std::array<u8, 3>{0, 0, 250};
  const bool lower = px(200, 300) == std::array<u8, 3>{0, 0, 250};
  // The line covers 299.5 to 300.5, putting both pixel centres exactly on its edges. Which row
  // wins is left to the rasteriser, but both or neither would be wrong.
  EXPECT_NE(upper, lower);
}

}  // namespace
}  // namespace halvern
