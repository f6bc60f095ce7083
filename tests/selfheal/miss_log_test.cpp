// The dispatch-miss handler: the miss log, the notice and verbose lines, the trace on miss,
// the RAM images and strict static mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "heal_console.h"
#include "heal_tables.h"
#include "runtime/selfheal/self_heal.h"

namespace heal_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr u32 kCode = 0x03001000;
constexpr u32 kRet = 0x03002000;
const char kNotice[] =
    "self_heal: missing static coverage detected; healing in the background and recording a TOML proposal. Set "
    "HALVERN_SELFHEAL_VERBOSE=1 for per-PC diagnostics.\n";

// The search resumes one character after each match, so overlapping matches count separately: "aa"
// is found twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class MissLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The notice flag survives self_heal_reset and so the building of a new console. Without this
    // line only the first test of the process to cause a miss could see the notice.
    halvern::g_miss_notice_logged = false;
    halvern::miss_ewram_captured = false;
    halvern::miss_iwram_captured = false;
    g_cpu.cpsr = 0x1F;
    c.poke_code(kCode, {arm::kAddR0_1, arm::kBxLr});
    c.poke_code(kRet, {arm::kSelfLoop});
  }

  // One miss at target from top level, returning to kRet.
  void miss(u32 target, bool thumb = false) {
    // The handler is called directly, without a table lookup, and nothing is pushed, so the bridge
    // behind it runs at top level and stops at R14. The state bit has to match thumb, as the
    // record takes its instruction set from the processor state.
    g_cpu.cpsr = thumb ? (0x1F | CPSR_T_BIT) : 0x1F;
    g_cpu.R[14] = kRet;
    runtime_dispatch_miss(target);
  }

  // A mod hook that takes over at the address, so nothing there needs to be runnable.
  void take_over_at(u32 pc, bool thumb = false) {
    g_mod_hook.pc = pc;
    g_mod_hook.thumb = thumb;
    // Setting R15 to kRet stands in for the function's return, and the result 1 tells the caller
    // that nothing at the address is to be run.
    g_mod_hook.take_over = [] {
      g_cpu.R[15] = kRet;
      return 1;
    };
  }

  Console c;
};

// The three misses use an ARM entry, the same address as Thumb, and an ARM entry that the hook
// takes over, and all of them count. The second runs the ARM bytes as Thumb: 0xE2800001 becomes
// 0x0001, a shift, and 0xE280, a branch to 0x03001506.
TEST_F(MissLog, RepeatedMissesShareOneRecordAndOneNotice) {
  testing::internal::CaptureStderr();
  miss(kCode);
  miss(kCode | 1, true);  // bit 0 ignored; the record takes the latest instruction set
  take_over_at(kCode);
  miss(kCode);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(halvern::g_misses.size(), 1u);
  const halvern::MissRec& rec = halvern::g_misses.at(kCode);
  EXPECT_EQ(rec.count, 3u);
  EXPECT_FALSE(rec.thumb) << "a Thumb miss followed by an ARM miss";
  EXPECT_EQ(occurrences(err, kNotice), 1u) << err;
  EXPECT_EQ(halvern::self_heal_distinct_misses(), 1u);
  EXPECT_TRUE(halvern::self_heal_any_misses());
  EXPECT_EQ(halvern::self_heal_interpreted_insns(), halvern::g_interp_insns);
  EXPECT_GT(halvern::g_interp_insns, 0u);
}

// The count starts again at 1 because the record is gone, but the notice is meant once per process
// and stays silent the second time.
TEST_F(MissLog, ResetForgetsTheLogButNotTheNotice) {
  testing::internal::CaptureStderr();
  miss(kCode);
  halvern::self_heal_reset();
  EXPECT_FALSE(halvern::self_heal_any_misses());
  EXPECT_EQ(halvern::g_interp_insns, 0u);
  miss(kCode);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(halvern::g_misses.at(kCode).count, 1u) << "a first miss again";
  EXPECT_EQ(occurrences(err, kNotice), 1u);
}

