// Whole-file reading for loaders of outside files: regular files only, under a size cap.
#pragma once
#include <cstddef>
#include <vector>

#include "common/types.h"

namespace halvern {

// Reads the file at path into bytes. Opens it once (non-blocking, so a FIFO cannot hang the
// caller), checks the open descriptor: a regular file of at most max_size bytes. False, with
// bytes left empty, for anything else or a failed read.
bool read_regular_file(const char* path, size_t max_size, std::vector<u8>* bytes);

}  // namespace halvern
