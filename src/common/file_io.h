// Reading settings files without blocking on odd file kinds, and replacing files crash-safely.
#pragma once
#include <string>
#include <string_view>

#include "common/types.h"

namespace halvern {

enum class FileRead {
  ok,
  missing,     // nothing at the path
  unreadable,  // something is there but could not be read: a folder, FIFO, device, too big, or an I/O error
};

// Reads a regular file of at most cap bytes whole into *out (cleared first). The file is opened
// once, non-blocking, and checked through its descriptor, so a FIFO or device never stalls us.
FileRead read_regular_file(const std::string& path, u64 cap, std::string* out);

// Replaces path with data: a temporary file beside it is written, flushed and fsynced, renamed
// over the target, and the folder is fsynced. The old file stays whole on any failure.
bool write_file_atomic(const std::string& path, std::string_view data);

}  // namespace halvern
