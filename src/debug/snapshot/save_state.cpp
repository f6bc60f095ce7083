/*
 * Packs the running console into one byte container and puts it back, in memory or through a file.
 * Saving writes a 52-byte header, then tagged, length-prefixed sections for the processor, the bus
 * and its units, the picture unit, the counters and, when a mod catalog is active, the mods.
 * Loading first walks the container into a SectionMap, then has check_sections and the mod
 * preflight judge the contents, and only then overwrites the machine. That order matters: a
 * refused state leaves the running game as it was. The processor state and the call stack are
 * globals of the runtime, while the rest is reached through the SnapshotContext.
 */
#include "debug/snapshot/save_state.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/file_io.h"
#include "debug/mod_state/mod_state.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/runtime_core.h"

namespace halvern::debug {

namespace {

// The struct is copied to and from the file as raw bytes, so a field added, removed or padded
// would change the format. This stops the build instead.
static_assert(sizeof(ArmCpuState) == 180, "CPU0 stores the processor state as 45 words");

constexpr ::u64 kCpuBytes = 180;
// Bounds the stack depth a state may claim, and sizes the local array in restore_cpu.
constexpr ::u32 kMaxCallDepth = 1024;
// Three 64-bit counters: steps, cycles and synced frames.
constexpr ::u64 kMetaBytes = 24;
// Far above any state (under 1 MiB without mods); a larger file is refused unread.
constexpr ::u64 kMaxStateFileBytes = ::u64{64} << 20;
// Enough for every section of a state with the largest save chip, so a save grows its buffer once.
constexpr std::size_t kTypicalStateBytes = 768 * 1024;
// Timing counters, the latched flag and the native picture.
constexpr ::u64 kPpuPayloadBytes = 4 + 4 + 4 + 2 + 8 + 1 + 240 * 160 * 3;

using Tag = std::array<char, 4>;
// The first six tags must be present in every state. META may be absent from a version 2 state,
// and MODS is demanded only while a mod catalog is active.
constexpr Tag kCpu{'C', 'P', 'U', '0'};
constexpr Tag kBus{'B', 'U', 'S', '0'};
constexpr Tag kIo{'I', 'O', '_', '0'};
constexpr Tag kAud{'A', 'U', 'D', '0'};
constexpr Tag kSav{'S', 'A', 'V', '0'};
constexpr Tag kPpu{'P', 'P', 'U', '0'};
constexpr Tag kMeta{'M', 'E', 'T', 'A'};
constexpr Tag kMods{'M', 'O', 'D', 'S'};

// Where a section's payload lies, counted from the start of the container and past the section's
// own 8-byte header.
struct Span {
  ::u64 offset = 0;
  ::u64 length = 0;
};

// Returns false so that a caller can report and leave in one statement; a null err drops the
// message.
bool fail(std::string* err, const std::string& message) {
  if (err) *err = message;
  return false;
}

std::string tag_text(const Tag& t) { return std::string(t.data(), t.size()); }

// Fills a fixed 40-byte field with no terminator, zero-padded when the text is short or null. Save
// and load both build the field here, so equal hashes compare equal byte for byte.
void sha1_field(const char* rom_sha1, ::u8 out[40]) {
  std::memset(out, 0, 40);
  if (!rom_sha1) return;
  for (int i = 0; i < 40 && rom_sha1[i]; ++i) out[i] = static_cast<::u8>(rom_sha1[i]);
}

// A null registry and an empty one count the same: no MODS section is written and none is
// demanded.
bool catalog_active(const ModStateRegistry* registry) { return registry && !registry->entries.empty(); }

void append_section(SnapshotWriter& out, const Tag& tag, const std::vector<::u8>& payload) {
  out.bytes(tag.data(), tag.size());
  out.u32(static_cast<::u32>(payload.size()));
  out.bytes(payload.data(), payload.size());
}

::u32 get32(const ::u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<::u32>(p[3]) << 24); }

// Index from tag to payload over the caller's buffer. It copies no payload, so the buffer must
// outlive the map and its readers.
class SectionMap {
 public:
  SectionMap(const ::u8* data) : data_(data) {}
  // False when the tag is already there; the first span is kept.
  bool insert(const Tag& tag, Span span) { return spans_.emplace(tag, span).second; }
  bool has(const Tag& tag) const { return spans_.count(tag) != 0; }
  std::size_t size() const { return spans_.size(); }
  ::u64 length(const Tag& tag) const { return has(tag) ? spans_.at(tag).length : 0; }
  // Each call gives a new reader at the start of the section, so the checks can read a payload
  // without using it up for the restore.
  SnapshotReader reader(const Tag& tag) const {
    auto it = spans_.find(tag);
    if (it == spans_.end()) return SnapshotReader();
    return SnapshotReader(data_ + it->second.offset, static_cast<std::size_t>(it->second.length));
  }

