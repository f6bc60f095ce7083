/*
 * Answers debug requests about memory, I/O registers, sound and execution traces with one JSON
 * object each. A handler pulls its numbers from the request line with extract_uint, limits counts
 * to what its buffer or source allows, fetches a bounded copy and builds the reply text with the
 * append helpers. The helpers that add a named member write a leading comma, so an object must be
 * opened with a plain first member before they are used. Sample and memory blocks go out as hex
 * text, while trace records become arrays.
 */
#include "debug/server/debug_commands.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "runtime/core/runtime_api.h"

namespace halvern::debug {

namespace {

// The first key of the list that carries a number gives the count; absent, the default.
u64 count_arg(std::string_view line, std::initializer_list<std::string_view> keys, u64 fallback, u64 most) {
  u64 n = fallback;
  // Key order is precedence: with "max" listed before "count", a line carrying both uses max. The
  // result is then cut to most, so callers can size buffers by that limit; a request for 99999
  // with most at 4096 gives 4096, and 0 stays 0.
  for (std::string_view key : keys) {
    u64 v;
    if (extract_uint(line, key, v)) {
      n = v;
      break;
    }
  }
  return n < most ? n : most;
}

void append_bool(std::string& out, const char* key, bool value) {
  out += ",\"";
  out += key;
  out += value ? "\":true" : "\":false";
}

}  // namespace

void append_u64(std::string& out, u64 value) {
  // The longest u64 and the longest s64 with its sign both take 20 characters, so to_chars cannot
  // run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_s64(std::string& out, s64 value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_hex16(std::string& out, u64 value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  out += buf;
}

void append_member(std::string& out, const char* key, u64 value) {
  out += ",\"";
  out += key;
  out += "\":";
  append_u64(out, value);
}

// ---- Memory and I/O windows ----------------------------------------------------------

void cmd_read_region(const u8* data, u64 size, std::string_view line, std::string& reply, u32 base) {
  u64 addr, len;
  if (!extract_uint(line, "\"addr\"", addr) || !extract_uint(line, "\"len\"", len)) {
    emit_error(reply, "missing addr/len");
    return;
  }
  // An address below base is taken as an offset already: with base 0x02000000, both 0x02000010 and
  // 0x10 mean offset 0x10.
  u64 offset = addr >= base ? addr - base : addr;
  // Each operand is bounded before the sum, since a huge addr or len could wrap offset + len back
  // under size. A zero len at offset == size passes and gives an empty block.
  if (offset > size || len > size || offset + len > size) {
    emit_error(reply, "out of range");
    return;
  }
  reply.reserve(reply.size() + 64 + 2 * len);
  reply += "{\"ok\":true,\"base\":";
  append_u64(reply, static_cast<u32>(base + offset));
  reply += ",\"len\":";
  append_u64(reply, len);
  reply += ",\"data\":";
  json_emit_hex(reply, data + offset, len);
  reply += '}';
}

void cmd_read_io_dynamic(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  u64 addr, len;
  if (!extract_uint(line, "\"addr\"", addr) || !extract_uint(line, "\"len\"", len)) {
    emit_error(reply, "missing addr/len");
    return;
  }
  // Addresses from 0x04000000 up are bus addresses and smaller ones are offsets, so 0x04000130 and
  // 0x130 read the same place; the reply's base is 0x04000130 for both, printed in decimal as
  // 67109168.
  u64 offset = addr > 0x03FFFFFF ? addr - 0x04000000 : addr;
  if (offset > gba::GbaIo::kSize || len > gba::GbaIo::kSize || offset + len > gba::GbaIo::kSize) {
    emit_error(reply, "out of range");
    return;
  }
  u8 buf[gba::GbaIo::kSize];
  // Goes through io.read8 for each byte, so the reply shows what register reads return; len was
  // checked against kSize, which is also the size of buf.
  for (u64 i = 0; i < len; ++i) buf[i] = bus.io.read8(static_cast<u32>(offset + i));
  reply += "{\"ok\":true,\"base\":";
  append_u64(reply, static_cast<u32>(0x04000000 + offset));
  reply += ",\"len\":";
  append_u64(reply, len);
  reply += ",\"data\":";
  json_emit_hex(reply, buf, len);
  reply += '}';
}

u32 read_io32(gba::GbaBus& bus, u32 offset) {
  // The halfword at offset is the low half: 0x1234 there and 0x5678 at offset + 2 give 0x56781234.
  return bus.io.read16(offset) | (static_cast<u32>(bus.io.read16(offset + 2)) << 16);
}

// ---- Sound unit ------------------------------------------------------------------------

namespace {

constexpr u32 kCpuHz = 16777216;

// In whole samples per second: a period of 512 cycles gives 16777216 / 512 = 32768. A zero period
// yields 0 instead of a division by zero, so callers must check the rate before dividing by it.
u32 sample_rate(const gba::GbaAudio& a) { return a.sample_period ? kCpuHz / a.sample_period : 0; }

void append_fifo_state(std::string& out, const char* key, const gba::GbaAudio::FifoDebugState& f) {
  out += ",\"";
  out += key;
  out += "\":{\"write\":";
  append_u64(out, f.write_index);
  append_member(out, "read", f.read_index);
  append_member(out, "count", f.count);
  append_member(out, "shift_word", f.current);
  append_member(out, "bytes_remaining", f.bytes_left);
  out += ",\"samples\":[";
  for (u32 i = 0; i < gba::GbaAudio::kMaxSamplesPerEvent; ++i) {
    if (i) out += ',';
    // Levels are signed, so they bypass append_member, which takes a u64.
    append_s64(out, f.levels[i]);
  }
  out += "]}";
}

void append_dma(std::string& out, const gba::GbaIo& io, int ch) {
  out += ",\"dma";
  append_u64(out, static_cast<u64>(ch));
  out += "\":{\"next_source\":";
  append_u64(out, io.dma_src[ch]);
  append_member(out, "next_dest", io.dma_dst[ch]);
  append_member(out, "runs", io.dma_runs[ch]);
  append_member(out, "words", io.dma_units[ch]);
  out += '}';
}

}  // namespace

void cmd_audio_state(gba::GbaBus& bus, std::string& reply) {
  const gba::GbaAudio& a = bus.audio;
  u32 rate = sample_rate(a);
  reply = "{\"ok\":true";
  append_member(reply, "rate", rate);
  append_member(reply, "samples_generated", a.samples_generated);
  append_member(reply, "soundbias", a.soundbias);
  append_member(reply, "cycles_per_sample", rate ? kCpuHz / rate : 0);
  append_member(reply, "samples_per_event", a.samples_per_event());
  append_member(reply, "cycle_accumulator", a.cycle_accum);
  // An accumulator that has already reached the event length reports 1, so the value is at least 1
  // and the subtraction never goes below zero.
  append_member(reply, "cycles_until_event",
                a.cycle_accum >= gba::GbaAudio::kCyclesPerEvent ? 1 : gba::GbaAudio::kCyclesPerEvent - a.cycle_accum);
  append_fifo_state(reply, "fifo_a", a.debug_fifo_state(0));
  append_fifo_state(reply, "fifo_b", a.debug_fifo_state(1));
  append_dma(reply, bus.io, 1);
  append_dma(reply, bus.io, 2);
  reply += '}';
}

void cmd_audio_samples(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  u64 n = count_arg(line, {"\"max\"", "\"count\"", "\"samples\""}, 4096, gba::GbaAudio::kRingSize);
  s16 buf[gba::GbaAudio::kRingSize];
  u64 got = 0;
  // The sound unit serialises this drain with the host's per-frame drain.
  if (n) got = bus.audio.drain_samples(buf, n);
  u8 bytes[2 * gba::GbaAudio::kRingSize];
  for (u64 i = 0; i < got; ++i) {
    // Low byte first on any host: a sample of -2 is 0xFFFE and goes out as FE then FF.
    u16 s = static_cast<u16>(buf[i]);
    bytes[2 * i] = static_cast<u8>(s);
    bytes[2 * i + 1] = static_cast<u8>(s >> 8);
  }
  reply = "{\"ok\":true";
  append_member(reply, "rate", sample_rate(bus.audio));
  append_member(reply, "count", got);
  append_member(reply, "samples_generated", bus.audio.samples_generated);
  reply += ",\"data\":";
  json_emit_hex(reply, bytes, 2 * got);
  reply += '}';
}

void cmd_audio_cap(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  const gba::GbaAudio& a = bus.audio;
  u64 n = count_arg(line, {"\"count\"", "\"max\""}, 8192, gba::GbaAudio::kCaptureSize);
  u64 head = a.samples_generated;
  u64 start;
  // Without a start, the newest n samples are asked for: head 10000 and n 8192 give 1808, and a
  // head no larger than n gives 0.
  if (!extract_uint(line, "\"start\"", start)) start = n < head ? head - n : 0;
  u64 first = start;
  u64 got = 0;
  std::unique_ptr<gba::GbaAudio::CapSample[]> entries;
  // A zero count allocates nothing and leaves got at 0, so the loops below do not touch the null
  // entries, and first keeps the value of start.
  if (n) {
    entries = std::make_unique<gba::GbaAudio::CapSample[]>(n);
    got = a.query_capture(start, n, entries.get(), first);
  }
  reply = "{\"ok\":true";
  append_member(reply, "rate", sample_rate(a));
  append_member(reply, "count", got);
  append_member(reply, "first", first);
  append_member(reply, "head", head);
  append_member(reply, "oldest", head >= gba::GbaAudio::kCaptureSize ? head - gba::GbaAudio::kCaptureSize : 0);
  static const char* const kColumns[7] = {"mixed", "ch1", "ch2", "ch3", "ch4", "direct_a", "direct_b"};
  std::vector<u8> column(2 * got);
  // Seven columns of 2-byte samples at two digits a byte make 4 * got digits each; 16 covers a
  // column's key and punctuation.
  reply.reserve(reply.size() + 7 * (4 * got + 16) + 2);
  for (int c = 0; c < 7; ++c) {
    // Turns records into columns: each pass over the entries picks one field and reuses the same
    // byte buffer.
    for (u64 i = 0; i < got; ++i) {
      const gba::GbaAudio::CapSample& e = entries[i];
      s16 v;
      switch (c) {
        case 0: v = e.sample; break;
        case 1: v = e.tap.ch1; break;
        case 2: v = e.tap.ch2; break;
        case 3: v = e.tap.ch3; break;
        case 4: v = e.tap.ch4; break;
        case 5: v = e.tap.direct_a; break;
        default: v = e.tap.direct_b; break;
      }
      column[2 * i] = static_cast<u8>(static_cast<u16>(v));
      column[2 * i + 1] = static_cast<u8>(static_cast<u16>(v) >> 8);
    }
    reply += ",\"";
    reply += kColumns[c];
    reply += "\":";
    json_emit_hex(reply, column.data(), column.size());
  }
  reply += '}';
}

void cmd_audio_trace(gba::GbaBus& bus, std::string_view line, std::string& reply) {
  const gba::GbaAudio& a = bus.audio;
  u64 n = count_arg(line, {"\"max\"", "\"count\""}, 128, gba::GbaAudio::kTraceSize);
  u64 held = a.trace_count;
  u64 m = n < held ? n : held;
  reply = "{\"ok\":true";
  append_bool(reply, "enabled", gba::GbaAudio::debug_fifo_trace_enabled());
  reply += ",\"entries\":[";
  // Walks the newest m entries from old to new: 1000 held and 128 asked gives indices 872 to 999.
  // held is read once, so the bounds stay fixed if recording goes on meanwhile.
  for (u64 i = held - m; i < held; ++i) {
    gba::FifoTraceEntry e = a.debug_trace_entry(static_cast<u32>(i));
    if (i != held - m) reply += ',';
    reply += "{\"base\":";
    append_u64(reply, e.sample_index);
    append_member(reply, "fifo", e.fifo);
    append_member(reply, "until", e.cycles_left);
    append_member(reply, "start", e.slot);
    append_member(reply, "slots", e.samples_per_event);
    append_member(reply, "count", e.queued);
    append_member(reply, "remaining", e.bytes_left);
    reply += ",\"sample\":";
    // Read as a signed byte: a level of 0xFF prints as -1.
    append_s64(reply, static_cast<s8>(e.level));
    reply += '}';
  }
  reply += "]}";
}

// ---- Execution traces and captures -----------------------------------------------------

void cmd_runtime_trace(const TcpDebugServer::Context& ctx, std::string_view line, std::string& reply) {
  if (!ctx.trace_copy) {
    emit_error(reply, "runtime trace unavailable");
    return;
  }
  u64 n = count_arg(line, {"\"max\"", "\"count\""}, 128, 4096);
  std::vector<RuntimeTraceEntry> entries(n);
  // A count of 0 passes a null buffer with a length of 0, so trace_copy has to accept that pair.
  u32 got = ctx.trace_copy(n ? entries.data() : nullptr, static_cast<u32>(n));
  // The callback is not relied on to respect the limit; the clamp keeps the loop inside entries.
  if (got > n) got = static_cast<u32>(n);
  reply = "{\"ok\":true";
  append_bool(reply, "enabled", g_runtime_trace_enabled != 0);
  append_member(reply, "count", got);
  reply += ",\"entries\":[";
  for (u32 i = 0; i < got; ++i) {
    const RuntimeTraceEntry& e = entries[i];
    if (i) reply += ',';
    reply += "{\"seq\":";
    append_u64(reply, e.seq);
    append_member(reply, "cycles", e.cycles);
    append_member(reply, "kind", e.kind);
    append_member(reply, "pc", e.pc);
    append_member(reply, "cpsr", e.cpsr);
    append_member(reply, "addr", e.addr);
    append_member(reply, "value", e.value);
    append_member(reply, "aux", e.aux);
    append_member(reply, "r0", e.r0);
    append_member(reply, "r1", e.r1);
    append_member(reply, "r2", e.r2);
    append_member(reply, "r3", e.r3);
    append_member(reply, "r4", e.r4);
    append_member(reply, "r5", e.r5);
    append_member(reply, "r12", e.r12);
    append_member(reply, "r13", e.sp);
    append_member(reply, "r14", e.lr);
    reply += '}';
  }
  reply += "]}";
}

void cmd_cyc_anchor(std::string_view line, std::string& reply) {
  u64 pc;
  if (!extract_uint(line, "\"pc\"", pc)) {
    emit_error(reply, "missing pc");
    return;
  }
  u64 n = count_arg(line, {"\"hits\"", "\"count\"", "\"max\""}, 256, 65536);
  std::vector<u64> cycles(n);
  // The query is skipped for a zero count, so count is then 0 whatever has been recorded, while
  // fp_count is still reported.
  u32 got = n ? runtime_fp_query_pc(static_cast<u32>(pc), static_cast<u32>(n), cycles.data()) : 0;
  if (got > n) got = static_cast<u32>(n);
  u32 held = runtime_fp_count();
  reply = "{\"ok\":true";
  append_member(reply, "pc", pc);
  append_member(reply, "armed", g_runtime_insn_trace != 0 ? 1 : 0);
  append_member(reply, "fp_count", held);
  append_member(reply, "count", got);
  reply += ",\"cyc\":[";
  for (u32 i = 0; i < got; ++i) {
    if (i) reply += ',';
    append_u64(reply, cycles[i]);
  }
  reply += "]}";
}

void cmd_irq_cap(std::string_view line, std::string& reply) {
  u64 n = count_arg(line, {"\"count\"", "\"max\""}, 256, 65536);
  std::vector<RuntimeIrqLogEntry> entries(n);
  u32 got = n ? runtime_irq_log_copy_recent(entries.data(), static_cast<u32>(n)) : 0;
  if (got > n) got = static_cast<u32>(n);
  // Comes from the log's own counter, not from this request, so it can exceed the count sent.
  u32 total = runtime_irq_log_count();
  reply = "{\"ok\":true";
  append_member(reply, "total", total);
  append_member(reply, "count", got);
  reply += ",\"entries\":[";
  for (u32 i = 0; i < got; ++i) {
    const RuntimeIrqLogEntry& e = entries[i];
    if (i) reply += ',';
    reply += "{\"cycle\":";
    append_u64(reply, e.cycles);
    append_member(reply, "src", e.src);
    append_member(reply, "ret", e.ret);
    append_member(reply, "cpsr", e.cpsr);
    append_member(reply, "from_halt", e.from_halt ? 1 : 0);
    reply += '}';
  }
  reply += "]}";
}

namespace {

// The console's process-wide I/O write capture, in the shape mmio_cap_reply reads.
struct ConsoleCapEntry {
  u64 cycle = 0;
  u32 addr = 0, value = 0, width = 0, pc = 0;
};
// Stateless adapter over the global capture functions: it gives mmio_cap_reply the member calls it
// needs, so a temporary instance is enough.
struct ConsoleCapRing {
  bool enabled() const { return gba::gba_mmio_cap_enabled(); }
  u64 total() const { return gba::gba_mmio_cap_total(); }
  u64 oldest() const { return gba::gba_mmio_cap_oldest(); }
  u64 query(u64 start, u64 max, ConsoleCapEntry* out, u64& first) const {
    // Entries are fetched in their own type and copied field by field, with size going to width;
    // out must have room for max of them.
    std::vector<gba::MmioCapEntry> raw(static_cast<size_t>(max));
    const u64 got = gba::gba_mmio_cap_query(start, max, raw.data(), first);
    for (u64 i = 0; i < got; ++i) out[i] = {raw[i].cycle, raw[i].addr, raw[i].value, raw[i].size, raw[i].pc};
    return got;
  }
};

}  // namespace

void cmd_mmio_cap(std::string_view line, std::string& reply) {
  mmio_cap_reply<ConsoleCapRing, ConsoleCapEntry>(ConsoleCapRing{}, line, reply);
}

}  // namespace halvern::debug
