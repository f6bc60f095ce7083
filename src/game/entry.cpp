#include "game/entry.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/desktop_tool.h"
#include "game/game_boot.h"
#include "game/glue/copied_code.h"
#include "runtime/core/runtime_api.h"
#include "runtime/frontend/run_game.h"
#include "runtime/frontend/start_refusal.h"

namespace fs = std::filesystem;

namespace ovk {

const char kUsageText[] =
    "OrvikanRecomp [--rom <USA ROM>] [--bios <GBA BIOS>] [game.toml]\n"
    "Options:\n"
    "  --launcher         Force GUI launcher\n"
    "  --window           Run in windowed mode\n"
    "  --fullscreen       Run in fullscreen mode\n"
    "  --scale <1..8>     Window scale factor\n"
    "  --volume <0..100>  Audio volume\n"
    "  --save <path>      Save file path (default: saves/orvikan_usa.sav)\n"
    "  --no-window        Headless validation mode\n"
    "  --frames <count>   Stop after specified frame count\n"
    "\n"
    "Faithful 240x160 presentation; cartridge and BIOS hashes are verified.";

halvern::RunOptions make_run_options() {
  halvern::RunOptions o;
  o.title = "Orvikan";
  o.rom_sha1 = built_in_rom_sha1();
  o.rom_crc32 = built_in_rom_crc32();
  o.launcher_rom_size = kRomSize;
  o.max_view_width = 240;
  o.resize_max_width = 240;
  o.resize_max_height = 160;
  o.resize_capable = false;
  o.view_density_default = false;
  o.view_density_factor = 0.3f;
  o.suspend_resume = false;
  o.resizable_window = true;
  o.fps_readout = false;
  o.assist_tools_gated = false;
  o.assist_tools_default = true;
  o.fast_forward_default = 4;
  o.rewind_seconds = 0;
  o.rewind_interval = 15;
  o.touch_claims = 0;
  o.touch_pad_mode = -1;
  o.solar_sensor = false;
  o.gyro_calibration = 1.0f;
  o.region = "USA";
  o.config_name = "game.toml";
  return o;
}

namespace {

void install_game_hooks() {
  g_runtime_force_interp_hook = ovk::copied_code_interpreter_guard;
  g_runtime_ram_dispatch_hook = ovk::copied_code_ram_dispatch;
}

void show_refusal_box(const char* title, const char* text) {
  // The box is as wide as its longest line: a path or a digest in the text would take it past
  // the screen's edge.
  if (!halvern::display_present()) return;  // no box to show; standard error already holds the text
  int screen_width = 0;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0) screen_width = bounds.w;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, wrap_for_screen(text, screen_width).c_str(), nullptr);
}

void report_refusal(const EntrySteps& steps, const halvern::RunOptions& options) {
  const std::string text = halvern::last_start_refusal();
  if (!text.empty() && steps.show_refusal) steps.show_refusal(options.title ? options.title : "", text.c_str());
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

}  // namespace

std::string wrap_for_screen(const std::string& text, int screen_width) {
  // About 8 pixels a character in the box's font, less its margins; never wider than 80.
  const size_t columns = screen_width > 0 ? static_cast<size_t>(std::clamp(screen_width / 8 - 8, 32, 80)) : 80;
  std::string out;
  size_t line = 0;  // characters on the current line
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      out += '\n';
      line = 0;
      ++i;
      continue;
    }
    const size_t end = std::min(text.find_first_of(" \n", i), text.size());
    size_t chars = 0;
    for (size_t k = i; k < end; ++k) chars += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    if (line > 0 && line + 1 + chars > columns) {
      out += '\n';
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    // A word longer than a line (a path, a digest) is cut where the line ends.
    for (size_t k = i; k < end; ++k) {
      const bool starts_char = (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
      if (starts_char && line == columns) {
        out += '\n';
        line = 0;
      }
      out += text[k];
      line += starts_char;
    }
    i = end < text.size() && text[end] == ' ' ? end + 1 : end;
  }
  return out;
}

EntrySteps default_entry_steps() {
  return {&game_launcher_preboot, &game_validate_inputs, &install_game_hooks, &halvern::run_game, &show_refusal_box,
          &game_launcher_reopen};
}

int game_main(int argc, char** argv, const EntrySteps& steps) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsageText, stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return 0;
    }
  }

  halvern::RunOptions options = make_run_options();
  std::vector<std::string> list;
  for (int i = 0; i < argc; ++i) list.emplace_back(argv[i] ? argv[i] : "");

  const bool bare = argc == 1 || (argc == 2 && list[1] == "--launcher");

  fs::path exe_folder;
  {
    std::error_code ec;
    // Normal form: "./orvikan" would otherwise put "/." into every path shown to the user.
    fs::path abs = list.empty() || list[0].empty() ? fs::path() : fs::absolute(list[0], ec).lexically_normal();
    if (abs.empty() || ec) {
      exe_folder = fs::current_path(ec);
    } else {
      exe_folder = abs.parent_path();
      if (bare) {
        fs::current_path(exe_folder, ec);
        // A relative program path would now name a folder below the new working directory, and
        // every file said to lie beside the executable would be looked for there.
        if (!ec) list[0] = abs.string();
      }
    }
  }

  std::string save_path;
  bool save_explicit = false;
  for (size_t i = 1; i + 1 < list.size(); ++i) {
    if (list[i] == "--save" || list[i] == "--save-path") {
      save_path = list[i + 1];
      save_explicit = true;
      break;
    }
  }
  if (!save_explicit) {
    const fs::path candidates[] = {exe_folder / "saves" / kSaveFileName, exe_folder / kSaveFileName,
                                   fs::path("saves") / kSaveFileName};
    for (const fs::path& c : candidates) {
      if (entry_exists(c)) {
        save_path = c.string();
        break;
      }
    }
    if (save_path.empty()) {
      std::error_code ec;
      fs::create_directories(exe_folder / "saves", ec);
      save_path = (exe_folder / "saves" / kSaveFileName).string();
    }
  }
  options.save_path = save_path.c_str();

  halvern::clear_start_refusal();
  const std::vector<std::string> given = list;
  if (steps.preboot(list, options) != 0) return 0;
  if (steps.validate(list, options) != 0) {
    // A box alone would leave a user who ticked "Skip launcher on boot" before choosing a BIOS
    // no way back to the launcher that the box names.
    int shown = -1;
    if (bare && steps.reopen) {
      std::vector<std::string> again = given;
      shown = steps.reopen(again, options, halvern::last_start_refusal());
      if (shown == 1) return 0;
      if (shown == 0) {
        list = std::move(again);
        halvern::clear_start_refusal();
      }
    }
    if (shown != 0 || steps.validate(list, options) != 0) {
      if (bare) report_refusal(steps, options);
      return 1;
    }
  }

  if (bare) {
    if (!save_explicit) list.insert(list.end(), {"--save", save_path});
    list.emplace_back("--window");
  }

  steps.install_hooks();

  std::vector<char*> pointers;
  pointers.reserve(list.size());
  for (std::string& s : list) pointers.push_back(s.data());
  const int result = steps.run(static_cast<int>(pointers.size()), pointers.data(), options);
  if (result != 0 && (bare || halvern::last_refusal_windowed())) report_refusal(steps, options);
  return result;
}

}  // namespace ovk
