#include "launcher/services/sha1.h"

#include <cstring>

#include "gba/digest/digest.h"

// The hardware model's SHA-1 hashes the caller's buffer in one pass; one copy in the tree.
void lanternui_sha1_compute(const void* data, size_t size, u8 digest[20]) {
  static const u8 kNothing = 0;
  const gba::Sha1Digest d = gba::sha1(data ? data : &kNothing, data ? size : 0);
  std::memcpy(digest, d.bytes.data(), 20);
}

void lanternui_sha1_hex(const u8 digest[20], char* text) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  text[40] = '\0';
}
