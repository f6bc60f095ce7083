#include "gba/bios/gba_bios.h"

#include <cstdio>
#include <filesystem>

#include "gba/digest/digest.h"

namespace gba {

namespace {

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error) {
  loaded = false;
  sha1_hex.clear();

  // A folder opens like a file here but has no meaningful size; it is not a BIOS file.
  std::error_code ec;
  std::FILE* f = std::filesystem::is_directory(path, ec) ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) {
    set_error(error, "open failed: " + path);
    return false;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size != long(kSize)) {
    set_error(error, std::string("BIOS size mismatch: expected 16384 bytes, got ") +
                         (size < 0 ? std::string("<seek failed>") : std::to_string(size)));
    std::fclose(f);
    return false;
  }
  size_t got = std::fread(image.data(), 1, kSize, f);
  std::fclose(f);
  if (got != kSize) {
    set_error(error, "short read from BIOS file: " + path);
    return false;
  }
  sha1_hex = sha1(image.data(), kSize).hex();
  if (expected_sha1.empty() || expected_sha1 == sha1_hex) {
    loaded = true;
    return true;
  }
  set_error(error, "BIOS SHA-1 mismatch: got " + sha1_hex + " expected " + expected_sha1);
  return false;
}

u8 GbaBios::read8(u32 offset) const {
  if (!loaded || offset >= kSize) return 0;
  return image[offset];
}

u16 GbaBios::read16(u32 offset) const {
  if (!loaded || offset >= kSize - 1) return 0;
  return u16(image[offset] | image[offset + 1] << 8);
}

u32 GbaBios::read32(u32 offset) const {
  if (!loaded || offset >= kSize - 3) return 0;
  return u32(image[offset]) | u32(image[offset + 1]) << 8 | u32(image[offset + 2]) << 16 |
         u32(image[offset + 3]) << 24;
}

}  // namespace gba
