// The game's start-up seam: the launcher preboot and the validation of the BIOS and cartridge images.
#pragma once
#include <string>
#include <vector>

#include "runtime/frontend/run_options.h"

struct RecompLauncherCConfig;

// May show the launcher and rewrite the list; nonzero means the user left without playing.
int game_launcher_preboot(std::vector<std::string>& arguments, const halvern::RunOptions& options);
// A bare launch refused after skip_launcher kept the launcher away: the launcher with the refusal;
// 0 PLAY, 1 the user left, -1 not shown.
int game_launcher_reopen(std::vector<std::string>& arguments, const halvern::RunOptions& options,
                         const std::string& refusal);
// 0: accepted, "--rom", "--bios" and "--rom-sha1" appended (or a help flag is present);
// 1: a "[ovk] " reason was printed and the run must not start.
int game_validate_inputs(std::vector<std::string>& arguments, const halvern::RunOptions& options);
// The console identity of a zeroed launcher descriptor; touches no other field.
void launcher_profile_apply(RecompLauncherCConfig& config);

namespace ovk {

inline constexpr unsigned long long kRomSize = 8ull * 1024 * 1024;

// The digests the validation demands: the build's own, or a test's.
struct InputDigests {
  std::string retail_bios_sha1;
  std::string rom_sha1;
};

// The build settings: retail BIOS digest and this game's cartridge digests.
const char* built_in_retail_bios_sha1();
const char* built_in_rom_sha1();
unsigned built_in_rom_crc32();

int validate_inputs(std::vector<std::string>& arguments, const InputDigests& digests);

// First line of a path file without its trailing blanks and line ends; empty when missing or unreadable.
std::string first_line(const std::string& file);

// A path remembered in rom.cfg or bios.cfg, taken against that file's folder; empty when gone.
std::string resolve_remembered_path(const std::string& remembered, const std::string& path_file);

}  // namespace ovk
