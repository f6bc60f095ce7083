// The linear walk that discovers one function.
#include <bit>
#include <cstdio>

#include "armv4t/arm_decoder.h"
#include "armv4t/finder/function_finder.h"
#include "armv4t/finder/register_model.h"
#include "armv4t/thumb_decoder.h"

namespace halvern {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;

namespace {

// Relies on the enumerators from AND to MVN being contiguous in IrOp; an operation inserted
// between them would count as data processing too.
bool is_data_processing(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }

// The seven operations whose computed R15 destination the walk works out.
bool combine(IrOp op, u32 base, u32 v, u32* out) {
  // For other operations *out stays unwritten, so callers use the value only after a true result.
  switch (op) {
    case IrOp::AND: *out = base & v; return true;
    case IrOp::EOR: *out = base ^ v; return true;
    case IrOp::SUB: *out = base - v; return true;
    case IrOp::RSB: *out = v - base; return true;
    case IrOp::ADD: *out = base + v; return true;
    case IrOp::ORR: *out = base | v; return true;
    case IrOp::BIC: *out = base & ~v; return true;
    default: return false;
  }
}

}  // namespace

// Reads at the walk's own distance from its start, so code that runs from RAM is read from the
// image bytes it was copied from. With start 0x03000000 and source 0x08001000, pc 0x03000004 reads
// 0x08001004.
bool FunctionFinder::walk_fetch(u32 pc, u32 w, u32* raw) const {
  const u64 src = u64(pc - walk_start_) + walk_source_;
  // pc - start is taken modulo 2^32, as the walk only moves forward from the start.
  if (src >= (u64(1) << 32) || src < base) return false;
  const u64 o = src - base;
  // The offset is 64 bits wide, so o + w cannot wrap, and an instruction cut by the image end is
  // refused.
  if (o >= image_size || o + w > image_size) return false;
  *raw = w == 4 ? (u32(image[o]) | u32(image[o + 1]) << 8 | u32(image[o + 2]) << 16 |
                   u32(image[o + 3]) << 24)
                : (u32(image[o]) | u32(image[o + 1]) << 8);
  return true;
}

// Files a computed destination. One in the walk's own mode joins the function's targets, while one
// in the other mode becomes a seed for a separate walk. Needs walk_fn_, so it may run only during
// a walk.
void FunctionFinder::add_branch_target(u32 target, CpuMode target_mode) {
  const u32 d = target & ~1u;
  if (d == 0) return;
  if (!can_read_at(d, mode_width(target_mode))) return;
  if (addr_in_data_range(d)) {
    record_collision(d, walk_fn_->start, walk_fn_->name, "branch");
    return;
  }
  if (target_mode == walk_fn_->mode) {
    walk_fn_->targets.push_back(d);
  } else {
    pending_cross_mode.push_back({d, target_mode, std::string(), 0, speculative_walk, false});
    ++statistics[kStatCrossModeSeeds];
  }
}

// Takes the decoded address as it is: no bit is cleared and readability is not checked, so callers
// with a computed address do both first.
void FunctionFinder::file_direct_target(u32 target) {
  if (addr_in_data_range(target)) {
    record_collision(target, walk_fn_->start, walk_fn_->name, "branch");
  } else {
    walk_fn_->targets.push_back(target);
  }
}

void FunctionFinder::discover_one(u32 addr, CpuMode mode, const std::string& name,
                                  u32 source_addr, bool speculative) {
  u32 src = source_addr;
  // Zero means the source must be derived from the run address; a nonzero source is used as given
  // but must lie in the image.
  if (src == 0) {
    if (!map_addr_to_source(addr, &src)) return;
  } else if (!in_image(src)) {
    return;
  }
  const u64 key = function_key(addr, mode);
  if (function_index.count(key)) return;

  speculative_hit_data = false;
  speculative_walk = speculative;
  ++statistics[kStatWalks];

  Function fn;
  fn.start = addr;
  fn.source_addr = src;
  fn.mode = mode;
  if (!name.empty()) {
    fn.name = name;
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s_%08X", mode == CpuMode::ARM ? "afunc" : "tfunc", addr);
    fn.name = buf;
  }
  fn.end = addr;
  // This is the index the function gets when it is pushed after the walk. It is entered now, so
  // the discard path below has to erase it again.
  function_index[key] = functions.size();

  WalkRegisterModel model(*this, mode);
  // A conditional branch in an earlier walk may have proved a bound that holds at this address. It
  // must be in the model before the first instruction is tracked.
  if (auto it = seed_bounds.find(addr); it != seed_bounds.end() && it->second.reg <= 15) {
    model.set_bound(it->second.reg, it->second.bound);
  }

  // Points at a local until the loop ends; the branch filing and the jump table recovery both read
  // the current function through it.
  walk_fn_ = &fn;
  walk_start_ = addr;
  walk_source_ = src;
  const u32 w = mode_width(mode);
  const bool thumb = mode == CpuMode::THUMB;
  // Code in a copy ends with the copy: the bytes after it in the image are not what the RAM
  // after it holds.
  u64 copy_end = u64(1) << 32;
  if (const CodeCopy* c = copy_holding(addr)) copy_end = u64(c->dest_addr) + c->length;
  u32 pc = addr;
  // Stands only if the loop runs out of instructions to count; the other exits overwrite it.
  fn.walk_end = WalkEnd::kCap;
  for (u32 count = 1; count <= kMaxWalkInstructions; ++count) {
    u32 raw;
    // The whole instruction must fit in the copy. On this and the next stops fn.end stays after
    // the last instruction handled, since it moves only at the bottom of the loop.
    if (u64(pc) + w > copy_end) {
      fn.walk_end = WalkEnd::kCopyEnd;
      break;
    }
    if (!walk_fetch(pc, w, &raw)) {
      fn.walk_end = WalkEnd::kNoBytes;
      break;
    }
    if (addr_in_data_range(pc)) {
      record_collision(pc, fn.start, fn.name, "branch");
      fn.walk_end = WalkEnd::kData;
      break;
    }
    const Instr in = thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(raw), pc)
                           : armv4t::ArmDecoder::decode(raw, pc);
    if (in.undefined) {
      fn.walk_end = WalkEnd::kUndefined;
      break;
    }
    ++statistics[kStatInstructions];

    // 1. Direct targets.
    if (in.writes_pc && !in.ends_block && in.target != 0 && in.op != IrOp::BL_HI &&
        in.op != IrOp::BL_LO) {
      file_direct_target(in.target);
    }
    // 2. Thumb long branch: destination and return address.
    if (in.op == IrOp::BL_HI) {
      u32 lo_raw;
      if (walk_fetch(pc + 2, 2, &lo_raw)) {
        const Instr lo = armv4t::ThumbDecoder::decode(static_cast<u16>(lo_raw), pc + 2);
        if (lo.op == IrOp::BL_LO) {
          // The first half carries the base with the high part and the second half the low part:
          // 0x08001004 + 0x20 gives 0x08001024.
          const u32 d = (lo.aux_imm + in.target) & ~1u;
          if (d != 0 && can_read_at(d, w)) file_direct_target(d);
          if (can_read_at(pc + 4, 2)) add_branch_target(pc + 4, mode);
        }
      }
    }
    // 3. SWI returns to the next instruction.
    if (in.op == IrOp::SWI) add_branch_target(pc + w, mode);
    // 4. Computed writes of R15.
    if (in.ends_block) {
      fn.indirect_exit = true;
      // R15 reads two instructions ahead, so an ARM instruction at 0x08000100 sees 0x08000108.
      const u32 r15_base = thumb ? pc + 4 : pc + 8;
      if (is_data_processing(in.op) && in.rd == 15 && !in.op2.is_reg) {
        const u32 imm = in.op2.imm;
        bool have = false;
        bool base_is_pc = false;
        u32 value = 0;
        if (in.op == IrOp::MOV) {
          have = true;
          value = imm;
        } else if (in.op == IrOp::MVN) {
          have = true;
          value = ~imm;
        } else {
          u32 b;
          if (in.rn == 15) {
            base_is_pc = true;
            have = combine(in.op, r15_base, imm, &value);
          } else if (model.constant(in.rn, &b)) {
            have = combine(in.op, b, imm, &value);
          }
        }
        if (have) {
          const CpuMode tm = base_is_pc ? mode : ((value & 1u) ? CpuMode::THUMB : mode);
          add_branch_target(value, tm);
        }
      } else if (is_data_processing(in.op) && in.rd == 15 && in.op2.is_reg &&
                 !in.op2.shift_by_reg && in.op2.shift_amount == 0) {
        u32 v;
        // Fails for R15 as the operand, since constant() refuses register 15.
        if (model.constant(in.op2.rm, &v)) {
          bool have = false;
          u32 value = 0;
          if (in.op == IrOp::MOV) {
            have = true;
            value = v;
          } else if (in.op == IrOp::MVN) {
            have = true;
            value = ~v;
          } else if (u32 b; in.rn == 15) {
            have = combine(in.op, r15_base, v, &value);
          } else if (model.constant(in.rn, &b)) {
            have = combine(in.op, b, v, &value);
          }
          if (have) add_branch_target(value, mode);
        }
      } else if (in.op == IrOp::LDR && in.rd == 15 && !in.mem.reg_offset) {
        const auto& m = in.mem;
        u32 b = 0;
        bool known = false;
        if (m.rn == 15) {
          b = r15_base;
          known = true;
        } else {
          known = model.constant(m.rn, &b);
        }
        // Post-indexing transfers at the unchanged base, so the offset counts only for
        // pre-indexing.
        const s32 off = m.pre ? (m.up ? s32(m.imm) : -s32(m.imm)) : 0;
        const u32 at = b + u32(off);
        bool have = false;
        u32 value = 0;
        // The aligned word is read, so it must lie in the image too (an unaligned base).
        if (known && can_read_at(at, 4) && can_read_at(at & ~3u, 4)) {
          // An unaligned word load rotates the aligned word: 0x11223344 read at an address ending
          // in 2 gives 0x33441122.
          value = std::rotr(read_u32(at & ~3u), 8 * (at & 3u));
          have = true;
        } else if (!known || m.rn != 15) {
          // A base that is unknown, or known but outside readable bytes such as a stack pointer,
          // can still resolve through a word the walk saw being stored.
          have = model.slot_value(m.rn, off, &value);
        }
        if (have) add_branch_target(value, (value & 1u) ? CpuMode::THUMB : mode);
      } else if (in.op == IrOp::LDM && in.block.load &&
                 ((in.block.list & 0x8000u) || in.block.list == 0) && in.block.rn <= 14) {
        const auto& b = in.block;
        // Offset of the R15 word from the base. R15 is the highest register and so takes the
        // highest address: popping r4, r5 and R15 gives n = 2 and offset 8. An empty list moves
        // the base by 16 words but transfers R15 alone, at the lowest address of that block.
        s32 off;
        if (b.list == 0) {
          off = b.up ? (b.pre ? 4 : 0) : (b.pre ? -64 : -60);
        } else {
          const s32 n = std::popcount(static_cast<u32>(b.list & 0x7FFFu));
          off = b.up ? (b.pre ? n * 4 + 4 : n * 4) : (b.pre ? -4 : 0);
        }
        u32 value;
        if (model.slot_value(b.rn, off, &value)) add_branch_target(value, mode);
      } else if (in.op == IrOp::BX) {
        if (in.rm == 15) {
          // R15 reads with bit 0 clear, so the switch is to ARM. From Thumb at 0x08000102 the
          // destination is 0x08000106 rounded down to 0x08000104.
          add_branch_target(thumb ? ((pc + 4) & ~3u) : pc + 8, CpuMode::ARM);
        } else if (u32 v; model.constant(in.rm, &v)) {
          add_branch_target(v, (v & 1u) ? CpuMode::THUMB : CpuMode::ARM);
        }
        // A known R14 here is usually the return address of a call made by hand: MOV LR, PC at
        // 0x100 sets 0x108, just past a BX at 0x104. It is filed even when the BX destination is
        // unknown.
        if (u32 lr; in.rm != 14 && model.constant(14, &lr)) {
          add_branch_target(lr, (lr & 1u) ? CpuMode::THUMB : CpuMode::ARM);
        }
      }
    }
    // 5. Table dispatch, then the model's update.
    model.dispatch_check(in, pc);
    model.update(in, pc);

    pc += w;
    fn.end = pc;
    if (in.is_return || in.ends_block) {
      // A conditional exit can fall through, so the next address is filed although this walk
      // stops.
      if (in.cond != Cond::AL) add_branch_target(pc, mode);
      fn.walk_end = WalkEnd::kEnded;
      break;
    }
    // Conditional branches and calls do not stop the walk, since execution can reach the next
    // instruction.
    if (in.writes_pc && in.cond == Cond::AL && !in.is_call) {
      fn.walk_end = WalkEnd::kEnded;
      break;
    }
  }
  walk_fn_ = nullptr;

  // The queues are emptied whole, so seeds still waiting from before this walk would be lost with
  // its own.
  if (speculative_hit_data) {
    function_index.erase(key);
    pending_cross_mode.clear();
    pending_literal.clear();
    pending_harvested.clear();
    speculative_hit_data = false;
    ++statistics[kStatSpeculativeDiscards];
    return;
  }
  fn.discovered_end = fn.end;
  functions.push_back(std::move(fn));
  ++statistics[kStatFunctionsAdded];
}

}  // namespace halvern
