/*
 * Tests the launcher's window layer from its arithmetic up to real windows. The first tests feed
 * numbers and environment values to the functions that fit the first size, compute scale and
 * logical size, and parse the forced settings, with no window at all. The LauncherWindow tests
 * then open windows under Xvfb through one LauncherPlatform record, and compare that record with
 * what SDL, OpenGL and the X server report. Environment variables must be set before the window
 * opens, and the record must be closed before it is opened again.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher_platform/x_titles.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace {

// A requested size, the usable area of the screen, and the first size expected from them.
struct FitCase {
  int req_w, req_h, bounds_w, bounds_h, want_w, want_h;
};

class FirstSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(FirstSize, FitsTheRequestIntoTheUsableArea) {
  const FitCase c = GetParam();
  // No case expects a width of -1, so a width that is never written shows.
  int w = -1, h = -1;
  launcher_platform_fit_first_size(c.req_w, c.req_h, c.bounds_w, c.bounds_h, &w, &h);
  EXPECT_EQ(w, c.want_w);
  EXPECT_EQ(h, c.want_h);
}

// The expected sizes equal the area less 64 px on each axis, with the shape of the request kept:
// 720 - 64 = 656 high, and 656 * 1100 / 880 = 820 wide. For 900x700 that gives 795x636, and the
// width goes up to 820 because 836 px are free. For 700x500 only 636x436 is left, less than the
// minimum, so the plain 545x436 stands.
INSTANTIATE_TEST_SUITE_P(Areas, FirstSize,
                         ::testing::Values(FitCase{1100, 880, 1280, 720, 820, 656},   // height decides
                                           FitCase{1100, 880, 900, 700, 820, 636},    // width raised to 820
                                           FitCase{1100, 880, 1920, 1080, 1100, 880}, // already fits
                                           FitCase{1100, 880, 64, 1080, 1100, 880},   // no room at all
                                           FitCase{1100, 880, 1280, 64, 1100, 880},
                                           FitCase{1100, 880, 0, 0, 1100, 880},       // no bounds
                                           FitCase{1100, 880, 700, 500, 545, 436},    // too small for 820x600
                                           FitCase{0, 880, 640, 480, 0, 880},         // no request
                                           FitCase{1100, -1, 640, 480, 1100, -1}));

// Window size, drawable size, DPI and forced scale (0 when none is forced), then the expected
// scale, the ratio between window units and logical units, and the logical size.
struct MetricsCase {
  int ww, wh, dw, dh;
  float dpi, forced;
  float want_scale, want_ratio;
  int want_w, want_h;
};

class Metrics : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(Metrics, ScaleAndLogicalSize) {
  const MetricsCase c = GetParam();
  LauncherPlatform p{};
  launcher_platform_compute_metrics(&p, c.ww, c.wh, c.dw, c.dh, c.dpi, c.forced);
  EXPECT_FLOAT_EQ(p.scale, c.want_scale);
  EXPECT_FLOAT_EQ(p.pixel_ratio, c.want_ratio);
  EXPECT_EQ(p.window_width, c.want_w);
  EXPECT_EQ(p.window_height, c.want_h);
  // The drawable size is passed on in pixels, whatever the scale.
  EXPECT_EQ(p.drawable_width, c.dw);
  EXPECT_EQ(p.drawable_height, c.dh);
}

// 96 DPI counts as scale 1, so 144 / 96 = 1.5 and 1200 / 1.5 = 800. A forced scale of 2 works
// without a known DPI: 1100 / 2 = 550 and 880 / 2 = 440. With zeros throughout, the scale falls
// back to 1 and the sizes stay 0.
INSTANTIATE_TEST_SUITE_P(
    Displays, Metrics,
    ::testing::Values(MetricsCase{1200, 900, 1200, 900, 96, 0, 1.0f, 1.0f, 1200, 900},
                      // 144 DPI, pixel-sized window: logical size two thirds of the pixels
                      MetricsCase{1200, 900, 1200, 900, 144, 0, 1.5f, 1.5f, 800, 600},
                      // point-based window (drawable twice the window): no DPI, no logical change
                      MetricsCase{600, 450, 1200, 900, 192, 0, 2.0f, 1.0f, 600, 450},
                      MetricsCase{1100, 880, 1100, 880, 0, 2.0f, 2.0f, 2.0f, 550, 440},
                      MetricsCase{0, 0, 0, 0, 0, 0, 1.0f, 1.0f, 0, 0}));

// 0 means that no scale is forced. The upper limit 4 is accepted, while 1 already gives 0, as do
// text and an empty value.
TEST(ForcedSettings, ScaleOutsideOneToFourIsIgnored) {
  const struct {
    const char* value;
    float want;
  } cases[] = {{"2", 2.0f}, {"4", 4.0f}, {"1.5", 1.5f}, {"1", 0}, {"0", 0}, {"4.5", 0}, {"big", 0}, {"", 0}};
  for (const auto& c : cases) {
    ScopedEnv env("RAZ_FORCE_SCALE", c.value);
    EXPECT_FLOAT_EQ(launcher_platform_forced_scale(), c.want) << c.value;
  }
  ScopedEnv unset("RAZ_FORCE_SCALE", nullptr);
  EXPECT_FLOAT_EQ(launcher_platform_forced_scale(), 0.0f);
}

TEST(ForcedSettings, UsableBoundsNeedTwoPositiveNumbers) {
  const struct {
    const char* value;
    bool ok;
    int w, h;
  } cases[] = {{"1280x720", true, 1280, 720}, {"1280", false, 0, 0}, {"0x720", false, 0, 0},
               {"1280x-1", false, 0, 0},      {"", false, 0, 0},     {"axb", false, 0, 0}};
  for (const auto& c : cases) {
    ScopedEnv env("RAZ_FORCE_USABLE_BOUNDS", c.value);
    int w = 0, h = 0;
    EXPECT_EQ(launcher_platform_forced_bounds(&w, &h), c.ok) << c.value;
    // The sizes count only when the value was accepted; for a refused one the test asks nothing of
    // w and h.
    if (c.ok) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}

// A real window under Xvfb. Each test opens and closes its own, SDL quits in between.
class LauncherWindow : public halvern::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    // Settings in the environment of the test run would change the size, scale or visibility that
    // the tests expect.
    env_.set("RAZ_FORCE_SCALE", nullptr);
    env_.set("RAZ_FORCE_USABLE_BOUNDS", nullptr);
    env_.set("RAZ_SCRIPT", nullptr);
    env_.set("RAZ_TEST_HIDDEN", nullptr);
    // This switch belongs to the process and not to the record, so it is set before each test and
    // again after it, as one test turns it off.
    launcher_platform_set_quit_sdl(1);
  }
  void TearDown() override {
    // Runs also after a failed ASSERT or a test that closed the window itself, so it relies on a
    // closed record being closable again.
    launcher_platform_close(&p_);
    launcher_platform_set_quit_sdl(1);
  }
  bool open(int w = 1100, int h = 880) { return launcher_platform_open(&p_, "Halvern test", w, h) == 1; }
  int window_w() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(p_.window, &w, &h);
    return w;
  }
  int window_h() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(p_.window, &w, &h);
    return h;
  }

  ScopedEnv env_;
  LauncherPlatform p_{};
};

TEST_F(LauncherWindow, OpensAnOpenGL33CoreContextWithVsync) {
  ASSERT_TRUE(open());
  ASSERT_NE(p_.window, nullptr);
  ASSERT_NE(p_.gl_context, nullptr);
  int major = 0, minor = 0, profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
  // Major and minor are joined into one number for the comparison: 3.3 gives 33, 4.5 gives 45.
  EXPECT_GE(major * 10 + minor, 33);
  // glGetString needs a current context, so this also shows that opening leaves the new context
  // current.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  int gl_major = 0, gl_minor = 0;
  ASSERT_EQ(std::sscanf(version, "%d.%d", &gl_major, &gl_minor), 2) << version;
  EXPECT_GE(gl_major * 10 + gl_minor, 33) << version;
  // Mesa names the profile in its version text, as in "4.5 (Core Profile) Mesa".
  EXPECT_NE(std::string(version).find("Core"), std::string::npos) << version;
  Uint32 flags = SDL_GetWindowFlags(p_.window);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_FALSE(flags & SDL_WINDOW_HIDDEN);
  EXPECT_STREQ(SDL_GetWindowTitle(p_.window), "Halvern test");
  // The 1280x1024 screen holds 1100x880 with room to spare: the requested size, scale 1.
  EXPECT_EQ(window_w(), 1100);
  EXPECT_EQ(window_h(), 880);
  EXPECT_EQ(p_.window_width, 1100);
  EXPECT_EQ(p_.drawable_width, 1100);
  EXPECT_EQ(p_.drawable_height, 880);
  EXPECT_FLOAT_EQ(p_.scale, 1.0f);
  EXPECT_FLOAT_EQ(p_.pixel_ratio, 1.0f);
}

TEST_F(LauncherWindow, ForcedUsableBoundsKeepTheWindowInsideThem) {
  env_.set("RAZ_FORCE_USABLE_BOUNDS", "1280x720");
  ASSERT_TRUE(open());
  // First size 820x656; then the request is kept within 1280x720 less twice 16 px of margin.
  EXPECT_EQ(window_w(), 1100);
  EXPECT_EQ(window_h(), 720 - 32);
  int x = 0, y = 0;
  SDL_GetWindowPosition(p_.window, &x, &y);
  // Centred in the forced area, not on the 1280x1024 screen: x is 90 and y is 16.
  EXPECT_EQ(x, (1280 - 1100) / 2);
  EXPECT_EQ(y, (720 - 688) / 2);
}

TEST_F(LauncherWindow, ForcedScaleDoublesTheWindowAndTheMetrics) {
  env_.set("RAZ_FORCE_SCALE", "2");
  ASSERT_TRUE(open());
  EXPECT_FLOAT_EQ(p_.scale, 2.0f);
  EXPECT_FLOAT_EQ(p_.pixel_ratio, 2.0f);
  // 2200x1760 does not fit the 1280x1024 screen: clamped to it less 2 x 32 px of margin.
  EXPECT_EQ(window_w(), 1280 - 64);
  EXPECT_EQ(window_h(), 1024 - 64);
  // The record holds logical units: the window of 1216x960 pixels counts as 608x480 at scale 2.
  EXPECT_EQ(p_.window_width, (1280 - 64) / 2);
  EXPECT_EQ(p_.window_height, (1024 - 64) / 2);
}

TEST_F(LauncherWindow, HiddenOnlyWithAScriptAndTheTestSwitch) {
  env_.set("RAZ_TEST_HIDDEN", "1");
  ASSERT_TRUE(open());
  EXPECT_FALSE(SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN);
  // The visible window has to go first, since the next open reuses the same record.
  launcher_platform_close(&p_);

  env_.set("RAZ_SCRIPT", "quit");
  ASSERT_TRUE(open());
  EXPECT_TRUE(SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN);
}

// A height of 0 turns fitting off even with a forced area, so the width arrives as asked. Only the
// width is checked, as SDL doesn't make a window of height 0.
TEST_F(LauncherWindow, NonPositiveRequestSkipsFitting) {
  env_.set("RAZ_FORCE_USABLE_BOUNDS", "1280x720");
  ASSERT_TRUE(open(400, 0));
  EXPECT_EQ(window_w(), 400);
}

TEST_F(LauncherWindow, RefreshFollowsAResize) {
  ASSERT_TRUE(open());
  SDL_SetWindowSize(p_.window, 900, 700);
  // The record doesn't follow the window by itself; this call reads the sizes again. At scale 1
  // logical size and pixels are the same, so either can be compared with 900x700.
  launcher_platform_refresh_metrics(&p_);
  EXPECT_EQ(p_.window_width, 900);
  EXPECT_EQ(p_.drawable_height, 700);
  launcher_platform_present(&p_);
}

TEST_F(LauncherWindow, CloseClearsTheRecordAndCanKeepSdl) {
  launcher_platform_set_quit_sdl(0);
  ASSERT_TRUE(open());
  launcher_platform_close(&p_);
  EXPECT_EQ(p_.window, nullptr);
  EXPECT_EQ(p_.gl_context, nullptr);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  launcher_platform_close(&p_);  // a closed record closes again harmlessly
  // With the switch off, the close above left SDL running, so the test ends it here; otherwise the
  // next test would start with video already initialised.
  SDL_Quit();
  launcher_platform_set_quit_sdl(1);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(LauncherWindow, NullRecordsAreIgnored) {
  EXPECT_EQ(launcher_platform_open(nullptr, "x", 10, 10), 0);
  launcher_platform_refresh_metrics(nullptr);
  launcher_platform_present(nullptr);
  launcher_platform_close(nullptr);
  launcher_platform_set_icon(nullptr, "x.png");
}

// A process started under the "C" locale: the titles still reach the X server as UTF-8.
TEST_F(LauncherWindow, TitlesWithAnEmDashReachTheXServerAsUtf8) {
  // The three bytes E2 80 94 are the em dash in UTF-8. WM_NAME is encoded by way of the locale,
  // and "C" has no such character, so the dash arrives only if opening the window sees to a
  // fitting locale. The locale is put back to "C" before the second window for the same reason.
  std::setlocale(LC_CTYPE, "C");
  const char* title = "Orvikan \xE2\x80\x94 Launcher";
  ASSERT_EQ(launcher_platform_open(&p_, title, 820, 600), 1);
  XTitles got = read_x_titles(p_.window);
  EXPECT_EQ(got.net_wm_name, title);
  EXPECT_EQ(got.wm_name, title);
  launcher_platform_close(&p_);

  // The game window and its frame-rate readout take the same way.
  std::setlocale(LC_CTYPE, "C");
  // The game window is opened with SDL's dummy audio driver, so no sound device is needed.
  env_.set("SDL_AUDIODRIVER", "dummy");
  halvern::HostWindow game;
  ASSERT_TRUE(game.open(1, 240, 160, "Orvikan", nullptr, false, false, false, true));
  const char* readout = "Orvikan \xE2\x80\x94 59.7 fps";
  game.set_title(readout);
  got = read_x_titles(game.backend()->window);
  EXPECT_EQ(got.net_wm_name, readout);
  EXPECT_EQ(got.wm_name, readout);
  game.close();
}

}  // namespace
