/*
 * Drives the launcher's input capture with hand-built SDL events and checks what each one binds. A
 * test first opens a capture for a button row, a hotkey or an assist, then hands events straight
 * to launcher_capture_event, which binds, clears, cancels or keeps waiting. Row and assist
 * captures show their state in capturing, hotkeys in hotkey_capture. Results land in the model's
 * cells or in its assist settings. A successful bind closes the capture, so a test opens a new one
 * before the next binding.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_capture.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "support/gba_descriptor.h"
#include "support/scoped_env.h"
#include "support/synthetic_input.h"

namespace fs = std::filesystem;

namespace {

// The keycode is looked up when the event is built, so a test that depends on SDL's keymap must
// start video before calling this.
SDL_Event key(SDL_Scancode code, bool down = true, bool repeat = false, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event axis(SDL_JoystickID which, int a, Sint16 value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = which;
  e.caxis.axis = static_cast<Uint8>(a);
  e.caxis.value = value;
  return e;
}

SDL_Event button(SDL_JoystickID which, int b) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = which;
  e.cbutton.button = static_cast<Uint8>(b);
  e.cbutton.state = SDL_PRESSED;
  return e;
}

// This game's model with its key store in a folder of our own.
class Captures : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/halvern_capture_XXXXXX";
    dir_ = mkdtemp(tmpl);
    config_ = gba_descriptor();
    config_.bindings_in_settings = 1;
    config_.assist_count = 2;
    config_.assist_labels = kAssist;
    launcher_model_init(model_.get(), settings_.get(), &config_, nullptr);
    config_ini_ = (dir_ / "config.ini").string();
    binds_ini_ = (dir_ / "keybinds.ini").string();
    // Loading fills the key and hotkey cells of the model, so it follows the model's init. Both
    // files lie in the temporary folder, away from the user's own bindings.
    launcher_binds_load(model_.get(), config_ini_.c_str(), binds_ini_.c_str());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Bypasses SDL's event queue, so the outcome can be checked on the very next line.
  void send(const SDL_Event& e) { launcher_capture_event(model_.get(), e, nullptr, 0); }

  static constexpr const char* kAssist[2] = {"Rewind", "Fast-forward"};
  fs::path dir_;
  std::string config_ini_, binds_ini_;
  RecompLauncherCConfig config_{};
  std::unique_ptr<LauncherSettings> settings_ = std::make_unique<LauncherSettings>();
  // Declared last and therefore destroyed first, while the settings and config given to its init
  // still exist.
  std::unique_ptr<LauncherModel> model_ = std::make_unique<LauncherModel>();
};

TEST_F(Captures, AKeyBindsTheRowAndEndsTheCapture) {
  launcher_model_begin_capture(model_.get(), 4);
  ASSERT_TRUE(launcher_capture_active(model_.get()));
  send(key(SDL_SCANCODE_X, false));  // releases do not count
  EXPECT_TRUE(model_->capturing);
  send(key(SDL_SCANCODE_X));
  EXPECT_FALSE(launcher_capture_active(model_.get()));
  EXPECT_STREQ(model_->key_cells[0][4], "X");
}

TEST_F(Captures, EscapeCancelsBackspaceClears) {
  launcher_model_begin_capture(model_.get(), 4);
  send(key(SDL_SCANCODE_X));
  launcher_model_begin_capture(model_.get(), 4);
  send(key(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(launcher_capture_active(model_.get()));
  EXPECT_STREQ(model_->key_cells[0][4], "X") << "Escape binds nothing";

  launcher_model_begin_capture(model_.get(), 4);
  // Only a fresh press of Backspace clears. This repeat binds the key itself, which also gives the
  // next capture a bound cell to clear.
  send(key(SDL_SCANCODE_BACKSPACE, true, true));  // a repeat is an ordinary key
  EXPECT_STREQ(model_->key_cells[0][4], "Backspace");
  launcher_model_begin_capture(model_.get(), 4);
  send(key(SDL_SCANCODE_BACKSPACE));
  EXPECT_FALSE(launcher_capture_active(model_.get()));
  EXPECT_STREQ(model_->key_cells[0][4], "(unbound)");

  launcher_model_begin_hk_capture(model_.get(), 2);
  send(key(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(model_->hotkey_capture);
}

TEST_F(Captures, HotkeysSkipModifiersAndTakeTheChord) {
  // Key names come from SDL's keymap, which video start-up fills.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  launcher_model_begin_hk_capture(model_.get(), 2);
  send(key(SDL_SCANCODE_LCTRL, true, false, KMOD_LCTRL));
  EXPECT_TRUE(model_->hotkey_capture) << "a modifier alone waits";
  send(key(SDL_SCANCODE_P, true, false, KMOD_LCTRL));
  EXPECT_FALSE(model_->hotkey_capture);
  // Searching for the parts keeps the check independent of how the chord is joined and ordered in
  // the cell.
  EXPECT_NE(std::string(model_->hotkey_cells[2]).find("P"), std::string::npos) << model_->hotkey_cells[2];
  EXPECT_NE(std::string(model_->hotkey_cells[2]).find("Ctrl"), std::string::npos) << model_->hotkey_cells[2];

  launcher_model_begin_hk_capture(model_.get(), 2);
  send(key(SDL_SCANCODE_BACKSPACE));
  EXPECT_FALSE(model_->hotkey_capture);
  EXPECT_STREQ(model_->hotkey_cells[2], "(unbound)");
  SDL_Quit();
}

TEST_F(Captures, AssistKeyAndStickThreshold) {
  // The second argument picks the assist and the third the device: 0 captures a key into
  // assist_keys, 1 a pad input into assist_pads.
  launcher_model_begin_assist_capture(model_.get(), 1, 0);
  send(key(SDL_SCANCODE_TAB));
  EXPECT_EQ(model_->settings.assist_keys[1], SDL_SCANCODE_TAB);
  EXPECT_FALSE(model_->capturing);

  launcher_model_begin_assist_capture(model_.get(), 0, 1);
  send(key(SDL_SCANCODE_TAB));  // a pad capture takes no key
  EXPECT_TRUE(model_->capturing);
  send(axis(3, SDL_CONTROLLER_AXIS_RIGHTX, 19999));
  send(axis(3, SDL_CONTROLLER_AXIS_RIGHTX, -19999));
  EXPECT_TRUE(model_->capturing) << "just under the threshold";
  // The threshold is inclusive and applies to both directions: 19999 either way is ignored, -20000
  // binds.
  send(axis(3, SDL_CONTROLLER_AXIS_RIGHTX, -20000));
  EXPECT_FALSE(model_->capturing);
  // A stick or trigger is stored as 100 plus twice the axis, plus 1 for the positive direction.
  // Right stick X is axis 2, so a push to the left gives 104; the right trigger is axis 5 and
  // gives 111.
  EXPECT_EQ(model_->settings.assist_pads[0], 100 + 2 * SDL_CONTROLLER_AXIS_RIGHTX);
  launcher_model_begin_assist_capture(model_.get(), 0, 1);
  send(axis(3, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000));
  EXPECT_EQ(model_->settings.assist_pads[0], 100 + 2 * SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1);
}

TEST_F(Captures, AssistButtonsAndChordsFromARealPad) {
  ASSERT_TRUE(halvern::test::start_controllers()) << SDL_GetError();
  const int index = halvern::test::attach_virtual_pad("Chord Pad");
  ASSERT_GE(index, 0);
  SDL_Joystick* j = SDL_JoystickOpen(index);
  LauncherGamepadInfo pads[8];
  ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
  // Events name a controller by its instance id, which is a different number from the device index
  // used to open and detach it.
  const SDL_JoystickID id = pads[0].instance_id;

  launcher_model_begin_assist_capture(model_.get(), 1, 1);
  send(button(id, SDL_CONTROLLER_BUTTON_BACK));
  EXPECT_TRUE(model_->capturing) << "a lone Select is not taken";
  send(button(id, SDL_CONTROLLER_BUTTON_Y));
  // A single button is stored as its number plus 1, so Y, button 3, becomes 4. Select came only as
  // an event and is not held on the virtual pad, so no chord forms.
  EXPECT_EQ(model_->settings.assist_pads[1], SDL_CONTROLLER_BUTTON_Y + 1);

  // Held L shoulder, then A: the chord of both.
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  // The press takes effect on the virtual pad only with this update. The event sent below names A
  // alone, so the held shoulder has to be read from the pad itself.
  SDL_JoystickUpdate();
  launcher_model_begin_assist_capture(model_.get(), 1, 1);
  send(button(id, SDL_CONTROLLER_BUTTON_A));
  // A chord is 1000 plus a mask of its buttons: the left shoulder is bit 9 and A is bit 0, so 512
  // + 1 gives 1513.
  EXPECT_EQ(model_->settings.assist_pads[1],
            1000 + ((1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER) | (1 << SDL_CONTROLLER_BUTTON_A)));
  EXPECT_FALSE(model_->capturing);

  // The launcher lets go of its controllers first, then the test closes its own handle and
  // detaches the device, and SDL stops last.
  launcher_input_shutdown();
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  SDL_Quit();
}

TEST_F(Captures, MapAllSkipsAHeldKeysRepeats) {
  launcher_model_begin_capture(model_.get(), 4);
  model_->map_all = 1;  // as the map-all sequence runs it
  // Outside map-all a repeat binds like any key. Here it must not, or one long press would fill
  // row after row.
  send(key(SDL_SCANCODE_Z, true, true));
  EXPECT_TRUE(model_->capturing) << "the auto-repeat of the last row's key binds nothing";
  EXPECT_STRNE(model_->key_cells[0][4], "Z");
  send(key(SDL_SCANCODE_Z));
  EXPECT_STREQ(model_->key_cells[0][4], "Z");
  model_->map_all = 0;
  launcher_model_cancel_capture(model_.get());
}

TEST_F(Captures, OnlyThePlayersOwnControllerCounts) {
  // Ties player 1 to instance id 5, so events from any other id must be passed over.
  model_->pad_device[0] = 5;
  launcher_model_begin_pad_capture(model_.get(), 4);
  send(button(6, SDL_CONTROLLER_BUTTON_A));
  // 32000 is far beyond the stick threshold, so only the foreign id can be the reason it is
  // ignored.
  send(axis(6, SDL_CONTROLLER_AXIS_LEFTX, 32000));
  EXPECT_TRUE(model_->capturing) << "another controller's input is ignored";
  send(button(5, SDL_CONTROLLER_BUTTON_A));
  EXPECT_FALSE(model_->capturing);
}

TEST_F(Captures, RowPadCaptureTakesAStickPushAtTheThreshold) {
  launcher_model_begin_pad_capture(model_.get(), 0);
  ASSERT_TRUE(model_->capture_pad);
  send(key(SDL_SCANCODE_X));
  EXPECT_TRUE(model_->capturing) << "keys do not bind a pad capture";
  send(axis(5, SDL_CONTROLLER_AXIS_LEFTY, 19999));
  EXPECT_TRUE(model_->capturing);
  // Row captures use the same inclusive limit of 20000 as assists. This test assigns player 1 no
  // controller, and pad 5 is accepted.
  send(axis(5, SDL_CONTROLLER_AXIS_LEFTY, 20000));
  EXPECT_FALSE(model_->capturing);
}

}  // namespace
