// The launcher's mod pages: installed packages, features, and the option editors, author line
// and links they share.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_mod_callbacks.h"

struct LauncherModel;
struct LauncherTheme;

// View 4: the packages that failed to load, then the features or packages page.
void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);

bool draw_mod_text_option(const RecompLauncherCModOption& option, char* out, size_t out_size);
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* out, size_t out_size);
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& theme);
// A text link: underlined on hover, opens the address when clicked (http(s) only).
void launcher_link(const char* label, const char* url, const LauncherTheme& theme);
