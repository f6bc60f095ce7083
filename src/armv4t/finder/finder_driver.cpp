// The worklist driver and the clean-up of the function list.
#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "armv4t/arm_decoder.h"
#include "armv4t/finder/function_finder.h"

namespace halvern {

using armv4t::Instr;
using armv4t::IrOp;

namespace {

// Counts the first seeds plus every entry added since, not the entries still waiting. Past it, run
// stops walking and goes on to the clean-up with the functions found so far.
constexpr size_t kWorklistBrake = 2'000'000;

struct QueuedSeed {
  FunctionSeed seed;
  // Set for the caller's own seeds and for whatever a privileged walk turns up, so the exemption
  // spreads down the call graph. Such entries are walked even after max_functions is reached.
  bool cap_exempt = false;
};

}  // namespace

// Looks for push prologues inside each code copy, but only in a mode that an existing seed in that
// copy already uses, since data decoded in the wrong mode would give false starts. The result
// leaves out keys already in seeds and holds no duplicates.
std::vector<FunctionSeed> FunctionFinder::collect_code_copy_seeds() const {
  std::vector<FunctionSeed> out;
  std::unordered_set<u64> seen;
  for (const FunctionSeed& s : seeds) seen.insert(function_key(s.addr, s.mode));

  for (const CodeCopy& c : code_copies) {
    const u32 d = c.dest_addr, s = c.source_addr, len = c.length;
    // Kept in 64 bits so that a copy ending at the top of the address space does not wrap:
    // 0xFFFFFF00 plus 0x100 gives 0x100000000.
    const u64 end = u64(d) + len;
    bool any_arm = false, any_thumb = false;
    for (const FunctionSeed& sd : seeds) {
      if (sd.addr >= d && u64(sd.addr) < end) {
        (sd.mode == CpuMode::ARM ? any_arm : any_thumb) = true;
      }
    }
    // The source keeps the offset within the copy: with d 0x03000000 and s 0x08001000, a start at
    // 0x03000040 gets source 0x08001040. The seed is speculative, because a push pattern alone
    // does not prove code, and a walk that meets data is then dropped.
    auto propose = [&](u32 a, CpuMode m) {
      if (!looks_like_code(a, m, true)) return;
      if (!seen.insert(function_key(a, m)).second) return;
      out.push_back({a, m, std::string(), s + (a - d), true, false});
    };
    if (any_arm) {
      // Rounds up to the first aligned word, so a copy at 0x03000002 is scanned from 0x03000004.
      for (u64 a = (u64(d) + 3) & ~u64(3); a + 4 <= end; a += 4) {
        if (!can_read_at(u32(a), 4)) break;
        const Instr in = armv4t::ArmDecoder::decode(read_u32(u32(a)), u32(a));
        // This is STMDB SP! with at least one register. LR need not be in the list, so leaf
        // functions that only save work registers are found too.
        const bool push = in.op == IrOp::STM && !in.block.load && in.block.writeback &&
                          in.block.rn == 13 && in.block.pre && !in.block.up && in.block.list != 0;
        if (!push) continue;
        u32 cand = u32(a);
        // The word before is MOV R12, SP, which belongs to the same prologue, so the function
        // starts there. The bound on a keeps this look back inside the copy.
        if (a >= u64(d) + 4 && read_u32(u32(a - 4)) == 0xE1A0C00Du) cand = u32(a - 4);
        propose(cand, CpuMode::ARM);
      }
    }
    if (any_thumb) {
      for (u64 a = (u64(d) + 1) & ~u64(1); a + 2 <= end; a += 2) {
        if (!can_read_at(u32(a), 2)) break;
        const u16 h = read_u16(u32(a));
        // Matches Thumb PUSH with or without LR. The low nine bits are the register list, so
        // 0xB500 (LR alone) passes and 0xB400 (empty list) does not.
        if ((h & 0xFE00u) == 0xB400u && (h & 0x01FFu) != 0) propose(u32(a), CpuMode::THUMB);
      }
    }
  }
  return out;
}

// Each piece ends where the next begins, and its end falls through to that next piece as any
// function's end does, so the pieces run as the whole did.
void FunctionFinder::split_long_functions() {
  std::vector<Function> out;
  out.reserve(functions.size());
  for (Function& f : functions) {
    // The limit is in instructions and the span in bytes: 1000 Thumb instructions make 2000 bytes,
    // so a function of 5000 bytes is cut at +2000 and +4000 into pieces of 2000, 2000 and 1000.
    const u64 span = u64(max_function_instructions) * mode_width(f.mode);
    // The first test also keeps an empty or inverted range from wrapping in the unsigned
    // subtraction.
    if (f.end <= f.start || u64(f.end) - f.start <= span) {
      out.push_back(std::move(f));
      continue;
    }
    std::vector<u32> cuts;  // starts of the pieces after the first
    for (u64 at = u64(f.start) + span; at < f.end; at += span) cuts.push_back(u32(at));
    const size_t first = out.size();
    const s64 disp = s64(f.source_addr) - s64(f.start);
    for (size_t k = 0; k <= cuts.size(); ++k) {
      Function p;
      // The first piece keeps the original's name, start and targets. Its resume points are
      // cleared because they are dealt out again below, and an indirect exit is credited to the
      // last piece alone.
      if (k == 0) {
        p = f;
        p.resume_points.clear();
        p.indirect_exit = false;
      } else {
        p.start = cuts[k - 1];
        // The same displacement applies to every piece, so each keeps reading the bytes it had as
        // part of the whole.
        p.source_addr = u32(s64(p.start) + disp);
        p.mode = f.mode;
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%08X", static_cast<unsigned>(p.start));
        p.name = f.name + suffix;
        p.headless_frame_boundary = f.headless_frame_boundary;
        p.walk_end = f.walk_end;
        p.indirect_exit = k == cuts.size() && f.indirect_exit;
      }
      p.end = k < cuts.size() ? cuts[k] : f.end;
      p.discovered_end = k < cuts.size() ? p.end : f.discovered_end;
      out.push_back(std::move(p));
    }
    // A resume point goes to the piece that holds it; a piece's own start needs none.
    for (u32 r : f.resume_points) {
      // The number of cuts at or below r is the index of its piece: with cuts 0x8010 and 0x8020, r
      // 0x8014 gives 1. Appending in turn keeps the order of the original list.
      const size_t k = static_cast<size_t>(std::upper_bound(cuts.begin(), cuts.end(), r) - cuts.begin());
      if (k > 0 && cuts[k - 1] == r) continue;
      out[first + k].resume_points.push_back(r);
    }
  }
  functions = std::move(out);
}

// Walks the seeds and all they lead to, then tidies the list. The later steps depend on their
// order: exclusion and sorting come before clipping, clipping before interior entries look for a
// host, and splitting before resume points are filled in.
void FunctionFinder::run(u64 max_functions) {
  index_code_copies();  // the copies are final now, whatever way they were added
  std::unordered_set<u64> explicit_keys;
  // Taken before the copy seeds are appended, so that those guesses do not count as explicit and
  // stay under the cap.
  for (const FunctionSeed& s : seeds) explicit_keys.insert(function_key(s.addr, s.mode));
  const size_t explicit_count = seeds.size();

  std::vector<FunctionSeed> copy_seeds = collect_code_copy_seeds();
  seeds.insert(seeds.end(), copy_seeds.begin(), copy_seeds.end());

  for (const FunctionSeed& s : seeds) {
    if (addr_in_data_range(s.addr)) record_collision(s.addr, 0, s.name, "seed");
  }

  // Holds pointers into seeds, so seeds must not grow while the worklist runs. emplace keeps the
  // earliest seed of a key.
  std::unordered_map<u64, const FunctionSeed*> first_seed;
  std::unordered_set<u64> queued;
  first_seed.reserve(seeds.size());
  for (const FunctionSeed& s : seeds) {
    const u64 k = function_key(s.addr, s.mode);
    first_seed.emplace(k, &s);
    queued.insert(k);
  }

  // The worklist is processed in order and new entries go right after the current one;
  // a stack of the entries still to come gives that order without shifting anything.
  std::vector<QueuedSeed> todo;
  todo.reserve(seeds.size());
  for (size_t i = seeds.size(); i-- > 0;) todo.push_back({seeds[i], i < explicit_count});
  size_t worklist_length = seeds.size();
  // Number of exempt entries still on the stack. The loop may stop at the cap only when this is
  // zero.
  size_t exempt = explicit_count;
  std::vector<QueuedSeed> fresh;

  for (size_t p = 0; !todo.empty(); ++p) {
    const size_t fcount = functions.size();
    if (fcount >= max_functions && exempt == 0) break;
    if (worklist_length > kWorklistBrake) {
      std::fprintf(stderr,
                   "[finder] WORKLIST BRAKE at %zu (pos=%zu functions=%zu) \u2014 halting; "
                   "discovery is not converging\n",
                   worklist_length, p, fcount);
      std::fflush(stderr);
      break;
    }
    QueuedSeed q = std::move(todo.back());
    todo.pop_back();
    if (q.cap_exempt && exempt > 0) --exempt;

    const u64 key = function_key(q.seed.addr, q.seed.mode);
    const bool privileged = q.cap_exempt || explicit_keys.count(key) != 0;
    // Skips rather than stops, as exempt entries may lie deeper in the stack.
    if (!privileged && fcount >= max_functions) continue;

    std::string name = q.seed.name;
    u32 source = q.seed.source_addr;
    // Entries with the same key share the first seed's name if it has one, but take its source
    // only when they have none themselves.
    if (auto it = first_seed.find(key); it != first_seed.end()) {
      if (!it->second->name.empty()) name = it->second->name;
      if (source == 0) source = it->second->source_addr;
    }

    discover_one(q.seed.addr, q.seed.mode, name, source, q.seed.speculative);
    if (functions.size() == fcount) continue;

    const Function& n = functions.back();
    fresh.clear();
    const s64 disp = s64(n.source_addr) - s64(n.start);
    for (u32 t : n.targets) {
      if (!queued.insert(function_key(t, n.mode)).second) continue;
      // A function running from a copy passes its displacement on: start 0x03000000 with source
      // 0x08001000 sends target 0x03000100 to 0x08001100. A result outside the image leaves 0,
      // which means the source is derived through the copies.
      u32 src = 0;
      if (n.source_addr != n.start) {
        const s64 m = s64(t) + disp;
        if (m >= 0 && m < (s64(1) << 32) && in_image(u32(m))) src = u32(m);
      }
      fresh.push_back({{t, n.mode, std::string(), src, q.seed.speculative, false}, privileged});
    }
    for (std::vector<FunctionSeed>* list :
         {&pending_cross_mode, &pending_literal, &pending_harvested}) {
      for (FunctionSeed& s : *list) {
        if (!queued.insert(function_key(s.addr, s.mode)).second) continue;
        fresh.push_back({std::move(s), privileged});
      }
      list->clear();
    }
    if (privileged) exempt += fresh.size();
    worklist_length += fresh.size();
    statistics[kStatWorklistEntries] += fresh.size();
    // Pushed in reverse so that the first new entry is popped next.
    for (size_t i = fresh.size(); i-- > 0;) todo.push_back(std::move(fresh[i]));
  }

  // Clean-up.
  if (!excluded.empty()) {
    // Matches the start in either mode. Erasing before the clipping below means an excluded start
    // does not cut short the function in front of it.
    std::erase_if(functions, [&](const Function& f) { return excluded.count(f.start) != 0; });
  }
  {
    // Keys are unique and order like (start, mode), so sorting keys moves each record once.
    std::vector<std::pair<u64, u32>> order(functions.size());
    for (u32 i = 0; i < order.size(); ++i) {
      order[i] = {function_key(functions[i].start, functions[i].mode), i};
    }
    std::sort(order.begin(), order.end());
    std::vector<Function> sorted;
    sorted.reserve(functions.size());
    for (const auto& [key, i] : order) sorted.push_back(std::move(functions[i]));
    functions = std::move(sorted);
  }

  const bool have_interior = !interior_keys.empty();
  // Interior entries neither clip others nor get clipped. They are meant to become resume points
  // of the function around them.
  auto is_interior = [&](const Function& f) {
    return have_interior && interior_keys.count(function_key(f.start, f.mode)) != 0;
  };
  auto displacement = [](const Function& f) { return s64(f.source_addr) - s64(f.start); };

  // Clipping: the first later function of the same mode and displacement ends this one.
  {
    std::map<std::pair<s64, u8>, size_t> later;  // group -> nearest later candidate
    std::vector<size_t> next(functions.size(), SIZE_MAX);
    // Going backwards, the map holds the nearest later candidate of each group. The lookup comes
    // before the store so that a function does not find itself.
    for (size_t i = functions.size(); i-- > 0;) {
      const Function& f = functions[i];
      const auto g = std::make_pair(displacement(f), u8(f.mode));
      if (auto it = later.find(g); it != later.end()) next[i] = it->second;
      if (!is_interior(f)) later[g] = i;
    }
    for (size_t i = 0; i < functions.size(); ++i) {
      Function& f = functions[i];
      if (is_interior(f) || next[i] == SIZE_MAX) continue;
      const u32 js = functions[next[i]].start;
      // A function from 0x100 to 0x180 whose successor starts at 0x140 now ends at 0x140.
      if (f.start < js) f.end = std::min(f.end, js);
    }
  }

  if (have_interior) {
    for (size_t i = 0; i < functions.size(); ++i) {
      Function& f = functions[i];
      if (!is_interior(f)) continue;
      Function* host = nullptr;
      for (size_t k = 0; k < functions.size(); ++k) {
        Function& g = functions[k];
        if (k == i || is_interior(g) || g.mode != f.mode || displacement(g) != displacement(f)) {
          continue;
        }
        // Uses the clipped ends. The start must lie strictly inside the host; an interior entry
        // without a host stays a function of its own.
        if (g.start < f.start && f.start < g.end && (!host || g.start > host->start)) host = &g;
      }
      if (host) {
        host->resume_points.push_back(f.start);
        f.absorbed = true;
      }
    }
    for (Function& f : functions) std::sort(f.resume_points.begin(), f.resume_points.end());
    std::erase_if(functions, [](const Function& f) { return f.absorbed; });
  }

  // Runs after the merge so that absorbed entries are shared out among the pieces too.
  if (max_function_instructions) split_long_functions();

  if (resume_every_instruction) {
    for (Function& f : functions) {
      const u32 w = mode_width(f.mode);
      // The function's own start is left out: Thumb code from 0x8000 to 0x8006 gains 0x8002 and
      // 0x8004. Points already present would now appear twice, hence the unique below.
      for (u64 a = u64(f.start) + w; a < f.end; a += w) f.resume_points.push_back(u32(a));
      std::sort(f.resume_points.begin(), f.resume_points.end());
      f.resume_points.erase(std::unique(f.resume_points.begin(), f.resume_points.end()),
                            f.resume_points.end());
    }
  }
}

}  // namespace halvern
