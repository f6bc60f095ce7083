// The game window fits the screen it opens on: the largest whole scale up to the one asked for
// whose window fits the usable area, placed with its top-left corner (and title bar) on screen.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/present_layout.h"
#include "host_test_support.h"

namespace halvern {
namespace {

TEST(WindowFit, LargestWholeScaleThatFits) {
  const struct {
    s32 scale, view_w, view_h, area_w, area_h, want;
  } cases[] = {
      {6, 240, 160, 800, 600, 3},    // 960 is too wide at 4
      {6, 240, 160, 800, 570, 3},    // a title bar's worth less height still fits 3
      {8, 240, 160, 1280, 800, 5},   // 1200x800 fits exactly
      {3, 240, 160, 1920, 1080, 3},  // never larger than asked
      {4, 240, 160, 200, 100, 1},    // nothing fits: the smallest window
      {5, 240, 160, 0, 0, 5},        // area not known
      {0, 240, 160, 800, 600, 1},
      {8, 400, 160, 1280, 800, 3},   // a wide view
  };
  for (const auto& c : cases)
    EXPECT_EQ(fitting_window_scale(c.scale, c.view_w, c.view_h, c.area_w, c.area_h), c.want)
        << c.scale << " " << c.view_w << "x" << c.view_h << " in " << c.area_w << "x" << c.area_h;
}

// The window's client area lies inside the display's usable area.
void expect_on_screen(SDL_Window* window, s32 want_scale) {
  SDL_Rect area{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &area), 0);
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 240 * want_scale);
  EXPECT_EQ(h, 160 * want_scale);
  EXPECT_GE(x, area.x);
  EXPECT_GE(y, area.y);
  EXPECT_LE(x + w, area.x + area.w);
  EXPECT_LE(y + h, area.y + area.h);
}

// The dummy driver's display is 1024x768: scale 6 (1440x960) becomes 4 (960x640).
TEST(WindowFit, ScaleSixOnTheDummyDisplay) {
  host_test::use_headless_sdl();
  HostWindow w;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(w.open(6, 240, 160, "fit", nullptr, false, false, false, false));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("host_window: window scale 6 does not fit the screen's usable area (1024x768); using scale 4\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(w.window_scale(), 4);
  expect_on_screen(w.backend()->window, 4);
  w.close();
  host_test::reset_host_process_state();
}

TEST(WindowFit, ScaleThatFitsIsKeptWithoutALine) {
  host_test::use_headless_sdl();
  HostWindow w;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(w.open(3, 240, 160, "fit", nullptr, false, false, false, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("does not fit"), std::string::npos);
  EXPECT_EQ(w.window_scale(), 3);
  expect_on_screen(w.backend()->window, 3);
  w.close();
  host_test::reset_host_process_state();
}

// Run only in a child on an 800x600 X server (below).
TEST(WindowFitChild, DISABLED_ScaleSixOnXvfb) {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  HostWindow w;
  ASSERT_TRUE(w.open(6, 240, 160, "fit", nullptr, false, false, false, false));
  EXPECT_EQ(w.window_scale(), 3);
  expect_on_screen(w.backend()->window, 3);
  w.close();
  SDL_Quit();
}

TEST(WindowFit, ScaleSixOnAnXServerOf800x600) {
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  // This executable by name: inside xvfb-run /proc/self/exe would be its shell.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/usr/bin/xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 800x600x24", self,
          "--gtest_filter=WindowFitChild.DISABLED_ScaleSixOnXvfb", "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace halvern
