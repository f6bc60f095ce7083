// Creates an empty, formatted 128 KiB PlayStation memory-card image.
#pragma once

inline constexpr int kMemcardImageSize = 131072;

// 0 when the whole image reached the disk in place of path; -1 otherwise (a null or empty
// path, or a failed write; an existing card is then left as it was).
int lanternui_memcard_format_file(const char* path);
