// The game's launcher boot seam: whether the launcher shows, its settings in config.ini, the run
// arguments built from them, and the two small services the launcher asks of the game.
#pragma once
#include <string>
#include <vector>

#include "common/types.h"
#include "runtime/frontend/run_options.h"

struct RecompLauncherCBiosVerify;

// 0: go on with the (possibly rewritten) list; 1: the user left the launcher without playing.
int halvern_launcher_preboot(std::vector<std::string>& args, const halvern::RunOptions& options);
// A start refused after skip_launcher kept the launcher away: the launcher after all, the refusal
// shown at its verdict. 0: PLAY, the list rewritten as by the preboot; 1: the user left; -1: not
// shown (the launcher was not skipped that way, or no window opens).
int halvern_launcher_reopen(std::vector<std::string>& args, const halvern::RunOptions& options,
                            const std::string& refusal);

namespace halvern_seam {

// config.ini [Launcher]. No defaults of its own: seam_config_initial() gives the preboot's.
struct SeamConfig {
  s32 scale = 0;
  s32 fullscreen = 0;
  s32 linear_filter = 0;
  s32 sharp_filter = 0;   // -1: the game's default
  s32 affine_filter = 0;  // -1: the game's default
  s32 screen = 0;         // 0 raw, 1 unlit, 2 frontlit, 3 backlit, 4 classic
  s32 volume = 0;
  s32 skip_launcher = 0;
  s32 widescreen = 0;
  s32 aspect_index = 0;
  s32 adaptive_view = 0;
  s32 netplay_view = 0;
  float gyro_sensitivity = 0.0f;
  s32 assist_tools = 0;  // -1: the game's default
  s32 assist_fast_forward_multiplier = 0;
  s32 assist_rewind_key = 0;
  s32 assist_fast_key = 0;
  s32 assist_rewind_pad = 0;
  s32 assist_fast_pad = 0;
  s32 rom_patch_enabled = 0;
  std::string rom_patch_path;
  bool operator==(const SeamConfig&) const = default;
};

// config.ini [Solar].
struct SeamSolar {
  std::string zip;
  std::string country;
  s32 source = 0;  // 0 live, nonzero manual
  s32 manual_step = 0;
  s32 full_sun = 0;
  bool operator==(const SeamSolar&) const = default;
};

SeamConfig seam_config_initial();
SeamSolar seam_solar_initial();

// Missing or unreadable files leave the record as it is; a readable one also gets the limits.
void seam_config_load(const std::string& path, SeamConfig* config);
void seam_solar_load(const std::string& path, SeamSolar* solar);
// Rewrite config.ini with a fresh section at its end, keeping every line outside it.
void seam_config_save(const std::string& path, const SeamConfig& config);
void seam_solar_save(const std::string& path, const SeamSolar& solar);

// Appends "--scale", "--volume", ... for what the game's start options offer.
void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& config,
                              const halvern::RunOptions& options);

// The descriptor's BIOS-verify slot: accepts only the retail BIOS this build expects.
int verify_retail_gba_bios(const char* path, RecompLauncherCBiosVerify* out);
// The same check against any expected digest (lower-case hex).
int verify_gba_bios(const char* path, const std::string& expected_sha1, RecompLauncherCBiosVerify* out);

// A quoted path setting of game.toml, resolved against the file's folder; empty when absent.
std::string toml_path_value(const std::string& toml_path, const std::string& section, const std::string& key);

}  // namespace halvern_seam
