/*
 * Runs a real HostWindow on SDL's headless drivers and checks what it draws, what input it reports
 * and how it treats settings. A typical test opens the fixture's window, presents a generated
 * frame or queues SDL events, and then reads the outcome from pump, the backend's fields, the
 * touch hub or the window surface. Queued events take effect when the window next handles events,
 * so a pump or service_events call stands between cause and check. SDL, the environment and the
 * touch hub are shared by the whole process, which is why teardown resets SDL and the touch tests
 * drain the hub before counting.
 */
#include "host/host_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "gba/ppu/color_lut.h"
#include "host/host_window_backend.h"
#include "host/touch/touch_input.h"
#include "host/touch/touch_pad.h"
#include "host_test_support.h"

namespace halvern {
namespace {

struct Rgb {
  u8 r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// What the window surface shows at (x, y): the software renderer draws into it.
Rgb surface_pixel(SDL_Window* w, int x, int y) {
  // The surface belongs to the window and must not be freed here. It is fetched again for each
  // pixel, because a resize makes an earlier pointer invalid.
  SDL_Surface* s = SDL_GetWindowSurface(w);
  Uint32 px = 0;
  // Rows start at multiples of pitch, which can exceed width times pixel size. Copying
  // BytesPerPixel bytes into a zeroed word also handles formats narrower than 32 bits, and
  // SDL_GetRGB then unpacks the channels.
  std::memcpy(&px, static_cast<u8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
              s->format->BytesPerPixel);
  Rgb c{};
  SDL_GetRGB(px, s->format, &c.r, &c.g, &c.b);
  return c;
}

// Builds packed RGB in squares of block pixels. Channels wrap at 256: with block 8, pixel (124,
// 84) is in square (15, 10) and gets red 608 - 512 = 96, green 256 - 256 = 0 and blue 200. Blue
// alternates like a chessboard, so squares that share an edge always differ.
std::vector<u8> test_frame(int w, int h, int block) {
  std::vector<u8> f(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u8* p = &f[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<u8>((x / block) * 40 + 8);
      p[1] = static_cast<u8>((y / block) * 24 + 16);
      p[2] = static_cast<u8>(((x / block + y / block) & 1) ? 200 : 48);
    }
  }
  return f;
}

// Fills in both the key code and the matching scancode, so the event is complete whichever of them
// the receiver looks at. A nonzero repeat marks keyboard auto-repeat.
SDL_Event key_event(SDL_Keycode sym, u16 mods, u8 repeat = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mods;
  return e;
}

class HostWindowTest : public ::testing::Test {
 protected:
  // The driver is chosen through the environment, which SDL reads when video starts, so this has
  // to come before open. It also overwrites a driver name left behind by an earlier test.
  void SetUp() override { host_test::use_headless_sdl(); }
  // The window closes before SDL_Quit, which would otherwise destroy the SDL objects the window
  // still refers to. This also runs after a failed ASSERT, so a broken test does not leak its
  // window into the next.
  void TearDown() override {
    w_.close();
    host_test::reset_host_process_state();
  }
  HostWindow w_;
};

TEST(HostWindowClosed, EveryOperationReturnsItsDefault) {
  HostWindow w;
  const HostInput in = w.pump();
  // A closed window reports quit, so a main loop driven by pump ends instead of spinning.
  EXPECT_EQ(in.quit, 1);
  // The ten button bits are active low: 0x3FF means that no button is pressed.
  EXPECT_EQ(in.keyinput, 0x3FF);
  EXPECT_EQ(in.save_slot, 0);
  EXPECT_EQ(w.fast_forward_multiplier(), 4);
  EXPECT_TRUE(w.assist_tools_enabled());
  EXPECT_EQ(w.fullscreen(), 0);
  EXPECT_EQ(w.window_scale(), 1);
  EXPECT_EQ(w.volume(), 100);
  // 96 dots per inch divided by 25.4 mm per inch.
  EXPECT_FLOAT_EQ(w.px_per_mm(), 3.7795277f);
  EXPECT_FALSE(w.wait_for_foreground());
  EXPECT_FALSE(w.set_surface_size(480, 320));
  EXPECT_FALSE(w.touch_pad_visible());
  EXPECT_FALSE(w.linear_filter());
  EXPECT_FALSE(w.fps_readout());
  EXPECT_FALSE(w.audio_enabled());
  s32 dw = 0, dh = 0;
  EXPECT_FALSE(w.drawable_size(&dw, &dh));
  const std::vector<u8> f(240 * 160 * 3);
  // Presenting, queuing audio and setting the volume must be harmless without a window. The volume
  // stays at 100, so the set call is dropped and not remembered.
  w.present(f.data());
  w.push_audio_samples(nullptr, 0);
  w.set_volume(5);
  EXPECT_EQ(w.volume(), 100);
}

TEST_F(HostWindowTest, AvailabilityFollowsTheVideoDriver) {
  // The check below that the probe leaves video stopped means something only if video was stopped
  // to begin with.
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "needs a process where SDL video has not started";
  EXPECT_TRUE(HostWindow::is_available());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // the probe leaves SDL as it found it
  // An unknown driver name makes SDL's video start fail, which has to show both in the probe and
  // in open.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(HostWindow::is_available());
  EXPECT_FALSE(w_.open(1, 240, 160, "x", nullptr, false, false, false, false));
  EXPECT_FALSE(w_.is_open());
}

// Without a display SDL falls back to its offscreen driver, which must not count as one.
TEST(HostWindowAvailability, FallbackDriversDoNotCountAsADisplay) {
  // Stops SDL first, since a driver that is already running would hide the effect of the changed
  // variables.
  host_test::reset_host_process_state();
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Asks SDL itself which driver it picks unaided. On a machine with a real display the fallback
  // never happens, so the test is skipped there.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    // Copied into a string before the subsystem stops, because the name belongs to the running
    // driver.
    const std::string name = SDL_GetCurrentVideoDriver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (name != "offscreen" && name != "dummy") GTEST_SKIP() << "this machine has a display: " << name;
  }
  EXPECT_FALSE(HostWindow::is_available());
  setenv("SDL_VIDEODRIVER", "offscreen", 1);  // asked for by name: a window can be opened
  EXPECT_TRUE(HostWindow::is_available());
}

TEST_F(HostWindowTest, OpenDefaultsAndSecondOpenChangesNothing) {
  // Zero scale and sizes and a null title select the defaults: scale 1, 240 x 160 and the title
  // checked below.
  ASSERT_TRUE(w_.open(0, 0, 0, nullptr, nullptr, false, false, false, false));
  Backend* b = w_.backend();
  int ww = 0, wh = 0;
  SDL_GetWindowSize(b->window, &ww, &wh);
  EXPECT_EQ(ww, 240);
  EXPECT_EQ(wh, 160);
  EXPECT_STREQ(SDL_GetWindowTitle(b->window), "halvern");
  EXPECT_EQ(w_.window_scale(), 1);
  // -1 means that no controller is attached.
  EXPECT_EQ(b->joystick_id, -1);
  EXPECT_EQ(g_haptic_window, &w_);
  // Opening an open window reports success but ignores the new arguments: size, scale and filter
  // keep their first values.
  EXPECT_TRUE(w_.open(4, 480, 320, "other", "frontlit", true, false, true, true));
  EXPECT_EQ(b->view_w, 240);
  EXPECT_EQ(w_.window_scale(), 1);
  EXPECT_FALSE(w_.linear_filter());
  w_.close();
  // The global pointer follows the window's life and must not outlast close.
  EXPECT_EQ(g_haptic_window, nullptr);
  EXPECT_FALSE(w_.is_open());
}

TEST_F(HostWindowTest, WindowControlsClampAndFullScreenBlocksScaling) {
  ASSERT_TRUE(w_.open(6, 240, 160, "t", nullptr, false, false, false, false));
  // 6 + 5 = 11 is limited to 8, and 8 - 20 is limited to 1 further down.
  w_.adjust_scale(+5);
  EXPECT_EQ(w_.window_scale(), 8);
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w_.backend()->window, &ww, &wh);
  EXPECT_EQ(ww, 240 * 8);
  w_.adjust_scale(-20);
  EXPECT_EQ(w_.window_scale(), 1);
  w_.set_volume(150);
  EXPECT_EQ(w_.volume(), 100);
  w_.set_volume(-4);
  EXPECT_EQ(w_.volume(), 0);
  // Modes run from 0 to 2, so 7 becomes 2 and -3 becomes 0.
  w_.set_fullscreen(7);
  EXPECT_EQ(w_.fullscreen(), 2);
  // Full screen fixes the size, so this step is ignored rather than saved up: the scale is still 1
  // afterwards.
  w_.adjust_scale(+1);
  EXPECT_EQ(w_.window_scale(), 1);
  w_.set_fullscreen(-3);
  EXPECT_EQ(w_.fullscreen(), 0);
  w_.set_linear_filter(true);
  EXPECT_TRUE(w_.linear_filter());
}

TEST_F(HostWindowTest, PresentShowsColourCorrectedPixelsAtIntegerScale) {
  ASSERT_TRUE(w_.open(2, 240, 160, "t", "frontlit", false, false, false, false));
  // With squares of one pixel, adjacent pixels differ, so a shift by a single column or row is
  // noticed.
  const std::vector<u8> frame = test_frame(240, 160, 1);
  w_.present(frame.data());
  // The expected colours come from a separately built table with the same settings, not from the
  // window's own.
  runtime::ColorSettings cs;
  cs.kind = runtime::kFrontlit;
  const runtime::ColorLut lut(cs);
  // Together with the inequality below, this guards the test itself: if the table changed nothing,
  // an uncorrected picture would pass too.
  ASSERT_FALSE(lut.identity);
  std::vector<u8> want(frame.size());
  lut.map_rgb888(frame.data(), want.data(), 240, 160);
  ASSERT_NE(want, frame);
  SDL_Window* win = w_.backend()->window;
  // Steps of 7 and 5 sample the picture to save time. At scale 2, source pixel (x, y) must fill
  // all four surface pixels from (2x, 2y) to (2x + 1, 2y + 1).
  for (int y = 0; y < 160; y += 7) {
    for (int x = 0; x < 240; x += 5) {
      const u8* p = &want[(static_cast<size_t>(y) * 240 + x) * 3];
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          ASSERT_EQ(surface_pixel(win, 2 * x + dx, 2 * y + dy), (Rgb{p[0], p[1], p[2]})) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(HostWindowTest, ResizeDrivenViewLetterboxesOnTheBackground) {
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, true, false));
  Backend* b = w_.backend();
  SDL_SetWindowSize(b->window, 600, 300);
  // Lets the window take in the resize before the next frame is laid out.
  w_.service_events();
  const std::vector<u8> frame = test_frame(240, 160, 8);
  w_.present(frame.data());
  // The view keeps its 3:2 shape: height 300 allows a width of 450, and the remaining 150 columns
  // split into two bars of 75.
  EXPECT_EQ(b->layout_x, 75);
  EXPECT_EQ(b->layout_y, 0);
  EXPECT_EQ(b->layout_w, 450);
  EXPECT_EQ(b->layout_h, 300);
  s32 dw = 0, dh = 0;
  ASSERT_TRUE(w_.drawable_size(&dw, &dh));
  EXPECT_EQ(dw, 600);
  EXPECT_EQ(dh, 300);
  // Both samples lie in the side bars, columns 0 to 74 and 525 to 599, which show the background
  // colour.
  EXPECT_EQ(surface_pixel(b->window, 10, 150), (Rgb{7, 11, 20}));
  EXPECT_EQ(surface_pixel(b->window, 590, 10), (Rgb{7, 11, 20}));
  // Centre of source block (15, 10): pixel (124, 84) maps to 75 + 124 x 450 / 240.
  const u8* p = &frame[(84 * 240 + 124) * 3];
  // Integer division puts the sample at (75 + 232, 157), well inside the square, so the uneven
  // 1.875 scale cannot pick a neighbour's colour.
  EXPECT_EQ(surface_pixel(b->window, 75 + 124 * 450 / 240, 84 * 300 / 160), (Rgb{p[0], p[1], p[2]}));
}

TEST_F(HostWindowTest, SharpScalerPrescalesByTheWholeFactor) {
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, true, true, true, false));
  Backend* b = w_.backend();
  EXPECT_FALSE(b->linear);  // sharp wins over linear
  SDL_SetWindowSize(b->window, 1000, 700);
  w_.service_events();
  const std::vector<u8> frame = test_frame(240, 160, 8);
  w_.present(frame.data());
  // 1000 / 240 is the smaller ratio, so width decides: 1000 x 160 / 240 rounds to 667 rows, and
  // (700 - 667) / 2 gives a top bar of 16.
  EXPECT_EQ(b->layout_w, 1000);
  EXPECT_EQ(b->layout_h, 667);
  EXPECT_EQ(b->layout_y, 16);
  // Zero says that the scale of about 4.17 is not whole. The picture is first enlarged by the
  // whole part, 4, to 960 x 640 and then stretched to the final size.
  EXPECT_EQ(b->integer_scale, 0);
  EXPECT_EQ(b->sharp_w, 960);
  EXPECT_EQ(b->sharp_h, 640);
  for (int by = 0; by < 20; by += 3) {
    for (int bx = 0; bx < 30; bx += 4) {
      // Samples the middle of each chosen square, away from the edges, where the final stretch may
      // blend two colours.
      const int sx = bx * 8 + 4, sy = by * 8 + 4;
      const u8* p = &frame[(static_cast<size_t>(sy) * 240 + sx) * 3];
      const int x = sx * 1000 / 240, y = 16 + sy * 667 / 160;
      ASSERT_EQ(surface_pixel(b->window, x, y), (Rgb{p[0], p[1], p[2]})) << bx << "," << by;
    }
  }
  // An exact multiple needs no prescale.
  SDL_SetWindowSize(b->window, 960, 640);
  w_.service_events();
  w_.present(frame.data());
  // 960 / 240 and 640 / 160 are both exactly 4.
  EXPECT_EQ(b->integer_scale, 4);
  // The two filters exclude each other: choosing linear switches sharp off and releases its
  // intermediate texture.
  w_.set_linear_filter(true);
  EXPECT_EQ(b->sharp_tex, nullptr);
  EXPECT_FALSE(b->sharp);
}

