// The cartridge save file: the raw image of the save chip, written through a temporary file.
#pragma once
#include <string>

#include "gba/cartridge/backup/gba_save.h"
#include "runtime/frontend/save_config.h"

namespace halvern {

// The last path component's extension (from its last dot, unless that dot starts the component)
// replaced by ext, or ext appended when there is none.
std::string replace_extension(const std::string& path, const std::string& ext);

// Configures the chip for the resolved type (a size of 0 takes the type's default); false for no chip.
bool configure_save_chip(gba::GbaSave& save, const SaveConfiguration& config);

// Reads an existing save file into the configured chip. A missing file is no error (the chip
// stays erased). false after printing why: unreadable, larger than the chip, refused by the chip.
bool load_save_file(gba::GbaSave& save, const std::string& path, bool quiet);

// Writes the chip's image when it is dirty. True when there was nothing to write or the file was
// written (dirty cleared); false after a failure, which it has reported (dirty stays set).
bool flush_save_file(gba::GbaSave& save, const std::string& path, bool quiet);

}  // namespace halvern
