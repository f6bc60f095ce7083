// A game that takes touch input and fits its view to the window: the view sizes chosen for a
// drawable, the touch handler fed at every VBlank with the published geometry and its keys
// reaching KEYINPUT, and the window run that resizes the view.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/run_game.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/view_touch.h"
#include "support/guest_image.h"
#include "support/xvfb_display.h"

namespace halvern {
namespace {

std::string sha1_of(const std::vector<std::uint8_t>& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

TEST(ResizedView, FitsTheDrawableWithinTheGamesLimits) {
  RunOptions o;
  o.resize_max_width = 576;
  o.resize_max_height = 240;
  o.view_density_factor = 0.3f;
  RunSession s(0, nullptr, o);
  const struct {
    s32 w, h;
    bool native, density;
    u32 width, height, left, right, top, bottom;
  } cases[] = {
      {1920, 1080, false, false, 284, 160, 22, 22, 0, 0},
      {1000, 1000, false, false, 240, 240, 0, 0, 40, 40},
      {4000, 1000, false, false, 576, 160, 168, 168, 0, 0},
      {720, 480, false, false, 240, 160, 0, 0, 0, 0},
      {1920, 1080, true, false, 240, 160, 0, 0, 0, 0},
      {0, 1080, false, false, 240, 160, 0, 0, 0, 0},
      {0, 0, false, true, 240, 160, 0, 0, 0, 0},
      // Density: 0.3 x 4 px/mm = 1.2 drawable pixels a view pixel, under both fits.
      {480, 270, false, true, 400, 225, 80, 80, 32, 33},
  };
  for (const auto& c : cases) {
    s.args.view_density = c.density;
    const ResizedView v = resized_view(s, c.w, c.h, 4.0f, c.native);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.native ? " native" : "") << (c.density ? " density" : ""));
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.left, c.left);
    EXPECT_EQ(v.right, c.right);
    EXPECT_EQ(v.top, c.top);
    EXPECT_EQ(v.bottom, c.bottom);
  }
}

struct Seen {
  int calls = 0;
  u64 first_frame = ~0ull, last_frame = 0;
  TouchInputFrame last{};
  int keyinput_right_held = 0;  // frames whose KEYINPUT, as the game sees it, held RIGHT
};
Seen g_seen;

u16 touch_handler(const TouchInputFrame* f) {
  Seen& s = g_seen;
  ++s.calls;
  if (s.first_frame == ~0ull) s.first_frame = f->frame;
  s.last_frame = f->frame;
  s.last = *f;
  return static_cast<u16>(0x3FF & ~0x10);  // RIGHT
}

void frame_start(const void* p) {
  const auto* r = static_cast<const FrameStartRecord*>(p);
  const u16 keys = static_cast<u16>(r->io[0x130] | r->io[0x131] << 8);
  if ((keys & 0x10) == 0) ++g_seen.keyinput_right_held;
}

