// The launcher's confirmation dialogs: each opens while its model flag is set and closes once
// the operation its button calls has cleared it.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_skip_launcher_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme& theme);
// Switch BIOS, BIOS not ready to Play, and the two FMV rebuilds of disc-based consoles.
void draw_build_confirm_modals(LauncherModel* model, const LauncherTheme& theme);
// Why "Generate & rebuild…" cannot run (its tooltip), or null when it can.
const char* bios_generate_blocker(const LauncherModel* model);
