// The console's 16 KiB boot ROM image as read from the user's BIOS file.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "common/types.h"

namespace gba {

class GbaBios {
 public:
  static constexpr u32 kSize = 16384;

  // An empty expected digest accepts any 16 KiB file; otherwise the digest must match exactly
  // (lower-case hex). error may be null; it is left alone on success.
  bool load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error);
  // An image the caller has already read and digested (digest is the SHA-1 of bytes): only
  // its size is checked, with load_from_file's message.
  bool load_image(const std::vector<u8>& bytes, std::string digest, std::string* error);

  // 0 while nothing is loaded or when any byte of the access lies beyond the image.
  u8 read8(u32 offset) const;
  u16 read16(u32 offset) const;
  u32 read32(u32 offset) const;

  bool loaded = false;
  std::array<u8, kSize> image{};
  std::string sha1_hex;
};

}  // namespace gba
