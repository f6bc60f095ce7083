// Start options and default arguments of the demo executable.
#pragma once
#include <string>
#include <vector>

#include "runtime/frontend/run_options.h"

namespace demo {

halvern::RunOptions make_demo_options();

// The demo's usage text (printed for --help or -h; nothing is run then).
extern const char kDemoUsage[];
// Whether the command line asks for the usage text.
bool wants_usage(int argc, char** argv);

// The command line with the demo's defaults added: the built ROM and test BIOS with its digest,
// and a save file in the working directory, each unless given.
std::vector<std::string> demo_arguments(int argc, char** argv);

}  // namespace demo