TEST_F(HostWindowTest, SurfaceSizeSwitchesTheView) {
  ASSERT_TRUE(w_.open(1, 240, 160, "t", "backlit", false, false, true, false));
  Backend* b = w_.backend();
  // A zero dimension is refused, while asking for the current size counts as success.
  EXPECT_FALSE(w_.set_surface_size(0, 160));
  EXPECT_TRUE(w_.set_surface_size(240, 160));
  EXPECT_TRUE(w_.set_surface_size(400, 160));
  EXPECT_EQ(b->view_w, 400);
  EXPECT_TRUE(b->extended);
  // The colour conversion buffer must grow with the view, at three bytes per pixel, or the wider
  // frame would not fit.
  EXPECT_EQ(b->convert.size(), 400u * 160 * 3);
  const std::vector<u8> frame = test_frame(400, 160, 8);
  w_.present(frame.data());  // the window keeps its 240 x 160 size: the wide view is letterboxed
  // 240 columns for a 400-wide view give 160 x 240 / 400 = 96 rows, leaving (160 - 96) / 2 = 32
  // above.
  EXPECT_EQ(b->layout_y, 32);
  EXPECT_EQ(b->layout_w, 240);
  EXPECT_EQ(b->layout_h, 96);
}

TEST_F(HostWindowTest, PumpReportsSlotsHotkeysAndLifeCycle) {
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  const auto dir = host_test::fresh_dir("pump");
  // The bindings collide on purpose: F1 and Escape already have fixed meanings that must win, and
  // Ctrl+G is given to two hotkeys that must both fire.
  host_test::write_file(dir / "config.ini",
                        "[KeyMap]\nVolumeUp = F1\nWindowBigger = Ctrl+G\nVolumeDown = Ctrl+G\nSolarLive = Escape\n");
  w_.load_input_config(dir.c_str(), true, 4);
  // The folder can go at once, since the bindings are held in memory after loading.
  std::filesystem::remove_all(dir);

  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    HostInput want;
  };
  // Starts from a default HostInput and changes just the named fields, so each row lists only what
  // differs from an idle pump.
  auto with = [](auto set) {
    HostInput h;
    set(h);
    return h;
  };
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event term{};
  term.type = SDL_APP_TERMINATING;
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_Event moved{};
  moved.type = SDL_WINDOWEVENT;
  moved.window.event = SDL_WINDOWEVENT_MOVED;
  // The two background events normally arrive as a pair, and the pair must count as one change.
  SDL_Event bg1{}, bg2{};
  bg1.type = SDL_APP_WILLENTERBACKGROUND;
  bg2.type = SDL_APP_DIDENTERBACKGROUND;
  // All rows share one open window, so order matters: the last row relies on the row before it
  // having put the window in the background.
  const Case cases[] = {
      {"nothing", {}, HostInput{}},
      {"F3 loads", {key_event(SDLK_F3, 0)}, with([](HostInput& h) { h.load_slot = 3; })},
      {"Shift+F5 saves", {key_event(SDLK_F5, KMOD_RSHIFT)}, with([](HostInput& h) { h.save_slot = 5; })},
      {"F1 is a slot key before any hotkey", {key_event(SDLK_F1, 0)}, with([](HostInput& h) { h.load_slot = 1; })},
      {"F10 is not a slot key", {key_event(SDLK_F10, 0)}, HostInput{}},
      {"Escape always quits", {key_event(SDLK_ESCAPE, 0)}, with([](HostInput& h) { h.quit = 1; })},
      {"Alt+Return", {key_event(SDLK_RETURN, KMOD_LALT)}, with([](HostInput& h) { h.fullscreen_toggle = 1; })},
      {"Return alone", {key_event(SDLK_RETURN, 0)}, HostInput{}},
      {"Shift+P", {key_event(SDLK_p, KMOD_LSHIFT | KMOD_CAPS)}, with([](HostInput& h) { h.pause_toggle = 1; })},
      {"F twice is one edge",
       {key_event(SDLK_f, 0), key_event(SDLK_f, 0)},
       with([](HostInput& h) { h.fps_readout_toggle = 1; })},
      {"auto-repeat ignored", {key_event(SDLK_f, 0, 1)}, HostInput{}},
      {"one chord, two hotkeys",
       {key_event(SDLK_g, KMOD_RCTRL)},
       with([](HostInput& h) {
         h.window_bigger = 1;
         h.volume_down = 1;
       })},
      {"Tab press reports nothing by itself", {key_event(SDLK_TAB, 0)}, HostInput{}},
      {"quit event", {quit}, with([](HostInput& h) { h.quit = 1; })},
      {"terminating", {term}, with([](HostInput& h) {
         h.quit = 1;
         h.terminating = 1;
       })},
      {"window close", {close}, with([](HostInput& h) { h.quit = 1; })},
      {"other window event", {moved}, HostInput{}},
      {"background pair reports once", {bg1, bg2}, with([](HostInput& h) { h.background = 1; })},
      {"still in the background", {bg2}, HostInput{}},
  };
  w_.pump();  // drain what opening queued
  for (const Case& c : cases) {
    // The loop variable is a copy because SDL_PushEvent takes a pointer to a non-const event.
    for (SDL_Event e : c.events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    const HostInput in = w_.pump();
    EXPECT_EQ(in.quit, c.want.quit) << c.what;
    // Pushed key events do not change SDL's own keyboard state, so no row presses a game button
    // here.
    EXPECT_EQ(in.keyinput, 0x3FF) << c.what;
    EXPECT_EQ(in.save_slot, c.want.save_slot) << c.what;
    EXPECT_EQ(in.load_slot, c.want.load_slot) << c.what;
    EXPECT_EQ(in.fullscreen_toggle, c.want.fullscreen_toggle) << c.what;
    EXPECT_EQ(in.pause_toggle, c.want.pause_toggle) << c.what;
    EXPECT_EQ(in.window_bigger, c.want.window_bigger) << c.what;
    EXPECT_EQ(in.window_smaller, c.want.window_smaller) << c.what;
    EXPECT_EQ(in.volume_up, c.want.volume_up) << c.what;
    EXPECT_EQ(in.volume_down, c.want.volume_down) << c.what;
    EXPECT_EQ(in.fps_readout_toggle, c.want.fps_readout_toggle) << c.what;
    EXPECT_EQ(in.solar_live, c.want.solar_live) << c.what;
    EXPECT_EQ(in.fast_forward, 0) << c.what;
    EXPECT_EQ(in.rewind, 0) << c.what;
    EXPECT_EQ(in.background, c.want.background) << c.what;
    EXPECT_EQ(in.terminating, c.want.terminating) << c.what;
  }
}

