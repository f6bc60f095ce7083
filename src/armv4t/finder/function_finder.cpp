/*
 * Answers what discovery asks about a guest address: which image bytes stand behind it, whether
 * they can be read, and whether they look like code. An address first goes through the code
 * copies, using an index of destination segments that is built on demand, and then becomes an
 * offset from base. The raw reads do no bounds check, so can_read_at has to come first. The code
 * tests build on these reads and on the data ranges, which rule an address out as a start.
 */
#include "armv4t/finder/function_finder.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"

namespace halvern {

using armv4t::Instr;
using armv4t::IrOp;

FunctionFinder::FunctionFinder(const u8* image_, u64 image_size_, u32 base_)
    : image(image_), image_size(image_size_), base(base_) {}

void FunctionFinder::add_seed(const FunctionSeed& seed) {
  // Stored by key, so the mark holds for the function at this address and mode whichever seed
  // leads to it.
  if (seed.interior_entry) interior_keys.insert(function_key(seed.addr, seed.mode));
  seeds.push_back(seed);
}

void FunctionFinder::add_data_range(u32 start, u32 end, const std::string& name) {
  data_ranges.push_back({start, end, name});
}

// Order matters: where destinations overlap, the copy added first supplies the bytes.
void FunctionFinder::add_code_copy(u32 dest_addr, u32 source_addr, u32 length,
                                   const std::string& name) {
  code_copies.push_back({dest_addr, source_addr, length, name});
}

void FunctionFinder::add_exclude(u32 addr, const std::string& name) {
  excluded.insert(addr);
  excluded_names[addr] = name;
}

void FunctionFinder::record_collision(u32 addr, u32 function_start,
                                      const std::string& function_name,
                                      const std::string& kind) {
  // A guess that runs into data is no error to report, so only the flag is raised and no collision
  // is stored.
  if (speculative_walk) {
    speculative_hit_data = true;
    return;
  }
  Collision c;
  c.addr = addr;
  c.function_start = function_start;
  c.function_name = function_name;
  c.kind = kind;
  if (const DataRange* r = find_data_range(addr)) {
    c.range_start = r->start;
    c.range_end = r->end;
    c.range_name = r->name;
  }
  collisions.push_back(std::move(c));
  ++statistics[kStatCollisions];
}

// For copy 0 at 0x100 to 0x200 and copy 1 at 0x180 to 0x300, the segments are 0x100 with copy 0,
// 0x200 with copy 1 and 0x300 with none. The smallest list position wins, which is why the heap is
// a min-heap.
void FunctionFinder::index_code_copies() const {
  copy_segments_.clear();
  indexed_copies_ = code_copies.size();
  // Sweep over the copies' boundaries, keeping the covering copies in a min-heap of list
  // positions (stale entries are dropped lazily).
  struct Event {
    u64 at;
    u32 copy;
    bool open;
  };
  std::vector<Event> events;
  for (u32 i = 0; i < code_copies.size(); ++i) {
    const CodeCopy& c = code_copies[i];
    if (c.length == 0) continue;
    events.push_back({c.dest_addr, i, true});
    events.push_back({u64(c.dest_addr) + c.length, i, false});
  }
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.at < b.at; });
  std::priority_queue<u32, std::vector<u32>, std::greater<u32>> active;
  std::vector<bool> closed(code_copies.size(), false);
  for (size_t e = 0; e < events.size();) {
    const u64 at = events[e].at;
    // Takes all events at one address before choosing an owner, so their order does not matter and
    // copies that touch leave no gap between them.
    for (; e < events.size() && events[e].at == at; ++e) {
      if (events[e].open) {
        active.push(events[e].copy);
      } else {
        closed[events[e].copy] = true;
      }
    }
    while (!active.empty() && closed[active.top()]) active.pop();
    const u32 owner = active.empty() ? kNoCopy : active.top();
    // Starts a segment only when the owner changes, so neighbouring segments differ.
    if (copy_segments_.empty() || copy_segments_.back().copy != owner) {
      copy_segments_.push_back({at, owner});
    }
  }
}

const FunctionFinder::CodeCopy* FunctionFinder::copy_holding(u32 addr) const {
  if (code_copies.empty()) return nullptr;
  // Only a change in the number of copies is noticed here. An entry edited in place keeps its old
  // segments until run indexes again.
  if (indexed_copies_ != code_copies.size()) index_code_copies();
  // Finds the first segment starting beyond addr; the one before it holds addr. If there is none
  // before it, addr lies below every copy.
  auto it = std::upper_bound(copy_segments_.begin(), copy_segments_.end(), u64(addr),
                             [](u64 a, const CopySegment& s) { return a < s.start; });
  if (it == copy_segments_.begin()) return nullptr;
  const u32 idx = std::prev(it)->copy;
  return idx == kNoCopy ? nullptr : &code_copies[idx];
}

