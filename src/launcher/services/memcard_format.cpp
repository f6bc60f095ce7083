#include "launcher/services/memcard_format.h"

#include <cstring>
#include <vector>

#include "common/file_io.h"
#include "common/types.h"

namespace {

constexpr int kFrame = 128;
constexpr int kBlock = 8192;

// The last byte of every block-0 frame is the XOR of the 127 before it.
void seal(u8* frame) {
  u8 x = 0;
  for (int i = 0; i < kFrame - 1; ++i) x ^= frame[i];
  frame[kFrame - 1] = x;
}

}  // namespace

int lanternui_memcard_format_file(const char* path) {
  if (!path || !*path) return -1;
  std::vector<u8> image(kMemcardImageSize, 0);
  u8* header = image.data();
  header[0] = 'M';
  header[1] = 'C';
  seal(header);
  for (int f = 1; f <= 15; ++f) {  // directory: one free entry per data block
    u8* d = image.data() + f * kFrame;
    d[0] = 0xA0;
    d[8] = 0xFF;
    d[9] = 0xFF;
    seal(d);
  }
  for (int f = 16; f <= 35; ++f) {  // broken-sector list: none
    u8* b = image.data() + f * kFrame;
    std::memset(b, 0xFF, 4);
    b[8] = 0xFF;
    b[9] = 0xFF;
    seal(b);
  }
  std::memcpy(image.data() + 63 * kFrame, header, kFrame);  // write-test frame
  std::memset(image.data() + kBlock, 0xFF, kMemcardImageSize - kBlock);
  // Through a temporary file, so a failed format never leaves a half-written card behind.
  return halvern::write_file_atomic(path, image.data(), image.size()) ? 0 : -1;
}
