// Pictures for the launcher: files decoded to RGBA8 and OpenGL textures that ImGui draws.
#pragma once
#include <cstdint>

struct LauncherTexture {
  uint32_t id;  // GL texture name; 0 = no picture
  int32_t width;
  int32_t height;
};

// width x height x 4 bytes (rows top to bottom), or null. Free with launcher_image_free.
unsigned char* launcher_image_load_rgba(const char* path, int* width_out, int* height_out);
void launcher_image_free(unsigned char* pixels);

// Clears the alpha of every pixel whose red, green and blue each lie within tolerance of the
// top-left pixel's (a negative tolerance counts as 0).
void launcher_image_colorkey(unsigned char* rgba, int width, int height, int tolerance);

// Needs the launcher's GL context current. A file that does not load gives {0, 0, 0}.
// colorkey_tolerance below 0 loads without colour key.
LauncherTexture launcher_texture_load(const char* path, int colorkey_tolerance = -1);
// With the colour key; a negative tolerance is an exact match.
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);
