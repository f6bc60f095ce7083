/*
 * Feeds finger downs, motions and ups to TouchPadFingers and checks who owns each finger, which
 * pad keys are held and what reaches config.ini. The owner is settled at the down and kept until
 * the up, wherever the finger goes. The context points at the fixture's settings, so a tap or drag
 * on the toggle changes them directly. The layout beside it is computed separately, so a test that
 * needs the new positions calls relayout() first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/touch/touch_pad.h"

namespace halvern {
namespace {

// 1920 x 1080 at 4 px/mm with the image pillarboxed: A at (1829.9, 970.6), B at (1770.1, 1017.4),
// toggle (1876, 1044.96) 32 x 23.04.
class PadFingers : public ::testing::Test {
 protected:
  TouchPadSettings settings;
  TouchPadFingers::Context ctx;
  TouchPadFingers fingers;
  std::string dir;

  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/touch_pad_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    settings.touch_controls = true;
    settings.pad_visible = true;
    settings.touch_config_dir = dir;
    ctx.settings = &settings;
    ctx.geometry.drawable_w = 1920;
    ctx.geometry.drawable_h = 1080;
    ctx.geometry.layout_x = 240;
    ctx.geometry.layout_w = 1440;
    ctx.geometry.layout_h = 1080;
    ctx.geometry.px_per_mm = 4;
    ctx.touch_policy = true;
    relayout();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void relayout() { ctx.layout = compute_pad_layout(ctx.geometry, settings); }
  std::string config() const {
    // A missing file gives an empty string, which the drag test uses to show that nothing has been
    // saved yet.
    std::ifstream in(dir + "/config.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(PadFingers, PadFingerSlidesFromAToB) {
  EXPECT_EQ(fingers.down(1, 1829.9f, 970.6f, ctx), TouchPadFingers::kPad);
  EXPECT_EQ(fingers.pressed(), kPadA);
  EXPECT_EQ(fingers.motion(1, 1770.1f, 1017.4f, ctx), TouchPadFingers::kPad);
  EXPECT_EQ(fingers.pressed(), kPadB);
  EXPECT_EQ(fingers.motion(1, 960, 500, ctx), TouchPadFingers::kPad);  // off the pad: still the pad's
  EXPECT_EQ(fingers.pressed(), 0);
  EXPECT_EQ(fingers.up(1, 960, 500, ctx), TouchPadFingers::kPad);
  // The up ended the ownership, so the same id is now unknown even over A.
  EXPECT_EQ(fingers.motion(1, 1829.9f, 970.6f, ctx), TouchPadFingers::kIgnored);
}

TEST_F(PadFingers, FingerStartingOffPadIsForwardedThroughout) {
  EXPECT_EQ(fingers.down(2, 960, 500, ctx), TouchPadFingers::kForward);
  EXPECT_EQ(fingers.motion(2, 1829.9f, 970.6f, ctx), TouchPadFingers::kForward);
  EXPECT_EQ(fingers.pressed(), 0);
  EXPECT_EQ(fingers.up(2, 1829.9f, 970.6f, ctx), TouchPadFingers::kForward);
  // Seen by the next down without a relayout, because ctx holds a pointer to settings.
  settings.pad_visible = false;
  EXPECT_EQ(fingers.down(3, 1829.9f, 970.6f, ctx), TouchPadFingers::kForward);  // hidden pad presses nothing
}

TEST_F(PadFingers, EleventhFingerIgnored) {
  // Forwarded fingers count towards the limit too: ten of them off the pad shut out an eleventh
  // that lands right on A.
  for (int i = 0; i < 10; ++i) EXPECT_NE(fingers.down(i, 960, 500, ctx), TouchPadFingers::kIgnored);
  EXPECT_EQ(fingers.down(10, 1829.9f, 970.6f, ctx), TouchPadFingers::kIgnored);
  EXPECT_EQ(fingers.pressed(), 0);
  EXPECT_EQ(fingers.up(10, 1829.9f, 970.6f, ctx), TouchPadFingers::kIgnored);
}

TEST_F(PadFingers, ToggleTapHidesPadAndReleasesHeldKeys) {
  fingers.down(1, 1829.9f, 970.6f, ctx);
  ASSERT_EQ(fingers.pressed(), kPadA);
  EXPECT_EQ(fingers.down(2, 1890, 1055, ctx), TouchPadFingers::kToggle);
  EXPECT_TRUE(fingers.toggle_pressed());
  EXPECT_EQ(fingers.motion(2, 1895, 1055, ctx), TouchPadFingers::kToggle);  // 5 px: below 10 px, no drag
  EXPECT_EQ(fingers.up(2, 1895, 1055, ctx), TouchPadFingers::kToggle);
  EXPECT_FALSE(settings.pad_visible);
  EXPECT_FALSE(settings.toggle_custom);
  // Hiding the pad lets go of A although finger 1 is still down on it.
  EXPECT_EQ(fingers.pressed(), 0);
  EXPECT_EQ(config(), "[Touch]\npad_visible = 0\n");
  // The finger on A stays the pad's until lifted.
  EXPECT_EQ(fingers.up(1, 1829.9f, 970.6f, ctx), TouchPadFingers::kPad);
}

TEST_F(PadFingers, ToggleWithoutTouchPolicyIsNoButton) {
  ctx.touch_policy = false;
  EXPECT_EQ(fingers.down(2, 1890, 1055, ctx), TouchPadFingers::kForward);
}

TEST_F(PadFingers, ToggleDragMovesItAndSavesOnRelease) {
  fingers.down(2, 1892, 1056.48f, ctx);  // the toggle's centre: no grab offset
  fingers.motion(2, 1000, 540, ctx);
  EXPECT_TRUE(settings.toggle_custom);
  // The toggle's centre is stored as a fraction of the drawable, not in pixels.
  EXPECT_NEAR(settings.toggle_x, 1000.0f / 1920.0f, 1e-6);
  EXPECT_NEAR(settings.toggle_y, 0.5f, 1e-6);
  EXPECT_TRUE(config().empty());  // saved only at the up
  // The up brings its own position and that one is saved: 960 / 1920 = 0.5, not the 1000 of the
  // last motion.
  fingers.up(2, 960, 540, ctx);
  EXPECT_TRUE(settings.pad_visible);
  EXPECT_EQ(config(), "[Touch]\ntoggle_x = 0.5\ntoggle_y = 0.5\n");
  relayout();
  EXPECT_NEAR(ctx.layout.toggle.x + ctx.layout.toggle.w / 2, 960, 0.01);
}

}  // namespace
}  // namespace halvern
