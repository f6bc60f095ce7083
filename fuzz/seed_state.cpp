// Writes a whole save state of a fresh console into the given folder: the seed from which
// the container's fuzzer mutates real sections instead of first finding the header.
#include <cstdio>
#include <string>
#include <vector>

#include "debug/snapshot/save_state.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gba::GbaBus bus;
  gba::GbaPpu ppu;
  bus.io.ppu = &ppu;
  bus.io.bus = &bus;
  bus.save.configure_flash(131072);
  halvern::debug::SnapshotContext ctx;
  ctx.bus = &bus;
  ctx.ppu = &ppu;
  std::vector<u8> bytes;
  std::string error;
  if (!halvern::debug::save_state_bytes(ctx, &bytes, &error)) return 1;
  const std::string path = std::string(argv[1]) + "/fresh.state";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
