/*
 * Builds what the demo passes to the ordinary run driver: its start options and a command line
 * with the missing defaults filled in. The usage check stands apart, so a caller can make it first
 * and stop before either is built. Nothing here opens a file or checks a path.
 */
#include "demo_options.h"

#include <cstring>
#include <string_view>

#include "demo_digests.h"

namespace demo {

namespace {

// Matches whole arguments from index 1, so the program name never counts, and "--rom=x" does not
// count as "--rom".
bool given(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags) {
  for (size_t i = 1; i < args.size(); ++i)
    for (std::string_view f : flags)
      if (args[i] == f) return true;
  return false;
}

}  // namespace

const char kDemoUsage[] =
    "halvern_demo [--rom <ROM>] [--bios <BIOS>] [--save <path>] [options]\n"
    "Runs the demo cartridge built with this tree on the project's test BIOS, through the game's\n"
    "front end. Defaults: the built demo ROM and test BIOS, and halvern_demo.sav in the working folder.\n"
    "Options (as for the game):\n"
    "  --window           Run in windowed mode\n"
    "  --fullscreen       Run in fullscreen mode\n"
    "  --scale <1..8>     Window scale factor\n"
    "  --volume <0..100>  Audio volume\n"
    "  --no-window        Headless validation mode\n"
    "  --frames <count>   Stop after specified frame count\n"
    "  -h, --help         Show this text and exit\n";

bool wants_usage(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) return true;
  return false;
}

halvern::RunOptions make_demo_options() {
  halvern::RunOptions o;
  o.title = "halvern demo";
  o.rom_sha1 = HALVERN_DEMO_ROM_SHA1;
  o.max_view_width = 240;
  // rom.cfg and bios.cfg belong to the game: its launcher would preselect the demo's images.
  o.no_path_files = true;
  return o;
}

std::vector<std::string> demo_arguments(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // With argc 0 the name must fill slot 0: otherwise "--rom" would land there, where argument
  // scans that start at 1 miss it.
  if (args.empty()) args.emplace_back("halvern_demo");
  if (!given(args, {"--rom"})) args.insert(args.end(), {"--rom", HALVERN_DEMO_ROM_PATH});
  if (!given(args, {"--bios"})) args.insert(args.end(), {"--bios", HALVERN_DEMO_BIOS_PATH});
  // Decided separately from --bios: a command line naming another BIOS still gets this digest
  // unless it also passes --bios-sha1.
  if (!given(args, {"--bios-sha1"})) args.insert(args.end(), {"--bios-sha1", HALVERN_DEMO_BIOS_SHA1});
  if (!given(args, {"--save", "--save-path"})) args.insert(args.end(), {"--save", "halvern_demo.sav"});
  return args;
}

}  // namespace demo
