// Switch tables: the Thumb compare/scale/add/load/write-PC idiom, a bound that arrives
// through a branch, an ARM table dispatched by BX, and a call to a stub that holds BX.
#include <cstdlib>

#include "finder_fixture.h"

namespace halvern::test {
namespace {

struct TableCase {
  const char* table;       // OBJECT label of the table
  const char* dispatcher;  // FUNC label whose last instruction dispatches
  u32 site_back;           // bytes from the dispatcher's end back to the dispatching instruction
  CpuMode mode;
  bool exchange;
  bool bounded;
};

const TableCase kTables[] = {
    {"sw_table", "sw_entry", 2, CpuMode::THUMB, false, true},
    {"ls_table", "ls_dispatch", 2, CpuMode::THUMB, false, true},
    {"bx_table", "bx_entry", 4, CpuMode::ARM, true, true},
    {"stub_table", "stub_entry", 4, CpuMode::THUMB, true, false},
};

const char* const kEntries[] = {"sw_entry", "ls_entry", "bx_entry", "stub_entry"};

FunctionFinder run_switch_fixture(const GuestFixture& fx,
                                  const std::vector<FunctionFinder::DataRange>& extra = {}) {
  FunctionFinder f = fx.finder();
  for (const char* e : kEntries) f.add_seed(fx.seed(e));
  for (const auto& r : extra) f.add_data_range(r.start, r.end, r.name);
  f.run(256);
  return f;
}

// Starts of all cases named by the tables' words.
std::set<u32> case_starts(const GuestFixture& fx) {
  std::set<u32> out;
  for (const TableCase& t : kTables) {
    for (u32 w : fx.words(t.table)) out.insert(w & ~1u);
  }
  return out;
}

TEST(JumpTables, EveryDispatchIdiomYieldsItsCasesAsFunctions) {
  if (!jump_table_detection_enabled()) GTEST_SKIP() << "HALVERN_NO_JT is set";
  GuestFixture fx("finder_switch");
  FunctionFinder f = run_switch_fixture(fx);

  EXPECT_TRUE(same_functions(fx.all_funcs(), found(f)));
  EXPECT_TRUE(f.collisions.empty());

  ASSERT_EQ(f.jump_tables.size(), std::size(kTables));
  for (size_t i = 0; i < std::size(kTables); ++i) {
    const TableCase& t = kTables[i];
    const FunctionFinder::JumpTable& jt = f.jump_tables[i];
    SCOPED_TRACE(t.table);
    const u32 base = fx.addr(t.table);
    EXPECT_EQ(jt.base, base);
    EXPECT_EQ(jt.entry_size, 4u);
    EXPECT_EQ(jt.count, fx.size(t.table) / 4);
    EXPECT_EQ(jt.site, fx.func(t.dispatcher).end - t.site_back);
    EXPECT_EQ(jt.mode, t.mode);
    EXPECT_EQ(jt.exchange, t.exchange);
    EXPECT_EQ(jt.bounded, t.bounded);

    // The table's bytes became data, and each case carries the table's name and its index.
    ASSERT_EQ(f.data_ranges.size(), std::size(kTables));
    EXPECT_EQ(f.data_ranges[i].start, base);
    EXPECT_EQ(f.data_ranges[i].end, base + fx.size(t.table));
    EXPECT_EQ(f.data_ranges[i].name, "auto jump_table");
    const std::vector<u32> words = fx.words(t.table);
    for (size_t c = 0; c < words.size(); ++c) {
      const CpuMode m = t.exchange ? ((words[c] & 1u) ? CpuMode::THUMB : CpuMode::ARM) : t.mode;
      const Function* fn = function_at(f, words[c] & ~1u, m);
      ASSERT_NE(fn, nullptr) << "case " << c;
      char want[64];
      std::snprintf(want, sizeof want, "autojt_%08X_%02u", base, unsigned(c));
      EXPECT_EQ(fn->name, want);
    }
  }

  // The bound of the compare before BLS waits at the dispatcher's start.
  auto it = f.seed_bounds.find(fx.addr("ls_dispatch"));
  ASSERT_NE(it, f.seed_bounds.end());
  EXPECT_EQ(it->second.reg, 0);
  EXPECT_EQ(it->second.bound, 2u);
}

TEST(JumpTables, ATableBaseIsExaminedOnce) {
  if (!jump_table_detection_enabled()) GTEST_SKIP() << "HALVERN_NO_JT is set";
  GuestFixture fx("finder_switch");
  // Two seeds that dispatch through the same table: the second dispatch adds nothing.
  FunctionFinder f = fx.finder();
  f.add_seed(fx.seed("sw_entry"));
  f.run(256);
  const size_t tables = f.jump_tables.size(), ranges = f.data_ranges.size();
  f.discover_one(fx.addr("sw_entry") + 4, CpuMode::THUMB, "again", 0, false);
  EXPECT_EQ(f.jump_tables.size(), tables);
  EXPECT_EQ(f.data_ranges.size(), ranges);
  EXPECT_TRUE(f.pending_cross_mode.empty());
}

// The environment switches are read once per process, so these run in a fresh child.
class JumpTableEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string report_line(u32 base, u32 site, bool exchange, u32 want, size_t got,
                        const char* verdict) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n", base, site,
                exchange ? "BX" : "MOVpc", want ? "yes" : "no", want, got, verdict);
  return buf;
}

