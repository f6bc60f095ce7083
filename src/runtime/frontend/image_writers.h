// Uncompressed PNG and BMP files from an RGB888 frame (rows top-down, no padding).
#pragma once
#include <string>

#include "common/types.h"

namespace halvern {

// True when the whole file was written.
bool write_png(const std::string& path, const u8* rgb, u32 width, u32 height);
bool write_bmp(const std::string& path, const u8* rgb, u32 width, u32 height);

}  // namespace halvern
