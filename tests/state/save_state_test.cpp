/*
 * Checks that a machine state survives being written and read back, in memory and through files,
 * and that a damaged state is refused before it changes anything. Machines are built from
 * different numbers, one is saved, and its bytes go into another either untouched or after being
 * split into sections, edited and rebuilt. The processor and its call stack are global and not
 * part of a Machine, so fill_cpu has to run before the save or observation that should see its
 * values. Refusals are compared by their exact message, which ties the tests to the order in which
 * the loader makes its checks.
 */
#include "debug/snapshot/save_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "debug/mod_state/mod_state.h"
#include "runtime/core/runtime_api.h"
#include "state/machine.h"

namespace {

using halvern::debug::load_state_bytes;
using halvern::debug::save_state_bytes;
using state_test::build_state;
using state_test::fill_cpu;
using state_test::Machine;
using state_test::observe;
using state_test::Section;
using state_test::split_state;

// Forty lower-case hex digits, the width of the digest field in the header, which stores them as
// text.
constexpr const char* kSha = "0123456789abcdef0123456789abcdef01234567";

// Returns an empty string for an accepted state and the message for a refused one. A refusal
// without a message becomes "(no message)", so it cannot pass for success.
std::string load(Machine& m, const std::vector<u8>& bytes, const char* sha = kSha) {
  std::string err;
  if (load_state_bytes(m.context(sha), bytes.data(), bytes.size(), &err)) return "";
  return err.empty() ? "(no message)" : err;
}

// Returns an empty payload when the tag is absent, so a missing section and an empty one look the
// same to the caller.
std::vector<u8> payload_of(const std::vector<Section>& sections, const std::string& tag) {
  for (const Section& s : sections)
    if (s.tag == tag) return s.payload;
  return {};
}

// Works on its own copy of the list, which lets many damaged variants be made from one good set of
// sections. The tag should occur once, since the payload is moved into the section that matches.
std::vector<Section> with_payload(std::vector<Section> sections, const std::string& tag, std::vector<u8> payload) {
  for (Section& s : sections)
    if (s.tag == tag) s.payload = std::move(payload);
  return sections;
}

TEST(SaveStateContainer, WholeMachineRoundTripsByteForByte) {
  Machine a(1);
  fill_cpu(11, 5);
  // Both machines share g_cpu and the next fill_cpu overwrites it, so the expected values have to
  // be copied now.
  const ArmCpuState cpu_a = g_cpu;
  const std::vector<u8> state = a.save();
  ASSERT_FALSE(state.empty());

  Machine b(2);
  // A call stack of 300 entries makes the load shrink it to the saved 5 and not just fill an empty
  // one.
  fill_cpu(22, 300);
  ASSERT_NE(observe(a), observe(b));
  ASSERT_EQ(load(b, state), "");
  EXPECT_EQ(std::memcmp(&g_cpu, &cpu_a, sizeof g_cpu), 0);
  EXPECT_EQ(runtime_call_stack_depth(), 5u);
  EXPECT_EQ(std::memcmp(b.bus->ewram, a.bus->ewram, sizeof a.bus->ewram), 0);
  EXPECT_EQ(std::memcmp(b.bus->io.regs, a.bus->io.regs, sizeof a.bus->io.regs), 0);
  EXPECT_EQ(b.bus->save.sram, a.bus->save.sram);
  EXPECT_EQ(b.ppu->line, a.ppu->line);
  EXPECT_EQ(b.steps, a.steps);
  EXPECT_EQ(b.cycles, a.cycles);
  EXPECT_EQ(b.sync_frames, a.sync_frames);
  // Saving again compares every saved byte, including fields that have no check of their own
  // above.
  EXPECT_EQ(b.save(), state);
}

// A state saved while status writes still kept bits 8-27 loads; the status words read as the
// processor has them, everything else as saved.
TEST(SaveStateContainer, StatusBitsTheProcessorLacksAreDroppedOnLoad) {
  Machine a(1);
  fill_cpu(12, 2);
  // Sets bits 8 to 27, the ones the loaded status word must not have.
  g_cpu.cpsr |= 0x0FFFFF00u;
  for (u32& spsr : g_cpu.spsr_bank) spsr |= 0x00FF0F00u;
  ArmCpuState want = g_cpu;
  // The mask keeps the top four bits and the low eight. It is applied to a copy taken after the
  // extra bits were set, so all other processor fields are expected exactly as saved.
  want.cpsr &= 0xF00000FFu;
  for (u32& spsr : want.spsr_bank) spsr &= 0xF00000FFu;
  const std::vector<u8> state = a.save();

  Machine b(2);
  fill_cpu(13, 0);
  ASSERT_EQ(load(b, state), "");
  EXPECT_EQ(std::memcmp(&g_cpu, &want, sizeof g_cpu), 0);
  EXPECT_EQ(runtime_call_stack_depth(), 2u);
}

TEST(SaveStateContainer, LayoutOfAWrittenState) {
  Machine m(3);
  fill_cpu(5, 3);
  const std::vector<u8> state = m.save();
  ASSERT_GE(state.size(), 52u);
  // The magic is followed by version 2 as a four-byte little-endian number; the digest starts at
  // offset 8, the section count at 48 and the first section at 52.
  EXPECT_EQ(std::memcmp(state.data(), "GBAS\x02\0\0\0", 8), 0);
  EXPECT_EQ(std::memcmp(state.data() + 8, kSha, 40), 0);
  EXPECT_EQ(state[48], 7);
  const std::vector<Section> sections = split_state(state);
  std::vector<std::string> tags;
  for (const Section& s : sections) tags.push_back(s.tag);
  // The order is part of what is checked, and other tests lean on it, for example by dropping META
  // as the last section.
  EXPECT_EQ(tags, (std::vector<std::string>{"CPU0", "BUS0", "IO_0", "AUD0", "SAV0", "PPU0", "META"}));
  // A fixed part of 184 bytes, then four bytes for each of the three call stack entries.
  EXPECT_EQ(payload_of(sections, "CPU0").size(), 184u + 4 * 3);
  EXPECT_EQ(payload_of(sections, "BUS0").size(), 395416u);
  EXPECT_EQ(payload_of(sections, "IO_0").size(), 1169u);
  EXPECT_EQ(payload_of(sections, "PPU0").size(), 115223u);
  const std::vector<u8> meta = payload_of(sections, "META");
  ASSERT_EQ(meta.size(), 24u);
  u64 steps = 0;
  std::memcpy(&steps, meta.data(), 8);
  EXPECT_EQ(steps, m.steps);

  // A null digest writes zeros; a null counter is saved as 0 and skipped on load.
  halvern::debug::SnapshotContext ctx = m.context(nullptr);
  ctx.cycles = nullptr;
  std::vector<u8> bare;
  ASSERT_TRUE(save_state_bytes(ctx, &bare, nullptr));
  EXPECT_EQ(std::string(bare.begin() + 8, bare.begin() + 48), std::string(40, '\0'));
  const std::vector<u8> bare_meta = payload_of(split_state(bare), "META");
  // The cycle counter is the second eight-byte field of META.
  EXPECT_EQ(std::vector<u8>(bare_meta.begin() + 8, bare_meta.begin() + 16), std::vector<u8>(8, 0));
  const u64 cycles_before = m.cycles;
  // Cleared so that a value other than zero afterwards can only come from the load.
  m.steps = 0;
  ASSERT_TRUE(load_state_bytes(ctx, bare.data(), bare.size(), nullptr));
  EXPECT_EQ(m.cycles, cycles_before);
  EXPECT_NE(m.steps, 0u);
}

TEST(SaveStateContainer, SaveNeedsOutputAndMachine) {
  Machine m(4);
  std::string err;
  EXPECT_FALSE(save_state_bytes(m.context(), nullptr, &err));
  EXPECT_EQ(err, "snapshot: output buffer not provided");
  halvern::debug::SnapshotContext ctx = m.context();
  ctx.ppu = nullptr;
  // Gives the buffer known contents, to show that a failed save leaves it alone.
  std::vector<u8> out{1, 2, 3};
  EXPECT_FALSE(save_state_bytes(ctx, &out, &err));
  EXPECT_EQ(err, "snapshot: bus/ppu not wired");
  EXPECT_EQ(out, (std::vector<u8>{1, 2, 3}));
  // These three bytes are no valid state either, but the missing ppu is reported first.
  EXPECT_FALSE(load_state_bytes(ctx, out.data(), out.size(), &err));
  EXPECT_EQ(err, "snapshot: bus/ppu not wired");
}

TEST(SaveStateContainer, VersionOneWithTheSevenSectionsLoads) {
  Machine a(5);
  fill_cpu(6, 2);
  std::vector<u8> state = a.save();
  state[4] = 1;
  Machine b(6);
  fill_cpu(7, 9);
  ASSERT_EQ(load(b, state), "");
  // Loading version 1 and saving again gives version 2, so the byte is set back before the two are
  // compared.
  state[4] = 2;
  EXPECT_EQ(b.save(), state);
}

TEST(SaveStateContainer, ForeignSectionIsIgnoredInVersionTwoOnly) {
  Machine a(7);
  fill_cpu(8, 1);
  std::vector<Section> sections = split_state(a.save());
  // Version 2 skips a tag it doesn't know, while version 1 accepts only its fixed set of seven
  // sections.
  sections.push_back({"XTRA", {1, 2, 3}});
  Machine b(8);
  EXPECT_EQ(load(b, build_state(2, kSha, sections)), "");
  EXPECT_EQ(b.save(), a.save());
  Machine c(9);
  EXPECT_EQ(load(c, build_state(1, kSha, sections)), "snapshot: unsupported legacy v1 section catalog");
}

TEST(SaveStateContainer, StateWithoutMetaLeavesTheCounters) {
  Machine a(10);
  std::vector<Section> sections = split_state(a.save());
  // META is written last, so this removes exactly that section. Version 2 does not require it and
  // version 1 does.
  sections.pop_back();
  Machine b(11);
  const u64 steps = b.steps;
  EXPECT_EQ(load(b, build_state(2, kSha, sections)), "");
  EXPECT_EQ(b.steps, steps);
  EXPECT_EQ(load(b, build_state(1, kSha, sections)), "snapshot: unsupported legacy v1 section catalog");
}

TEST(SaveStateContainer, DigestIsComparedOnlyWhenTheRunHasOne) {
  Machine a(12);
  const std::vector<u8> state = a.save();
  Machine b(13);
  // The same digits in upper case count as a different digest, because the comparison is by
  // character.
  EXPECT_EQ(load(b, state, "0123456789ABCDEF0123456789ABCDEF01234567"),
            "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)");
  EXPECT_EQ(load(b, state, ""), "");
  std::vector<u8> other = state;
  // Offset 20 is character 12 of the digest, so "c" becomes "b"; without a digest for the run the
  // change goes unnoticed.
  other[20] ^= 1;
  EXPECT_EQ(load(b, other, nullptr), "");
}

// Every refused input leaves the machine exactly as it was, and says why.
TEST(SaveStateContainer, MalformedInputIsRefusedAndChangesNothing) {
  Machine source(14);
  fill_cpu(15, 4);
  const std::vector<u8> good = source.save();
  const std::vector<Section> sections = split_state(good);
  auto dropped = [&](const std::string& tag) {
    std::vector<Section> s;
    for (const Section& x : sections)
      if (x.tag != tag) s.push_back(x);
    return s;
  };
  auto cut = [&](const std::string& tag, std::size_t keep) {
    std::vector<u8> p = payload_of(sections, tag);
    p.resize(keep);
    return build_state(2, kSha, with_payload(sections, tag, p));
  };
  std::vector<u8> cpu_deep = payload_of(sections, "CPU0");
  // Bytes 180 to 183 hold the call stack depth, low byte first: 0x01 and 0x04 give 0x0401, or
  // 1025.
  cpu_deep[180] = 0x01;
  cpu_deep[181] = 0x04;  // depth 1025
  // Room for all 1025 entries is added, so the refusal is about the depth and not about missing
  // bytes.
  cpu_deep.resize(184 + 4 * 1025);
  std::vector<u8> cpu_short = payload_of(sections, "CPU0");
  cpu_short[180] = 5;  // five entries claimed, four present
  std::vector<u8> io_bad = payload_of(sections, "IO_0");
  io_bad[1121] = 0x00;
  io_bad[1122] = 0x04;  // a timer accumulator of 1024
  std::vector<u8> sav_bad = payload_of(sections, "SAV0");
  sav_bad.resize(sav_bad.size() - 1);
  std::vector<u8> duplicate = good;
  {
    std::vector<Section> s = sections;
    // Index 5 is PPU0, which now appears a second time after META.
    s.push_back(s[5]);
    duplicate = build_state(2, kSha, s);
  }
  std::vector<u8> trailing = build_state(2, kSha, sections);
  trailing.push_back(0);
  std::vector<u8> count_high = good;
  // Claims eight sections where seven follow, so the reader finds no bytes for the eighth header.
  count_high[48] = 8;
  std::vector<u8> overrun = good;
  // Raises the length of CPU0 to 65535. That still fits in the file, so the next header is read
  // from inside the BUS0 payload, and the overrun comes from a length found there.
  overrun[52 + 4] = 0xFF;
  overrun[52 + 5] = 0xFF;
  std::vector<u8> cut_section_header = build_state(2, kSha, sections);
  // Takes off the 24 bytes of META and its eight-byte header, then leaves five bytes of that
  // header in place.
  cut_section_header.resize(cut_section_header.size() - 24 - 8 + 5);
  // The clock's seconds (offset 33 of its part) near the 64-bit limits.
  auto clock_at = [&](u64 seconds) {
    std::vector<u8> p = payload_of(sections, "BUS0");
    // Writes the seconds low byte first, behind the bus's own bytes, where the clock's part
    // begins.
    for (int i = 0; i < 8; ++i) p[gba::GbaBus::kOwnPayloadBytes + 33 + i] = static_cast<u8>(seconds >> (8 * i));
    return build_state(2, kSha, with_payload(sections, "BUS0", p));
  };
  std::vector<u8> one_section_59(good.begin(), good.begin() + 52);
  one_section_59[48] = 1;
  // Seven bytes remain after the 52-byte header, one too few for even an empty section, so a count
  // of 1 is impossible.
  one_section_59.resize(59);

  // Several cases fix the order of the checks. A file with the magic alone has its absent version
  // read as 0, and a header cut inside the digest is a mismatch, although the twelve characters
  // present agree. Cut at 50 bytes, the digest is complete and the section count is what is
  // missing.
  const struct {
    const char* name;
    std::vector<u8> bytes;
    std::string message;
  } cases[] = {
      {"empty", {}, "snapshot: empty/unreadable memory state"},
      {"short magic", {'G', 'B'}, "snapshot: bad magic (not a GBAS file)"},
      {"bad magic", {'G', 'B', 'A', 'X', 2, 0, 0, 0}, "snapshot: bad magic (not a GBAS file)"},
      {"magic only", {'G', 'B', 'A', 'S'}, "snapshot: version mismatch (file v0, runtime v2)"},
      {"version 3", build_state(3, kSha, sections), "snapshot: version mismatch (file v3, runtime v2)"},
      {"header cut, digest checked",
       {'G', 'B', 'A', 'S', 2, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'},
       "snapshot: ROM SHA-1 mismatch (state was saved against a different "
       "ROM)"},
      {"header cut", std::vector<u8>(good.begin(), good.begin() + 50), "snapshot: truncated header"},
      {"no sections", build_state(2, kSha, {}), "snapshot: missing required section"},
      {"count beyond bytes", one_section_59, "snapshot: impossible section count"},
      {"count higher than sections", count_high, "snapshot: truncated section header"},
      {"section header cut", cut_section_header, "snapshot: truncated section header"},
      {"section overruns", overrun, "snapshot: section overruns file"},
      {"duplicate", duplicate, "snapshot: duplicate section"},
      {"trailing", trailing, "snapshot: trailing container data"},
      {"missing PPU0", build_state(2, kSha, dropped("PPU0")), "snapshot: missing required section"},
      {"v1 with seven but no META", build_state(1, kSha, dropped("META")),
       "snapshot: unsupported legacy v1 section catalog"},
      {"CPU0 cut", cut("CPU0", 100), "snapshot: truncated section: CPU0"},
      {"CPU0 entries missing", build_state(2, kSha, with_payload(sections, "CPU0", cpu_short)),
       "snapshot: truncated section: CPU0"},
      {"CPU0 too deep", build_state(2, kSha, with_payload(sections, "CPU0", cpu_deep)),
       "snapshot: call-return stack too deep"},
      {"BUS0 cut in memory", cut("BUS0", 0x40000 + 10), "snapshot: truncated section: BUS0"},
      {"BUS0 cut in clock", cut("BUS0", gba::GbaBus::kOwnPayloadBytes + 20), "snapshot: truncated section: BUS0"},
      {"BUS0 cut in mapper", cut("BUS0", gba::GbaBus::kOwnPayloadBytes + 42 + 50), "snapshot: truncated section: BUS0"},
      {"clock near the top of 64 bits", clock_at(0x7FFFFFFFFFFFFFF0ull), "snapshot: invalid section: BUS0"},
      {"clock near the bottom of 64 bits", clock_at(0x8000000000000010ull), "snapshot: invalid section: BUS0"},
      {"clock a second past 9999", clock_at(253402300800ull), "snapshot: invalid section: BUS0"},
      {"IO_0 cut", cut("IO_0", 1024), "snapshot: truncated section: IO_0"},
      {"IO_0 timer out of range", build_state(2, kSha, with_payload(sections, "IO_0", io_bad)),
       "snapshot: invalid section: IO_0"},
      {"AUD0 cut", cut("AUD0", 200), "snapshot: invalid section: AUD0"},
      {"SAV0 cut", build_state(2, kSha, with_payload(sections, "SAV0", sav_bad)), "snapshot: invalid section: SAV0"},
      {"PPU0 cut", cut("PPU0", 1000), "snapshot: truncated section: PPU0"},
      {"META cut", cut("META", 10), "snapshot: truncated section: META"},
  };

  Machine target(16);
  fill_cpu(17, 6);
  // Taken once for the whole table, since no case may change the target; a change made by one case
  // would also fail the cases after it.
  const std::vector<u8> before = observe(target);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(target, c.bytes), c.message);
    EXPECT_EQ(observe(target), before);
  }
}

