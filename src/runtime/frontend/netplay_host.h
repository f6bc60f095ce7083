// The game's netplay host record, handed over in the start options. A requested netplay game
// never shows the launcher first, and its run is handed to the host once the images are
// verified.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common/types.h"
#include "runtime/frontend/save_config.h"

namespace gba {
class GbaBios;
}

namespace halvern {

// What the host receives to run the session itself.
struct GbaNetplayBoot {
  const gba::GbaBios* bios = nullptr;
  const std::vector<u8>* rom = nullptr;
  std::string rom_sha1;
  std::string title;   // the start options' title, else "GBA"
  std::string screen;  // screen kind name
  SaveConfiguration save;
  std::string save_path;
  std::string exe_folder;
  std::string rom_path;
  std::string bios_path;
  s32 scale = 3;
  s32 fullscreen = 0;
  s32 volume = 100;
  s32 frame_limit = 0;  // 0: none
  u8 linear_filter = 0;
  u8 sharp_filter = 0;
  u8 fps_readout = 0;
  u8 affine_filter = 0;
};

struct GbaNetplayHost {
  bool requested = false;
  // Runs the netplay session in place of the local run; its result is the exit code.
  std::function<int(const GbaNetplayHost&, const GbaNetplayBoot&)> run;
};

}  // namespace halvern
