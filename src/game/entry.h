// The program entry: usage text, start options, default save path and the start-up sequence.
#pragma once
#include <string>
#include <vector>

#include "runtime/frontend/run_options.h"

namespace ovk {

extern const char kUsageText[];
inline constexpr const char* kSaveFileName = "orvikan_usa.sav";

// This game's start options (save_path left for the entry to set).
halvern::RunOptions make_run_options();

// What the entry calls, in this order; the program uses the real ones, tests their own.
struct EntrySteps {
  int (*preboot)(std::vector<std::string>&, const halvern::RunOptions&);
  int (*validate)(std::vector<std::string>&, const halvern::RunOptions&);
  void (*install_hooks)();
  int (*run)(int, char**, const halvern::RunOptions&);
  // Shows a refusal to start in a window (title, text); null shows nothing.
  void (*show_refusal)(const char*, const char*) = nullptr;
  // The launcher over a bare launch's refusal (text without its tag), as game_launcher_reopen
  // answers; null never shows it.
  int (*reopen)(std::vector<std::string>&, const halvern::RunOptions&, const std::string&) = nullptr;
};

EntrySteps default_entry_steps();

// text with its lines broken at spaces to fit a message box on a screen that wide (pixels; 0
// when not known); a word longer than a line is cut where the line ends.
std::string wrap_for_screen(const std::string& text, int screen_width);

// main: help, options, save path, preboot, validation, bare-launch arguments, hooks, run. A bare
// launch has no terminal to read, so a refusal to start is also shown through show_refusal; one
// that skip_launcher kept from the launcher gets the launcher instead (reopen), and leaving it
// ends the program with 0 as leaving the launcher always does. A save a windowed run could not
// write at its end is shown there too, however the run was started.
int game_main(int argc, char** argv, const EntrySteps& steps);

}  // namespace ovk
