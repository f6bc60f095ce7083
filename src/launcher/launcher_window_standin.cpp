// Stand-in for the launcher window until it is built: it never opens, so the game starts as if
// the launcher had been skipped and finds its images itself.
#include "launcher/launcher_entry.h"

extern "C" {

int recomp_launcher_run_window(const char*, LauncherSettings*, const RecompLauncherCConfig*, const char*, const char*,
                               char* out_path, size_t out_size) {
  if (out_path && out_size) out_path[0] = '\0';
  return 2;
}

int recomp_launcher_relaunch_exe(char*, size_t) { return 0; }

void recomp_launcher_set_preserve_sdl(int) {}
}