TEST_F(HostWindowTest, ForegroundEndsTheSuspension) {
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  SDL_Event bg{};
  bg.type = SDL_APP_DIDENTERBACKGROUND;
  // SDL copies the event into its queue, so the same variable can be pushed again later.
  SDL_PushEvent(&bg);
  EXPECT_EQ(w_.pump().background, 1);
  SDL_Event fg{};
  fg.type = SDL_APP_DIDENTERFOREGROUND;
  // Queued before the wait begins, so the call finds it and returns instead of blocking the test.
  SDL_PushEvent(&fg);
  EXPECT_TRUE(w_.wait_for_foreground());
  w_.pump();  // SDL hands out events pushed after a poll's sentinel only at the next poll
  SDL_PushEvent(&bg);
  EXPECT_EQ(w_.pump().background, 1);  // reported again after coming back
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  // Quitting also ends the wait, but with false, so the caller can tell it from a return to the
  // foreground.
  EXPECT_FALSE(w_.wait_for_foreground());
}

TEST_F(HostWindowTest, VirtualControllerPressesKeysAndAssistTriggers) {
  // The dummy window never has keyboard focus, and SDL drops pad input of unfocused programs.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  ASSERT_NE(joy, nullptr);
  // This first pump also handles the device-added event that makes the window open the controller;
  // the button checks depend on it.
  EXPECT_EQ(w_.pump().keyinput, 0x3FF);
  ASSERT_NE(w_.backend()->controller, nullptr) << "added controller was not opened";
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  HostInput in = w_.pump();
  // Pressed buttons clear their bits: A is bit 0, left is bit 5 and the left shoulder is bit 9, so
  // 0x3FF becomes 0x1DE.
  EXPECT_EQ(in.keyinput, 0x3FF & ~((1u << 0) | (1u << 5) | (1u << 9)));
  // The triggers behave differently: fast forward stays at 1 while held, whereas rewind is a pulse
  // that the next pump no longer reports.
  EXPECT_EQ(in.fast_forward, 1);
  EXPECT_EQ(in.rewind, 1);
  in = w_.pump();
  EXPECT_EQ(in.rewind, 0);  // held: the next pulse comes 500 ms later
  EXPECT_EQ(in.fast_forward, 1);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // raw minimum = trigger released
  EXPECT_EQ(w_.pump().rewind, 0);
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
  EXPECT_EQ(w_.pump().rewind, 1);  // released for one pump, pressed again: at once
  SDL_JoystickClose(joy);
  SDL_JoystickDetachVirtual(index);
  // The removal arrives as an event too, so the controller is let go only in this pump.
  w_.pump();
  EXPECT_EQ(w_.backend()->controller, nullptr);
  EXPECT_EQ(w_.backend()->joystick_id, -1);
}

