// Whole-file reads that refuse folders, FIFOs and devices, and crash-safe whole-file writes.
#pragma once
#include <cstddef>
#include <string>

namespace halvern {

enum class FileRead { Ok, Missing, Failed };

// Reads a regular file of at most max_size bytes into out. Missing: the path names nothing;
// Failed: it exists but is not a readable regular file within the cap (error says why).
FileRead read_regular_file(const std::string& path, size_t max_size, std::string& out, std::string* error = nullptr);

// Writes data to path + ".tmp", flushes it to disk and renames it over path, then syncs the
// folder. The old file stays whole until the new one is in place; on failure the temporary
// file is removed.
bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

}  // namespace halvern
