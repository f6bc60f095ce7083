/*
 * Turns asset names into paths and words the refusal of overlong ones. The base folder is the
 * override if set, otherwise SDL's answer. Joining normalises the slashes on both sides, and null
 * arguments count as empty text.
 */
#include "launcher/util/launcher_paths.h"

#include <SDL.h>

#include <cctype>

std::string asset_under(const char* base, const char* relative) {
  std::string path = relative ? relative : "";
  for (char& c : path)
    if (c == '\\') c = '/';
  // Tested after the slash change, so "C:\x" counts as absolute, while "C:x" is still joined to
  // the base.
  const bool absolute = (!path.empty() && path[0] == '/') ||
                        (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                         path[2] == '/');
  if (absolute) return path;
  std::string root = base ? base : "";
  for (char& c : root)
    if (c == '\\') c = '/';
  if (!root.empty() && !path.empty() && root.back() != '/') root += '/';
  if (!root.empty() && path.empty() && root.back() != '/') root += '/';
  return root + path;
}

std::string g_asset_base_override;

std::string asset(const char* relative) {
  if (!g_asset_base_override.empty()) return asset_under(g_asset_base_override.c_str(), relative);
  char* base = SDL_GetBasePath();
  std::string out = asset_under(base, relative);
  SDL_free(base);
  return out;
}

std::string launcher_path_too_long(const std::string& path) {
  if (path.size() <= kLauncherPathMax) return {};
  return "path too long (" + std::to_string(path.size()) + " bytes, at most " + std::to_string(kLauncherPathMax) + ")";
}

std::string launcher_path_too_long(const char* path) { return launcher_path_too_long(std::string(path ? path : "")); }
