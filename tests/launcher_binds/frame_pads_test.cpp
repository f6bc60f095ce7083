// The launcher frame's controller step and the end of its run over SDL virtual pads: the
// PlayStation and SNES pad bookkeeping runs after every poll, and a PlayStation launch saves the
// players' pad profiles.
#include <SDL.h>

#include <cstring>
#include <string>

#include "launcher/binds/keybinds.h"
#include "launcher/frame/launcher_backend.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Runs the launcher's pad polling and its exit step against one virtual SDL controller, so no
// hardware is needed. Each test builds a two-player model for one console, polls once and compares
// player 1's pad fields with g_pads[0]; two of them go on to launcher_backend_finish and look at
// what reached input.ini. SDL, g_pads, the pad stores and the launcher's path pointers outlive a
// test, so TearDown resets them for the next one.
class FramePads : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    config_ = path("config.ini");
    binds_ = path("keybinds.ini");
    ltx_pad_binds_forget_stores();
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
    // The test has no focused window, and this hint lets SDL deliver joystick input without one.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 21;
    desc.name = "Virtual Frame Pad";
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    SDL_JoystickUpdate();
  }
  void TearDown() override {
    launcher_input_shutdown();
    // Counts down because detaching a device shifts the indices above it: with two pads, removing
    // 0 first would turn pad 1 into pad 0.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
    g_pad_count = 0;
    std::memset(g_pads, 0, sizeof g_pads);
    ltx_pad_binds_forget_stores();
    // These pointers may still refer to the text of config_ and binds_, which dies with the
    // fixture.
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    BindsTest::TearDown();
  }
  // The binds store keeps the paths it is given: they live as long as the test.
  std::string config_, binds_;
  std::unique_ptr<LauncherModel> gamepad_model(const LauncherSystemProfile* profile) {
    auto m = model_for(profile);
    m->players = 2;
    m->settings.input_source[0] = 2;
    return m;
  }
};

TEST_F(FramePads, PlayStationPlayersTakeThePadAndALaunchSavesItsProfile) {
  auto model = gamepad_model(&kSystemProfilePsx);
  launcher_binds_load(model.get(), config_.c_str(), binds_.c_str());
  launcher_frame_poll_pads(model.get());
  ASSERT_EQ(g_pad_count, 1);
  EXPECT_STREQ(model->settings.pad_guid[0], g_pads[0].guid);
  EXPECT_EQ(model->pad_device[0], g_pads[0].instance_id);
  EXPECT_STREQ(model->pad_name[0], g_pads[0].name);

  const std::string ini = path("input.ini");
  model->settings.deadzone[0] = 33;
  model->exit_action = 2;  // quitting saves nothing
  EXPECT_EQ(launcher_backend_finish(model.get(), false), 2);
  EXPECT_NE(ltx_psx_pad_binds_deadzone(ini.c_str(), g_pads[0].guid), 33);
  // The values differ per pass, 31 and then 33, so the second check cannot pass on what the first
  // launch saved.
  for (int action : {1, 3}) {
    model->settings.deadzone[0] = 30 + action;
    model->exit_action = action;
    EXPECT_EQ(launcher_backend_finish(model.get(), false), action);
    EXPECT_EQ(ltx_psx_pad_binds_deadzone(ini.c_str(), g_pads[0].guid), 30 + action);
  }
}

TEST_F(FramePads, SnesPlayersTakeThePadWithItsName) {
  auto model = gamepad_model(&kSystemProfileSnes);
  launcher_binds_load(model.get(), config_.c_str(), nullptr);
  launcher_frame_poll_pads(model.get());
  ASSERT_EQ(g_pad_count, 1);
  EXPECT_STREQ(model->settings.pad_guid[0], g_pads[0].guid);
  EXPECT_STREQ(model->pad_name[0], g_pads[0].name);
}

// The pad is still found and counted, but a GBA player's guid stays empty and a launch with action
// 1 creates no input.ini.
TEST_F(FramePads, OtherConsolesKeepTheirPlayers) {
  auto model = gamepad_model(&kSystemProfileGba);
  launcher_frame_poll_pads(model.get());
  ASSERT_EQ(g_pad_count, 1);
  EXPECT_STREQ(model->settings.pad_guid[0], "");
  model->exit_action = 1;
  EXPECT_EQ(launcher_backend_finish(model.get(), false), 1);
  EXPECT_FALSE(fs::exists(path("input.ini")));
}

}  // namespace
}  // namespace launcher_binds_test
