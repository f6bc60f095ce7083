#include "gba/bios/gba_bios.h"

#include <cstring>
#include <vector>

#include "common/file_io.h"
#include "gba/digest/digest.h"

namespace gba {

namespace {

// Enough to tell a wrong file's size; anything larger is refused unread.
constexpr size_t kMaxBiosFileBytes = size_t{64} << 20;

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

bool GbaBios::load_from_file(const std::string& path, const std::string& expected_sha1, std::string* error) {
  loaded = false;
  sha1_hex.clear();

  // Opened once, non-blocking, and judged by its descriptor: a folder, FIFO or device is no BIOS
  // file, and a FIFO must not stall the launcher that asks us to check a picked file.
  std::vector<u8> bytes;
  std::string why;
  if (halvern::read_regular_file(path, kMaxBiosFileBytes, bytes, &why) != halvern::FileRead::Ok) {
    set_error(error, why.find("file too large") != std::string::npos
                         ? "BIOS size mismatch: expected 16384 bytes, got more than " + std::to_string(kMaxBiosFileBytes)
                         : "open failed: " + path);
    return false;
  }
  if (bytes.size() != kSize) {
    set_error(error, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(bytes.size()));
    return false;
  }
  std::memcpy(image.data(), bytes.data(), kSize);
  sha1_hex = sha1(image.data(), kSize).hex();
  if (expected_sha1.empty() || expected_sha1 == sha1_hex) {
    loaded = true;
    return true;
  }
  set_error(error, "BIOS SHA-1 mismatch: got " + sha1_hex + " expected " + expected_sha1);
  return false;
}

bool GbaBios::load_image(const std::vector<u8>& bytes, std::string digest, std::string* error) {
  loaded = false;
  sha1_hex.clear();
  if (bytes.size() != kSize) {
    set_error(error, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(bytes.size()));
    return false;
  }
  std::memcpy(image.data(), bytes.data(), kSize);
  sha1_hex = std::move(digest);
  loaded = true;
  return true;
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
