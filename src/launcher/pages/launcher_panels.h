// The panels the dashboard, the settings page and the controller configuration page are
// composed from, and the settings page itself.
#pragma once

struct LauncherModel;
struct LauncherTheme;

struct LauncherPanel {
  const char* id;
  int column;      // 0 dashboard, 1 settings, 2 a view of its own
  int size_class;  // 0, 1 or 2
  int (*available)(const LauncherModel* model);                      // null: always
  void (*draw)(LauncherModel* model, const LauncherTheme& theme);    // null: not built into this launcher
};

// Twelve rows, then one whose id is null.
extern const LauncherPanel kPanelRegistry[];

const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* row, const LauncherModel* model);
// The row for id when id is in the null-terminated list and the row is available; else null.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model);

void draw_settings(LauncherModel* model, const LauncherTheme& theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme& theme);
int avail_input(const LauncherModel* model);

extern bool g_settings_two_col;
