// Whole-file reads that refuse folders, FIFOs and devices, and crash-safe whole-file writes.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

enum class FileRead { Ok, Missing, Failed };

// Cap of the small text files a run reads: game.toml and its overlays, the INI files and the
// one-line path files.
inline constexpr size_t kMaxConfigFileBytes = size_t{1} << 20;

// Reads a regular file of at most max_size bytes into out. Missing: the path names nothing;
// Failed: it exists but is not a readable regular file within the cap (error says why).
FileRead read_regular_file(const std::string& path, size_t max_size, std::string& out, std::string* error = nullptr);
FileRead read_regular_file(const std::string& path, size_t max_size, std::vector<u8>& out,
                           std::string* error = nullptr);

// Writes data to path + ".tmp", flushes it to disk and renames it over path, then syncs the
// folder. The old file stays whole until the new one is in place; on failure the temporary
// file is removed.
bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// The two halves, for writers whose rename step is their own: write data to path (created or
// truncated, never through a symbolic link) and flush it to disk; flush the folder holding path
// after a rename into it.
bool write_synced_file(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
void sync_parent_folder(const std::string& path);

}  // namespace halvern