// Maps once: the resulting source address is not looked up in the copies again.
u32 FunctionFinder::map_through_copies(u32 addr) const {
  const CodeCopy* c = copy_holding(addr);
  return c ? addr - c->dest_addr + c->source_addr : addr;
}

bool FunctionFinder::map_addr_to_source(u32 addr, u32* out) const {
  u32 m = map_through_copies(addr);
  if (!in_image(m)) return false;
  *out = m;
  return true;
}

bool FunctionFinder::can_read_at(u32 addr, u32 n) const {
  u32 m = map_through_copies(addr);
  if (!in_image(m)) return false;
  // Only the first byte is mapped and the rest are taken to follow it in the image. With 0x100
  // bytes, a word at offset 0xFC fits and one at 0xFD does not.
  return image_size >= u64(u32(m - base + n));
}

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
static u32 load_le(const u8* p, u32 n) {
  u32 v = 0;
  for (u32 i = 0; i < n; ++i) v |= u32(p[i]) << (8 * i);
  return v;
}

u32 FunctionFinder::read_u32(u32 addr) const {
  u32 m = map_through_copies(addr);
  u32 o = in_image(m) ? m - base : addr - base;
  return load_le(image + o, 4);
}

u16 FunctionFinder::read_u16(u32 addr) const {
  u32 m = map_through_copies(addr);
  u32 o = in_image(m) ? m - base : addr - base;
  return static_cast<u16>(load_le(image + o, 2));
}

// Gives 0 for unreadable bytes, which a caller cannot tell from a stored zero.
u32 FunctionFinder::read_u32_public(u32 addr) const {
  return can_read_at(addr, 4) ? read_u32(addr) : 0;
}

const FunctionFinder::DataRange* FunctionFinder::find_data_range(u32 addr) const {
  for (const DataRange& r : data_ranges) {
    if (r.start <= addr && addr < r.end) return &r;
  }
  return nullptr;
}

bool FunctionFinder::addr_in_data_range(u32 addr) const { return find_data_range(addr) != nullptr; }

Instr FunctionFinder::decode_at(u32 addr, CpuMode mode) const {
  if (mode == CpuMode::THUMB) return armv4t::ThumbDecoder::decode(read_u16(addr), addr);
  return armv4t::ArmDecoder::decode(read_u32(addr), addr);
}

bool FunctionFinder::decodes_at(u32 addr, CpuMode mode, u32 n) const {
  const u32 w = mode_width(mode);
  u32 decoded = 0;
  for (u32 i = 0; i < n; ++i) {
    u32 a = addr + i * w;
    // The end of the image ends the test early: success if something decoded before it, failure if
    // nothing did.
    if (!can_read_at(a, w)) return decoded > 0;
    if (decode_at(a, mode).undefined) return false;
    ++decoded;
  }
  return true;
}

bool FunctionFinder::looks_like_code(u32 addr, CpuMode mode, bool thorough) const {
  const u32 w = mode_width(mode);
  // A Thumb address with bit 0 set fails here, so callers must clear that bit first.
  if (addr % w != 0) return false;
  if (!can_read_at(addr, w)) return false;
  if (addr_in_data_range(addr)) return false;
  // Six instructions cover 24 bytes in ARM and 12 in Thumb. The data range test above looks at the
  // first address only.
  return decodes_at(addr, mode, thorough ? 6 : 1);
}

// Bit 14 of the list is LR; saving it marks a function that will call others or reuse the
// register.
static bool is_stmdb_sp_with_lr(const Instr& i) {
  return i.op == IrOp::STM && !i.block.load && i.block.writeback && i.block.rn == 13 &&
         i.block.pre && !i.block.up && (i.block.list & (1u << 14));
}

bool FunctionFinder::is_arm_func_prologue(u32 addr) const {
  // The push may be the second instruction, as when MOV R12, SP comes first. The first word is
  // judged before the second needs to be readable.
  for (u32 a : {addr, addr + 4}) {
    if (!can_read_at(a, 4)) return false;
    if (is_stmdb_sp_with_lr(armv4t::ArmDecoder::decode(read_u32(a), a))) return true;
  }
  return false;
}

bool FunctionFinder::is_thumb_func_prologue(u32 addr) const {
  // High byte 0xB5 is PUSH with LR; the low byte names the other registers and may be zero.
  return can_read_at(addr, 2) && (read_u16(addr) >> 8) == 0xB5;
}

}  // namespace halvern
