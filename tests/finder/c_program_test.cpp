// A whole C program, seeded only with its entry point: every function that the linker kept
// (the image is linked with section garbage collection, so each one is reachable) is found
// with its start and mode, and the finder's pieces cover exactly its code. Code that the
// start-up copies to IWRAM is described to the finder as a code copy.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "finder_fixture.h"

namespace halvern::test {
namespace {

// The ELF mapping symbols ($a, $t, $d) of the cartridge, by address: where code of each
// instruction set and where data begins.
std::map<u32, char> mapping_symbols(const std::string& program) {
  std::map<u32, char> out;
  std::ifstream in(guest_path(program, ".sym"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string num, value, size, type, bind, vis, ndx, sym;
    if (!(ls >> num >> value >> size >> type >> bind >> vis >> ndx >> sym)) continue;
    if (sym.size() < 2 || sym[0] != '$') continue;
    const u32 v = static_cast<u32>(std::stoul(value, nullptr, 16));
    const bool rom = v >= kRomBase && v < kRomBase + 0x02000000;
    const bool iwram = v >= 0x03000000 && v < 0x03008000;
    if (rom || iwram) out[v] = sym[1];
  }
  return out;
}

u32 elf_entry(const std::string& program) {
  const std::vector<u8> elf = read_binary(guest_path(program, ".elf"));
  return u32(elf.at(0x18)) | u32(elf[0x19]) << 8 | u32(elf[0x1A]) << 16 | u32(elf[0x1B]) << 24;
}

struct Segment {
  u32 start, end;
  CpuMode mode;
};

// The code stretches of one function symbol, split where its mapping symbols switch.
std::vector<Segment> code_segments(const Extent& fn, const std::map<u32, char>& maps) {
  std::vector<Segment> out;
  char kind = fn.mode == CpuMode::THUMB ? 't' : 'a';
  if (auto it = maps.upper_bound(fn.start); it != maps.begin()) kind = std::prev(it)->second;
  u32 at = fn.start;
  for (auto it = maps.upper_bound(fn.start); at < fn.end; ++it) {
    const u32 next = (it == maps.end() || it->first > fn.end) ? fn.end : it->first;
    if (kind != 'd' && next > at) {
      out.push_back({at, next, kind == 't' ? CpuMode::THUMB : CpuMode::ARM});
    }
    if (next == fn.end) break;
    kind = it->second;
    at = next;
  }
  return out;
}

TEST(CProgram, EveryReachableFunctionIsFoundFromTheEntryPoint) {
  const std::string program = "finder_cprog";
  GuestFixture fx(program);
  const auto maps = mapping_symbols(program);
  const u32 entry = elf_entry(program);

  FunctionFinder f = fx.finder();
  const u32 iwram = fx.syms().at("__iwram_start");
  f.add_code_copy(iwram, fx.syms().at("__iwram_lma"), fx.syms().at("__iwram_end") - iwram,
                  "iwram");
  f.add_seed({entry, CpuMode::ARM, "entry", 0, false, false});
  f.run(256);
  ASSERT_NE(function_at(f, entry, CpuMode::ARM), nullptr);

  size_t checked = 0;
  for (const auto& [name, sym] : fx.syms().all()) {
    if (sym.type != "FUNC" || sym.size == 0) continue;  // size 0: an alias of another symbol
    SCOPED_TRACE(name);
    const Extent fn = fx.func(name);
    EXPECT_NE(function_at(f, fn.start, fn.mode), nullptr) << "no function at its start";
    for (const Segment& seg : code_segments(fn, maps)) {
      // Pieces of this segment's mode that start inside it must tile it from its start,
      // stay inside it, and leave at most one halfword of alignment padding at its end.
      std::vector<std::pair<u32, u32>> pieces;
      for (const Function& p : f.functions) {
        if (p.mode == seg.mode && p.start >= seg.start && p.start < seg.end) {
          pieces.push_back({p.start, p.end});
        }
      }
      std::sort(pieces.begin(), pieces.end());
      ASSERT_FALSE(pieces.empty()) << std::hex << "segment at " << seg.start;
      EXPECT_EQ(pieces.front().first, seg.start);
      u32 covered = seg.start;
      for (const auto& [s, e] : pieces) {
        EXPECT_LE(s, covered) << std::hex << "gap before " << s;
        EXPECT_LE(e, seg.end) << std::hex << "piece at " << s << " runs past the code";
        covered = std::max(covered, e);
      }
      const u32 padding = seg.mode == CpuMode::THUMB ? 2 : 0;
      EXPECT_GE(covered + padding, seg.end) << std::hex << "code left uncovered at " << covered;
    }
    ++checked;
  }
  EXPECT_GE(checked, 10u) << "the program should keep its functions";
  const Function* mix = function_at(f, fx.addr("cprog_iwram_mix"), CpuMode::ARM);
  ASSERT_NE(mix, nullptr);
  EXPECT_EQ(mix->source_addr, fx.syms().at("__iwram_lma") + (mix->start - iwram));
  EXPECT_TRUE(f.collisions.empty());
}

}  // namespace
}  // namespace halvern::test
