// The launcher's confirmation dialogs: each opens while its model flag is set and closes once
// the operation its button calls has cleared it.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_skip_launcher_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme& theme);
