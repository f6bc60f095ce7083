// Start options and default arguments of the demo executable.
#pragma once
#include <string>
#include <vector>

#include "runtime/frontend/run_options.h"

namespace demo {

halvern::RunOptions make_demo_options();

// The command line with the demo's defaults added: the built ROM and test BIOS with its digest,
// and a save file in the working directory, each unless given.
std::vector<std::string> demo_arguments(int argc, char** argv);

}  // namespace demo
