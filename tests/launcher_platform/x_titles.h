// A window's title as a window manager reads it from the X server. Kept apart from the tests:
// Xlib's macros clash with GoogleTest's names.
#pragma once
#include <SDL.h>

#include <string>

struct XTitles {
  std::string net_wm_name;  // _NET_WM_NAME, UTF-8: what EWMH window managers show
  std::string wm_name;      // WM_NAME in the locale's encoding, decoded back to UTF-8
};

XTitles read_x_titles(SDL_Window* window);
