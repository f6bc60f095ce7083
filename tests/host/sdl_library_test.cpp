// SDL opened on first use: nothing is loaded before the first SDL call, calls then reach the
// library, and without the library every call fails the way SDL reports failure and says which
// file is missing. Each case runs in a fresh copy of this program, where no SDL call was made yet.
#include "host/sdl_library.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "host/host_window.h"

namespace halvern {
namespace {

bool sdl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libSDL2") != std::string::npos) return true;
  return false;
}

// Ends the fresh process: 0 when every check held, else 1 after naming those that did not.
int g_failed = 0;
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  ++g_failed;
}
#define CHECK(cond) check((cond), #cond)
[[noreturn]] void finish() {
  std::fflush(stderr);
  std::_Exit(g_failed == 0 ? 0 : 1);
}

void first_call_opens_the_library() {
  CHECK(!sdl_mapped());
  CHECK(SDL_GetKeyFromName("Space") == SDLK_SPACE);
  CHECK(sdl_mapped());
  CHECK(std::strcmp(SDL_GetScancodeName(SDL_SCANCODE_A), "A") == 0);
  SDL_version v{};
  SDL_GetVersion(&v);
  CHECK(v.major == 2);
  CHECK(SDL_GetPerformanceFrequency() > 1000);
  std::fprintf(stderr, "forwarded\n");
  finish();
}

void calls_fail_without_the_library() {
  sdl_library_use_file("libhalvern-absent-sdl.so.0");
  SDL_Event event;
  int numkeys = -1;
  CHECK(SDL_Init(SDL_INIT_VIDEO) < 0);
  CHECK(SDL_InitSubSystem(SDL_INIT_AUDIO) < 0);
  CHECK(SDL_WasInit(SDL_INIT_EVERYTHING) == 0);
  CHECK(SDL_PollEvent(&event) == 0);  // not -1: an event loop would never end
  CHECK(SDL_WaitEventTimeout(&event, 1) == 0);
  CHECK(SDL_CreateWindow("t", 0, 0, 8, 8, 0) == nullptr);
  CHECK(SDL_OpenAudioDevice(nullptr, 0, nullptr, nullptr, 0) == 0);
  CHECK(SDL_GetKeyboardState(&numkeys) == nullptr);
  CHECK(SDL_NumJoysticks() < 0);
  CHECK(SDL_JoystickInstanceID(nullptr) == -1);
  CHECK(SDL_SetHint("SDL_VIDEODRIVER", "x11") == SDL_FALSE);
  CHECK(SDL_GetKeyFromName("Space") == SDLK_UNKNOWN);
  CHECK(std::strcmp(SDL_GetKeyName(SDLK_SPACE), "") == 0);  // callers copy the name
  CHECK(SDL_GetPerformanceFrequency() != 0);                 // callers divide by it
  const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(0);
  CHECK(guid.data[0] == 0 && guid.data[15] == 0);
  CHECK(SDL_GetBasePath() == nullptr);
  SDL_free(nullptr);
  SDL_Quit();
  const std::string error = SDL_GetError();
  CHECK(error.find("libhalvern-absent-sdl.so.0") != std::string::npos);
  CHECK(error.find("libsdl2-2.0-0") != std::string::npos);
  CHECK(!HostWindow::is_available());
  CHECK(!sdl_mapped());
  finish();
}

class SdlLibraryDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SdlLibraryDeathTest, FirstCallOpensTheLibraryAndForwardsToIt) {
  EXPECT_EXIT(first_call_opens_the_library(), ::testing::ExitedWithCode(0), "forwarded");
}

TEST_F(SdlLibraryDeathTest, WithoutTheLibraryCallsFailAsSdlDoesAndTheMessageNamesIt) {
  // Said once, on standard error, however many calls follow.
  EXPECT_EXIT(calls_fail_without_the_library(), ::testing::ExitedWithCode(0),
              "^\\[halvern:host\\] SDL 2 could not be loaded \\(libhalvern-absent-sdl\\.so\\.0: [^\n]*\\); the "
              "window, sound and controllers need it \\(Debian package libsdl2-2\\.0-0\\)\n$");
}

}  // namespace
}  // namespace halvern
