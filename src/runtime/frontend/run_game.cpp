// Stand-in for the run driver until the console assembly lands: it settles the run settings so
// their errors reach the user, then refuses the run.
#include "runtime/frontend/run_game.h"

#include <cstdio>
#include <string>

#include "runtime/core/runtime_api.h"
#include "runtime/frontend/args.h"

namespace halvern {

namespace {

// The game's execution hooks live only as long as the run.
struct GameHooksCleared {
  ~GameHooksCleared() {
    g_runtime_ram_dispatch_hook = nullptr;
    g_runtime_force_interp_hook = nullptr;
  }
};

}  // namespace

int run_game(int count, char** arguments, const RunOptions& options) {
  GameHooksCleared clear_hooks_on_exit;
  Args args;
  std::string error;
  if (!settle_run_settings(count, arguments, options, &args, &error)) {
    std::fprintf(stderr, "[halvern:runtime] %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "[halvern:runtime] console assembly is not available in this build\n");
  return 1;
}

}  // namespace halvern