struct TouchRun {
  test::TempDir dir;
  std::string out, err;
  int run(const RunOptions& base, std::vector<std::string> extra) {
    RunOptions o = base;
    const std::string rom_sha1 = sha1_of(test::load_guest_rom("demo"));
    o.rom_sha1 = rom_sha1.c_str();
    const std::string bios = test::guest_path("test_bios", ".gba");
    std::vector<std::string> list = {dir.file("prog"), "--rom", test::guest_path("demo", ".gba"), "--bios", bios,
                                     "--bios-sha1", sha1_of(test::read_binary(bios)), "--save", dir.file("s.sav")};
    list.insert(list.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    g_seen = {};
    // What a run leaves in the working folder (coverage report, overlay cache) stays in the test's.
    test::ScopedCwd cwd(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_game(static_cast<int>(argv.size()), argv.data(), o);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return rc;
  }
};

TEST(TouchHooks, HandlerSeesEveryVBlankWithTheHeadlessGeometryAndItsKeysReachTheGame) {
  TouchRun r;
  RunOptions o;
  o.touch_handler = touch_handler;
  o.touch_claims = 0x5;
  o.on_frame_start = frame_start;
  ASSERT_EQ(r.run(o, {"--no-window", "--frames", "30"}), 0) << r.err;
  EXPECT_NE(r.out.find("touch_policy=ENABLED claims=0x5\n"), std::string::npos) << r.out;
  EXPECT_GE(g_seen.calls, 30);
  EXPECT_EQ(g_seen.last_frame - g_seen.first_frame + 1, static_cast<u64>(g_seen.calls));
  const TouchInputFrame& t = g_seen.last;
  EXPECT_EQ(t.view_width, 240u);
  EXPECT_EQ(t.view_height, 160u);
  EXPECT_EQ(t.drawable_width, 960);
  EXPECT_EQ(t.layout_height, 640);
  EXPECT_EQ(t.integer_scale, 4);
  EXPECT_FLOAT_EQ(t.px_per_mm, 16.0f);
  EXPECT_FLOAT_EQ(t.view_px_per_mm, 4.0f);
  EXPECT_EQ(t.host_keys, 0x3FF);
  EXPECT_EQ(t.pad_visible, 0);
  // From the first VBlank on, the game reads RIGHT held.
  EXPECT_GE(g_seen.keyinput_right_held, 28);
  // Once the run is over the hook is gone.
  g_seen = {};
  RunOptions plain;
  ASSERT_EQ(r.run(plain, {"--no-window", "--frames", "3"}), 0) << r.err;
  EXPECT_EQ(g_seen.calls, 0);
  EXPECT_EQ(r.out.find("touch_policy="), std::string::npos);
}

TEST(TouchHooks, InputReplaySuspendsTheHandler) {
  TouchRun r;
  const std::string trace = r.dir.file("keys.txt");
  { std::ofstream(trace) << "# halvern-keyinput-v1\n# frame,keyinput_active_low\n0,0x03FF\n"; }
  test::ScopedEnv replay("HALVERN_INPUT_REPLAY", trace.c_str());
  RunOptions o;
  o.touch_handler = touch_handler;
  o.touch_claims = 0x1;
  ASSERT_EQ(r.run(o, {"--no-window", "--frames", "10"}), 0) << r.err << r.out;
  EXPECT_NE(r.out.find("touch_policy=ENABLED claims=0x1 (suspended: input replay)\n"), std::string::npos) << r.out;
  EXPECT_EQ(g_seen.calls, 0);
}

// The window half: a game that may widen its view, on a 1280 x 1024 full screen.
class ResizeWindowRun : public test::XvfbTest {};

int g_policy_calls = 0;
u32 g_margins_left = 0, g_margins_right = 0;
int g_margin_calls = 0;

TEST_F(ResizeWindowRun, FullScreenDrawableWidensTheViewAndTellsTheGameOnce) {
  test::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  TouchRun r;
  RunOptions o;
  o.resize_capable = true;
  o.resize_max_width = 400;
  o.resize_max_height = 240;
  o.view_policy = [](ViewPolicy* p) {
    ++g_policy_calls;
    p->anchor_top = 1;
  };
  o.on_view_margins = [](u32 left, u32 right) {
    ++g_margin_calls;
    g_margins_left = left;
    g_margins_right = right;
  };
  g_policy_calls = g_margin_calls = 0;
  ASSERT_EQ(r.run(o, {"--window", "--resize-view", "--fullscreen=1", "--frames", "10"}), 0) << r.err;
  // 1280 x 1024 is taller than 3:2: the view grows downwards, 240 x 192, and the window
  // presents it so (a window run is quiet, so the view's own line is not printed).
  EXPECT_NE(r.err.find("drawable=1280x1024 output=1280x1024 window=1280x1024 viewport=0,0 1280x1024 logical=240x192"),
            std::string::npos)
      << r.err;
  EXPECT_GE(g_policy_calls, 10);
  EXPECT_EQ(g_margin_calls, 1);
  EXPECT_EQ(g_margins_left, 0u);
  EXPECT_EQ(g_margins_right, 0u);
}

}  // namespace
}  // namespace halvern
