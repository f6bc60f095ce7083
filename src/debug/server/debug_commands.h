// Command handlers of the debug server and the small reply writers they share.
#pragma once
#include <memory>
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

// The "mmio_cap" reply over any capture ring with the console's query rules: enabled(),
// total(), oldest() and query(start, max, entries, first) -> served, whose entries carry
// cycle, addr, value, width and pc.
template <typename Ring, typename Entry>
void mmio_cap_reply(const Ring& ring, std::string_view line, std::string& reply) {
  u64 n = 4096;
  if (!extract_uint(line, "\"count\"", n) && !extract_uint(line, "\"max\"", n)) n = 4096;
  if (n > 65536) n = 65536;
  const u64 total = ring.total();
  const u64 oldest = ring.oldest();
  u64 start;
  if (!extract_uint(line, "\"start\"", start)) start = n < total ? total - n : oldest;
  std::unique_ptr<Entry[]> entries;
  u64 first = start;
  u64 got = 0;
  if (n) {
    entries = std::make_unique<Entry[]>(n);
    got = ring.query(start, n, entries.get(), first);
    if (got > n) got = n;
  }
  reply = ring.enabled() ? "{\"ok\":true,\"enabled\":true" : "{\"ok\":true,\"enabled\":false";
  append_member(reply, "total", total);
  append_member(reply, "oldest", oldest);
  append_member(reply, "first", first);
  append_member(reply, "count", got);
  reply += ",\"entries\":[";
  for (u64 i = 0; i < got; ++i) {
    const Entry& e = entries[i];
    if (i) reply += ',';
    reply += "{\"cycle\":";
    append_u64(reply, e.cycle);
    append_member(reply, "addr", e.addr);
    append_member(reply, "value", e.value);
    append_member(reply, "size", e.width);
    append_member(reply, "pc", e.pc);
    reply += '}';
  }
  reply += "]}";
}

}  // namespace halvern::debug
