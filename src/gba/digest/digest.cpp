// Debian's nettle and zlib do the work: both pick the processor's SHA and carry-less multiply
// instructions where it has them, a dozen times faster on a whole cartridge image than a plain loop.
#include "gba/digest/digest.h"

#include <nettle/sha1.h>
#include <zlib.h>

namespace gba {

std::string Sha1Digest::hex() const {
  static const char kHex[] = "0123456789abcdef";
  std::string s(40, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    s[2 * i] = kHex[bytes[i] >> 4];
    s[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return s;
}

Sha1Digest sha1(const void* data, u64 size) {
  sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, size, static_cast<const u8*>(data));
  Sha1Digest d;
  sha1_digest(&ctx, d.bytes.size(), d.bytes.data());
  return d;
}

u32 crc32(const void* data, u64 size) {
  return static_cast<u32>(crc32_z(0, static_cast<const Bytef*>(data), size));
}

}  // namespace gba
