#pragma once
#include <cstddef>
#include <string>

// The launcher's path fields hold 511 bytes. A longer path is refused where it comes in, never
// cut: cut, it would name another file or none.
inline constexpr size_t kLauncherPathMax = 511;
// "path too long (N bytes, at most 511)" for a path that does not fit; empty for one that does.
std::string launcher_path_too_long(const char* path);
std::string launcher_path_too_long(const std::string& path);

// An asset path: absolute paths come back with '\' turned into '/', relative ones are put
// under the executable's folder.
std::string asset(const char* relative);
// Tests: the folder asset() resolves against instead of the executable's (empty = the executable's).
extern std::string g_asset_base_override;
// The same, with an explicit base folder (SDL_GetBasePath's answer; null = none).
std::string asset_under(const char* base, const char* relative);
