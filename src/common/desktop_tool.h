// Desktop helper programs (file dialogs, message boxes) run as child processes with an argument
// array, never through a shell.
#pragma once
#include <string>
#include <vector>

namespace halvern {

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool display_present();

// The first executable called name in a folder of PATH; empty when there is none.
std::string find_in_path(const char* name);

// Runs program with args (args[0] is the program's name) with standard input and error on
// /dev/null, collecting standard output into out (may be null; at most 1 MiB is kept).
// Returns the exit status, or -1 when it could not run or ended by a signal.
int run_desktop_tool(const std::string& program, const std::vector<std::string>& args, std::string* out);

}  // namespace halvern
