/*
 * Holds the shared binding paths and a refill hook, with a default file name and a null check so
 * that callers can run before setup.
 */
#include "launcher/binds/binds_shared.h"

const char* g_launcher_config_path = nullptr;

const char* launcher_binds_config_path() {
  return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

const char* g_launcher_keybinds_path = nullptr;

LauncherBindsRefill g_launcher_binds_refill = nullptr;

void launcher_binds_refill(LauncherModel* model, int player) {
  if (g_launcher_binds_refill) g_launcher_binds_refill(model, player);
}
