// The run driver that main calls once.
#pragma once
#include "runtime/frontend/run_options.h"

namespace halvern {

// Settings, images, console assembly and the chosen run mode. The list has no terminating null
// entry; the first entry is the program path. The result is the process exit code.
int run_game(int count, char** arguments, const RunOptions& options);

}  // namespace halvern
