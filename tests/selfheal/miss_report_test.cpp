// The exit report: clustering, the standard-output lines, the proposal file and the coverage
// summary, with both files read back by real TOML and JSON parsers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "heal_console.h"
#include "runtime/selfheal/self_heal.h"

namespace heal_test {
namespace {

using halvern::SelfHealMiss;
using halvern::SelfHealMissCluster;

// Passes path on to the report and returns what it printed. The flush comes before the capture
// ends, because text still in the stdio buffer would otherwise be missing from the result.
std::string report_stdout(const char* path) {
  testing::internal::CaptureStdout();
  halvern::self_heal_write_report(path);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Tests fill the miss table by hand instead of running guest code, so each count in the expected
// texts is one the test chose. The runtime is reset on both sides of a test, because the table and
// the counters are globals.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_runtime();
    halvern::self_heal_set_program_identity("HEALTEST", "HEAL", "0123456789abcdef0123456789abcdef01234567");
  }
  void TearDown() override { reset_runtime(); }

  // Assigns the row, so adding the same pc again replaces its count instead of raising it.
  static void add(u32 pc, bool thumb, u64 count) { halvern::g_misses[pc] = {thumb, count, false}; }

  TempDir dir;
};

// One input for the clustering function with the partition it must give; the name also becomes the
// test's name, so it must be unique and made of letters, digits and underscores.
struct ClusterCase {
  const char* name;
  std::vector<SelfHealMiss> rows;
  // Row indices with an exclusive end: {0, 3, 1} covers rows 0, 1 and 2 and is flagged.
  std::vector<std::vector<u64>> runs;  // {first, end, candidate}
};

class Clustering : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clustering, PartitionsRowsIntoRuns) {
  const ClusterCase& p = GetParam();
  // 128 is the largest address gap that still joins two rows, and 3 the fewest rows that make a
  // run a candidate.
  const std::vector<SelfHealMissCluster> got = halvern::self_heal_cluster_misses(p.rows, 128, 3);
  std::vector<std::vector<u64>> runs;
  // Flattened to plain numbers, so that one comparison covers the whole partition and a failure
  // prints readable values.
  for (const SelfHealMissCluster& r : got) runs.push_back({r.first, r.end, r.jump_table_candidate ? 1u : 0u});
  EXPECT_EQ(runs, p.runs);
}

constexpr u32 A = 0x08001000;