 private:
  const ::u8* data_;
  std::map<Tag, Span> spans_;
};

// Everything a section holds is judged here, before anything in the machine
// changes: a section cut short, counts beyond what the hardware holds, or values a unit refuses fail the load.
bool check_sections(const SectionMap& map, std::string* err) {
  auto truncated = [&](const Tag& t) { return fail(err, "snapshot: truncated section: " + tag_text(t)); };
  auto invalid = [&](const Tag& t) { return fail(err, "snapshot: invalid section: " + tag_text(t)); };

  const SnapshotReader cpu = map.reader(kCpu);
  // The extra 4 bytes are the call depth stored behind the registers. They must be present before
  // get32 reads them.
  if (cpu.remaining() < kCpuBytes + 4) return truncated(kCpu);
  const ::u32 depth = get32(cpu.cursor + kCpuBytes);
  if (depth > kMaxCallDepth) return fail(err, "snapshot: call-return stack too deep");
  if (cpu.remaining() < kCpuBytes + 4 + 4ull * depth) return truncated(kCpu);

  // The bus part may stand alone (older states); a clock part, and then a mapper part, must be whole.
  const ::u64 bus = map.length(kBus);
  // Accepted lengths are the bus alone, bus plus clock, or bus plus clock plus mapper. Anything
  // between two of these steps is a part cut short, while bytes beyond the last step are let
  // through.
  const ::u64 own = gba::GbaBus::kOwnPayloadBytes;
  const ::u64 with_clock = own + gba::GbaRtc::kPayloadSize;
  if (bus < own || (bus > own && bus < with_clock) ||
      (bus > with_clock && bus < with_clock + gba::GbaMatrixMemory::kPayloadBytes))
    return truncated(kBus);
  // The clock judges its part from a reader that starts right behind the bus's own bytes. A state
  // without that part skips the check.
  if (bus > own) {
    const SnapshotReader whole = map.reader(kBus);
    if (!gba::GbaRtc::payload_acceptable(SnapshotReader(whole.cursor + own, static_cast<std::size_t>(bus - own))))
      return invalid(kBus);
  }

  const SnapshotReader io = map.reader(kIo);
  if (io.remaining() < gba::GbaIo::kPayloadBytes) return truncated(kIo);
  if (!gba::GbaIo::payload_acceptable(io)) return invalid(kIo);
  // Audio and save chip get no length test here: the unit's own check decides, and a refusal is
  // reported as invalid, not truncated.
  if (!gba::GbaAudio::payload_acceptable(map.reader(kAud))) return invalid(kAud);
  if (!gba::GbaSave::payload_acceptable(map.reader(kSav))) return invalid(kSav);
  if (map.length(kPpu) < kPpuPayloadBytes) return truncated(kPpu);
  if (map.has(kMeta) && map.length(kMeta) < kMetaBytes) return truncated(kMeta);
  return true;
}

// Overwrites the global processor state and the runtime's call stack. It reports no errors, so
// check_sections must have passed the section first.
void restore_cpu(SnapshotReader r) {
  r.bytes(&g_cpu, kCpuBytes);
  // States saved before status writes kept only the processor's bits may hold others; they
  // load, and read as the processor has them.
  g_cpu.cpsr &= PSR_IMPLEMENTED_BITS;
  for (::u32& spsr : g_cpu.spsr_bank) spsr &= PSR_IMPLEMENTED_BITS;
  const ::u32 depth = r.u32();
  ::u32 entries[kMaxCallDepth];
  // The clamp keeps the loop inside the local array whatever depth was read.
  const ::u32 kept = depth < kMaxCallDepth ? depth : kMaxCallDepth;
  for (::u32 i = 0; i < kept; ++i) entries[i] = r.u32();
  runtime_call_stack_restore(entries, kept);
  halvern::runtime_irq_forget_hostless();
}

}  // namespace