TEST_F(HostWindowTest, FingersGoToTheTouchServiceWithViewPositions) {
  // Set before open, so that touch controls are already on when the window starts.
  setenv("HALVERN_TOUCH_CONTROLS", "1", 1);
  ASSERT_TRUE(w_.open(2, 240, 160, "t", nullptr, false, false, false, false));
  const std::vector<u8> frame = test_frame(240, 160, 8);
  // Presenting publishes the layout that the touch hub uses to convert finger positions, so a
  // frame has to come before the fingers.
  w_.present(frame.data());
  EXPECT_EQ(TouchHub::instance().presentation().drawable_w, 480);
  (void)TouchHub::instance().drain(0, touch_clock_ms());
  auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
  };
  // One finger more than the ten that are tracked.
  for (int i = 0; i < 11; ++i) {
    SDL_Event e = finger(SDL_FINGERDOWN, 100 + i, 0.25f, 0.5f);
    SDL_PushEvent(&e);
  }
  SDL_Event stray = finger(SDL_FINGERMOTION, 999, 0.1f, 0.1f);
  SDL_PushEvent(&stray);
  // This id matches finger 100 in its low 31 bits yet is another finger. Its lift must not end
  // finger 100, which is still there to be lifted further down.
  SDL_Event up = finger(SDL_FINGERUP, 0x80000000LL | 100, 0.75f, 0.25f);
  SDL_PushEvent(&up);
  w_.pump();
  const std::vector<TouchEvent> ev = TouchHub::instance().drain(1, touch_clock_ms()).events;
  ASSERT_EQ(ev.size(), 10u);  // the eleventh finger and the stray motion are dropped
  EXPECT_EQ(ev[0].phase, kTouchDown);
  EXPECT_EQ(ev[0].pointer, 100);
  // 0.25 of 480 drawable pixels is 120; divided by the scale of 2 it is view column 60. In the
  // same way 0.5 of 320 gives view row 80.
  EXPECT_FLOAT_EQ(ev[0].dx, 120.0f);
  EXPECT_FLOAT_EQ(ev[0].vx, 60.0f);
  EXPECT_FLOAT_EQ(ev[0].vy, 80.0f);
  EXPECT_TRUE(ev[0].in_view);
  // A lift outside the view is still delivered, since the receiver would otherwise believe the
  // finger was down. Only in_view turns false.
  SDL_Event up0 = finger(SDL_FINGERUP, 100, 1.0f, 0.25f);
  SDL_PushEvent(&up0);
  w_.pump();
  const std::vector<TouchEvent> ev2 = TouchHub::instance().drain(2, touch_clock_ms()).events;
  ASSERT_EQ(ev2.size(), 1u);
  EXPECT_EQ(ev2[0].phase, kTouchUp);
  EXPECT_FALSE(ev2[0].in_view);  // x = 240 is past the last view column
  unsetenv("HALVERN_TOUCH_CONTROLS");
}