// The gap limit is inclusive: rows at A, A + 64 and A + 192 have gaps of 64 and 128 and stay one
// run, while A + 256 lies 192 past A + 64 and starts a new one. A change between ARM and Thumb or
// a falling address also ends a run. In the last case A + 1000 is 994 past A + 6, so four rows are
// flagged and the fifth stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clustering,
    ::testing::Values(
        ClusterCase{"empty", {}, {}},
        ClusterCase{"single", {{A, false, 1}}, {{0, 1, 0}}},
        ClusterCase{"gaps_64_128", {{A, false, 1}, {A + 64, false, 1}, {A + 192, false, 1}}, {{0, 3, 1}}},
        ClusterCase{"gap_192_splits", {{A, false, 1}, {A + 64, false, 1}, {A + 256, false, 1}}, {{0, 2, 0}, {2, 3, 0}}},
        ClusterCase{"thumb_between_arm",
                    {{A, false, 1}, {A + 4, true, 1}, {A + 8, false, 1}},
                    {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}},
        ClusterCase{"descending_splits", {{A + 8, false, 1}, {A + 4, false, 1}, {A, false, 1}},
                    {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}}},
        ClusterCase{"run_of_four_then_one",
                    {{A, true, 1}, {A + 2, true, 1}, {A + 4, true, 1}, {A + 6, true, 1}, {A + 1000, true, 1}},
                    {{0, 4, 1}, {4, 5, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Report, WithoutMissesOnlyTheFullyStaticLine) {
  const std::string frag = dir.path("misses.toml.frag");
  // The whole output is compared, so this also checks that the line ends after healed_native,
  // without the further counters of the NOT_STATIC form.
  EXPECT_EQ(report_stdout(frag.c_str()),
            "self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
  EXPECT_FALSE(std::filesystem::exists(frag));

  const std::string json = dir.path("coverage.json");
  // Unlike the proposal, the coverage summary is written even when there is nothing to list.
  ASSERT_TRUE(halvern::self_heal_write_coverage_json(json.c_str()));
  EXPECT_EQ(python(dir, kJsonCheck, json),
            "ok,program,code,sha1,coverage,enabled,distinct_misses,interpreted_insns,healed_native,native_calls,"
            "inflight,failed,jump_table_candidate_regions,misses\n"
            "ok=True\nprogram='HEALTEST'\ncode='HEAL'\nsha1='0123456789abcdef0123456789abcdef01234567'\n"
            "coverage='FULLY_STATIC'\nenabled=False\ndistinct_misses=0\ninterpreted_insns=0\nhealed_native=0\n"
            "native_calls=0\ninflight=0\nfailed=0\njump_table_candidate_regions=0\n");
}

// A cartridge whose image holds, at 0x2000, the abs32 table of a switch over those targets.
std::vector<u8> rom_with_table(const std::vector<u32>& targets) {
  // Each target is stored low byte first, as the guest reads words: 0x08001040 becomes 40 10 00
  // 08. The image has room for 0x800 words after the table's start.
  std::vector<u8> rom(0x4000, 0);
  for (size_t i = 0; i < targets.size(); ++i)
    for (int b = 0; b < 4; ++b) rom[0x2000 + 4 * i + b] = static_cast<u8>(targets[i] >> (8 * b));
  return rom;
}

TEST_F(Report, MissesGiveTheListTheProposalAndTheSummary) {
  // The table is out of order and names 0x08001000 twice, as a switch with shared cases would; the
  // three distinct targets must still be recognised.
  Console console(rom_with_table({0x08001040, 0x08001000, 0x080010C0, 0x08001000}));
  halvern::self_heal_set_program_identity("HEALTEST", "HEAL", "0123456789abcdef0123456789abcdef01234567");
  // The symbol covers 0x08000F00 up to 0x08001100, yet 0x08003000 is also expected as "near
  // heal_sym": the label goes by the closest symbol below, not by its size. 0x03000100 lies below
  // it and gets no label.
  static const GbaSymbolEntry kCart[] = {{0x08000F00, 0x200, "heal_sym"}};
  gba_symbol_register_cart(kCart, 1);
  // The first three rows are 0x40 and 0x80 bytes apart, so they form one ARM run within the
  // 128-byte limit. The Thumb row is far beyond it. The RAM row is added last but must be listed
  // first, since the report goes by address.
  add(0x08001000, false, 3);
  add(0x08001040, false, 1);
  add(0x080010C0, false, 2);
  add(0x08003000, true, 7);
  add(0x03000100, false, 0);  // entered by the bridge at top level, never missed
  halvern::g_interp_insns = 1234;
  const std::string frag = dir.path("misses.toml.frag");
  const std::string out = report_stdout(frag.c_str());
  // Unregistered before the checks, so the symbol table does not carry over into later tests.
  gba_symbol_register_cart(nullptr, 0);
  // dispatch_misses counts distinct addresses, the one with count 0 included: 5 here, although the
  // counts add up to 13.
  EXPECT_EQ(out,
            "self_heal_coverage=NOT_STATIC dispatch_misses=5 interpreted_insns=1234 healed_native=0 native_calls=0 "
            "inflight=0 failed=0\n"
            "  (the interpreter bridged 5 distinct PC(s) this session; see " +
                frag +
                " for [[extra_func]] / [[jump_table]] proposals \xE2\x80\x94 human-review + merge, never "
                "auto-merged)\n"
                "  1 jump-table candidate region(s) flagged \xE2\x80\x94 prefer a sized [[jump_table]] over the "
                "per-PC [[extra_func]] runs.\n"
                "    bridged 0x03000100 (arm) x0\n"
                "    bridged 0x08001000 (arm) x3 near heal_sym\n"
                "    bridged 0x08001040 (arm) x1 near heal_sym\n"
                "    bridged 0x080010C0 (arm) x2 near heal_sym\n"
                "    bridged 0x08003000 (thumb) x7 near heal_sym\n");

  const std::string jt = "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])";
  EXPECT_EQ(python(dir, kTomlCheck, frag),
            "03000100 arm proposed from self-heal miss-log; bridged x0\n"
            "08001000 arm proposed from self-heal miss-log; bridged x3" + jt + "\n" +
                "08001040 arm proposed from self-heal miss-log; bridged x1" + jt + "\n" +
                "080010C0 arm proposed from self-heal miss-log; bridged x2" + jt + "\n" +
                "08003000 thumb proposed from self-heal miss-log; bridged x7\n"
                "# game:  HEALTEST\n# code:  HEAL\n# sha1:  0123456789abcdef0123456789abcdef01234567\n");
  // Read as raw text because a TOML parser drops comments, and the candidate heading is one. Its
  // closing address is that of the last miss itself, not one past it.
  const std::string text = read_text(frag);
  EXPECT_EQ(text.rfind("# recomp_master_misses.toml.frag \xE2\x80\x94 AUTO-GENERATED proposal.\n", 0), 0u);
  EXPECT_THAT(text, ::testing::HasSubstr(
                        "# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE CANDIDATE: 3 consecutive arm misses in [0x08001000, "
                        "0x080010C0] \xE2\x94\x80\xE2\x94\x80\n# Likely the case targets of a computed-jump switch "
                        "the finder\n# could not size. PREFER one sized [[jump_table]] over the 3\n"));

  const std::string json = dir.path("coverage.json");
  ASSERT_TRUE(halvern::self_heal_write_coverage_json(json.c_str()));
  const std::string parsed = python(dir, kJsonCheck, json);
  EXPECT_THAT(parsed, ::testing::HasSubstr("coverage='NOT_STATIC'\nenabled=False\ndistinct_misses=5\n"
                                           "interpreted_insns=1234\nhealed_native=0\nnative_calls=0\ninflight=0\n"
                                           "failed=0\njump_table_candidate_regions=1\n"));
  EXPECT_THAT(parsed, ::testing::EndsWith(
                          "pc='0x03000100',mode='arm',bridged=0,healed=False,native_calls=0,jump_table_candidate=False\n"
                          "pc='0x08001000',mode='arm',bridged=3,healed=False,native_calls=0,jump_table_candidate=True\n"
                          "pc='0x08001040',mode='arm',bridged=1,healed=False,native_calls=0,jump_table_candidate=True\n"
                          "pc='0x080010C0',mode='arm',bridged=2,healed=False,native_calls=0,jump_table_candidate=True\n"
                          "pc='0x08003000',mode='thumb',bridged=7,healed=False,native_calls=0,jump_table_candidate="
                          "False\n"));
  // The string and the file must hold the same JSON; the file just adds a final newline.
  EXPECT_EQ(halvern::self_heal_misses_json() + "\n", read_text(json));
}

// Nearby misses are a jump-table candidate only where their table is in the image: exception
// vectors, or functions next to each other, are not flagged.
TEST_F(Report, OnlyRunsWhoseTableIsInTheImageAreCandidates) {
  struct Case {
    const char* what;
    std::vector<u32> table;  // words at 0x2000 of the cartridge
    bool candidate;
  };
  // The run needs all its targets in adjacent words. The second case repeats one target but lacks
  // 0x08001080, and the third has zero words in between. In the last, bit 0 is set in each word,
  // so 0x08001081 must match the miss at 0x08001080.
  const Case cases[] = {
      {"no table", {}, false},
      {"two of the three targets", {0x08001000, 0x08001040, 0x08001000}, false},
      {"the targets apart", {0x08001000, 0, 0x08001040, 0, 0x08001080}, false},
      {"Thumb targets with the Thumb bit", {0x08001081, 0x08001001, 0x08001041}, true},
  };
  for (const Case& c : cases) {
    Console console(rom_with_table(c.table));
    // Gaps of 8 and 16 bytes and three ARM rows satisfy the clustering limits, so what keeps this
    // run unflagged is the missing table.
    add(0x00000000, false, 1);  // the exception vectors: a run, but no switch
    add(0x00000008, false, 5);
    add(0x00000018, false, 5);
    add(0x08001000, true, 1);
    add(0x08001040, true, 1);
    add(0x08001080, true, 1);
    const std::string out = report_stdout(nullptr);
    EXPECT_EQ(out.find("jump-table candidate region(s) flagged") != std::string::npos, c.candidate) << c.what << out;
    const std::string json = halvern::self_heal_misses_json();
    // The exact number matters: in the flagged case it must be 1, which shows that the vectors did
    // not count as a second region.
    EXPECT_NE(json.find(c.candidate ? "\"jump_table_candidate_regions\":1," : "\"jump_table_candidate_regions\":0,"),
              std::string::npos)
        << c.what << json;
    EXPECT_NE(json.find("\"pc\":\"0x00000008\",\"mode\":\"arm\",\"bridged\":5,\"healed\":false,\"native_calls\":0,"
                        "\"jump_table_candidate\":false"),
              std::string::npos)
        << c.what << json;
  }
}

TEST_F(Report, IdentityTextIsEscapedInBothFiles) {
  // Quote, backslash, line feed, a control character, valid UTF-8 and a stray byte.
  const std::string title = "A\"B\\C\nD\x01" "E\xC3\xA9" "F\xFF";
  // An empty code and a null hash are both missing values: the proposal shows "(unknown)" for
  // them, the JSON an empty string.
  halvern::self_heal_set_program_identity(title.c_str(), "", nullptr);
  add(0x08000100, true, 1);
  const std::string frag = dir.path("misses.toml.frag");
  report_stdout(frag.c_str());
  EXPECT_EQ(python(dir, kTomlCheck, frag),
            "08000100 thumb proposed from self-heal miss-log; bridged x1\n"
            "# game:  A\\\"B\\\\C\\nD\\u0001E\xC3\xA9" "F\\u00FF\n# code:  (unknown)\n# sha1:  (unknown)\n");
  const std::string json = dir.path("coverage.json");
  ASSERT_TRUE(halvern::self_heal_write_coverage_json(json.c_str()));
  // After parsing, the stray byte has become the character U+00FF, printed here as the UTF-8 bytes
  // C3 BF. The doubled backslash comes from the quoted form in which the value is printed.
  EXPECT_THAT(python(dir, kJsonCheck, json),
              ::testing::HasSubstr("program='A\"B\\\\C\\nD\\x01E\xC3\xA9" "F\xC3\xBF'\ncode=''\nsha1=''\n"));
}

TEST_F(Report, WithoutAPathTheListNamesNoneAndNoFileIsWritten) {
  add(0x08000100, false, 1);
  const std::string out = report_stdout(nullptr);
  EXPECT_THAT(out, ::testing::HasSubstr("see (none) for [[extra_func]]"));
  // A null path is reported as failure, so a caller cannot take the result to mean that a summary
  // exists.
  EXPECT_FALSE(halvern::self_heal_write_coverage_json(nullptr));
}

TEST_F(Report, UnwritableFilesCostOneLineEach) {
  add(0x08000100, false, 1);
  const std::string frag = dir.path("no/such/dir/misses.toml.frag");
  const std::string json = dir.path("no/such/dir/coverage.json");
  // Stays open across both writes while report_stdout captures the other stream, so the two error
  // lines are collected in order.
  testing::internal::CaptureStderr();
  const std::string out = report_stdout(frag.c_str());
  EXPECT_FALSE(halvern::self_heal_write_coverage_json(json.c_str()));
  const std::string err = testing::internal::GetCapturedStderr();
  // Failing to open the proposal must not cost the report on standard output.
  EXPECT_THAT(out, ::testing::StartsWith("self_heal_coverage=NOT_STATIC dispatch_misses=1 "));
  EXPECT_EQ(err, "self_heal: could not open " + frag + " for the miss proposal\nself_heal: could not open " + json +
                     " for the coverage summary\n");
}

}  // namespace
}  // namespace heal_test
