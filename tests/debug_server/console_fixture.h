// A console for the debug commands to look at, without anything running it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "debug/server/tcp_debug_server.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "host/json/json.h"

// Owns the bus, the PPU and the processor state and lends their addresses to ctx. ctx.cpu points
// into this object, so moving it would leave that pointer behind. Tests null pointers or add
// callables in ctx before they ask.
struct DebugConsole {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  ArmCpuState cpu{};
  halvern::debug::TcpDebugServer::Context ctx;

  DebugConsole() {
    bus->io.ppu = ppu.get();
    ctx.cpu = &cpu;
    ctx.bus = bus.get();
    ctx.ppu = ppu.get();
  }

  // One request through the dispatcher; every reply must be one well-formed JSON object.
  std::string ask(std::string_view line, bool* quit_out = nullptr) const { return ask_with(ctx, line, quit_out); }

  static std::string ask_with(const halvern::debug::TcpDebugServer::Context& c, std::string_view line,
                              bool* quit_out = nullptr) {
    std::string reply;
    // Starts false for each request, so quit_out is overwritten even when the command is not a
    // quit.
    bool quit = false;
    halvern::debug::TcpDebugServer::dispatch(c, line, reply, quit);
    if (quit_out) *quit_out = quit;
    halvern::json::Value v;
    std::string error;
    // EXPECT, not ASSERT: gtest's fatal assertions cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(halvern::json::parse(reply, v, error)) << line << " -> " << reply << ": " << error;
    EXPECT_EQ(v.kind, halvern::json::Kind::object) << reply;
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    return reply;
  }

  // Drops the parse result, because ask_with has already reported a malformed reply.
  static halvern::json::Value parsed(const std::string& reply) {
    halvern::json::Value v;
    std::string error;
    halvern::json::parse(reply, v, error);
    return v;
  }
};
