// The launcher's pictures, loaded once per launcher run from the asset folder and read by the
// pages; a picture whose file is missing stays empty (id 0).
#pragma once
#include <string>

#include "launcher/platform/launcher_gl.h"

struct LauncherModel;

extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard, g_tpak;
extern LauncherTexture g_cart[5];
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;

// Needs the launcher's GL context.
void launcher_textures_load(const LauncherModel* model);
void launcher_textures_free();
// The controller picture: a 32-bit TGA brings its own alpha; any other file gets the colour key
// against its top-left pixel (tolerance 24).
LauncherTexture launcher_texture_load_pad(const std::string& path);