struct VerboseCase {
  const char* name;
  u32 pc;
  bool thumb;
  const char* line;
};

class VerboseMiss : public MissLog, public ::testing::WithParamInterface<VerboseCase> {};

// Two misses give one line, and the general notice is neither printed nor marked as given, so it
// is still due once verbose mode is off. The symbol covers 0x08000E00 to 0x080011FF, which puts
// 0x08001000 at +0x200; the BIOS address has no symbol near it and its line names none.
TEST_P(VerboseMiss, OneLinePerNewAddressWithItsHint) {
  const VerboseCase& p = GetParam();
  static const GbaSymbolEntry kCart[] = {{0x08000E00, 0x400, "heal_near_fn"}};
  gba_symbol_register_cart(kCart, 1);
  ScopedEnv verbose("HALVERN_SELFHEAL_VERBOSE", "1");
  take_over_at(p.pc, p.thumb);
  testing::internal::CaptureStderr();
  miss(p.pc, p.thumb);
  miss(p.pc, p.thumb);
  const std::string err = testing::internal::GetCapturedStderr();
  // The symbol table is process-wide, so it is emptied before later tests look up names.
  gba_symbol_register_cart(nullptr, 0);
  EXPECT_EQ(occurrences(err, p.line), 1u) << err;
  EXPECT_THAT(err, Not(HasSubstr("self_heal: missing static coverage")));
  EXPECT_FALSE(halvern::g_miss_notice_logged);
}

// The closing advice depends on the address: one in the BIOS names the generator run for the BIOS,
// one in the cartridge names game.toml.
INSTANTIATE_TEST_SUITE_P(
    Hints, VerboseMiss,
    ::testing::Values(
        VerboseCase{"bios", 0x00000F00, false,
                    "runtime_arm: SELF-HEAL dispatch miss for pc=0x00000F00 (arm) - no generated function; bridging "
                    "through the interpreter and recording for a TOML proposal (Stage-1 self-healing; NOT fully "
                    "static). Re-run `halvern_gen --bios bios/gba_bios.bin --config bios/gba_bios.toml` after "
                    "merging the proposal.\n"},
        VerboseCase{"cart", 0x08001000, true,
                    "runtime_arm: SELF-HEAL dispatch miss for pc=0x08001000 <near heal_near_fn+0x200> (thumb) - no "
                    "generated function; bridging through the interpreter and recording for a TOML proposal "
                    "(Stage-1 self-healing; NOT fully static). Merge the proposal into game.toml and regenerate.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// miss() leaves the call-return stack empty, which is what this line reports, and the LR it shows
// is the kRet placed in R14. The second miss is bridged as well but prints nothing.
TEST_F(MissLog, VerboseBridgeNoticeAtTopLevelOncePerAddress) {
  ScopedEnv verbose("HALVERN_SELFHEAL_VERBOSE", "1");
  testing::internal::CaptureStderr();
  miss(kCode);
  miss(kCode);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err,
                        "runtime_arm: SELF-HEAL bridge entered at top level (empty call-return stack) for "
                        "pc=0x03001000; LR=0x03002000 (fallback stop) - will heal to the next static entry. [logged "
                        "once/PC; see exit miss-report for counts]\n"),
            1u)
      << err;
}

// on_miss and depth are the texts of the two environment variables, and a null pointer leaves the
// variable unset.
struct TraceCase {
  const char* name;
  const char* on_miss;
  const char* depth;
  u32 dumps_for_code;   // dumps expected at the first miss of kCode
  u32 dumps_for_other;  // and of kOther
  u32 events;           // "last N event(s)" of each dump
};

constexpr u32 kOther = 0x03001100;

class TraceOnMiss : public MissLog, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceOnMiss, DumpsOnTheFirstMissOfTheChosenAddresses) {
  const TraceCase& p = GetParam();
  c.poke_code(kOther, {arm::kBxLr});
  g_runtime_trace_enabled = 1;
  // 700 events are more than the default depth of 512, so the cut shows in the count. Recording is
  // on only for this loop, so code run by the misses adds no events.
  for (u32 i = 0; i < 700; ++i) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000000 + 4 * i, 0, 0, 0);
  g_runtime_trace_enabled = 0;
  ScopedEnv on("HALVERN_TRACE_ON_DISPATCH_MISS", p.on_miss);
  ScopedEnv depth("HALVERN_TRACE_DUMP_DEPTH", p.depth);
  testing::internal::CaptureStderr();
  miss(kCode);
  // The second miss of kCode must not dump again, so each address contributes at most one dump.
  miss(kCode);
  miss(kOther);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "runtime_trace: dispatch-miss trace for pc=0x03001000\n"), p.dumps_for_code) << err;
  EXPECT_EQ(occurrences(err, "runtime_trace: dispatch-miss trace for pc=0x03001100\n"), p.dumps_for_other);
  const std::string last = "runtime_trace: last " + std::to_string(p.events) + " event(s)\n";
  EXPECT_EQ(occurrences(err, last), p.dumps_for_code + p.dumps_for_other) << err.substr(0, 400);
}

