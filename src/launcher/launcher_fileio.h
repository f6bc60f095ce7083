// File reading and crash-safe writing for the launcher's small files.
#pragma once
#include <cstddef>
#include <string>

// config.ini and the path files are small; anything larger is not one of ours.
inline constexpr size_t kLmIniSizeCap = 4u << 20;
// Cartridge and disc images, patches and saves.
inline constexpr size_t kLmImageSizeCap = 1024u << 20;

// Reads a regular file whole (folders, FIFOs and devices are refused; larger than cap fails).
bool lm_read_regular_file(const char* path, size_t cap, std::string& out);
// Writes data beside the target as ".tmp", flushes and syncs it, moves it over the target and
// syncs the folder; the target is untouched when any step fails.
bool lm_write_file_atomic(const char* path, const void* data, size_t size);
