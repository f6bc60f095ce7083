// The demo executable: the demo cartridge through the ordinary run driver.
#include <cstdio>
#include <vector>

#include "demo_options.h"
#include "runtime/frontend/run_game.h"

int main(int argc, char** argv) {
  if (demo::wants_usage(argc, argv)) {
    std::fputs(demo::kDemoUsage, stdout);
    return 0;
  }
  std::vector<std::string> args = demo::demo_arguments(argc, argv);
  std::vector<char*> list;
  for (std::string& a : args) list.push_back(a.data());
  const halvern::RunOptions options = demo::make_demo_options();
  return halvern::run_game(static_cast<int>(list.size()), list.data(), options);
}