// A bus payload written before the cartridge devices were saved still loads.
TEST(SaveStateContainer, BusPayloadWithoutCartridgeDevicesLoads) {
  Machine a(18);
  std::vector<Section> sections = split_state(a.save());
  std::vector<u8> bus = payload_of(sections, "BUS0");
  // Cut exactly where the bus's own bytes end. The malformed cases above show that a cut further
  // on, inside the clock or the mapper, is refused.
  bus.resize(gba::GbaBus::kOwnPayloadBytes);
  Machine b(19);
  const std::vector<u8> clock_before = payload_of(split_state(b.save()), "BUS0");
  ASSERT_EQ(load(b, build_state(2, kSha, with_payload(sections, "BUS0", bus))), "");
  const std::vector<u8> after = payload_of(split_state(b.save()), "BUS0");
  // The bus's own bytes come from the loaded state, while the device bytes behind them must still
  // be those the machine had before the load.
  EXPECT_TRUE(std::equal(bus.begin(), bus.end(), after.begin()));
  EXPECT_TRUE(std::equal(clock_before.begin() + static_cast<long>(bus.size()), clock_before.end(),
                         after.begin() + static_cast<long>(bus.size())));
}

class SaveStateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // picked.
    char tmpl[] = "/tmp/state_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(SaveStateFiles, FileRoundTripReplacesTheOldStateWhole) {
  Machine a(20);
  fill_cpu(21, 2);
  const std::string path = (dir / "slot1.state").string();
  {
    // The inner scope closes the stream, so the old content is on disk before the save replaces
    // it.
    std::ofstream old(path, std::ios::binary);
    old << "previous";
  }
  std::string err;
  ASSERT_TRUE(halvern::debug::save_state(a.context(), path.c_str(), &err)) << err;
  // No temporary file may be left next to the target once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  Machine b(22);
  ASSERT_TRUE(halvern::debug::load_state(b.context(), path.c_str(), &err)) << err;
  EXPECT_EQ(b.save(), a.save());
}

