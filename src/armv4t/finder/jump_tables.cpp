// Recovery of switch tables found by the walk's register model.
#include <cstdio>
#include <cstdlib>

#include "armv4t/finder/function_finder.h"

namespace halvern {

// The environment is read on the first call only; later changes to the variable have no effect.
bool jt_report_enabled() {
  static const bool enabled = std::getenv("HALVERN_JT_REPORT") != nullptr;
  return enabled;
}

// Reads words from table_base until one cannot be a code address. A table with a known case_count
// must yield exactly that many entries; without one, two are enough. Acceptance marks the words as
// data and queues a seed per entry.
void FunctionFinder::recover_jump_table(u32 table_base, u32 entry_size, u32 site, bool exchange,
                                        u32 case_count) {
  if (entry_size != 4) return;
  // Entered before the scan, so a rejected base is not tried again, even if a later site knows its
  // case count.
  if (!jump_table_bases.insert(table_base).second) return;
  ++statistics[kStatTablesExamined];

  const CpuMode fn_mode = walk_fn_->mode;
  const u32 limit = case_count != 0 ? case_count : 1024;
  // A known count is evidence in itself; without it the scan could run into unrelated words, so
  // the decode test is longer.
  const u32 test_len = case_count != 0 ? 1 : 6;
  std::vector<FunctionSeed> cases;
  bool overlap = false;
  for (u32 i = 0;; ++i) {
    const u32 e = table_base + 4 * i;
    if (!can_read_at(e, 4)) break;
    if (addr_in_data_range(e)) {
      if (cases.empty()) overlap = true;
      break;
    }
    const u32 v = read_u32(e);
    u32 t;
    CpuMode m;
    if (!exchange) {
      m = fn_mode;
      t = fn_mode == CpuMode::THUMB ? (v & ~1u) : (v & ~3u);
    } else {
      t = v & ~1u;
      m = (v & 1u) ? CpuMode::THUMB : CpuMode::ARM;
      // Bit 0 clear selects ARM, and an ARM address cannot have bit 1 set.
      if (m == CpuMode::ARM && (v & 2u)) break;
    }
    u32 mapped;
    if (t == 0 || !in_image(t) || addr_in_data_range(t) || !map_addr_to_source(t, &mapped)) break;
    if (!decodes_at(t, m, test_len)) break;
    cases.push_back({t, m, std::string(), 0, false, false});
    if (cases.size() >= limit) break;
  }

  const size_t got = cases.size();
  const bool accepted = case_count != 0 ? got == case_count : got >= 2;
  if (jt_report_enabled()) {
    std::fprintf(stderr, "[jt] base=0x%08X site=0x%08X %-6s bound=%-4s want=%u got=%zu -> %s\n",
                 table_base, site, exchange ? "BX" : "MOVpc", case_count != 0 ? "yes" : "no",
                 case_count, got, accepted ? "EMIT" : (overlap ? "overlap" : "reject"));
  }
  if (!accepted) return;

  // Covers accepted entries only: five at 0x08001000 end at 0x08001014.
  data_ranges.push_back({table_base, table_base + 4 * static_cast<u32>(got), "auto jump_table"});
  for (size_t i = 0; i < got; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "autojt_%08X_%02u", table_base, static_cast<unsigned>(i));
    cases[i].name = buf;
    pending_cross_mode.push_back(std::move(cases[i]));
  }
  jump_tables.push_back({table_base, 4, static_cast<u32>(got), site, fn_mode, exchange,
                         case_count != 0});
  ++statistics[kStatTablesAccepted];
}

}  // namespace halvern
