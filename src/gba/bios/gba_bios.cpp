#include "gba/bios/gba_bios.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

  // Opened once, non-blocking, and judged by its descriptor: a folder, FIFO or device is no BIOS
  // file, and a FIFO must not stall the launcher that asks us to check a picked file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    set_error(error, "open failed: " + path);
    return false;
  }
  if (st.st_size != off_t(kSize)) {
    set_error(error, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(st.st_size));
    ::close(fd);
    return false;
  }
  size_t got = 0;
  while (got < kSize) {
    const ssize_t n = ::read(fd, image.data() + got, kSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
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
