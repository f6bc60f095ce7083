// The memory-card formatter over whatever file is already at the path: afterwards the file is
// exactly the freshly formatted image, whatever was there before.
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "launcher/memcard_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string fresh = [] {
    const std::string p = fuzz_files::path("fresh.mcd");
    if (lanternui_memcard_format_file(p.c_str()) != 0) std::abort();
    std::string image = fuzz_files::read(p);
    if (image.size() != size_t(kMemcardImageSize)) std::abort();
    return image;
  }();
  const std::string file = fuzz_files::path("card.mcd");
  fuzz_files::write(file, std::string_view(reinterpret_cast<const char*>(data), size));
  if (lanternui_memcard_format_file(file.c_str()) != 0) fuzz_files::mismatch("memory card not formatted");
  if (fuzz_files::read(file) != fresh) fuzz_files::mismatch("memory card image");
  fuzz_files::remove(file);
  return 0;
}