TEST_F(HostWindowTest, FingersOnTheVisiblePadPressKeysInsteadOfReachingTheService) {
  setenv("HALVERN_TOUCH_CONTROLS", "1", 1);
  ASSERT_TRUE(w_.open(2, 240, 160, "t", nullptr, false, false, false, false));
  const std::vector<u8> frame = test_frame(240, 160, 8);
  w_.present(frame.data());
  const Backend* b = w_.backend();
  ASSERT_TRUE(b->pad_visible);
  // Repeats the layout calculation from the window's current geometry, so the test finds the A
  // button wherever the pad places it.
  PadGeometry g;
  g.drawable_w = static_cast<f32>(b->drawable_w);
  g.drawable_h = static_cast<f32>(b->drawable_h);
  g.layout_x = static_cast<f32>(b->layout_x);
  g.layout_y = static_cast<f32>(b->layout_y);
  g.layout_w = static_cast<f32>(b->layout_w);
  g.layout_h = static_cast<f32>(b->layout_h);
  g.px_per_mm = b->touch_px_per_mm;
  TouchPadSettings settings;
  settings.touch_controls = settings.pad_visible = true;
  const PadLayout L = compute_pad_layout(g, settings);
  // Checks the chosen spot first: it must belong to A alone, or the key masks below would be
  // wrong.
  ASSERT_EQ(pad_buttons_at(L, L.a_x, L.a_y, g.px_per_mm), kPadA);
  (void)TouchHub::instance().drain(0, touch_clock_ms());
  // SDL finger positions are fractions of the window, so drawable pixels are divided by its size.
  // This helper also pushes the event.
  auto finger = [&](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x / g.drawable_w;
    e.tfinger.y = y / g.drawable_h;
    SDL_PushEvent(&e);
  };
  finger(SDL_FINGERDOWN, 7, L.a_x, L.a_y);
  EXPECT_EQ(w_.pump().keyinput, 0x3FF & ~kPadA);
  finger(SDL_FINGERMOTION, 7, L.a_x + 1, L.a_y);
  EXPECT_EQ(w_.pump().keyinput, 0x3FF & ~kPadA);  // still held while it stays on the button
  // The pad consumes the whole gesture: neither the press nor the small move may reach the service
  // as well.
  EXPECT_TRUE(TouchHub::instance().drain(1, touch_clock_ms()).events.empty());
  finger(SDL_FINGERUP, 7, L.a_x + 1, L.a_y);
  EXPECT_EQ(w_.pump().keyinput, 0x3FF);
  EXPECT_TRUE(TouchHub::instance().drain(2, touch_clock_ms()).events.empty());

  // Hidden pad: the same spot goes to the service and presses nothing.
  w_.set_touch_pad_visible(false);
  finger(SDL_FINGERDOWN, 8, L.a_x, L.a_y);
  EXPECT_EQ(w_.pump().keyinput, 0x3FF);
  const std::vector<TouchEvent> ev = TouchHub::instance().drain(3, touch_clock_ms()).events;
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].pointer, 8);
  // Lifts the finger and pumps once more, so no touch is left down when the test ends.
  finger(SDL_FINGERUP, 8, L.a_x, L.a_y);
  w_.pump();
  unsetenv("HALVERN_TOUCH_CONTROLS");
}

