// Helpers shared by the model's operation files; not part of the launcher's interface.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"

// Path files and config.ini are small; images, patches and saves may be large.
inline constexpr size_t kLmImageSizeCap = 1024u << 20;
inline constexpr size_t kLmSaveSizeCap = 16u << 20;

// Copies src (null counts as empty) into dst of cap bytes, cutting silently.
inline void lm_copy(char* dst, size_t cap, const char* src) {
  if (!dst || cap == 0) return;
  size_t n = src ? strlen(src) : 0;
  if (n >= cap) n = cap - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

template <size_t N>
inline void lm_copy(char (&dst)[N], const char* src) {
  lm_copy(dst, N, src);
}

inline bool lm_empty(const char* s) { return !s || !*s; }
inline int lm_clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The file-name part of a path (after the last '/' or '\').
const char* lm_file_name(const char* path);
// True when the path opens for reading as a regular file.
bool lm_file_opens(const char* path);
// Folder of the running program image, with no trailing slash; empty when unknown.
std::string lm_exe_dir();
// Tests point the program folder elsewhere so path files stay in their own sandbox.
extern std::string g_lm_exe_dir_override;
// The path made absolute against the working directory (not resolved), cut to 511 characters.
std::string lm_absolute(const char* path);
// The same, never cut: for telling whether the absolute path fits.
std::string lm_absolute_whole(const char* path);
// Writes a one-line path file through a temp file, or deletes it for an empty value.
void lm_write_path_file(const std::string& path, const char* value);
// Puts back the BIOS a provisional swap replaced (the job poll reverts a failed build).
void lm_bios_revert_swap(LauncherModel* model);
