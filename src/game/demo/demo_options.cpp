#include "demo_options.h"

#include <string_view>

#include "demo_digests.h"

namespace demo {

namespace {

bool given(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags) {
  for (size_t i = 1; i < args.size(); ++i)
    for (std::string_view f : flags)
      if (args[i] == f) return true;
  return false;
}

}  // namespace

halvern::RunOptions make_demo_options() {
  halvern::RunOptions o;
  o.title = "halvern demo";
  o.rom_sha1 = HALVERN_DEMO_ROM_SHA1;
  o.max_view_width = 240;
  return o;
}

std::vector<std::string> demo_arguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back("halvern_demo");
  if (!given(args, {"--rom"})) args.insert(args.end(), {"--rom", HALVERN_DEMO_ROM_PATH});
  if (!given(args, {"--bios"})) args.insert(args.end(), {"--bios", HALVERN_DEMO_BIOS_PATH});
  if (!given(args, {"--bios-sha1"})) args.insert(args.end(), {"--bios-sha1", HALVERN_DEMO_BIOS_SHA1});
  if (!given(args, {"--save", "--save-path"})) args.insert(args.end(), {"--save", "halvern_demo.sav"});
  return args;
}

}  // namespace demo