// The decimal 50335744 is 0x03001000, so that case picks kCode alone. Only the plain text "1"
// picks every address: "01" brings no dump, nor does an empty value. A depth of 0 falls back to
// 512.
INSTANTIATE_TEST_SUITE_P(Variants, TraceOnMiss,
                         ::testing::Values(TraceCase{"every_address", "1", nullptr, 1, 1, 512},
                                           TraceCase{"hex_address", "0x03001100", "5", 0, 1, 5},
                                           TraceCase{"decimal_address", "50335744", "9", 1, 0, 9},
                                           TraceCase{"zero_depth_means_512", "1", "0", 1, 1, 512},
                                           TraceCase{"leading_zero_reads_as_one", "01", nullptr, 0, 0, 0},
                                           TraceCase{"empty", "", nullptr, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RamCase {
  const char* name;
  const char* variable;
  u32 pc;
  u32 size;
  const char* label;
};

class RamImage : public MissLog, public ::testing::WithParamInterface<RamCase> {};

// The first miss fails to write its file, and the next one writes the image although the address
// is already on record: the image depends on whether one has been captured and not on the address
// being new.
TEST_P(RamImage, WrittenOnceOnTheFirstMissInThatMemory) {
  const RamCase& p = GetParam();
  TempDir dir;
  const std::string path = dir.path("ram.bin");
  const u8* ram = p.size == 0x40000 ? c.bus->ewram : c.bus->iwram;
  c.poke_code(p.pc, {arm::kAddR0_1, arm::kBxLr});
  // This marker dates the image. It is overwritten between the two later misses, so finding
  // 0xA5A55A5A in the file proves that the second of them did not write again.
  c.poke32(p.pc + 0x100, 0xA5A55A5A);
  {
    // A path that cannot be created costs nothing and leaves the next miss to try again.
    ScopedEnv bad(p.variable, dir.path("missing/ram.bin").c_str());
    miss(p.pc);
  }
  ScopedEnv env(p.variable, path.c_str());
  testing::internal::CaptureStderr();
  miss(p.pc + 0);
  c.poke32(p.pc + 0x100, 0x11111111);
  miss(p.pc);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string expected = std::string("runtime_arm: captured live ") + p.label +
                               " at RAM dispatch miss pc=0x" + (p.pc == 0x02000400 ? "02000400" : "03001000") +
                               " path=\"" + path + "\"\n";
  EXPECT_EQ(occurrences(err, expected), 1u) << err;
  const std::string image = read_text(path);
  ASSERT_EQ(image.size(), p.size);
  // Only the first 0x100 bytes are compared with live memory, as the marker further on has changed
  // since the image was taken.
  EXPECT_EQ(std::memcmp(image.data(), ram, 0x100), 0);
  u32 word;
  // Clearing the low bits gives the start of the memory: 0x02000400 lies in the one at 0x02000000,
  // so the marker is at offset 0x500, and for 0x03001000 it is at 0x1100.
  std::memcpy(&word, image.data() + (p.pc + 0x100 - (p.pc & ~(p.size - 1))), 4);
  EXPECT_EQ(word, 0xA5A55A5Au) << "the image is the one of the first miss";
}

INSTANTIATE_TEST_SUITE_P(
    Memories, RamImage,
    ::testing::Values(RamCase{"ewram", "HALVERN_MISS_EWRAM_DUMP", 0x02000400, 0x40000, "EWRAM"},
                      RamCase{"iwram", "HALVERN_MISS_IWRAM_DUMP", 0x03001000, 0x8000, "IWRAM"}),
    [](const auto& info) { return std::string(info.param.name); });

// The variable is set, but the miss lies in the other memory. The captured flag has to stay clear,
// or the first real miss in EWRAM would find its image already used up.
TEST_F(MissLog, NoImageForAMissOutsideThatMemory) {
  TempDir dir;
  ScopedEnv env("HALVERN_MISS_EWRAM_DUMP", dir.path("ewram.bin").c_str());
  miss(kCode);  // IWRAM
  EXPECT_FALSE(std::filesystem::exists(dir.path("ewram.bin")));
  EXPECT_FALSE(halvern::miss_ewram_captured);
}

// The process that dies is a child, but the file it wrote stays on disk, so the test can check its
// size afterwards. That file proves the image is written before the stop. The trace dump follows
// the message and is empty because nothing was recorded.
TEST_F(MissLog, StrictModeStopsAtTheFirstMissAfterTheRamImage) {
  TempDir dir;
  const std::string path = dir.path("ewram.bin");
  ScopedEnv strict("HALVERN_STRICT_STATIC", "1");
  ScopedEnv env("HALVERN_MISS_EWRAM_DUMP", path.c_str());
  EXPECT_DEATH(miss(0x02000400, true),
               "runtime_arm: STRICT_STATIC dispatch miss for pc=0x02000400 \\(thumb\\) \xE2\x80\x94 interpreter and "
               "overlay fallback are disabled\\. Add reviewed static discovery/code-copy metadata and "
               "regenerate\\.\n(.|\n)*runtime_trace: last 0 event\\(s\\)");
  EXPECT_EQ(std::filesystem::file_size(path), 0x40000u);
}

// The value "0" counts as off even though the variable exists, so the miss is recorded and bridged
// and the process goes on.
TEST_F(MissLog, StrictSwitchFollowsTheSwitchRule) {
  ScopedEnv strict("HALVERN_STRICT_STATIC", "0");
  miss(kCode);
  EXPECT_EQ(halvern::g_misses.at(kCode).count, 1u);
}

TEST(Identity, NullTextsAreEmpty) {
  halvern::self_heal_set_program_identity("TITLE", "CODE", "abc");
  EXPECT_EQ(halvern::g_prog_title, "TITLE");
  EXPECT_EQ(halvern::g_prog_code, "CODE");
  EXPECT_EQ(halvern::g_prog_sha1, "abc");
  // Each call replaces all three texts: a null pointer empties its text and does not keep the
  // earlier one.
  halvern::self_heal_set_program_identity(nullptr, "X", nullptr);
  EXPECT_EQ(halvern::g_prog_title, "");
  EXPECT_EQ(halvern::g_prog_code, "X");
  EXPECT_EQ(halvern::g_prog_sha1, "");
  halvern::self_heal_reset();
  EXPECT_EQ(halvern::g_prog_code, "X") << "a reset keeps the identity";
}

}  // namespace
}  // namespace heal_test
