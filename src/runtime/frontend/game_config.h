// The per-game configuration file ("game.toml", a line-oriented TOML subset) and its region overlays.
#pragma once
#include <string>

#include "runtime/frontend/args.h"

namespace halvern {

// A path value of a configuration file, taken against the file's folder and lexically normalised.
std::string resolve_config_path(const std::string& folder, const std::string& text);

// Applies one file; region receives [game] default_region when given (the main file only).
bool apply_toml_file(const std::string& file, Args* args, std::string* region, std::string* error);

// config_path and then the overlays in "config" beside it, named after the region.
bool load_config(Args* args, std::string* error);

}  // namespace halvern
