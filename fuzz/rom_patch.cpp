// The ROM patch appliers over an arbitrary patch and source image: the first two bytes give the
// source's length, the source follows, the rest is the patch. Each applier either refuses it
// or builds an image within the target cap.
#include <cstdint>
#include <cstdlib>

#include "common/types.h"
#include "launcher/ips_patch.h"

namespace {

using Applier = int (*)(const u8*, size_t, const u8*, size_t, u8**, size_t*);

void run(Applier apply, const u8* source, size_t source_size, const u8* patch, size_t patch_size) {
  u8* out = nullptr;
  size_t out_size = 0;
  if (!apply(source, source_size, patch, patch_size, &out, &out_size)) {
    if (out) std::abort();  // a refused patch stores nothing
    return;
  }
  if (out_size > kRomPatchMaxTarget && out_size > source_size) std::abort();
  // Every byte of the result is there to be read.
  volatile u8 sink = 0;
  for (size_t i = 0; i < out_size; i += 4096) sink = sink + out[i];
  if (out_size) sink = sink + out[out_size - 1];
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t source_size = data[0] | data[1] << 8;
  if (source_size > size - 2) source_size = size - 2;
  const u8* source = data + 2;
  const u8* patch = source + source_size;
  const size_t patch_size = size - 2 - source_size;
  (void)ips_detect_format(patch, patch_size);
  run(rom_patch_apply, source, source_size, patch, patch_size);
  run(ips_apply, source, source_size, patch, patch_size);
  run(bps_apply, source, source_size, patch, patch_size);
  return 0;
}