TEST_F(HostWindowTest, TouchSettingsAreReadAndRewrittenInPlace) {
  setenv("HALVERN_TOUCH_CONTROLS", "1", 1);
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  const auto dir = host_test::fresh_dir("touchcfg");
  host_test::write_file(dir / "config.ini",
                        "[Launcher]\nscale = 3\n\n[Touch]\npad_visible = 0\n[KeyMap]\nPause = Shift+P\n");
  w_.configure_touch(false, 0, 1, false);
  EXPECT_TRUE(w_.touch_pad_visible());  // pad mode 1 with touch controls on
  w_.set_touch_config_dir(dir.c_str());
  // The file's pad_visible = 0 overrides the mode set just before.
  EXPECT_FALSE(w_.touch_pad_visible());
  w_.set_touch_pad_visible(true);
  EXPECT_TRUE(w_.touch_pad_visible());
  // The old [Touch] section is taken out and written again at the end; the other sections keep
  // their text and order.
  EXPECT_EQ(host_test::read_file(dir / "config.ini"),
            "[Launcher]\nscale = 3\n\n[KeyMap]\nPause = Shift+P\n\n[Touch]\npad_visible = 1\n");
  // No temporary file may be left next to the configuration after saving.
  EXPECT_FALSE(std::filesystem::exists(dir / "config.ini.tmp"));

  host_test::write_file(dir / "config.ini", "[touch]\nPAD_VISIBLE = 1 # shown\n");
  // Clears the flag directly, so the true seen below can come only from the file. Section and key
  // match in any letter case, and the text after # is ignored.
  w_.backend()->pad_visible = false;
  w_.set_touch_config_dir(dir.c_str());
  EXPECT_TRUE(w_.touch_pad_visible());
  w_.set_touch_pad_visible(false);
  // The lower-case section stays; a [Touch] section is added after it.
  EXPECT_EQ(host_test::read_file(dir / "config.ini"), "[touch]\nPAD_VISIBLE = 1 # shown\n\n[Touch]\npad_visible = 0\n");
  std::filesystem::remove_all(dir);
  unsetenv("HALVERN_TOUCH_CONTROLS");
}