// Runs in the child: exits 0 when the report is exactly as expected.
[[noreturn]] void check_report() {
  setenv("HALVERN_JT_REPORT", "", 1);
  GuestFixture fx("finder_switch");
  std::string want;
  for (const TableCase& t : kTables) {
    const u32 n = fx.size(t.table) / 4;
    want += report_line(fx.addr(t.table), fx.func(t.dispatcher).end - t.site_back, t.exchange,
                        t.bounded ? n : 0, n, "EMIT");
  }
  // A table whose first entry is data overlaps; one cut short of its bound is rejected.
  const u32 sw = fx.addr("sw_table"), ls = fx.addr("ls_table");
  const u32 sw_site = fx.func("sw_entry").end - 2, ls_site = fx.func("ls_dispatch").end - 2;
  want += report_line(sw, sw_site, false, 4, 0, "overlap");
  want += report_line(ls, ls_site, false, 3, 2, "reject");

  ::testing::internal::CaptureStderr();
  run_switch_fixture(fx);
  FunctionFinder overlap = fx.finder();
  overlap.add_seed(fx.seed("sw_entry"));
  overlap.add_data_range(sw, sw + 4, "user");
  overlap.run(256);
  FunctionFinder reject = fx.finder();
  reject.add_seed(fx.seed("ls_entry"));
  reject.add_data_range(ls + 8, ls + 12, "user");
  reject.run(256);
  const std::string got = ::testing::internal::GetCapturedStderr();
  if (got != want) {
    std::fprintf(stderr, "want:\n%sgot:\n%s", want.c_str(), got.c_str());
    std::exit(1);
  }
  if (!overlap.jump_tables.empty() || !reject.jump_tables.empty()) std::exit(2);
  std::exit(0);
}

TEST_F(JumpTableEnvironment, ReportWritesOneLinePerExaminedTable) {
  EXPECT_EXIT(check_report(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void check_no_jt() {
  setenv("HALVERN_NO_JT", "0", 1);  // any value switches table loads off
  GuestFixture fx("finder_switch");
  FunctionFinder f = run_switch_fixture(fx);
  // Without cases nothing branches to sw_done, so sw_default runs on through it.
  std::set<u32> gone = case_starts(fx);
  gone.insert(fx.addr("sw_done"));
  gone.insert(fx.addr("sw_default"));
  std::set<Extent> want = fx.all_funcs(gone);
  want.insert({fx.addr("sw_default"), CpuMode::THUMB, fx.func("sw_done").end});
  const auto diff = same_functions(want, found(f));
  if (!diff) {
    std::fprintf(stderr, "%s\n", diff.message());
    std::exit(1);
  }
  if (!f.jump_tables.empty() || !f.data_ranges.empty() || !f.jump_table_bases.empty()) std::exit(2);
  // Compares and bounds still work.
  auto it = f.seed_bounds.find(fx.addr("ls_dispatch"));
  if (it == f.seed_bounds.end() || it->second.bound != 2) std::exit(3);
  std::exit(0);
}

TEST_F(JumpTableEnvironment, NoJtSwitchesOffOnlyTheTableLoads) {
  EXPECT_EXIT(check_no_jt(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace halvern::test
