// Shared helpers of the host tests: a fresh temporary folder and SDL's headless drivers.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <SDL.h>

#include "host/host_window_backend.h"

namespace host_test {

inline std::filesystem::path fresh_dir(const char* tag) {
  std::string templ = (std::filesystem::temp_directory_path() / (std::string("host_") + tag + "_XXXXXX")).string();
  char* made = mkdtemp(templ.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Software renderer with read-back, silent audio device.
inline void use_headless_sdl() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The window leaves SDL started for the process and reads some settings once; a test that
// opened a window ends with both undone, so the next test starts as a fresh process would.
inline void reset_host_process_state() {
  SDL_Quit();
  halvern::forget_forced_drawable();
}

}  // namespace host_test