TEST_F(HostWindowTest, PadStaysHiddenWithoutTouchControls) {
  // Without this variable touch controls are off, and then neither the file nor a direct request
  // can show the pad.
  unsetenv("HALVERN_TOUCH_CONTROLS");
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  const auto dir = host_test::fresh_dir("touchcfg");
  host_test::write_file(dir / "config.ini", "[touch]\nPAD_VISIBLE = 1 # shown\n");
  w_.configure_touch(false, 0, 1, false);
  w_.set_touch_config_dir(dir.c_str());
  EXPECT_FALSE(w_.touch_pad_visible());
  w_.set_touch_pad_visible(true);
  EXPECT_FALSE(w_.touch_pad_visible());
  std::filesystem::remove_all(dir);
}

TEST_F(HostWindowTest, EnvironmentInsetsAndTouchDensity) {
  // The first row has three insets instead of four, so the whole list is dropped, and its density
  // of 30 falls back to 96. In the second, -5 is raised to 0 and 254 / 25.4 gives 10 pixels per
  // mm.
  const struct {
    const char* insets;
    const char* dpi;
    s32 l, t, r, b;
    float ppm;
  } cases[] = {
      {"10,-5,20", "30", 0, 0, 0, 0, 96 / 25.4f},
      {"10,-5,20,30", "254", 10, 0, 20, 30, 10.0f},
  };
  for (const auto& c : cases) {
    setenv("HALVERN_SAFE_INSETS", c.insets, 1);
    setenv("HALVERN_TOUCH_DPI", c.dpi, 1);
    // A new window for each row, so that opening it picks up the variables just set.
    HostWindow w;
    ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
    const Backend* b = w.backend();
    EXPECT_EQ(b->inset_left, c.l) << c.insets;
    EXPECT_EQ(b->inset_top, c.t) << c.insets;
    EXPECT_EQ(b->inset_right, c.r) << c.insets;
    EXPECT_EQ(b->inset_bottom, c.b) << c.insets;
    EXPECT_NEAR(w.px_per_mm(), c.ppm, 1e-4) << c.dpi;
  }
  unsetenv("HALVERN_SAFE_INSETS");
  unsetenv("HALVERN_TOUCH_DPI");
}

TEST_F(HostWindowTest, ForcedDrawableSizeNeedsTwoPositiveNumbers) {
  setenv("HALVERN_FORCE_DRAWABLE", "1280x720", 1);
  s32 dw = 0, dh = 0;
  // The forced size does not make a closed window report one.
  EXPECT_FALSE(w_.drawable_size(&dw, &dh));  // closed
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  ASSERT_TRUE(w_.drawable_size(&dw, &dh));
  EXPECT_EQ(dw, 1280);
  EXPECT_EQ(dh, 720);
  setenv("HALVERN_FORCE_DRAWABLE", "640x480", 1);  // read once per process
  ASSERT_TRUE(w_.drawable_size(&dw, &dh));
  EXPECT_EQ(dw, 1280);
  // Both outputs are required; a null pointer gives false.
  EXPECT_FALSE(w_.drawable_size(nullptr, &dh));
  unsetenv("HALVERN_FORCE_DRAWABLE");
}

TEST_F(HostWindowTest, ForcedDrawableSizeWithAZeroIsIgnored) {
  setenv("HALVERN_FORCE_DRAWABLE", "0x600", 1);
  ASSERT_TRUE(w_.open(2, 240, 160, "t", nullptr, false, false, false, false));
  s32 dw = 0, dh = 0;
  ASSERT_TRUE(w_.drawable_size(&dw, &dh));
  // One zero discards the whole setting, leaving the real size: 240 x 160 at scale 2.
  EXPECT_EQ(dw, 480);
  EXPECT_EQ(dh, 320);
  unsetenv("HALVERN_FORCE_DRAWABLE");
}

