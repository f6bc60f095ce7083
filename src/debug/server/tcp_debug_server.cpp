/*
 * Serves a debug protocol over loopback TCP in which one line of text is a request and one line of
 * JSON is its reply. run owns the sockets: it takes one client at a time, cuts the received bytes
 * into lines, passes each line to dispatch and sends back what dispatch wrote. dispatch picks a
 * command by searching for its quoted name, reads arguments with the extract functions and reaches
 * the guest through the callbacks and pointers in Context, mostly inside hold_guest. stop can end
 * a blocked run from another thread, and the two share stop_flag and the socket numbers, with
 * socket_mutex keeping a number from being closed while stop uses it.
 */
#include "debug/server/tcp_debug_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "armv4t/interpreter.h"
#include "debug/server/debug_commands.h"
#include "gba/apu/mp2k/gba_m4a.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "host/json/json.h"
#include "runtime/core/yield.h"

namespace halvern::debug {

// ---- Shared argument readers and reply writers -----------------------------------------

bool extract_uint(std::string_view line, std::string_view key, u64& out) {
  // A text scan rather than a JSON parse: the number is taken after the first colon that follows
  // the key. With an empty key the first colon of the line counts. out is written only on success,
  // so a caller's default survives a false return.
  size_t at = 0;
  if (!key.empty()) {
    at = line.find(key);
    if (at == std::string_view::npos) return false;
  }
  size_t colon = line.find(':', at);
  if (colon == std::string_view::npos) return false;
  size_t i = colon + 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '"')) ++i;
  if (i >= line.size()) return false;
  u64 base = 10;
  // Both {"addr":"0x10"} and {"addr":16} give 16, as the quote before the digits has been skipped
  // by now.
  if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  u64 value = 0;
  bool any = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    u64 d;
    if (c >= '0' && c <= '9') {
      d = static_cast<u64>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<u64>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<u64>(c - 'A' + 10);
    } else {
      break;
    }
    // The sum is unsigned 64-bit and wraps modulo 2^64 when there are too many digits.
    value = value * base + d;
    any = true;
  }
  // No digit was read, as with a bare 0x, a minus sign or a word such as true.
  if (!any) return false;
  out = value;
  return true;
}

// Same scan as extract_uint, but the value must open with a quote. Test the result before using
// out: it is cleared and filled while the scan runs, so a string without its closing quote returns
// false with part of the text in out.
bool extract_string(std::string_view line, std::string_view key, std::string& out) {
  size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  size_t colon = line.find(':', at);
  if (colon == std::string_view::npos) return false;
  size_t i = colon + 1;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '"') return false;
  out.clear();
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      if (i + 1 < line.size()) {
        out += line[++i];
      } else {
        out += c;
      }
    } else if (c == '"') {
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

void json_emit_hex(std::string& out, const u8* data, u64 count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  size_t at = out.size();
  // Grows the string once for two quotes and two digits per byte, then writes in place: the bytes
  // 0A FF need 6 characters, "0aff" with its quotes. A count of zero leaves an empty JSON string.
  out.resize(at + 2 + 2 * count);
  char* p = out.data() + at;
  *p++ = '"';
  for (u64 i = 0; i < count; ++i) {
    *p++ = kDigits[data[i] >> 4];
    *p++ = kDigits[data[i] & 0xF];
  }
  *p = '"';
}

// Replaces the whole of out, so a handler may call it after it has begun a reply.
void emit_error(std::string& out, std::string_view message) { out = halvern::json::error_reply(message); }
void emit_error(std::string& out, const char* message) { emit_error(out, std::string_view(message)); }

// Accepts either a run of capitals followed by a space and a slash, as in GET /, or the protocol
// version anywhere, which also catches OPTIONS * HTTP/1.1. A JSON request opens with a brace, so
// the first test stops at i = 0.
bool looks_like_http_request(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] >= 'A' && line[i] <= 'Z') ++i;
  if (i > 0 && i + 1 < line.size() && line[i] == ' ' && line[i + 1] == '/') return true;
  return line.find(" HTTP/1.") != std::string_view::npos;
}

// ---- Dispatch ----------------------------------------------------------------------------

