// The debug server's command dispatch over arbitrary request lines, on a console without a
// running guest; no callbacks are wired, so no command reaches files or threads.
#include <cstdint>
#include <string>
#include <string_view>

#include "debug/server/tcp_debug_server.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/runtime_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static gba::GbaBus* bus = [] {
    auto* b = new gba::GbaBus();
    b->io.ppu = new gba::GbaPpu();
    b->io.bus = b;
    return b;
  }();
  halvern::debug::TcpDebugServer::Context ctx;
  ctx.cpu = &g_cpu;
  ctx.bus = bus;
  ctx.ppu = bus->io.ppu;
  std::string reply;
  bool quit = false;
  halvern::debug::TcpDebugServer::dispatch(ctx, std::string_view(reinterpret_cast<const char*>(data), size), reply,
                                           quit);
  return 0;
}
