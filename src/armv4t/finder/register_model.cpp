/*
 * Tracks register contents through one linear walk so that computed branches and switch tables can
 * be resolved without running the code. For each instruction the walk first queries the state left
 * by the earlier ones, then calls dispatch_check, then update. A load from a table address is held
 * as pending until a jump through the loaded register hands the table to the finder. Slots and
 * aliases are expressed relative to a base register, so they lose their meaning when that register
 * changes. Results leave through the finder as seeds, bounds for branch targets and recovered
 * tables.
 */
#include "armv4t/finder/register_model.h"

#include <bit>
#include <cstdlib>

#include "armv4t/thumb_decoder.h"

namespace halvern {

using armv4t::Cond;
using armv4t::Instr;
using armv4t::IrOp;
using armv4t::ShiftType;

bool jump_table_detection_enabled() {
  static const bool enabled = std::getenv("HALVERN_NO_JT") == nullptr;
  return enabled;
}

WalkRegisterModel::WalkRegisterModel(FunctionFinder& finder, CpuMode mode)
    : f_(finder), mode_(mode), w_(mode_width(mode)) {}

// The bound is inclusive: it is the largest value the register can hold, so a table indexed by it
// has bound + 1 entries.
void WalkRegisterModel::set_bound(u8 reg, u32 bound) {
  if (reg > 15) return;
  bounds_[reg] = {true, bound};
}

bool WalkRegisterModel::bound(u8 reg, u32* out) const {
  if (reg > 15 || !bounds_[reg].known) return false;
  *out = bounds_[reg].bound;
  return true;
}

bool WalkRegisterModel::constant(u8 reg, u32* out) const {
  if (reg >= 15 || !consts_[reg].known) return false;  // R15 never holds a constant
  *out = consts_[reg].value;
  return true;
}

// Replaces a copy by the register it was copied from. After MOV R7, SP, a store through R7 and a
// load through SP then name the same slot.
u8 WalkRegisterModel::translate(u8 reg) const {
  return (reg < 16 && aliases_[reg].valid) ? aliases_[reg].base : reg;
}

bool WalkRegisterModel::slot_value(u8 base_reg, s32 offset, u32* out) const {
  const u8 b = translate(base_reg);
  for (const Slot& s : slots_) {
    if (s.valid && s.base == b && s.offset == offset) {
      *out = s.value;
      return true;
    }
  }
  return false;
}

// Value of R15 as an operand or load base. Thumb rounds it down to a word: at 0x08000102 it is
// 0x08000104.
u32 WalkRegisterModel::r15_operand(u32 a) const {
  return mode_ == CpuMode::ARM ? a + 8 : ((a + 4) & ~3u);
}

// In ARM state a stored R15 is one word further ahead than one read as an operand.
u32 WalkRegisterModel::r15_stored(u32 a) const {
  return mode_ == CpuMode::ARM ? a + 12 : ((a + 4) & ~3u);
}

bool WalkRegisterModel::value_in_image(u8 reg) const {
  u32 v;
  return constant(reg, &v) && f_.in_image(v);
}

// Slot offsets and copies refer to the old value of the register, so both must go once it changes.
void WalkRegisterModel::drop_based_on(u8 reg) {
  for (Slot& s : slots_) {
    if (s.valid && s.base == reg) s.valid = false;
  }
  for (Alias& al : aliases_) {
    if (al.valid && al.base == reg) al.valid = false;
  }
}

// Leaves bounds, scaled indexes and table addresses alone; update clears those itself. Numbers
// above 15 are ignored.
void WalkRegisterModel::forget(u8 reg) {
  if (reg > 15) return;
  consts_[reg] = {};
  aliases_[reg] = {};
  drop_based_on(reg);
}

void WalkRegisterModel::give_constant(u8 reg, bool known, u32 value) {
  consts_[reg] = {known, value};
  aliases_[reg] = {};
  drop_based_on(reg);
}

// Reuses a matching slot first, so an address has one value. With all slots taken, slot 0 is
// replaced; the lost word merely becomes unknown.
void WalkRegisterModel::store_slot(u8 base_reg, s32 offset, u32 value) {
  for (Slot& s : slots_) {
    if (s.valid && s.base == base_reg && s.offset == offset) {
      s.value = value;
      return;
    }
  }
  for (Slot& s : slots_) {
    if (!s.valid) {
      s = {true, base_reg, offset, value};
      return;
    }
  }
  slots_[0] = {true, base_reg, offset, value};
}

void WalkRegisterModel::invalidate_slot(u8 base_reg, s32 offset) {
  for (Slot& s : slots_) {
    if (s.valid && s.base == base_reg && s.offset == offset) s.valid = false;
  }
}

void WalkRegisterModel::invalidate_all_slots() {
  for (Slot& s : slots_) s.valid = false;
}

void WalkRegisterModel::stm_stores(const Instr& in, u32 a) {
  const auto& b = in.block;
  if (b.rn > 14 || b.list == 0) {
    invalidate_all_slots();
    return;
  }
  // Write-back moves the base, so slots measured from its old value are dropped. If the base is
  // itself a copy, its slots are filed under another register, and everything is dropped instead.
  if (b.writeback) {
    if (aliases_[b.rn].valid) {
      invalidate_all_slots();
      return;
    }
    for (Slot& s : slots_) {
      if (s.valid && s.base == b.rn) s.valid = false;
    }
  }
  const s32 n = std::popcount(static_cast<u32>(b.list));
  s32 start;
  if (b.up) {
    start = b.pre ? 4 : 0;
  } else {
    start = b.pre ? -4 * n : -4 * n + 4;
  }
  // Offsets are stored relative to the base after write-back. For PUSH {R4, LR}, n = 2, start = -8
  // and d = -8, so R4 lands at offset 0 and LR at 4.
  const s32 d = b.writeback ? (b.up ? 4 * n : -4 * n) : 0;
  const u8 base_reg = translate(b.rn);
  s32 below = 0;
  for (u8 i = 0; i < 16; ++i) {
    if (!(b.list & (1u << i))) continue;
    const s32 off = start + 4 * below - d;
    ++below;
    if (i == 15) {
      store_slot(base_reg, off, r15_stored(a));
    } else if (consts_[i].known) {
      store_slot(base_reg, off, consts_[i].value);
    } else {
      // The store overwrote the word with something unknown, so an older value must not survive.
      invalidate_slot(base_reg, off);
    }
  }
}

// Reads a word load from the image when its address is known, making rd a constant. A word reached
// through R15 is also examined as a possible code pointer or the start of a pointer table.
void WalkRegisterModel::literal_load(const Instr& in, u32 a) {
  const auto& m = in.mem;
  const bool from_pool = m.rn == 15;
  u32 base_value = 0;
  bool applies = !m.writeback && !m.reg_offset;
  if (applies && from_pool) {
    base_value = r15_operand(a);
  } else if (applies) {
    applies = constant(m.rn, &base_value);
  }
  if (!applies) {
    forget(in.rd);
    return;
  }
  u32 addr = base_value;
  if (m.pre) addr = m.up ? base_value + m.imm : base_value - m.imm;
  // The aligned word is read, so it must lie in the image too (an unaligned base).
  if (!f_.can_read_at(addr, 4) || !f_.can_read_at(addr & ~3u, 4)) {
    forget(in.rd);
    return;
  }
  const u32 v = std::rotr(f_.read_u32(addr & ~3u), 8 * (addr & 3u));
  if (in.rd <= 15) give_constant(in.rd, true, v);
  if (!from_pool) return;

  if (f_.literal_pool_pointers) {
    bool have = false;
    u32 t = 0;
    CpuMode tm = CpuMode::ARM;
    // Bit 0 marks Thumb, so 0x08001235 names Thumb code at 0x08001234. A word-aligned value is
    // tried as ARM and must also show a prologue; one ending in binary 10 fits neither mode.
    if (v & 1u) {
      have = true;
      t = v & ~1u;
      tm = CpuMode::THUMB;
    } else if ((v & 3u) == 0) {
      have = true;
      t = v;
    }
    if (have && f_.in_image(t) && f_.looks_like_code(t, tm, true) &&
        (tm == CpuMode::THUMB || f_.is_arm_func_prologue(t))) {
      f_.pending_literal.push_back({t, tm, std::string(), 0, true, false});
      ++f_.statistics[FunctionFinder::kStatLiteralSeeds];
    }
  }
  f_.harvest_aot_pointer_table(v);
}

// Recognises two forms: a load through a register that already holds a table address with scale 4,
// and a load from a constant image base plus an index shifted left by 2. A later match replaces
// the pending load.
void WalkRegisterModel::detect_table_load(const Instr& in) {
  const auto& m = in.mem;
  if (!m.reg_offset) {
    if (m.rn > 15 || !tables_[m.rn].valid || tables_[m.rn].scale != 4) return;
    const Table& t = tables_[m.rn];
    u32 tb = t.base;
    if (m.pre) tb = m.up ? tb + m.imm : tb - m.imm;
    // An inclusive bound of 4 means five cases; a count of 0 means the bound is unknown.
    pending_load_ = {true, in.rd, tb, t.bound_known, t.bound_known ? t.bound + 1 : 0};
    return;
  }
  if (m.rn > 15 || m.rm > 15 || m.shift != ShiftType::LSL || m.shift_amount != 2 ||
      m.shift_by_reg) {
    return;
  }
  u32 c;
  if (!constant(m.rn, &c) || !f_.in_image(c)) return;
  const Bound& b = bounds_[m.rm];
  pending_load_ = {true, in.rd, c, b.known, b.known ? b.bound + 1 : 0};
}

// Detects a call to a routine whose first instruction is BX through the loaded register, which
// makes the call itself the table jump.
bool WalkRegisterModel::thumb_bx_of(u32 addr, u8 reg) const {
  if (!f_.can_read_at(addr, 2)) return false;
  const Instr s = armv4t::ThumbDecoder::decode(f_.read_u16(addr), addr);
  return s.op == IrOp::BX && s.rm == reg;
}

void WalkRegisterModel::dispatch_check(const Instr& in, u32 a) {
  if (!pending_load_.on) return;
  const u8 reg = pending_load_.reg;
  bool dispatched = false;
  bool exchange = false;
  if (in.op == IrOp::BX && in.rm == reg) {
    dispatched = exchange = true;
  } else if (in.rd == 15 && in.op2.is_reg && !in.op2.shift_by_reg && in.op2.shift_amount == 0 &&
             in.op2.rm == reg) {
    dispatched = true;
  } else if (in.is_call && in.target != 0 && thumb_bx_of(in.target, reg)) {
    dispatched = exchange = true;
  } else if (in.op == IrOp::BL_HI) {
    u32 raw;
    if (f_.walk_fetch(a + 2, 2, &raw)) {
      const Instr lo = armv4t::ThumbDecoder::decode(static_cast<u16>(raw), a + 2);
      if (lo.op == IrOp::BL_LO) {
        const u32 d = (lo.aux_imm + in.target) & ~1u;
        if (d != 0 && thumb_bx_of(d, reg)) dispatched = exchange = true;
      }
    }
  }
  if (dispatched) {
    const PendingLoad p = pending_load_;
    // Cleared before recovery, so one load leads to at most one dispatch.
    pending_load_.on = false;
    f_.recover_jump_table(p.table_base, 4, a, exchange, p.case_count);
  } else if (in.rd == reg) {
    pending_load_.on = false;
  }
}

void WalkRegisterModel::update(const Instr& in, u32 a) {
  const IrOp op = in.op;
  const u8 rd = in.rd;

  // Scaled index and table address of rd, worked out from the state before this instruction.
  Scaled new_scaled{};
  Table new_table{};
  {
    const auto& o = in.op2;
    const bool plain_reg = o.is_reg && !o.shift_by_reg && o.rm <= 15;
    if (op == IrOp::MOV && plain_reg && o.shift == ShiftType::LSL && o.shift_amount != 0) {
      // The index bound is copied now because a shift such as LSL R0, R0, #2 overwrites the index,
      // and step 6 then clears its bound.
      new_scaled = {true, o.shift_amount, bounds_[o.rm].known, bounds_[o.rm].bound, o.rm};
    } else if (op == IrOp::MOV && plain_reg && o.shift == ShiftType::LSL && o.shift_amount == 0 &&
               o.rm != rd) {
      if (scaled_[o.rm].valid) new_scaled = scaled_[o.rm];
      if (tables_[o.rm].valid) new_table = tables_[o.rm];
    } else if (op == IrOp::ADD && plain_reg && in.rn <= 15 && o.shift == ShiftType::LSL &&
               o.shift_amount != 0) {
      if (value_in_image(in.rn)) {
        new_table = {true, consts_[in.rn].value, 1u << o.shift_amount, bounds_[o.rm].known,
                     bounds_[o.rm].bound};
      }
    } else if (op == IrOp::ADD && plain_reg && in.rn <= 15 && o.shift_amount == 0) {
      // Prefers the bound captured at the shift, then falls back to the index register's present
      // bound, which covers a compare made after the shift. A shift of 2 gives scale 4.
      auto table_from = [&](u8 base_reg, u8 scaled_reg) {
        const Scaled& s = scaled_[scaled_reg];
        Table t{true, consts_[base_reg].value, 1u << s.shift, false, 0};
        if (s.bound_known) {
          t.bound_known = true;
          t.bound = s.bound;
        } else if (s.index_reg <= 15 && bounds_[s.index_reg].known) {
          t.bound_known = true;
          t.bound = bounds_[s.index_reg].bound;
        }
        return t;
      };
      if (value_in_image(in.rn) && scaled_[o.rm].valid) {
        new_table = table_from(in.rn, o.rm);
      } else if (value_in_image(o.rm) && scaled_[in.rn].valid) {
        new_table = table_from(o.rm, in.rn);
      }
    }
  }

  // 1. Table loads.
  if (op == IrOp::LDR && jump_table_detection_enabled()) detect_table_load(in);

  // 2, 3. Compare and bound transfer.
  const PendingCompare prev = cmp_;
  if (op == IrOp::CMP && !in.op2.is_reg && in.rn <= 15) cmp_ = {true, in.rn, in.op2.imm, a};
  if (prev.on && prev.addr == a - w_ && in.writes_pc) {
    bool have = false;
    u32 b = 0;
    // After CMP R0, #5, HI and LS separate values up to 5, while CS and CC separate values up to
    // 4. Against 0 the latter leave no value below, hence no bound.
    switch (in.cond) {
      case Cond::HI:
      case Cond::LS:
        have = true;
        b = prev.imm;
        break;
      case Cond::CS:
      case Cond::CC:
        if (prev.imm != 0) {
          have = true;
          b = prev.imm - 1;
        }
        break;
      default:
        break;
    }
    if (have) {
      // HI and CS branch away when the value is too large, so the bound holds on the fall-through
      // path. LS and CC branch when it is in range, so the bound belongs to the target and waits
      // in seed_bounds for the walk starting there.
      if (in.cond == Cond::HI || in.cond == Cond::CS) {
        bounds_[prev.reg] = {true, b};
      } else if (in.target != 0) {
        f_.seed_bounds[in.target] = {prev.reg, b};
      }
    }
  }

  // 4. The operation's rule for rd.
  switch (op) {
    case IrOp::STR: {
      const auto& m = in.mem;
      u32 v = 0;
      const bool known = rd == 15 ? (v = r15_stored(a), true) : constant(rd, &v);
      if (!m.writeback && !m.reg_offset && m.rn <= 14 && known) {
        const s32 off = m.pre ? (m.up ? s32(m.imm) : -s32(m.imm)) : 0;
        store_slot(translate(m.rn), off, v);
      } else {
        // The address is not tracked, so the store may have hit a remembered slot.
        invalidate_all_slots();
      }
      forget(rd);
      break;
    }
    case IrOp::STRB:
    case IrOp::STRH:
      // A narrow store can change part of a remembered word, so no slot is kept.
      invalidate_all_slots();
      forget(rd);
      break;
    case IrOp::STM:
      stm_stores(in, a);
      forget(rd);
      break;
    case IrOp::LDM: {
      // Clears every kind of knowledge per loaded register, since steps 5 and 6 look only at rd.
      auto drop = [&](u8 r) {
        forget(r);
        scaled_[r] = {};
        tables_[r] = {};
        bounds_[r] = {};
      };
      if (in.block.list == 0) {
        // An empty list loads R15 alone.
        drop(15);
      } else {
        for (u8 r = 0; r < 16; ++r) {
          if (in.block.list & (1u << r)) drop(r);
        }
      }
      if (in.block.writeback && in.block.rn <= 15) drop(in.block.rn);
      forget(rd);
      break;
    }
    case IrOp::MOV:
      if (!in.op2.is_reg) {
        give_constant(rd, true, in.op2.imm);
      } else if (!in.op2.shift_by_reg && in.op2.shift_amount == 0) {
        const u8 rm = in.op2.rm;
        if (rm == 15) {
          give_constant(rd, true, r15_operand(a));
        } else if (rm < 15) {
          const Const c = consts_[rm];
          // Copies the source's own alias if it has one, so chains stay one step deep: after R1 =
          // R0 and R2 = R1, R2 refers to R0.
          const Alias al = aliases_[rm].valid ? aliases_[rm] : Alias{true, rm};
          consts_[rd] = c;
          aliases_[rd] = al;
          // Runs last, so MOV R0, R0 does not leave R0 as an alias of itself.
          drop_based_on(rd);
        } else {
          forget(rd);
        }
      } else {
        forget(rd);
      }
      break;
    case IrOp::ADD:
      // Forms an address relative to R15, commonly the base of a table placed near the code.
      if (!in.op2.is_reg && in.rn == 15) {
        give_constant(rd, true, r15_operand(a) + in.op2.imm);
      } else if (u32 c; !in.op2.is_reg && constant(in.rn, &c)) {
        give_constant(rd, true, c + in.op2.imm);
      } else {
        forget(rd);
      }
      break;
    case IrOp::SUB:
      // R15 as the first operand gives no constant here, because constant() refuses it.
      if (u32 c; !in.op2.is_reg && constant(in.rn, &c)) {
        give_constant(rd, true, c - in.op2.imm);
      } else {
        forget(rd);
      }
      break;
    case IrOp::LDR:
      literal_load(in, a);
      break;
    default:
      forget(rd);
      break;
  }

  // 5. Scaled index and table address.
  if (rd <= 15) {
    // For instructions that form neither, both are empty, which also wipes what the old value of
    // rd stood for.
    scaled_[rd] = new_scaled;
    tables_[rd] = new_table;
  }

  // 6. Bound of rd, kept across a branch so a conditional branch keeps the bound just set.
  if (rd <= 15 && !in.writes_pc) bounds_[rd] = {};

  // 7. Base write-back of single transfers.
  switch (op) {
    case IrOp::LDR:
    case IrOp::STR:
    case IrOp::LDRB:
    case IrOp::STRB:
    case IrOp::LDRH:
    case IrOp::STRH:
    case IrOp::LDRSB:
    case IrOp::LDRSH:
      if (in.mem.writeback && in.mem.rn <= 15) {
        // The base now holds another address, so its constant and whatever was measured from it
        // are stale.
        forget(in.mem.rn);
        scaled_[in.mem.rn] = {};
        tables_[in.mem.rn] = {};
      }
      break;
    default:
      break;
  }
}

}  // namespace halvern
