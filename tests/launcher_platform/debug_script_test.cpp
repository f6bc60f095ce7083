/*
 * Drives the launcher's debug script, a semicolon-separated command list taken from RAZ_SCRIPT,
 * and checks what each step does. The parsed script is state shared by the whole process: init
 * reads the variable, and each step call then handles at most one command or one waiting frame.
 * The first fixture passes no platform and watches the model alone. The second opens a hidden
 * window and runs real frames, so that screenshots, resizing and pushed input events can be
 * checked as well. Both fixtures empty the script on the way out, so that it does not leak into
 * the next test.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/launcher_debug.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace fs = std::filesystem;

namespace {

// The script without a window: parsing and the commands that only touch the model.
class ScriptParse : public ::testing::Test {
 protected:
  // Setting the variable is not enough: the script is parsed by init, so a changed value takes
  // effect through this pair of calls.
  void arm(const char* script) {
    env_.set("RAZ_SCRIPT", script);
    launcher_debug_init();
  }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (int i = 0; i < launcher_debug_command_count(); ++i) out.push_back(launcher_debug_command(i));
    return out;
  }
  void TearDown() override { arm(""); }

  ScopedEnv env_;
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(ScriptParse, SplitsAtSemicolonsAndSkipsLeadingBlanks) {
  arm(";;  ;view:credits");
  EXPECT_TRUE(launcher_debug_active());
  EXPECT_EQ(commands(), std::vector<std::string>{"view:credits"});
  // Only leading blanks are dropped. The blank after "wait:2" stays part of the command, and so
  // does the one inside the file name.
  arm("  wait:2 ;shot:a b.png;   quit");
  EXPECT_EQ(commands(), (std::vector<std::string>{"wait:2 ", "shot:a b.png", "quit"}));
  arm(";  ; ");
  EXPECT_FALSE(launcher_debug_active());
  arm("");
  EXPECT_FALSE(launcher_debug_active());
  env_.set("RAZ_SCRIPT", nullptr);
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
}

// Of 70 commands the first 64 are kept, so the last valid index is 63 and holds "wait:63". The
// message gives the number kept, not the number written, and an index past the end yields null.
TEST_F(ScriptParse, KeepsTheFirst64Commands) {
  std::string script;
  for (int i = 0; i < 70; ++i) script += "wait:" + std::to_string(i) + ";";
  testing::internal::CaptureStderr();
  arm(script.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 64 commands\n");
  ASSERT_EQ(launcher_debug_command_count(), 64);
  EXPECT_STREQ(launcher_debug_command(63), "wait:63");
  EXPECT_EQ(launcher_debug_command(64), nullptr);
}

// What the script touches of the model, after each step.
struct Seen {
  int player, view, list_requested, hotkey_capture, hotkey_row, exit_action;
  bool operator==(const Seen&) const = default;
};

TEST_F(ScriptParse, PlayerViewsAndTheEnd) {
  // Player numbers are clamped to 0..7, so 12 becomes 7 and -3 becomes 0. An unknown view leaves
  // the model as it was but still uses up a step, which is why rows four and five of the table are
  // equal.
  arm("player:12;player:-3;player:5;view:netplay;view:nowhere;view:assist_tools;caphk:4;quit");
  LauncherModel& m = *model_;
  // Starts at 1 so that the netplay view's reset to 0 shows up.
  m.np_list_requested = 1;
  const Seen want[] = {
      {7, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {5, 0, 1, 0, 0, 0}, {5, 3, 0, 0, 0, 0},  // netplay asks anew
      {5, 3, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}, {5, 5, 0, 1, 4, 0}, {5, 5, 0, 1, 4, 2},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    launcher_debug_step(nullptr, &m);
    const Seen seen{m.config_player, m.view, m.np_list_requested, m.hotkey_capture, m.hotkey_row, m.exit_action};
    EXPECT_TRUE(seen == want[i]) << "after command " << i + 1 << ": " << launcher_debug_command(static_cast<int>(i));
  }
}

TEST_F(ScriptParse, QuitAloneEndsOnTheFirstFrameAndTheEndQuitsOneFrameLater) {
  arm("quit");
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(model_->exit_action, 2);

  // A fresh model is needed because exit_action is already 2, and a step does nothing once an exit
  // is set.
  model_ = std::make_unique<LauncherModel>();
  arm("view:credits");
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(model_->view, 6);
  EXPECT_EQ(model_->exit_action, 0);
  // The script has run out, so this step sets the exit by itself, one frame after the last
  // command.
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(model_->exit_action, 2);
}

TEST_F(ScriptParse, NothingRunsUnarmedOrOnceAnExitIsSet) {
  arm("");
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(model_->exit_action, 0);
  arm("view:settings");
  // An exit chosen elsewhere must survive: the pending view command does not run, and the value
  // stays 1 instead of turning into the script's 2.
  model_->exit_action = 1;
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(model_->view, 0);
  EXPECT_EQ(model_->exit_action, 1);
  launcher_debug_step(nullptr, nullptr);
}

TEST_F(ScriptParse, UnknownCommandsAreReportedAndSkipped) {
  // Command names are case-sensitive, so QUIT is unknown and does not end the run. Each unknown
  // command costs one step, which puts view:settings on the third.
  arm("jump:3;QUIT;view:settings");
  testing::internal::CaptureStderr();
  launcher_debug_step(nullptr, model_.get());
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dbg] unknown command: jump:3\n[dbg] unknown command: QUIT\n");
  launcher_debug_step(nullptr, model_.get());
  EXPECT_EQ(model_->view, 1);
  EXPECT_EQ(model_->exit_action, 0);
}

// A hidden window under Xvfb and a frame loop of the test's own: the page's colour over the
// whole frame, a red square in its top-left corner, then the script's step, then present.
class ScriptFrames : public halvern::test::XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    env_.set("RAZ_TEST_HIDDEN", "1");
    env_.set("RAZ_FORCE_SCALE", nullptr);
    env_.set("RAZ_FORCE_USABLE_BOUNDS", nullptr);
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/halvern_script_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    launcher_platform_close(&p_);
    env_.set("RAZ_SCRIPT", "");
    launcher_debug_init();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // An ASSERT failing in here leaves only this helper, not the test that called it.
  void start(const std::string& script, int w = 640, int h = 400) {
    env_.set("RAZ_SCRIPT", script.c_str());
    ASSERT_EQ(launcher_platform_open(&p_, "script", w, h), 1);
    ASSERT_TRUE(SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN);
    launcher_debug_init();
  }
  void frame() {
    // Events are drained before the script's step, so input pushed by a command is collected one
    // frame later.
    SDL_Event e;
    while (SDL_PollEvent(&e)) events_.push_back(e);
    // A size command from the previous step changes the drawable, so the metrics are refreshed
    // before the viewport and the square are placed.
    launcher_platform_refresh_metrics(&p_);
    glViewport(0, 0, p_.drawable_width, p_.drawable_height);
    // Green tells the pages apart in a screenshot: 0.8 reads back as 204 on view 1, 0.2 as 51
    // elsewhere.
    const float g = model_->view == 1 ? 0.8f : 0.2f;
    // glClear obeys the scissor box, so the test is off for the full frame and on for the square.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, g, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so a 400-pixel frame puts the square at y 380 to reach the
    // top edge.
    glScissor(0, p_.drawable_height - 20, 20, 20);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The step sits between drawing and present because a swap leaves the back buffer undefined,
    // and a screenshot has to show the frame just drawn.
    launcher_debug_step(&p_, model_.get());
    launcher_platform_present(&p_);
  }

  ScopedEnv env_;
  fs::path dir_;
  LauncherPlatform p_{};
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
  std::vector<SDL_Event> events_;
};

TEST_F(ScriptFrames, ScreenshotOnFrameSixQuitOnFrameSeven) {
  const std::string shot = (dir_ / "OUT.png").string();
  // The view command takes frame 1, wait:3 takes its own frame and three more (2 to 5), the shot
  // falls on 6 and quit on 7.
  start("view:settings;wait:3;shot:" + shot + ";quit");
  int shot_frame = 0, quit_frame = 0;
  // The bound of 10 ends the loop even if the script never quits.
  for (int f = 1; f <= 10 && !quit_frame; ++f) {
    frame();
    if (!shot_frame && fs::exists(shot)) shot_frame = f;
    if (model_->exit_action) quit_frame = f;
  }
  EXPECT_EQ(shot_frame, 6);
  EXPECT_EQ(quit_frame, 7);
  EXPECT_EQ(model_->exit_action, 2);
  EXPECT_EQ(model_->view, 1);

  int w = 0, h = 0, n = 0;
  // The final 0 asks for the file's own channel count, so n shows that the picture was written
  // without alpha.
  unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 0);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(w, p_.drawable_width);
  EXPECT_EQ(h, p_.drawable_height);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 400);
  auto at = [&](int x, int y) {
    const unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 3;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0})) << "the frame's top row comes first";
  // The square covers 0 to 19 both ways, so (19, 19) is its last pixel and (20, 0) the first one
  // outside.
  EXPECT_EQ(at(19, 19), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(20, 0), (std::vector<int>{0, 204, 255})) << "the settings page's colour";
  EXPECT_EQ(at(0, h - 1), (std::vector<int>{0, 204, 255}));
  EXPECT_EQ(at(w - 1, h - 1), (std::vector<int>{0, 204, 255}));
  stbi_image_free(px);
}

TEST_F(ScriptFrames, SizeKeysTextAndClicks) {
  // Eight commands and the closing quit make nine frames. Among them, size:0x9, the unknown key
  // and click:5 are malformed on purpose and must leave no trace in the window size or the events.
  start("size:500x300;size:0x9;key:escape;key:no-such-key;key:Return;text:" + std::string(40, 'x') +
        ";click:12.7,30.2;click:5");
  testing::internal::CaptureStderr();
  for (int f = 0; f < 9; ++f) frame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(model_->exit_action, 2);
  EXPECT_EQ(p_.window_width, 500);
  EXPECT_EQ(p_.drawable_height, 300);
  EXPECT_NE(err.find("[dbg] unknown key: no-such-key\n"), std::string::npos) << err;

  std::vector<SDL_Event> keys, texts, mouse;
  for (const SDL_Event& e : events_) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) keys.push_back(e);
    if (e.type == SDL_TEXTINPUT) texts.push_back(e);
    // Motion counts only at the click's x, which filters out pointer movement that the display
    // reports on its own.
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
        (e.type == SDL_MOUSEMOTION && e.motion.x == 12))
      mouse.push_back(e);
  }
  // Two known keys give a press and a release each; the unknown one adds nothing.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].type, static_cast<Uint32>(SDL_KEYDOWN));
  EXPECT_EQ(keys[0].key.keysym.sym, SDLK_ESCAPE);
  EXPECT_EQ(keys[0].key.keysym.scancode, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(keys[1].type, static_cast<Uint32>(SDL_KEYUP));
  EXPECT_EQ(keys[1].key.state, SDL_RELEASED);
  EXPECT_EQ(keys[2].key.keysym.sym, SDLK_RETURN);
  ASSERT_EQ(texts.size(), 1u);
  // SDL's text event holds 32 bytes with the terminator, so 40 letters are cut to 31.
  EXPECT_EQ(std::string(texts[0].text.text), std::string(31, 'x'));

  const Uint32 id = SDL_GetWindowID(p_.window);
  ASSERT_GE(mouse.size(), 3u);
  // Further motion at x 12 may come first, so the button events are taken from the end of the
  // list.
  const SDL_Event& down = mouse[mouse.size() - 2];
  const SDL_Event& up = mouse.back();
  EXPECT_EQ(down.type, static_cast<Uint32>(SDL_MOUSEBUTTONDOWN));
  EXPECT_EQ(down.button.windowID, id);
  EXPECT_EQ(down.button.button, SDL_BUTTON_LEFT);
  EXPECT_EQ(down.button.clicks, 1);
  // Fractions are cut, not rounded: 12.7 gives 12 and 30.2 gives 30.
  EXPECT_EQ(down.button.x, 12);
  EXPECT_EQ(down.button.y, 30);
  EXPECT_EQ(up.type, static_cast<Uint32>(SDL_MOUSEBUTTONUP));
  EXPECT_EQ(up.button.state, SDL_RELEASED);
  EXPECT_EQ(mouse.front().type, static_cast<Uint32>(SDL_MOUSEMOTION));
  EXPECT_EQ(mouse.front().motion.windowID, id);
}

TEST_F(ScriptFrames, AFailedScreenshotIsReportedAndTheScriptGoesOn) {
  // The folder "missing" is not created, so the file cannot be opened for writing.
  const std::string bad = (dir_ / "missing" / "x.png").string();
  start("shot:" + bad + ";view:settings");
  testing::internal::CaptureStderr();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] shot FAILED -> " + bad + "\n");
  frame();
  EXPECT_EQ(model_->view, 1);
  // A zero width is refused before a file appears.
  EXPECT_EQ(launcher_capture_png((dir_ / "y.png").c_str(), 0, 10), 0);
  EXPECT_FALSE(fs::exists(dir_ / "y.png"));
}

}  // namespace
