// The first-run setup window and the progress modal that stands in for it while a job runs.
#pragma once
#include <string>

struct LauncherModel;
struct LauncherTheme;

// 1 PlayStation, 2 GBA, 3 SNES, 0 any other console, from the platform label.
int setup_platform_kind(const char* platform);
// Heading of the setup window's main step; its explanation goes to explanation when not null.
std::string setup_main_heading(const LauncherModel* model, std::string* explanation);
// Why the finish button is disabled, or an empty text when no reason applies.
std::string setup_finish_blocker(const LauncherModel* model);
// The progress text as the two-line slot shows it: itself when it fits in width, else its longest
// prefix ending on a character boundary followed by "…" that fits two lines.
std::string setup_progress_fit(const char* text, float width);

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