namespace {

// A state the size of the machine is allocated on every save and load; running out of memory
// there answers the request with an error instead of ending the run.
template <typename Call, typename... Extra>
bool guarded_state_call(const Call& call, const std::string& path, std::string& error, const Extra&... extra) {
  try {
    // extra is empty for a save; a load passes the function that reads the guest after it.
    return call(path, error, extra...);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

// Callers include the quotes in the word, which keeps "step" from matching "step_inst". The match
// may lie anywhere in the line, in a key or a value, so the order of the tests in dispatch decides
// between several hits.
bool has_word(std::string_view line, std::string_view quoted) { return line.find(quoted) != std::string_view::npos; }

// The synchronised counter wins over the PPU's own when both are set; with neither the frame is
// reported as 0.
u64 frame_number(const TcpDebugServer::Context& ctx) {
  if (ctx.sync_frames) return *ctx.sync_frames;
  if (ctx.ppu) return ctx.ppu->frame_count;
  return 0;
}

// R15 is the program counter on ARM. The guest state comes before the interpreter, the same order
// as in register_set, so pc and registers in one reply come from the same core.
u32 program_counter(const TcpDebugServer::Context& ctx) {
  if (ctx.cpu) return ctx.cpu->R[15];
  if (ctx.interp_cpu) return ctx.interp_cpu->r[15];
  return 0;
}

// Registers and CPSR of the guest state, else of the interpreter; false without either.
bool register_set(const TcpDebugServer::Context& ctx, u32 (&r)[16], u32& cpsr) {
  if (ctx.cpu) {
    for (int i = 0; i < 16; ++i) r[i] = ctx.cpu->R[i];
    cpsr = ctx.cpu->cpsr;
    return true;
  }
  if (ctx.interp_cpu) {
    const armv4t::CPUState& s = *ctx.interp_cpu;
    for (int i = 0; i < 16; ++i) r[i] = s.r[i];
    const armv4t::CPSR& p = s.cpsr;
    // The interpreter keeps the flags apart, so they are packed into the ARM layout: N, Z, C, V in
    // bits 31 to 28, I, F, T in bits 7 to 5 and the mode below. Z, C and T set with mode 0x1F give
    // 0x6000003F.
    cpsr = (static_cast<u32>(p.n) << 31) | (static_cast<u32>(p.z) << 30) | (static_cast<u32>(p.c) << 29) |
           (static_cast<u32>(p.v) << 28) | (static_cast<u32>(p.i) << 7) | (static_cast<u32>(p.f) << 6) |
           (static_cast<u32>(p.t) << 5) | (p.mode & 0x1Fu);
    return true;
  }
  return false;
}

// Appends nothing when there is no processor state. count must not exceed 16, the size of r, and
// key has room for just "r15" and its terminator.
void append_registers(std::string& out, const TcpDebugServer::Context& ctx, int count) {
  u32 r[16];
  u32 cpsr;
  if (!register_set(ctx, r, cpsr)) return;
  char key[4];
  for (int i = 0; i < count; ++i) {
    std::snprintf(key, sizeof key, "r%d", i);
    append_member(out, key, r[i]);
  }
  append_member(out, "cpsr", cpsr);
}

// The running hash comes in as h, so a caller can start from a fixed basis or carry on from an
// earlier result; n = 0 returns h unchanged. The multiplication wraps modulo 2^64 by design of
// FNV.
u64 fnv1a(u64 h, const u8* data, u64 n) {
  for (u64 i = 0; i < n; ++i) {
    h ^= data[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// Start value of each hash in the state_hash reply. Changing it makes new replies incomparable
// with stored ones, even for equal memory.
constexpr u64 kHashBasis = 0x14650FB0739D0383ull;

void cmd_state_hash(gba::GbaBus& bus, std::string& reply) {
  // Five region hashes, then the raw cycle counter in the sixth slot. The counter enters the
  // combined hash too, so equal memory at different cycles gives equal region hashes but different
  // input to the final one.
  u64 h[6] = {
      fnv1a(kHashBasis, bus.iwram, gba::GbaBus::kIwramSize), fnv1a(kHashBasis, bus.ewram, gba::GbaBus::kEwramSize),
      fnv1a(kHashBasis, bus.vram, gba::GbaBus::kVramSize),   fnv1a(kHashBasis, bus.pal, gba::GbaBus::kPalSize),
      fnv1a(kHashBasis, bus.oam, gba::GbaBus::kOamSize),     g_runtime_cycles,
  };
  u8 record[48];
  // Lays each value out lowest byte first by shifting, so the combined hash does not depend on the
  // byte order of the host.
  for (int i = 0; i < 6; ++i)
    for (int b = 0; b < 8; ++b) record[i * 8 + b] = static_cast<u8>(h[i] >> (8 * b));
  u64 all = fnv1a(kHashBasis, record, sizeof record);
  static const char* const kKeys[5] = {"iwram", "ewram", "vram", "pal", "oam"};
  reply = "{\"ok\":true";
  append_member(reply, "cycles", h[5]);
  // Stops before slot 5, which has already gone out as "cycles".
  for (int i = 0; i < 5; ++i) {
    reply += ",\"";
    reply += kKeys[i];
    reply += "\":\"";
    append_hex16(reply, h[i]);
    reply += '"';
  }
  reply += ",\"hash\":\"";
  append_hex16(reply, all);
  reply += "\"}";
}

void cmd_ppu_state(gba::GbaBus& bus, gba::GbaPpu& ppu, std::string& reply) {
  gba::GbaIo& io = bus.io;
  reply = "{\"ok\":true";
  append_member(reply, "frame", ppu.frame_count);
  append_member(reply, "dispcnt", io.read16(0x00));
  append_member(reply, "dispstat", io.read16(0x04));
  append_member(reply, "vcount", io.read16(0x06));
  char key[12];
  // Control registers lie 2 bytes apart and scroll pairs 4 bytes apart: background 2 reads 0x0C,
  // 0x18 and 0x1A.
  for (u32 i = 0; i < 4; ++i) {
    std::snprintf(key, sizeof key, "bg%ucnt", i);
    append_member(reply, key, io.read16(0x08 + 2 * i));
    std::snprintf(key, sizeof key, "bg%uhofs", i);
    append_member(reply, key, io.read16(0x10 + 4 * i));
    std::snprintf(key, sizeof key, "bg%uvofs", i);
    append_member(reply, key, io.read16(0x12 + 4 * i));
  }
  // wide marks the reference points, which span two 16-bit registers and are read as one 32-bit
  // value through read_io32.
  struct Reg {
    const char* key;
    u32 offset;
    bool wide;
  };
  static const Reg kRegs[] = {
      {"bg2pa", 0x20, false}, {"bg2pb", 0x22, false}, {"bg2pc", 0x24, false}, {"bg2pd", 0x26, false},
      {"bg2x", 0x28, true},   {"bg2y", 0x2C, true},   {"bg3pa", 0x30, false}, {"bg3pb", 0x32, false},
      {"bg3pc", 0x34, false}, {"bg3pd", 0x36, false}, {"bg3x", 0x38, true},   {"bg3y", 0x3C, true},
      {"win0h", 0x40, false}, {"win1h", 0x42, false}, {"win0v", 0x44, false}, {"win1v", 0x46, false},
      {"winin", 0x48, false}, {"winout", 0x4A, false}, {"mosaic", 0x4C, false}, {"bldcnt", 0x50, false},
      {"bldalpha", 0x52, false}, {"bldy", 0x54, false},
  };
  for (const Reg& r : kRegs) append_member(reply, r.key, r.wide ? read_io32(bus, r.offset) : io.read16(r.offset));
  reply += '}';
}

void cmd_screenshot(gba::GbaBus& bus, gba::GbaPpu& ppu, std::string& reply) {
  // The margins widen the 240 by 160 screen. Without margins the image takes 115200 bytes at 3 per
  // pixel and its hex text 230400 characters.
  u64 w = 240 + static_cast<u64>(ppu.margin_left) + ppu.margin_right;
  u64 h = 160 + static_cast<u64>(ppu.margin_top) + ppu.margin_bottom;
  u64 bytes = w * h * 3;
  std::unique_ptr<u8[]> rendered;
  const u8* image;
  // The latched frame is used only if the current size fits its buffer, since bytes of it are read
  // below. Otherwise the picture is drawn afresh from present registers and video memory, into a
  // buffer that lives until the reply is built.
  if (ppu.frame_latched && ppu.latched_frame && bytes <= gba::GbaPpu::kFrameBufferBytes) {
    image = ppu.latched_frame.get();
  } else {
    rendered = std::make_unique<u8[]>(bytes);
    ppu.render(rendered.get(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.pal);
    image = rendered.get();
  }
  // Makes room for the hex text and the short fields around it at once, so the large string need
  // not be moved as it grows.
  reply.reserve(64 + 2 * bytes);
  reply = "{\"ok\":true";
  append_member(reply, "w", w);
  append_member(reply, "h", h);
  reply += ",\"data\":";
  json_emit_hex(reply, image, bytes);
  reply += '}';
}

void cmd_symbol(std::string_view line, std::string& reply) {
  u64 addr;
  if (!extract_uint(line, "\"addr\"", addr)) {
    emit_error(reply, "missing addr");
    return;
  }
  u32 offset = 0, data_offset = 0;
  // Code and data symbols are looked up separately and either may be missing. The lookups take the
  // low 32 bits of the address, while the reply repeats the number as it was sent.
  const char* name = gba_symbol_lookup(static_cast<u32>(addr), &offset);
  const char* data_name = gba_data_symbol_lookup(static_cast<u32>(addr), &data_offset);
  reply = "{\"ok\":true";
  append_member(reply, "addr", addr);
  auto fragment = [&](const char* key, const char* n, const char* off_key, u32 off) {
    reply += ",\"";
    reply += key;
    reply += "\":";
    // A missing name becomes a bare null with offset 0, so both keys are present in each reply.
    if (n) {
      reply += '"';
      halvern::json::append_escaped(reply, n);
      reply += '"';
      append_member(reply, off_key, off);
    } else {
      reply += "null";
      append_member(reply, off_key, 0);
    }
  };
  fragment("name", name, "offset", offset);
  fragment("data_name", data_name, "data_offset", data_offset);
  reply += '}';
}

void cmd_matrix_state(gba::GbaBus& bus, std::string& reply) {
  const gba::GbaMatrixMemory& m = bus.matrix;
  reply = "{\"ok\":true,\"active\":";
  reply += m.enabled ? "true" : "false";
  append_member(reply, "command", m.command);
  append_member(reply, "physical", m.physical);
  append_member(reply, "virtual", m.virtual_addr);
  append_member(reply, "size", m.size);
  append_member(reply, "commands", m.command_count);
  reply += ",\"mappings\":[";
  // Pages go out in index order, so the position in the array is the page index.
  for (u32 i = 0; i < gba::GbaMatrixMemory::kPageCount; ++i) {
    if (i) reply += ',';
    append_u64(reply, m.pages[i]);
  }
  reply += "]}";
}

void cmd_m4a_detect(const gba::GbaBus& bus, std::string& reply) {
  reply = "{\"ok\":true,\"sigs\":[";
  bool first = true;
  for (const gba::Mp2kSig& s : gba::mp2k_detect(bus.rom, bus.rom_size)) {
    if (!first) reply += ',';
    first = false;
    // The fixed text and the longest numbers come to 67 characters, so no entry is cut short.
    char buf[96];
    std::snprintf(buf, sizeof buf, "{\"sound_main_off\":%llu,\"sound_main_ram\":%u}",
                  static_cast<unsigned long long>(s.rom_offset), s.word);
    reply += buf;
  }
  reply += "]}";
}

void step_reply(std::string& reply, bool ok, u64 frame) {
  reply = ok ? "{\"ok\":true" : "{\"ok\":false";
  append_member(reply, "frame", frame);
  reply += '}';
}

}  // namespace

// Fills reply with one JSON text without the line end, which run adds. The first matching name
// wins. Handlers check for missing callbacks, objects and arguments before they call held, so a
// request that cannot succeed does not stop the guest. quit is touched by the quit command alone.
void TcpDebugServer::dispatch(const Context& ctx, std::string_view line, std::string& reply, bool& quit) {
  reply.clear();
  // A hook that returns true has answered the request itself; after false, whatever it wrote is
  // dropped and the normal commands are tried.
  if (ctx.pre_dispatch) {
    if (ctx.pre_dispatch(std::string(line), reply)) return;
    reply.clear();
  }
  auto is = [&](std::string_view quoted) { return has_word(line, quoted); };
  // What reads or writes guest state runs where the guest stands still; refused, the reply
  // carries only the reason, as a refused step_inst does.
  auto held = [&](const std::function<void()>& read) {
    // Without hold_guest the function runs directly on the calling thread. With it, the call must
    // have finished before hold_guest returns, as the lambdas passed in refer to locals of
    // dispatch.
    if (!ctx.hold_guest) return read();
    std::string why;
    if (!ctx.hold_guest(read, why)) emit_error(reply, why.empty() ? "guest busy" : why);
  };

  if (is("\"ping\"") || line == "ping") {
    // Also answers the bare word ping, so a connection can be tried without writing JSON.
    reply = "{\"ok\":true,\"who\":\"halvern_native\"}";
  } else if (is("\"run_frames\"")) {
    if (!ctx.step) return emit_error(reply, "step callback not wired");
    u64 n;
    if (!extract_uint(line, "\"n\"", n)) return emit_error(reply, "missing n");
    if (n > 1000000) return emit_error(reply, "n too large");
    u64 keys;
    // The key state is optional and is set once, ahead of the first frame; it is not restored
    // afterwards.
    if (extract_uint(line, "\"keyinput\"", keys)) {
      if (!ctx.bus) return emit_error(reply, "bus unavailable");
      // held gives no result back, so this flag tells whether the write took place. If not, reply
      // already carries the refusal and no frame may run.
      bool set = false;
      held([&] {
        ctx.bus->io.set_keyinput(static_cast<u16>(keys & 0x3FF));
        set = true;
      });
      if (!set) return;
    }
    u64 count = 0;
    bool ok = true;
    // Ends at the first step that fails. frames then tells how many were completed: a failure on
    // the third of five gives ok false and frames 2. With n = 0 nothing runs and ok is true.
    while (count < n) {
      if (!ctx.step()) {
        ok = false;
        break;
      }
      ++count;
    }
    reply = ok ? "{\"ok\":true" : "{\"ok\":false";
    append_member(reply, "frames", count);
    append_member(reply, "frame", frame_number(ctx));
    reply += '}';
  } else if (is("\"frame\"") && !is("\"emu_")) {
    // A request that also holds a quoted word starting with emu_ has been kept out of this branch,
    // even if "frame" appears in it.
    held([&] {
      reply = "{\"ok\":true";
      append_member(reply, "frame", frame_number(ctx));
      reply += '}';
    });
  } else if (is("\"step_inst\"")) {
    if (!ctx.step_inst) return emit_error(reply, "step_inst callback not wired");
    std::string why;
    // A refusal means the core may be running guest code: its registers, frame and cycle
    // counters are not read then, and the reply carries only the reason.
    if (!ctx.step_inst(why)) return emit_error(reply, why.empty() ? "step_inst refused" : why);
    reply = "{\"ok\":true";
    append_member(reply, "pc", program_counter(ctx));
    append_member(reply, "frame", frame_number(ctx));
    append_member(reply, "cycles", ctx.last_step_cycles ? *ctx.last_step_cycles : 0);
    append_member(reply, "cycles_elapsed", ctx.cycles_elapsed ? *ctx.cycles_elapsed : 0);
    // Stops at r14, since r15 is already in the reply as pc.
    append_registers(reply, ctx, 15);
    reply += '}';
  } else if (is("\"step\"") || is("\"step_to_vblank\"")) {
    if (!ctx.step) return emit_error(reply, "step callback not wired");
    // Both names lead to the same single call of the step callback; a failed step still reports
    // the frame.
    bool ok = ctx.step();
    step_reply(reply, ok, frame_number(ctx));
  } else if (is("\"continue\"") || is("\"resume\"")) {
    if (ctx.resume) ctx.resume();
    reply = "{\"ok\":true,\"run\":\"running\"}";
  } else if (is("\"pause\"")) {
    if (ctx.pause) ctx.pause();
    // A status callback supplies the whole reply text, which is sent as it is; the fixed text
    // stands in when none is set.
    reply = ctx.run_status ? ctx.run_status() : std::string("{\"ok\":true,\"run\":\"paused\"}");
  } else if (is("\"run_status\"")) {
    reply = ctx.run_status ? ctx.run_status() : std::string();
    // Covers both a missing callback and one that returned nothing, so the client still gets a
    // JSON line.
    if (reply.empty()) reply = "{\"ok\":false,\"error\":\"no run_status\"}";
  } else if (is("\"read_oam\"") || is("\"read_pal\"") || is("\"read_vram\"") || is("\"read_iwram\"") ||
             is("\"read_ewram\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    gba::GbaBus& b = *ctx.bus;
    // Each region passes its own size and its base in the GBA address map to the shared reader.
    // The last branch needs no test, as the outer condition let in just these five names.
    held([&] {
      if (is("\"read_oam\"")) {
        cmd_read_region(b.oam, gba::GbaBus::kOamSize, line, reply, 0x07000000);
      } else if (is("\"read_pal\"")) {
        cmd_read_region(b.pal, gba::GbaBus::kPalSize, line, reply, 0x05000000);
      } else if (is("\"read_vram\"")) {
        cmd_read_region(b.vram, gba::GbaBus::kVramSize, line, reply, 0x06000000);
      } else if (is("\"read_iwram\"")) {
        cmd_read_region(b.iwram, gba::GbaBus::kIwramSize, line, reply, 0x03000000);
      } else {
        cmd_read_region(b.ewram, gba::GbaBus::kEwramSize, line, reply, 0x02000000);
      }
    });
  } else if (is("\"read_io\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_read_io_dynamic(*ctx.bus, line, reply); });
  } else if (is("\"matrix_state\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_matrix_state(*ctx.bus, reply); });
  } else if (is("\"m4a_dump\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] {
      reply.clear();
      gba::mp2k_dump_live(*ctx.bus, reply);
    });
  } else if (is("\"m4a_detect\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    // Not run inside held, as the search is given only the ROM image and its size.
    cmd_m4a_detect(*ctx.bus, reply);
  } else if (is("\"set_keyinput\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    u64 v;
    if (!extract_uint(line, "\"value\"", v)) return emit_error(reply, "missing value");
    held([&] {
      // The mask keeps ten bits, one for each GBA key, so 0xFFFF is stored as 0x3FF.
      ctx.bus->io.set_keyinput(static_cast<u16>(v & 0x3FF));
      reply = "{\"ok\":true}";
    });
  } else if (is("\"set_break_pc\"")) {
    u64 v;
    if (!extract_uint(line, "\"value\"", v)) return emit_error(reply, "missing value");
    held([&] {
      g_runtime_break_pc = static_cast<u32>(v);
      // Must follow the store, and shares its held call so that the guest does not run between the
      // two.
      runtime_refresh_fast_paths();
      reply = "{\"ok\":true}";
    });
  } else if (is("\"symbol\"")) {
    cmd_symbol(line, reply);
  } else if (is("\"ppu_state\"")) {
    if (!ctx.bus || !ctx.ppu) return emit_error(reply, "ppu unavailable");
    held([&] { cmd_ppu_state(*ctx.bus, *ctx.ppu, reply); });
  } else if (is("\"screenshot\"")) {
    if (!ctx.bus || !ctx.ppu) return emit_error(reply, "ppu unavailable");
    held([&] { cmd_screenshot(*ctx.bus, *ctx.ppu, reply); });
  } else if (is("\"audio_samples\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_audio_samples(*ctx.bus, line, reply); });
  } else if (is("\"audio_cap\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_audio_cap(*ctx.bus, line, reply); });
  } else if (is("\"audio_state\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_audio_state(*ctx.bus, reply); });
  } else if (is("\"audio_trace\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_audio_trace(*ctx.bus, line, reply); });
  } else if (is("\"runtime_trace\"")) {
    held([&] { cmd_runtime_trace(ctx, line, reply); });
  } else if (is("\"cyc_anchor\"")) {
    held([&] { cmd_cyc_anchor(line, reply); });
  } else if (is("\"irq_cap\"")) {
    held([&] { cmd_irq_cap(line, reply); });
  } else if (is("\"mmio_cap\"")) {
    held([&] { cmd_mmio_cap(line, reply); });
  } else if (is("\"state_hash\"")) {
    if (!ctx.bus) return emit_error(reply, "bus unavailable");
    held([&] { cmd_state_hash(*ctx.bus, reply); });
  } else if (is("\"registers\"")) {
    if (!ctx.cpu && !ctx.interp_cpu) return emit_error(reply, "cpu unavailable");
    held([&] {
      reply = "{\"ok\":true";
      append_registers(reply, ctx, 16);
      reply += '}';
    });
  } else if (is("\"counters\"")) {
    held([&] {
      // Counters are optional pointers; one that is not set is reported as 0, so the reply has the
      // same keys in each setup.
      auto v = [](const u64* p) { return p ? *p : 0; };
      reply = "{\"ok\":true";
      append_member(reply, "steps", v(ctx.steps));
      append_member(reply, "irq_entries", v(ctx.irq_entries));
      append_member(reply, "swi_entries", v(ctx.swi_entries));
      append_member(reply, "halt_steps", v(ctx.halt_steps));
      append_member(reply, "vblank_irqs_raised", v(ctx.vblank_irqs_raised));
      append_member(reply, "cycles_elapsed", v(ctx.cycles_elapsed));
      append_member(reply, "last_step_cycles", ctx.last_step_cycles ? *ctx.last_step_cycles : 0);
      append_member(reply, "sync_frames", v(ctx.sync_frames));
      reply += '}';
    });
  } else if (is("\"misses\"")) {
    if (!ctx.misses_query) return emit_error(reply, "misses_query callback not wired");
    held([&] { reply = ctx.misses_query(); });
  } else if (is("\"savestate_save\"")) {
    if (!ctx.savestate_save) return emit_error(reply, "savestate_save callback not wired");
    std::string path;
    if (!extract_string(line, "\"path\"", path) || path.empty()) return emit_error(reply, "missing path");
    std::string error;
    // The callback is called directly rather than through held, and guarded_state_call turns a
    // failed allocation into an ordinary error text.
    if (!guarded_state_call(ctx.savestate_save, path, error))
      return emit_error(reply, error.empty() ? "savestate_save failed" : error);
    reply = "{\"ok\":true,\"saved\":\"";
    // The path comes from the client and may hold quotes or backslashes, which would break the
    // JSON if copied raw.
    halvern::json::append_escaped(reply, path);
    reply += "\"}";
  } else if (is("\"fp_save\"")) {
    if (!ctx.fp_save) return emit_error(reply, "fp_save callback not wired (insn fingerprinting unavailable)");
    std::string path;
    if (!extract_string(line, "\"path\"", path) || path.empty()) return emit_error(reply, "missing path");
    held([&] {
      const u32 count = ctx.fp_save(path);
      reply = "{\"ok\":true";
      append_member(reply, "count", count);
      reply += '}';
    });
  } else if (is("\"savestate_load\"")) {
    if (!ctx.savestate_load) return emit_error(reply, "savestate_load callback not wired");
    std::string path;
    if (!extract_string(line, "\"path\"", path) || path.empty()) return emit_error(reply, "missing path");
    std::string error;
    u32 pc = 0;
    u64 frame = 0;
    // Handed to the load callback so that pc and frame can be read as part of the load. Reading
    // them once it has returned could show a guest that has already moved on. Both stay 0 if the
    // callback does not call it.
    const std::function<void()> read_after = [&] {
      pc = program_counter(ctx);
      frame = frame_number(ctx);
    };
    if (!guarded_state_call(ctx.savestate_load, path, error, read_after))
      return emit_error(reply, error.empty() ? "savestate_load failed" : error);
    reply = "{\"ok\":true";
    append_member(reply, "pc", pc);
    append_member(reply, "frame", frame);
    reply += '}';
  } else if (is("\"quit\"")) {
    reply = "{\"ok\":true,\"bye\":true}";
    quit = true;
  } else {
    emit_error(reply, "unknown command");
  }
}

// ---- Transport ---------------------------------------------------------------------------

// One deadline for the whole text: a peer that reads a little now and then must not stretch it
// call by call.
bool send_all(int fd, const char* data, size_t size, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (size > 0) {
    // MSG_DONTWAIT leaves the waiting to poll below, where the deadline applies. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // Rounded up, so a remainder of 0.4 ms waits 1 ms instead of counting as expired. The
      // deadline is looked at only when the socket is full.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) return false;
      if (ready == 0) return false;
      // Goes back to send after the socket became writable or a signal cut the wait short; the
      // time left is worked out again if it is still full.
      continue;
    }
    // send may take only part of the text, so the rest is offered again.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A socket number of -1 means none is open; the exchanges below rely on it.
TcpDebugServer::TcpDebugServer() : stop_flag(false), listen_socket(-1), client_socket(-1) {}

TcpDebugServer::~TcpDebugServer() = default;

// Takes the number out under the lock and closes it afterwards. stop shuts the client down under
// the same lock, so it sees either an open socket or -1, not a number the system may have given to
// something else. A second call does nothing.
void TcpDebugServer::close_client() {
  int fd;
  {
    std::lock_guard<std::mutex> lock(socket_mutex);
    fd = client_socket.exchange(-1);
  }
  if (fd >= 0) ::close(fd);
}

// Blocks the calling thread until stop or a quit command, and then returns true; false means the
// socket could not be set up. ctx is used for the whole call and must outlive it.
bool TcpDebugServer::run(int port, const Context& ctx) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::fprintf(stderr, "tcp_debug_server: socket() failed\n");
    return false;
  }
  // Lets a restarted server bind the port while connections of the previous run are still in
  // TIME_WAIT.
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u16>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "tcp_debug_server: bind 127.0.0.1:%d failed\n", port);
    ::close(fd);
    return false;
  }
  // Clients queue behind the one being served.
  if (::listen(fd, kListenBacklog) != 0) {
    std::fprintf(stderr, "tcp_debug_server: listen failed\n");
    ::close(fd);
    return false;
  }
  std::printf("native: tcp_debug_server listening on 127.0.0.1:%d\n", port);
  // Output to a pipe is buffered, so without the flush a program waiting for this line might not
  // see it.
  std::fflush(stdout);

  // Publish first, test the flag second; stop does the reverse, setting the flag and then reading
  // the number. Whichever comes first, one side notices the other. A stop before this point found
  // -1 and had nothing to shut down.
  listen_socket.exchange(fd);
  if (stop_flag.load()) {
    int old = listen_socket.exchange(-1);
    if (old >= 0) ::close(old);
  }

  bool quit = false;
  std::string pending;
  std::string reply;
  char buf[4096];
  while (!stop_flag.load() && !quit) {
    int lfd = listen_socket.load();
    if (lfd < 0) break;
    // Waits for a client, or until stop shuts the listening socket down, which makes the call fail
    // and the flag test below end the loop.
    int cfd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
      if (stop_flag.load()) break;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(socket_mutex);
      client_socket.exchange(cfd);
    }
    // A stop between accept and the publication above would miss this client.
    if (stop_flag.load()) {
      close_client();
      break;
    }
    pending.clear();
    reply.clear();
    bool closing = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.idle_timeout_ms);
    while (!closing) {
      // Bytes that never make a line do not keep the connection: the clock runs from the last
      // line handled.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{cfd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      ssize_t n = ::recv(cfd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the peer has closed its side; text without a line end is then dropped
      // unanswered.
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      // Offset of the first byte not yet handled. After "a\nb\nc" it ends at 4, and the erase
      // below keeps only "c" for the next read to complete. Erasing once after the loop also keeps
      // the views into pending valid while dispatch uses them.
      size_t start = 0;
      for (;;) {
        size_t nl = pending.find('\n', start);
        if (nl == std::string::npos) break;
        std::string_view line(pending.data() + start, nl - start);
        // Clients that end lines with CR LF are served like those that send LF alone.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = nl + 1;
        if (looks_like_http_request(line)) {
          // A web page must not drive the server: refuse and hang up before any header is read.
          emit_error(reply, "http request refused");
          reply += '\n';
          (void)send_all(cfd, reply.data(), reply.size(), ctx.idle_timeout_ms);
          closing = true;
          break;
        }
        bool line_quit = false;
        // dispatch clears reply first, so nothing of the previous answer remains. An empty line is
        // dispatched as well and gets a reply.
        dispatch(ctx, line, reply, line_quit);
        reply += '\n';
        // Nor does a client that does not take its reply whole in that time.
        if (!send_all(cfd, reply.data(), reply.size(), ctx.idle_timeout_ms)) {
          closing = true;
          break;
        }
        // Tested after the send, so the client still receives the goodbye. Further lines already
        // in pending are not run.
        if (line_quit) {
          quit = true;
          closing = true;
          break;
        }
      }
      if (closing) break;
      // start moves only when a whole line was found, so a read that brought just part of one
      // leaves the old deadline running.
      if (start != 0) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.idle_timeout_ms);
      pending.erase(0, start);
      // Measured after the erase, so only the unfinished line counts, not the finished ones that
      // arrived with it.
      if (pending.size() > kMaxLineBytes) {
        static const char kTooLong[] = "{\"ok\":false,\"error\":\"line too long\"}\n";
        (void)send_all(cfd, kTooLong, sizeof kTooLong - 1, ctx.idle_timeout_ms);
        break;
      }
    }
    // Every way out of the read loop ends here, which makes this the one place that closes a
    // served client.
    close_client();
    pending.clear();
    // A reply such as a screenshot can be hundreds of kilobytes; clear alone would keep that
    // memory while waiting for the next client.
    pending.shrink_to_fit();
    reply.clear();
    reply.shrink_to_fit();
  }

  int old;
  {
    // Same rule as in close_client: the number is withdrawn under the lock, so stop cannot act on
    // it once it is closed.
    std::lock_guard<std::mutex> lock(socket_mutex);
    old = listen_socket.exchange(-1);
  }
  if (old >= 0) ::close(old);
  return true;
}

void TcpDebugServer::stop() {
  // Set before the sockets are touched, so that run, once woken, finds the flag and leaves instead
  // of waiting again.
  stop_flag.exchange(true);
  std::lock_guard<std::mutex> lock(socket_mutex);
  int c = client_socket.load();
  // Shuts down without closing: a poll or recv in run wakes up, and run remains the one that
  // closes the number. A client taken later than this is caught by the flag test after accept.
  if (c >= 0) ::shutdown(c, SHUT_RDWR);
  // Shutting the listening socket down wakes a blocked accept; run closes it.
  int l = listen_socket.load();
  if (l >= 0) ::shutdown(l, SHUT_RDWR);
}

}  // namespace halvern::debug
