// The DISPLAY page's shader row: the GLSL presets found under the launcher's "assets/shaders"
// folder, a file chooser for any other shader, the folder opener and Clear.
#pragma once
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct ShaderPresetEntry {
  std::string name;  // shown name, e.g. "Crt Geom"
  std::string path;  // full path, '/' separators
};

// Rebuilt by every refresh_shader_presets, sorted by name.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// asset("assets/shaders"), worked out on first use.
const std::string& shader_preset_folder();
// Makes the next shader_preset_folder work it out again (tests that move the asset folder).
void shader_preset_folder_forget();
void refresh_shader_presets();
// Whether the stored shader path names the preset's file, directly or through asset().
bool shader_path_matches(const char* preset, const char* stored);
// What a chosen preset is stored as: under "assets/shaders" for SUPER QUORVANE, relative to the
// working directory for every other console; the full path when no relative form exists.
std::string shader_preset_stored_path(const LauncherModel* model, const std::string& preset);
// Draws nothing unless the game offers shader presets.
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme);
