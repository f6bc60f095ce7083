// Writes a valid cartridge header into a raw guest image and pads it.
//
//   gbafix <image> [--title T] [--code CODE] [--maker MK] [--version N] [--pad BYTES] [--fill HALFWORD]
//
// --pad fills with 0xFF bytes, or with the little-endian HALFWORD given by --fill (0x4770,
// Thumb `bx lr`, makes padding that decodes as short functions, as a real cartridge's code does).
// The entry word must already be a branch (the crt0 puts one there); the logo area is
// filled with a fixed pattern when it is empty, so header checks see plausible data.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const std::string& msg) {
  std::fprintf(stderr, "gbafix: %s\n", msg.c_str());
  return 1;
}

void put_text(std::vector<uint8_t>& img, size_t at, size_t len, const std::string& s) {
  for (size_t i = 0; i < len; ++i) img[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: gbafix <image> [--title T] [--code C] [--maker M] [--version N] [--pad BYTES]");
  std::string path = argv[1];
  std::string title = "HALVERN", code = "HLVT", maker = "01";
  unsigned version = 0;
  unsigned long long pad = 0;
  long fill = -1;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return fail("missing value for " + a);
    std::string v = argv[++i];
    if (a == "--title") title = v;
    else if (a == "--code") code = v;
    else if (a == "--maker") maker = v;
    else if (a == "--version") version = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 0));
    else if (a == "--pad") pad = std::strtoull(v.c_str(), nullptr, 0);
    else if (a == "--fill") fill = static_cast<long>(std::strtoul(v.c_str(), nullptr, 0) & 0xFFFF);
    else return fail("unknown option " + a);
  }
  if (title.size() > 12 || code.size() != 4 || maker.size() != 2) return fail("title <= 12, code 4 and maker 2 characters");

  std::vector<uint8_t> img;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    img.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (img.size() < 0xC0) img.resize(0xC0, 0);
  uint32_t entry = img[0] | img[1] << 8 | img[2] << 16 | static_cast<uint32_t>(img[3]) << 24;
  if ((entry >> 28) != 0xE || ((entry >> 25) & 7) != 5) return fail("entry word is not a branch");

  bool logo_empty = true;
  for (size_t i = 0x04; i < 0xA0; ++i) logo_empty &= img[i] == 0;
  if (logo_empty) {
    uint32_t x = 0x2545F491;
    for (size_t i = 0x04; i < 0xA0; ++i) {
      x ^= x << 13; x ^= x >> 17; x ^= x << 5;
      img[i] = static_cast<uint8_t>(x);
    }
  }
  put_text(img, 0xA0, 12, title);
  put_text(img, 0xAC, 4, code);
  put_text(img, 0xB0, 2, maker);
  img[0xB2] = 0x96;
  img[0xB3] = 0;
  img[0xBC] = static_cast<uint8_t>(version);
  uint8_t chk = 0;
  for (size_t i = 0xA0; i <= 0xBC; ++i) chk = static_cast<uint8_t>(chk - img[i]);
  img[0xBD] = static_cast<uint8_t>(chk - 0x19);

  if (pad && img.size() > pad) return fail("image larger than --pad");
  if (pad && fill >= 0) {
    if (pad % 2) return fail("--fill needs an even --pad");
    if (img.size() % 2) img.push_back(0);
    img.reserve(pad);
    while (img.size() < pad) {
      img.push_back(static_cast<uint8_t>(fill));
      img.push_back(static_cast<uint8_t>(fill >> 8));
    }
  } else if (pad) {
    img.resize(pad, 0xFF);
  }
  else img.resize((img.size() + 3) & ~size_t{3}, 0);

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  return out ? 0 : fail("cannot write " + path);
}
