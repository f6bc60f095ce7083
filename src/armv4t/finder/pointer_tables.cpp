// Harvest of code-pointer tables named by literal-pool words, decided by majority.
#include <unordered_set>
#include <vector>

#include "armv4t/finder/function_finder.h"

namespace halvern {

// Collects consecutive words that point into the harvest window, then lets the distinct addresses
// vote on whether this is a code table and in which mode. An empty window turns the harvest off.
void FunctionFinder::harvest_aot_pointer_table(u32 start) {
  if (harvest_window_start >= harvest_window_end) return;
  if (start % 4 != 0 || !in_image(start)) return;
  if (!harvested_tables.insert(start).second) return;
  ++statistics[kStatTablesHarvested];

  struct Pair {
    u32 v, e;
  };
  std::vector<Pair> pairs;
  // The 64-bit counter cannot wrap near the top of the address space. At most 1024 words are read.
  for (u64 a = start; a < u64(start) + 4096; a += 4) {
    if (!can_read_at(u32(a), 4)) break;
    const u32 v = read_u32(u32(a));
    if (!(v & 1u) && (v & 2u)) break;
    const u32 e = v & ~1u;
    if (e < harvest_window_start || e >= harvest_window_end) break;
    pairs.push_back({v, e});
  }
  if (pairs.size() < 2) return;

  // Sets keep repeated pointers from voting twice.
  std::unordered_set<u32> all, thumb_code, thumb_push, arm_prologue;
  for (const Pair& p : pairs) {
    all.insert(p.e);
    if ((p.v & 1u) && looks_like_code(p.e, CpuMode::THUMB, true)) thumb_code.insert(p.e);
    if (can_read_at(p.e, 2) && (read_u16(p.e) >> 8) == 0xB5 &&
        looks_like_code(p.e, CpuMode::THUMB, true)) {
      thumb_push.insert(p.e);
    } else if (is_arm_func_prologue(p.e) && looks_like_code(p.e, CpuMode::ARM, true)) {
      arm_prologue.insert(p.e);
    }
  }

  const size_t n = all.size();
  enum class Pick { Own, AllThumb, AllArm } pick;
  // With six distinct addresses, three odd pointers to plausible Thumb code are enough to let bit
  // 0 choose the mode per entry. Otherwise prologues decide, and finding both kinds rejects the
  // table.
  if (thumb_code.size() > 1 && 2 * thumb_code.size() >= n) {
    pick = Pick::Own;
  } else {
    const size_t t = thumb_push.size(), a = arm_prologue.size();
    if (t >= 2 && 2 * t >= n && a == 0) {
      pick = Pick::AllThumb;
    } else if (t == 0 && a >= 2 && 2 * a >= n) {
      pick = Pick::AllArm;
    } else {
      return;
    }
  }

  for (const Pair& p : pairs) {
    CpuMode m;
    if (pick == Pick::Own) {
      m = (p.v & 1u) ? CpuMode::THUMB : CpuMode::ARM;
    } else {
      m = pick == Pick::AllThumb ? CpuMode::THUMB : CpuMode::ARM;
    }
    // The vote admits the table, not its entries, so each is tested again in the chosen mode.
    if (!looks_like_code(p.e, m, true)) continue;
    if (m == CpuMode::ARM && !is_arm_func_prologue(p.e)) continue;
    if (!harvested_keys.insert(function_key(p.e, m)).second) continue;
    pending_harvested.push_back({p.e, m, std::string(), 0, true, false});
    ++statistics[kStatHarvestedSeeds];
  }
}

}  // namespace halvern
