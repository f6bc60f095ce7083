// The launcher library's entry: one launcher window run from open to result.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/frame/launcher_backend.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/platform/launcher_boot_timing.h"
#include "launcher/frame/launcher_entry.h"
#include "launcher/platform/launcher_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform_sdl2.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/util/launcher_paths.h"

namespace {
// Carries the restart program from a run that returns 3 to the later launcher_relaunch query; a
// path longer than 511 characters is cut.
char g_last_relaunch_exe[512];
}

extern "C" {

int recomp_launcher_run_window(const char* title, LauncherSettings* settings, const RecompLauncherCConfig* config,
                               const char* /*exe_folder*/, const char* rom_path, char* out_path, size_t out_size) {
  // Cleared before anything can return, so a restart target left by an earlier run is not reported
  // after this one.
  g_last_relaunch_exe[0] = '\0';
  if (launcher_file_picker_selftest()) return 2;
  launcher_boot_timing_mark("ltx:run_window:enter");

  LauncherPlatform platform{};
  // Nothing has been loaded or saved yet at this point, so a failed open leaves the caller's
  // settings as they were.
  if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return 2;

  // The model is large; it lives on the heap for the length of the run.
  auto model = std::make_unique<LauncherModel>();
  launcher_platform_set_icon(&platform, config ? config->icon_path : nullptr);
  // A launcher opened from inside the game works on the settings the caller passes in, without
  // reloading them. A null config counts as a normal start and loads.
  if (!config || !config->opened_in_game) launcher_settings_load(settings, config);
  launcher_model_init(model.get(), settings, config, rom_path);
  model->snes_title = (config && config->platform && strcasecmp(config->platform, "SUPER QUORVANE") == 0) ? 1 : 0;
  launcher_binds_load(model.get(), config ? config->config_path : nullptr, config ? config->binds_path : nullptr);
  // Copied after the model and bindings are set up but before the window can change anything, so
  // the save below receives both the state before and the state after.
  auto baseline = std::make_unique<LauncherSettings>(model->settings);
  launcher_boot_timing_mark("ltx:model+binds_ready");

  const LauncherTheme theme = launcher_theme_for(config ? config->system_id : nullptr);
  const int action = launcher_backend_run(&platform, model.get(), theme);
  launcher_platform_close(&platform);
  launcher_boot_timing_mark("ltx:platform_closed");

  // This runs for every action, so changes made before quitting are kept too.
  launcher_model_commit(model.get(), settings);
  launcher_settings_save(&model->settings, baseline.get(), config);

  if (action == 1 || action == 3) {
    if (out_path && out_size) {
      // The model's choice comes first and rom_path is the fallback. If neither can be used,
      // out_path becomes an empty string.
      const char* chosen = launcher_model_effective_rom_path(model.get());
      // The host's own path only when the launcher could take it (it refuses longer ones).
      if ((!chosen || !*chosen) && rom_path && std::strlen(rom_path) <= kLauncherPathMax) chosen = rom_path;
      if (!chosen) chosen = "";
      std::snprintf(out_path, out_size, "%s", chosen);
    }
    if (action == 1) return 0;
    // With no program named, the stored path stays empty: the result is still 3, but
    // recomp_launcher_relaunch_exe returns 0.
    if (model->relaunch_path[0])
      std::snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", model->relaunch_path);
    return 3;
  }
  if (settings) std::memset(settings->netplay_match_start, 0, sizeof settings->netplay_match_start);
  return 1;
}

int recomp_launcher_relaunch_exe(char* buf, size_t size) {
  if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
  std::snprintf(buf, size, "%s", g_last_relaunch_exe);
  return 1;
}

// The platform flag has the opposite sense: preserve 1 turns quitting SDL off, and 0 turns it on.
void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }
}