// Builds the state in a local buffer and moves it into out as the last step, so a failed save
// leaves out untouched.
bool save_state_bytes(const SnapshotContext& ctx, std::vector<::u8>* out, std::string* err) {
  if (!out) return fail(err, "snapshot: output buffer not provided");
  if (!ctx.bus || !ctx.ppu) return fail(err, "snapshot: bus/ppu not wired");

  SnapshotWriter mods;
  const bool with_mods = catalog_active(ctx.mod_state);
  // Mods go first, into their own buffer: a refusal ends the save early, and their size is known
  // for the reserve below.
  if (with_mods && !ctx.mod_state->serialize(mods, err)) return false;

  SnapshotWriter state;
  state.buffer.reserve(kTypicalStateBytes + mods.buffer.size());
  state.bytes(kMagic, sizeof kMagic);
  state.u32(kVersion);
  ::u8 sha[40];
  sha1_field(ctx.rom_sha1, sha);
  state.bytes(sha, sizeof sha);
  // The section count: processor, bus, I/O, audio, save chip, picture and META make seven, and
  // MODS is the eighth.
  state.u32(with_mods ? 8 : 7);

  SnapshotWriter cpu;
  cpu.bytes(&g_cpu, kCpuBytes);
  const ::u32 depth = runtime_call_stack_depth();
  const ::u32* stack = runtime_call_stack_data();
  cpu.u32(depth);
  for (::u32 i = 0; i < depth; ++i) cpu.u32(stack[i]);
  append_section(state, kCpu, cpu.buffer);

  // Each component appends straight after its section header; the length is filled in after.
  auto component = [&state](const Tag& tag, const auto& unit) {
    // The unit's size is unknown until it has written, so a zero holds the place. The place is
    // kept as an index because the buffer may move as it grows. A payload of 0x0102 bytes gets the
    // length bytes 02 01 00 00.
    state.bytes(tag.data(), tag.size());
    const std::size_t length_at = state.buffer.size();
    state.u32(0);
    unit.serialize(state);
    const std::size_t n = state.buffer.size() - length_at - 4;
    for (int i = 0; i < 4; ++i) state.buffer[length_at + i] = static_cast<::u8>(n >> (8 * i));
  };
  component(kBus, *ctx.bus);
  component(kIo, ctx.bus->io);
  component(kAud, ctx.bus->audio);
  component(kSav, ctx.bus->save);
  component(kPpu, *ctx.ppu);
  SnapshotWriter meta;
  // Counters the caller did not supply are stored as zero, so META keeps its fixed size.
  meta.u64(ctx.steps ? *ctx.steps : 0);
  meta.u64(ctx.cycles ? *ctx.cycles : 0);
  meta.u64(ctx.sync_frames ? *ctx.sync_frames : 0);
  append_section(state, kMeta, meta.buffer);
  if (with_mods) append_section(state, kMods, mods.buffer);

  *out = std::move(state.buffer);
  return true;
}

