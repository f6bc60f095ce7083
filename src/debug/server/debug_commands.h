// Command handlers of the debug server and the small reply writers they share.
#pragma once
#include <string>
#include <string_view>

#include "common/types.h"
#include "debug/server/tcp_debug_server.h"

namespace gba {
class GbaBus;
}

namespace halvern::debug {

void append_u64(std::string& out, u64 value);
void append_s64(std::string& out, s64 value);
void append_hex16(std::string& out, u64 value);
// ,"key":value
void append_member(std::string& out, const char* key, u64 value);

// Memory and I/O windows.
void cmd_read_region(const u8* data, u64 size, std::string_view line, std::string& reply, u32 base);
void cmd_read_io_dynamic(gba::GbaBus& bus, std::string_view line, std::string& reply);
u32 read_io32(gba::GbaBus& bus, u32 offset);

// Sound unit.
void cmd_audio_samples(gba::GbaBus& bus, std::string_view line, std::string& reply);
void cmd_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply);
void cmd_audio_state(gba::GbaBus& bus, std::string& reply);
void cmd_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply);

// Execution traces and captures.
void cmd_runtime_trace(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply);
void cmd_cyc_anchor(std::string_view line, std::string& reply);
void cmd_irq_cap(std::string_view line, std::string& reply);
void cmd_mmio_cap(std::string_view line, std::string& reply);

}  // namespace halvern::debug
