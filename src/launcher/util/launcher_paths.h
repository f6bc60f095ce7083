#pragma once
#include <string>

// An asset path: absolute paths come back with '\' turned into '/', relative ones are put
// under the executable's folder.
std::string asset(const char* relative);
// Tests: the folder asset() resolves against instead of the executable's (empty = the executable's).
extern std::string g_asset_base_override;
// The same, with an explicit base folder (SDL_GetBasePath's answer; null = none).
std::string asset_under(const char* base, const char* relative);
