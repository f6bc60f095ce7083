/*
 * Checks the touch pad's layout arithmetic, its hit test and the [Touch] section of config.ini.
 * The layout and hit tests are pure calculations: a geometry in pixels and a density in pixels per
 * millimetre go in, and positions or key bits come out. The ini tests run in a temporary folder of
 * their own, write a file, load it into settings or save settings over it, and compare the whole
 * text. Exact text matters there, because the rest of the file has to survive a save.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/touch/touch_pad.h"

namespace halvern {
namespace {

PadGeometry geometry(f32 w, f32 h, f32 p, f32 lx, f32 ly, f32 lw, f32 lh) {
  PadGeometry g;
  g.drawable_w = w;
  g.drawable_h = h;
  g.px_per_mm = p;
  g.layout_x = lx;
  g.layout_y = ly;
  g.layout_w = lw;
  g.layout_h = lh;
  return g;
}

constexpr f32 kEps = 0.01f;

TEST(PadLayoutTest, LandscapeCentresPadInSideRoom) {
  const PadLayout L = compute_pad_layout(geometry(1920, 1080, 4, 240, 0, 1440, 1080), TouchPadSettings{});
  EXPECT_NEAR(L.dpad_x, 120, kEps);
  EXPECT_NEAR(L.dpad_y, 994, kEps);
  EXPECT_NEAR(L.dpad_half, 46, kEps);
  EXPECT_NEAR(L.dpad_bar, 36, kEps);
  // A and B lie evenly about (1800, 994), which mirrors the D-pad: 120 px from the right edge at
  // the same height. A is 29.9 right and 23.4 up from that point, B the reverse.
  EXPECT_NEAR(L.a_x, 1829.9f, kEps);
  EXPECT_NEAR(L.a_y, 970.6f, kEps);
  EXPECT_NEAR(L.b_x, 1770.1f, kEps);
  EXPECT_NEAR(L.b_y, 1017.4f, kEps);
  EXPECT_NEAR(L.a_radius, 26, kEps);
  EXPECT_NEAR(L.l.x, 16, kEps);
  EXPECT_NEAR(L.l.y, 16, kEps);
  EXPECT_NEAR(L.r.x, 1832, kEps);
  EXPECT_NEAR(L.r.w, 72, kEps);
  EXPECT_NEAR(L.r.h, 30, kEps);
  // SELECT ends at 904 + 44 = 948 and START begins at 972, so the pair is centred on x = 960.
  EXPECT_NEAR(L.select.x, 904, kEps);
  EXPECT_NEAR(L.select.y, 1046, kEps);
  EXPECT_NEAR(L.start.x, 972, kEps);
  EXPECT_NEAR(L.start.w, 44, kEps);
  EXPECT_NEAR(L.start.h, 18, kEps);
  EXPECT_NEAR(L.toggle.x, 1876, kEps);
  EXPECT_NEAR(L.toggle.y, 1044.96f, kEps);
  EXPECT_NEAR(L.toggle.w, 32, kEps);
  EXPECT_NEAR(L.toggle.h, 23.04f, kEps);
}

// The cases below fill these by position, so the field order matters.
struct PortraitCase {
  f32 p, image_h;
  f32 dpad_x, dpad_y, a_x, a_y, l_x, l_y;
};

class PortraitLayouts : public ::testing::TestWithParam<PortraitCase> {};

TEST_P(PortraitLayouts, PadBelowOrOverImage) {
  const PortraitCase c = GetParam();
  const PadLayout L = compute_pad_layout(geometry(1080, 1920, c.p, 0, 0, 1080, c.image_h), TouchPadSettings{});
  EXPECT_NEAR(L.dpad_x, c.dpad_x, kEps);
  EXPECT_NEAR(L.dpad_y, c.dpad_y, kEps);
  EXPECT_NEAR(L.a_x, c.a_x, kEps);
  EXPECT_NEAR(L.a_y, c.a_y, kEps);
  EXPECT_NEAR(L.l.x, c.l_x, kEps);
  EXPECT_NEAR(L.l.y, c.l_y, kEps);
}

// First case: the D-pad centre is halfway down the free room, (720 + 1920) / 2 = 1320, and L
// starts at the image's bottom edge. Second: the D-pad half is 11.5 x 8 = 92, so its centre is at
// 32 + 92 = 124. Third: the pad is back at full size, 40 + 115 = 155, and takes the lowest 500 px,
// from 1420 down, although the image reaches 1700.
INSTANTIATE_TEST_SUITE_P(All, PortraitLayouts,
                         ::testing::Values(PortraitCase{4, 720, 62, 1320, 1038, 1296.6f, 16, 720},
                                           // 40 mm of room: k = 0.8, u = 8
                                           PortraitCase{10, 1520, 124, 1720, 996, 1673.2f, 32, 1520},
                                           // 22 mm of room: the pad top moves up over the image
                                           PortraitCase{10, 1700, 155, 1670, 975, 1611.5f, 40, 1420}));

TEST(PadLayoutTest, ToggleFollowsSavedPositionWithinSafeArea) {
  TouchPadSettings s;
  s.toggle_custom = true;
  s.toggle_x = 0.5f;
  // A centre at 0 would put the 23.04 px high toggle's top at -11.52, outside the drawable.
  s.toggle_y = 0;
  PadGeometry g = geometry(1920, 1080, 4, 240, 0, 1440, 1080);
  g.inset_top = 10;
  const PadLayout L = compute_pad_layout(g, s);
  EXPECT_NEAR(L.toggle.x + L.toggle.w / 2, 960, kEps);
  EXPECT_NEAR(L.toggle.y, 10, kEps);  // clamped inside the safe area
}

TEST(PadHitTest, ButtonsAndDeadZone) {
  // The D-pad centre is (120, 994) with a half size D of 46, so 1.35 D is 62.1; START spans x 972
  // to 1016, and its slack of 2 x 4 px ends at 1024.
  const PadLayout L = compute_pad_layout(geometry(1920, 1080, 4, 240, 0, 1440, 1080), TouchPadSettings{});
  struct Case {
    f32 x, y;
    u16 keys;
  } cases[] = {
      {120 + 20, 994 + 5, kPadRight},
      {120 - 20, 994 + 5, kPadLeft},
      {120 + 20, 994 + 20, kPadDown},  // a tie goes to the vertical axis
      {120 + 5, 994 - 30, kPadUp},
      {120 + 5, 994 + 5, 0},           // dead zone 8.28
      {120 + 70, 994, 0},              // beyond 1.35 D
      {1829.9f, 970.6f, kPadA},
      {1770.1f, 1017.4f, kPadB},
      {972 + 44 + 7, 1046, kPadStart},  // 2p of slack
      {972 + 44 + 9, 1046, 0},
      {904, 1046 + 18, kPadSelect},
      {20, 20, kPadL},
      {1900, 20, kPadR},
      {960, 500, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(pad_buttons_at(L, c.x, c.y, 4), c.keys) << c.x << "," << c.y;
}

class TouchIni : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/touch_ini_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path() const { return dir + "/config.ini"; }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // code under test reads it.
  void write(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(TouchIni, ReadIgnoresCaseAndCutsComments) {
  // The first pad_visible belongs to another section and must not count; the CRLF after the
  // comment must not spoil the value either.
  write("[Other]\npad_visible = 0\n[touch]\n  PAD_VISIBLE = 1 # shown\r\ntoggle_x=1.5\n; toggle_y = 0.3\n");
  TouchPadSettings s;
  s.touch_controls = true;
  set_touch_config_dir(s, dir.c_str());
  EXPECT_TRUE(s.pad_visible);
  EXPECT_TRUE(s.pad_saved);
  // One coordinate is enough to make the position custom: toggle_y is commented out and stays 0,
  // while the 1.5 is clamped to 1.
  EXPECT_TRUE(s.toggle_custom);
  EXPECT_FLOAT_EQ(s.toggle_x, 1.0f);
  EXPECT_FLOAT_EQ(s.toggle_y, 0.0f);

  TouchPadSettings off;
  set_touch_config_dir(off, dir.c_str());
  // The file says 1, but with touch controls off the pad stays hidden; pad_saved still records
  // that the key was there.
  EXPECT_FALSE(off.pad_visible);
  EXPECT_TRUE(off.pad_saved);

  TouchPadSettings none;
  set_touch_config_dir(none, (dir + "/missing").c_str());
  EXPECT_FALSE(none.pad_saved);
}

TEST_F(TouchIni, ShowingPadRewritesOnlyTouchSection) {
  write("[Launcher]\r\nscale = 3\n\n[Touch]\npad_visible = 0\n[KeyMap]\nPause = Shift+P\n");
  TouchPadSettings s;
  s.touch_controls = true;
  set_touch_config_dir(s, dir.c_str());
  EXPECT_FALSE(s.pad_visible);
  EXPECT_TRUE(touch_pad_set_visible(s, true));
  // The old [Touch] is dropped from its place and a new one goes at the end after a blank line.
  // The other sections keep their order and text, but CRLF becomes LF.
  EXPECT_EQ(read(), "[Launcher]\nscale = 3\n\n[KeyMap]\nPause = Shift+P\n\n[Touch]\npad_visible = 1\n");
  EXPECT_FALSE(touch_pad_set_visible(s, true));  // unchanged and already saved
  // No temporary file may be left beside the config after a save.
  EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
}

TEST_F(TouchIni, ToggleRoundTripAndOtherCaseSectionKept) {
  write("[touch]\npad_visible = 1\n\n\n");
  TouchPadSettings s;
  s.touch_controls = true;
  s.pad_saved = true;
  s.pad_visible = false;
  s.toggle_custom = true;
  s.toggle_x = 0.5f;
  s.toggle_y = 0.1234567f;
  s.touch_config_dir = dir;
  save_touch_config(s);
  // Only a header spelled exactly [Touch] is replaced on saving, though reading ignores case. The
  // extra blank lines at the end shrink to one, and 0.1234567 is written with six significant
  // digits.
  EXPECT_EQ(read(), "[touch]\npad_visible = 1\n\n[Touch]\npad_visible = 0\ntoggle_x = 0.5\ntoggle_y = 0.123457\n");

  // Both sections apply, in file order: the later [Touch] wins.
  TouchPadSettings back;
  back.touch_controls = true;
  set_touch_config_dir(back, dir.c_str());
  EXPECT_FALSE(back.pad_visible);
  EXPECT_TRUE(back.toggle_custom);
  EXPECT_NEAR(back.toggle_x, 0.5f, 1e-6);
  EXPECT_NEAR(back.toggle_y, 0.123457f, 1e-6);

  save_touch_config(back);  // saving again is stable
  EXPECT_EQ(read(), "[touch]\npad_visible = 1\n\n[Touch]\npad_visible = 0\ntoggle_x = 0.5\ntoggle_y = 0.123457\n");
}

TEST_F(TouchIni, ControlBytesAreNotWrittenAndMissingFileIsCreated) {
  TouchPadSettings s;
  s.touch_config_dir = dir;
  save_touch_config(s);
  // With no saved visibility and no custom toggle there are no keys to write, so the header stands
  // alone.
  EXPECT_EQ(read(), "[Touch]\n");
  // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
  // and the b would become part of it.
  write(std::string("[Keys]\nname = a\x01\x1b" "b\tc\x7f\n"));
  save_touch_config(s);
  EXPECT_EQ(read(), "[Keys]\nname = ab\tc\n\n[Touch]\n");
}

TEST_F(TouchIni, NoFolderOrUnwritableFolderWritesNothing) {
  TouchPadSettings s;
  s.touch_controls = true;
  // The result reports a change even though there is no folder to save it in.
  EXPECT_TRUE(touch_pad_set_visible(s, true));  // kept in memory only
  EXPECT_TRUE(s.pad_visible);
  s.touch_config_dir = dir + "/no/such/dir";
  save_touch_config(s);
  // Saving does not create missing parent folders.
  EXPECT_FALSE(std::filesystem::exists(dir + "/no"));
  TouchPadSettings off;
  // A true result therefore does not mean that the pad is now shown.
  EXPECT_TRUE(touch_pad_set_visible(off, true));  // touch controls off: showing means hiding
  EXPECT_FALSE(off.pad_visible);
}

}  // namespace
}  // namespace halvern