// The window shows the reason, so every failure ends with it.
TEST_F(SaveStateFiles, FailuresNameThePathAndKeepTheTarget) {
  Machine m(23);
  std::string err;
  const std::string missing = (dir / "none.state").string();
  EXPECT_FALSE(halvern::debug::load_state(m.context(), missing.c_str(), &err));
  EXPECT_EQ(err, "snapshot: cannot open for read: " + missing);
  const std::string empty = (dir / "empty.state").string();
  // Opening and closing a stream creates a file of zero length, which is reported differently from
  // a missing one.
  std::ofstream(empty).close();
  EXPECT_FALSE(halvern::debug::load_state(m.context(), empty.c_str(), &err));
  EXPECT_EQ(err, "snapshot: empty/unreadable: " + empty);
  // The parent directory does not exist, so the open itself fails and the system's reason ends the
  // message.
  const std::string unwritable = (dir / "no_such_dir" / "x.state").string();
  EXPECT_FALSE(halvern::debug::save_state(m.context(), unwritable.c_str(), &err));
  EXPECT_EQ(err, "snapshot: cannot open for write: " + unwritable + ": No such file or directory");

  // A target that cannot be replaced keeps its old bytes.
  const std::filesystem::path blocked = dir / "blocked.state";
  // A directory with a file in it stands where the state should go; the file must survive, and the
  // failed save must leave no temporary file.
  std::filesystem::create_directory(blocked);
  std::ofstream(blocked / "keep").close();
  EXPECT_FALSE(halvern::debug::save_state(m.context(), blocked.c_str(), &err));
  EXPECT_EQ(err, "snapshot: write failed: " + blocked.string() + ": not a regular file");
  EXPECT_TRUE(std::filesystem::exists(blocked / "keep"));
  EXPECT_FALSE(std::filesystem::exists(blocked.string() + ".tmp"));
}

}  // namespace
