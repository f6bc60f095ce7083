#include "gba/digest/digest.h"

#include <cstring>

namespace gba {

namespace {

inline u32 rol(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1_block(u32 h[5], const u8* p) {
  u32 w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = u32(p[4 * i]) << 24 | u32(p[4 * i + 1]) << 16 | u32(p[4 * i + 2]) << 8 | u32(p[4 * i + 3]);
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    u32 f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    u32 t = rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

struct CrcTable {
  u32 t[256];
  constexpr CrcTable() : t{} {
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
  }
};
constexpr CrcTable kCrcTable;

}  // namespace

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
  u32 h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const u8* p = static_cast<const u8*>(data);
  u64 full = size / 64;
  for (u64 i = 0; i < full; ++i) sha1_block(h, p + i * 64);
  // Tail: the remaining bytes, 0x80, zero padding and the bit length big-endian.
  u8 tail[128] = {};
  u64 rest = size % 64;
  if (rest) std::memcpy(tail, p + full * 64, rest);
  tail[rest] = 0x80;
  u64 tail_len = rest < 56 ? 64 : 128;
  u64 bits = size * 8;
  for (int i = 0; i < 8; ++i) tail[tail_len - 1 - i] = u8(bits >> (8 * i));
  for (u64 off = 0; off < tail_len; off += 64) sha1_block(h, tail + off);
  Sha1Digest d;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) d.bytes[4 * i + j] = u8(h[i] >> (24 - 8 * j));
  return d;
}

u32 crc32(const void* data, u64 size) {
  const u8* p = static_cast<const u8*>(data);
  u32 c = 0xFFFFFFFFu;
  for (u64 i = 0; i < size; ++i) c = kCrcTable.t[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace gba
