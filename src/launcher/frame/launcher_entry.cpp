/*
 * Makes the real window function the one the hook calls by default.
 */
#include "launcher/frame/launcher_entry.h"

LauncherRunWindowFn g_launcher_run_window = &recomp_launcher_run_window;
