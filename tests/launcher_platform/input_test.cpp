/*
 * Drives the launcher's gamepad polling with virtual SDL controllers. A test attaches pads,
 * changes their buttons or axes through its own joystick handles, and compares what the launcher
 * reports for the same instance ids. The launcher keeps its own set of open pads, which a poll
 * opens and closes, so the button mask and rest state of an id depend on the poll before. Changes
 * to a virtual pad show only after SDL_JoystickUpdate, so an update stands between setting and
 * reading.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/platform/launcher_input.h"
#include "support/synthetic_input.h"

namespace {

// Virtual SDL game controllers; no display needed.
class Gamepads : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL can drop joystick input while no window has the focus; this hint lets it through.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR), 0) << SDL_GetError();
  }
  void TearDown() override {
    // The launcher's pads and the test's handles are closed while SDL still runs, as SDL_Quit ends
    // the joystick subsystem they belong to.
    launcher_input_shutdown();
    for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
    SDL_Quit();
  }

  // Attaches a pad and opens it as a joystick so the test can press its buttons.
  SDL_Joystick* attach(const char* name) {
    const int index = halvern::test::attach_virtual_pad(name);
    // EXPECT, not ASSERT: GoogleTest's fatal checks return without a value, which a function
    // returning a pointer can't do.
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr);
    handles_.push_back(j);
    return j;
  }
  void detach(SDL_Joystick* j) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    // Detaching takes a device index, which shifts as pads come and go, so the index is looked up
    // by instance id. The handle also leaves handles_, or TearDown would close it a second time.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
      SDL_JoystickClose(j);
      std::erase(handles_, j);
      SDL_JoystickDetachVirtual(i);
      return;
    }
  }
  int poll(int capacity = 8, int gyro = 0) {
    // No event loop runs here, so the joystick state is brought up to date by hand.
    SDL_JoystickUpdate();
    return launcher_input_poll(pads_, capacity, gyro);
  }

  // One entry more than the eight pads a poll returns at most, leaving room for a guard entry.
  LauncherGamepadInfo pads_[9]{};
  std::vector<SDL_Joystick*> handles_;
};

TEST_F(Gamepads, ListsAVirtualPadWithNameGuidAndButtons) {
  SDL_Joystick* j = attach("Halvern Test Pad");
  ASSERT_EQ(poll(), 1);
  const LauncherGamepadInfo& e = pads_[0];
  EXPECT_EQ(e.instance_id, SDL_JoystickInstanceID(j));
  EXPECT_STREQ(e.name, "Halvern Test Pad");
  char guid[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(j), guid, sizeof guid);
  EXPECT_STREQ(e.guid, guid);
  EXPECT_EQ(std::string(e.guid).size(), 32u);
  EXPECT_EQ(e.gyro_valid, 0);

  EXPECT_EQ(launcher_input_gamepad_button_mask(e.instance_id), 0u);
  EXPECT_EQ(launcher_input_gamepad_at_rest(e.instance_id), 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_PADDLE4, 1);
  SDL_JoystickUpdate();
  // A is button 0, START 6 and PADDLE4 19, so the mask is 1 + 64 + 524288 = 0x80041.
  EXPECT_EQ(launcher_input_gamepad_button_mask(e.instance_id),
            (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_START) | (1u << 19));
  EXPECT_EQ(launcher_input_gamepad_at_rest(e.instance_id), 0);
}

TEST_F(Gamepads, AtRestWithinPlusMinus7999) {
  SDL_Joystick* j = attach("Axis Pad");
  ASSERT_EQ(poll(), 1);
  const SDL_JoystickID id = pads_[0].instance_id;
  const struct {
    int axis;
    Sint16 value;
    int rest;
  } cases[] = {{SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},   {SDL_CONTROLLER_AXIS_LEFTX, -7999, 1},
               {SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},   {SDL_CONTROLLER_AXIS_LEFTX, -8000, 0},
               {SDL_CONTROLLER_AXIS_RIGHTY, 8000, 0},  {SDL_CONTROLLER_AXIS_RIGHTY, -7999, 1},
               {SDL_CONTROLLER_AXIS_LEFTY, 32767, 0},  {SDL_CONTROLLER_AXIS_LEFTY, 0, 1}};
  for (const auto& c : cases) {
    SDL_JoystickSetVirtualAxis(j, c.axis, c.value);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.rest) << "axis " << c.axis << " at " << c.value;
    // Back to the centre, or the -8000 left on LEFTX would make the later RIGHTY case at -7999
    // read as not at rest.
    SDL_JoystickSetVirtualAxis(j, c.axis, 0);
  }
}

// An id that no pad has reads as idle, and a null array or a capacity of 0 yields no pads.
TEST_F(Gamepads, UnknownIdsAreAtRestWithNoButtons) {
  EXPECT_EQ(launcher_input_gamepad_at_rest(12345), 1);
  EXPECT_EQ(launcher_input_gamepad_button_mask(12345), 0u);
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
  EXPECT_EQ(launcher_input_poll(pads_, 0, 0), 0);
}

TEST_F(Gamepads, NoGyroReadingFromAPadWithoutOne) {
  attach("Plain Pad");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(poll(8, 1), 1);
    EXPECT_EQ(pads_[0].gyro_valid, 0);
  }
  ASSERT_EQ(poll(8, 0), 1);
  EXPECT_EQ(pads_[0].gyro_valid, 0);
}

TEST_F(Gamepads, AtMostEightAndGonePadsAreClosed) {
  std::vector<SDL_Joystick*> js;
  for (int i = 0; i < 9; ++i) js.push_back(attach(("Pad " + std::to_string(i)).c_str()));
  pads_[8].instance_id = -77;  // beyond capacity: never written
  ASSERT_EQ(poll(9), 8);
  EXPECT_EQ(pads_[8].instance_id, -77);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pads_[i].name, "Pad " + std::to_string(i));
  ASSERT_EQ(poll(3), 3);

  // Capacity 3 closed the other five; press a button on pad 4 and it reads as not open.
  const SDL_JoystickID id4 = SDL_JoystickInstanceID(js[4]);
  SDL_JoystickSetVirtualButton(js[4], 0, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id4), 0u);
  ASSERT_EQ(poll(8), 8);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id4), 1u);

  const SDL_JoystickID id0 = SDL_JoystickInstanceID(js[0]);
  // Button 1 is still held when the pad is detached below, so a mask of 0 afterwards means the pad
  // was closed, not that it was idle.
  SDL_JoystickSetVirtualButton(js[0], 1, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id0), 2u);
  detach(js[0]);
  ASSERT_EQ(poll(8), 8);  // the ninth pad moves up
  EXPECT_EQ(pads_[7].name, std::string("Pad 8"));
  EXPECT_EQ(launcher_input_gamepad_button_mask(id0), 0u);
  // The gone pad's slot was freed only at the end of that poll: the new one opens on the next.
  const SDL_JoystickID id8 = SDL_JoystickInstanceID(js[8]);
  SDL_JoystickSetVirtualButton(js[8], 2, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id8), 0u);
  ASSERT_EQ(poll(8), 8);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id8), 4u);
}

}  // namespace