TEST_F(HostWindowTest, PresentCadenceIsSampledAndDumpedAtClose) {
  const auto dir = host_test::fresh_dir("cadwin");
  // Both variables are in place before open, so sampling covers the first frame as well.
  setenv("HALVERN_PRESENT_CADENCE", "1", 1);
  setenv("HALVERN_PRESENT_CADENCE_DUMP", (dir / "c.csv").c_str(), 1);
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  const std::vector<u8> frame = test_frame(240, 160, 8);
  for (int i = 0; i < 365; ++i) w_.present(frame.data());
  EXPECT_EQ(w_.backend()->cadence.count, 365u);
  // Closing writes the dump, so the file can be read only after this.
  w_.close();
  std::istringstream in(host_test::read_file(dir / "c.csv"));
  std::string line;
  // Starts at -1 to leave out the header line: row 0 is the first sample, and the final count
  // equals the 365 presents.
  int rows = -1;
  while (std::getline(in, line)) {
    if (rows == 0) {
      EXPECT_EQ(line.rfind("0,0.000,0,", 0), 0u) << line;
    }
    if (rows >= 0) {
      EXPECT_NE(line.find(",0,-1,0"), std::string::npos) << line;  // no refresh counter here
    }
    ++rows;
  }
  EXPECT_EQ(rows, 365);
  unsetenv("HALVERN_PRESENT_CADENCE");
  unsetenv("HALVERN_PRESENT_CADENCE_DUMP");
  std::filesystem::remove_all(dir);
}

TEST_F(HostWindowTest, FrameRateReadoutUpdatesTheTitleAtMostEvery500Ms) {
  ASSERT_TRUE(w_.open(1, 240, 160, "Orvikan", nullptr, false, false, false, false));
  SDL_Window* win = w_.backend()->window;
  const std::vector<u8> frame = test_frame(240, 160, 8);
  w_.set_fps_readout(true);
  w_.present(frame.data());
  // The first present starts the measuring interval and has no rate to show yet.
  EXPECT_STREQ(SDL_GetWindowTitle(win), "Orvikan");
  const u32 start = SDL_GetTicks();
  // Stops at 480 ms to stay clear of the 500 ms limit; the 40 ms delay after the loop then carries
  // the clock safely past it.
  while (SDL_GetTicks() - start < 480) {
    w_.present(frame.data());
    ASSERT_STREQ(SDL_GetWindowTitle(win), "Orvikan");
    SDL_Delay(20);
  }
  SDL_Delay(40);
  w_.present(frame.data());
  const std::string title = SDL_GetWindowTitle(win);
  EXPECT_EQ(title.rfind("Orvikan — ", 0), 0u) << title;
  EXPECT_NE(title.find(" fps"), std::string::npos);
  // Switching the readout off restores the plain title at once, without another present.
  w_.set_fps_readout(false);
  EXPECT_STREQ(SDL_GetWindowTitle(win), "Orvikan");
}

// Notices go before the title, so that a narrow title bar still shows them: a short one for its
// time, a lasting one until it is cleared; the frame-rate readout keeps its place after the title.
TEST_F(HostWindowTest, NoticesStandBeforeTheTitleForTheirTime) {
  ASSERT_TRUE(w_.open(1, 240, 160, "Orvikan", nullptr, false, false, false, false));
  SDL_Window* win = w_.backend()->window;
  const std::vector<u8> frame = test_frame(240, 160, 8);
  w_.set_lasting_notice("SAVE NOT WRITTEN: Permission denied");
  w_.show_notice("state slot 2 is empty", 150);
  w_.present(frame.data());
  EXPECT_STREQ(SDL_GetWindowTitle(win), "state slot 2 is empty — SAVE NOT WRITTEN: Permission denied — Orvikan");
  // 200 ms outlasts the 150 ms notice, and the next present removes it while the lasting one
  // stays.
  SDL_Delay(200);
  w_.present(frame.data());
  EXPECT_STREQ(SDL_GetWindowTitle(win), "SAVE NOT WRITTEN: Permission denied — Orvikan");
  // A later notice replaces the one shown.
  w_.show_notice("state 1 NOT saved: No space left on device", 60000);
  w_.show_notice("state 3 NOT loaded: bad magic (not a GBAS file)", 60000);
  // Null clears the lasting notice and leaves the timed one alone.
  w_.set_lasting_notice(nullptr);
  w_.present(frame.data());
  EXPECT_STREQ(SDL_GetWindowTitle(win), "state 3 NOT loaded: bad magic (not a GBAS file) — Orvikan");
  w_.set_fps_readout(true);
  const u32 start = SDL_GetTicks();
  // Runs past 500 ms so that a rate is measured. The notice was given 60 seconds and is still in
  // front.
  while (SDL_GetTicks() - start < 560) {
    w_.present(frame.data());
    SDL_Delay(20);
  }
  const std::string title = SDL_GetWindowTitle(win);
  EXPECT_EQ(title.rfind("state 3 NOT loaded: bad magic (not a GBAS file) — Orvikan — ", 0), 0u) << title;
  EXPECT_NE(title.find(" fps"), std::string::npos) << title;
  // An empty text removes the notice before its time is up.
  w_.show_notice("", 0);
  w_.set_fps_readout(false);
  EXPECT_STREQ(SDL_GetWindowTitle(win), "Orvikan");
}

}  // namespace
}  // namespace halvern