// Every check stands before restore_cpu. From that call on the machine is being changed and no
// path returns false.
bool load_state_bytes(const SnapshotContext& ctx, const ::u8* data, ::u64 size, std::string* err) {
  if (!ctx.bus || !ctx.ppu) return fail(err, "snapshot: bus/ppu not wired");
  if (!data || size == 0) return fail(err, "snapshot: empty/unreadable memory state");
  if (size < 4 || std::memcmp(data, kMagic, 4) != 0) return fail(err, "snapshot: bad magic (not a GBAS file)");

  SnapshotReader header(data, static_cast<std::size_t>(size));
  header.cursor += 4;
  const ::u32 version = header.u32();
  if (version != 1 && version != 2)
    return fail(err, "snapshot: version mismatch (file v" + std::to_string(version) + ", runtime v2)");
  // Zeros stand for what a short buffer lacks.
  ::u8 field[40] = {};
  // A short buffer still gets its ROM compared: with 30 bytes, 22 go into the field and the rest
  // stay zero. A null or empty rom_sha1 in the context skips the comparison.
  const ::u64 have = size > 8 ? size - 8 : 0;
  if (have) std::memcpy(field, data + 8, static_cast<std::size_t>(have < 40 ? have : 40));
  if (ctx.rom_sha1 && ctx.rom_sha1[0]) {
    ::u8 expected[40];
    sha1_field(ctx.rom_sha1, expected);
    if (std::memcmp(expected, field, sizeof field) != 0)
      return fail(err,
                  "snapshot: ROM SHA-1 mismatch (state was saved against "
                  "a different ROM)");
  }
  if (size < kHeaderBytes) return fail(err, "snapshot: truncated header");
  const ::u32 count = get32(data + 48);
  // Each section needs at least its 8-byte header, so a 100-byte container can hold no more than
  // 6. The size check above keeps the subtraction from wrapping.
  if (count > (size - kHeaderBytes) / 8) return fail(err, "snapshot: impossible section count");

  SectionMap map(data);
  std::vector<Tag> order;
  ::u64 at = kHeaderBytes;
  for (::u32 i = 0; i < count; ++i) {
    // The offset never passes size, so size - at cannot wrap. Comparing what is left also avoids a
    // sum that could overflow.
    if (size - at < 8) return fail(err, "snapshot: truncated section header");
    Tag tag;
    std::memcpy(tag.data(), data + at, 4);
    const ::u64 length = get32(data + at + 4);
    at += 8;
    if (length > size - at) return fail(err, "snapshot: section overruns file");
    if (!map.insert(tag, Span{at, length})) return fail(err, "snapshot: duplicate section");
    order.push_back(tag);
    at += length;
  }
  if (at != size) return fail(err, "snapshot: trailing container data");
  for (const Tag& t : {kCpu, kBus, kIo, kAud, kSav, kPpu})
    if (!map.has(t)) return fail(err, "snapshot: missing required section");
  // Version 1 must hold exactly the six required sections and META. Version 2 may carry unknown
  // tags, which are indexed and then ignored.
  if (version == 1) {
    bool exact = count == 7 && map.has(kMeta);
    for (const Tag& t : order)
      exact = exact && (t == kCpu || t == kBus || t == kIo || t == kAud || t == kSav || t == kPpu || t == kMeta);
    if (!exact) return fail(err, "snapshot: unsupported legacy v1 section catalog");
  }
  if (!check_sections(map, err)) return false;

  const bool active = catalog_active(ctx.mod_state);
  if (version == 1 && active) return fail(err, "snapshot: legacy v1 has no MODS migration for active mod catalog");
  if (active && !map.has(kMods)) return fail(err, "snapshot: missing MODS section for active mod catalog");
  // A MODS section is checked even when no catalog is active, then against an empty registry if
  // the caller gave none.
  if (map.has(kMods)) {
    ModStateRegistry empty;
    const ModStateRegistry& registry = ctx.mod_state ? *ctx.mod_state : empty;
    SnapshotReader r = map.reader(kMods);
    std::string message;
    if (!registry.preflight(r, &message))
      return fail(err, message.empty() ? std::string("snapshot: MODS preflight failed") : message);
  }

  restore_cpu(map.reader(kCpu));
  SnapshotReader bus = map.reader(kBus);
  ctx.bus->deserialize(bus);
  SnapshotReader io = map.reader(kIo);
  ctx.bus->io.deserialize(io);
  SnapshotReader aud = map.reader(kAud);
  ctx.bus->audio.deserialize(aud);
  SnapshotReader sav = map.reader(kSav);
  ctx.bus->save.deserialize(sav);
  SnapshotReader ppu = map.reader(kPpu);
  ctx.ppu->deserialize(ppu);
  // Without META the caller's counters keep their values.
  if (map.has(kMeta)) {
    SnapshotReader meta = map.reader(kMeta);
    const ::u64 steps = meta.u64();
    const ::u64 cycles = meta.u64();
    const ::u64 sync_frames = meta.u64();
    if (ctx.steps) *ctx.steps = steps;
    if (ctx.cycles) *ctx.cycles = cycles;
    if (ctx.sync_frames) *ctx.sync_frames = sync_frames;
  }
  // With no active catalog the section has only been checked, and nothing is restored from it.
  if (map.has(kMods) && active) {
    SnapshotReader r = map.reader(kMods);
    ctx.mod_state->restore(r, err);
  }
  return true;
}

// The state is built in full before the path is looked at, so a failed build touches no file.
bool save_state(const SnapshotContext& ctx, const char* path, std::string* err) {
  std::vector<::u8> bytes;
  if (!save_state_bytes(ctx, &bytes, err)) return false;
  const std::string target = path ? path : "";
  if (target.empty()) return fail(err, "snapshot: cannot open for write: ");
  // The old state stays in place until the new one is whole on disk.
  std::string why;
  // The wording depends on the text ": cannot create" in the writer's message, so a change there
  // changes which message appears here.
  if (!write_file_atomic(target, bytes.data(), bytes.size(), &why))
    return fail(err, (why.find(": cannot create") != std::string::npos ? "snapshot: cannot open for write: "
                                                                       : "snapshot: write failed: ") +
                         target + ": " + error_reason(why));
  return true;
}

bool load_state(const SnapshotContext& ctx, const char* path, std::string* err) {
  const std::string name = path ? path : "";
  if (!path) return fail(err, "snapshot: cannot open for read: ");
  std::vector<::u8> bytes;
  std::string why;
  // The file size is capped by the reader; a file that opens but is empty is reported separately
  // below.
  switch (read_regular_file(name, kMaxStateFileBytes, bytes, &why)) {
    case FileRead::Ok: break;
    case FileRead::Missing: return fail(err, "snapshot: cannot open for read: " + name);
    case FileRead::Failed: return fail(err, "snapshot: cannot read " + why);
  }
  if (bytes.empty()) return fail(err, "snapshot: empty/unreadable: " + name);
  return load_state_bytes(ctx, bytes.data(), bytes.size(), err);
}

}  // namespace halvern::debug
