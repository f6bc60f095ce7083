/*
 * Encodes an RGB888 frame as PNG or BMP without compressing it. write_png builds the whole file in
 * memory, rows inside stored deflate blocks inside a zlib stream inside chunks, and writes it at
 * once; write_bmp writes a header and then one converted row at a time. Both count a failed fclose
 * as a failed write, because buffered bytes may only go out then. A failed write can leave a
 * partial file behind.
 */
#include "runtime/frontend/image_writers.h"

#include <cstdio>
#include <vector>

#include "gba/digest/digest.h"

namespace halvern {

namespace {

void put_be32(std::vector<u8>& out, u32 v) {
  out.push_back(static_cast<u8>(v >> 24));
  out.push_back(static_cast<u8>(v >> 16));
  out.push_back(static_cast<u8>(v >> 8));
  out.push_back(static_cast<u8>(v));
}

void put_le16(std::vector<u8>& out, u32 v) {
  out.push_back(static_cast<u8>(v));
  out.push_back(static_cast<u8>(v >> 8));
}

void put_le32(std::vector<u8>& out, u32 v) {
  put_le16(out, v);
  put_le16(out, v >> 16);
}

// Length, type, data, then the CRC-32 of type and data.
void put_chunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data) {
  put_be32(out, static_cast<u32>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, gba::crc32(out.data() + type_at, out.size() - type_at));
}

bool write_whole(const std::string& path, const std::vector<u8>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool wrote = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  return wrote && closed;
}

}  // namespace

bool write_png(const std::string& path, const u8* rgb, u32 width, u32 height) {
  const u64 row = static_cast<u64>(width) * 3;
  std::vector<u8> raw;
  raw.reserve((row + 1) * height);
  for (u32 y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgb + y * row, rgb + (y + 1) * row);
  }

  std::vector<u8> z;
  // Five header bytes per full block; the 16 covers the zlib header, the last block's header and
  // the checksum.
  z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
  z.push_back(0x78);
  z.push_back(0x01);
  u64 at = 0;
  // A stored block holds at most 65535 bytes, so 100000 bytes become 65535 and then 34465, with
  // the final flag on the second. Testing at the end gives empty data its one final block too.
  do {
    const u64 piece = raw.size() - at > 65535 ? 65535 : raw.size() - at;
    const bool last = at + piece == raw.size();
    z.push_back(last ? 1 : 0);
    put_le16(z, static_cast<u32>(piece));
    // Deflate requires the length again as its one's complement.
    put_le16(z, static_cast<u32>(~piece & 0xFFFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + piece));
    at += piece;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes, filter bytes included, which closes the zlib stream in
  // big-endian order.
  u32 a = 1, b = 0;
  for (u8 byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, b << 16 | a);

  std::vector<u8> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // Eight bits per channel, colour type RGB, then default compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});

  std::vector<u8> file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  file.reserve(8 + 25 + z.size() + 12 + 12);
  put_chunk(file, "IHDR", ihdr);
  put_chunk(file, "IDAT", z);
  put_chunk(file, "IEND", {});
  return write_whole(path, file);
}

bool write_bmp(const std::string& path, const u8* rgb, u32 width, u32 height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // BMP rows are padded to a multiple of four bytes: a width of 3 takes 9 bytes and is stored as
  // 12.
  const u32 row_size = (width * 3 + 3) & ~3u;
  std::vector<u8> header;
  header.push_back('B');
  header.push_back('M');
  put_le32(header, 54 + row_size * height);
  put_le16(header, 0);
  put_le16(header, 0);
  put_le32(header, 54);
  put_le32(header, 40);
  put_le32(header, width);
  // A positive height means bottom-up rows, which is why the loop below starts at the last one.
  put_le32(header, height);
  put_le16(header, 1);
  put_le16(header, 24);
  put_le32(header, 0);
  put_le32(header, row_size * height);
  put_le32(header, 2835);
  put_le32(header, 2835);
  put_le32(header, 0);
  put_le32(header, 0);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  std::vector<u8> line(row_size, 0);
  for (u32 y = height; ok && y-- > 0;) {
    const u8* src = rgb + static_cast<u64>(y) * width * 3;
    for (u32 x = 0; x < width; ++x) {
      // BMP stores blue first. The padding bytes keep the zero they were created with.
      line[x * 3 + 0] = src[x * 3 + 2];
      line[x * 3 + 1] = src[x * 3 + 1];
      line[x * 3 + 2] = src[x * 3 + 0];
    }
    ok = row_size == 0 || std::fwrite(line.data(), 1, row_size, f) == row_size;
  }
  const bool closed = std::fclose(f) == 0;
  return ok && closed;
}

}  // namespace halvern
