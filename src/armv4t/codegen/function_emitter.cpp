/*
 * Turns one decoded guest function into the text of a C++ function body, reading its machine code
 * from a flat image. A first pass over the address range gathers labels, likely idle loops, BX
 * instructions that act as returns, and BLs whose link value nobody reads. A second pass walks the
 * same addresses and hands each instruction to ArmCodegen together with those findings. The first
 * pass must finish before any text is produced, because a label belongs to a backward target that
 * the second pass reaches before its branch.
 */
#include "armv4t/codegen/function_emitter.h"

#include <optional>
#include <set>

#include "armv4t/arm_decoder.h"
#include "armv4t/codegen/arm_codegen.h"
#include "armv4t/format.h"
#include "armv4t/thumb_decoder.h"
#include "common/appendf.h"

namespace halvern {

namespace {

using armv4t::Instr;
using armv4t::IrOp;


// Reads w bytes, 2 or 4, in little-endian order, so bytes 34 12 give 0x1234. A null image,
// negative offset or read past the end returns false and leaves *raw untouched.
bool read_raw(const u8* image, u64 size, s64 offset, u32 w, u32* raw) {
  if (!image || offset < 0 || static_cast<u64>(offset) + w > size) return false;
  const u8* p = image + offset;
  *raw = w == 4 ? (u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24) : (u32(p[0]) | u32(p[1]) << 8);
  return true;
}

Instr decode(u32 raw, u32 addr, bool thumb) {
  return thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(raw), addr) : armv4t::ArmDecoder::decode(raw, addr);
}

// An address outside both ranges, such as 0x03000000, ends a link scan with the answer "not dead".
bool in_scan_range(u32 a) { return (a >= 0x08000000u && a <= 0x0DFFFFFFu) || a <= 0x3FFFu; }

bool operand_reads_lr(const Instr& in) {
  return in.op2.is_reg && (in.op2.rm == 14 || (in.op2.shift_by_reg && in.op2.shift_amount == 14));
}

// Follows control flow from a and returns true only if no path is seen to read R14 before it is
// overwritten. Whatever cannot be decided counts as a read. visited and budget are shared with the
// recursive calls, so the limit covers all paths together.
bool link_dead_from(const u8* image, u64 size, u32 base, u32 a, bool thumb, std::unordered_set<u32>& visited,
                    u32& budget) {
  const u32 w = thumb ? 2 : 4;
  for (;;) {
    // Reaching a visited address means a loop or a join. The walk that first got there settles the
    // result, since a single false ends the whole scan.
    if (!visited.insert(a).second) return true;
    if (budget == 0 || !in_scan_range(a)) return false;
    --budget;
    u32 raw;
    if (a < base || !read_raw(image, size, s64(a) - s64(base), w, &raw)) return false;
    const Instr in = decode(raw, a, thumb);
    if (in.undefined || in.op == IrOp::UND) return false;
    const bool always = in.cond == armv4t::Cond::AL;
    switch (in.op) {
      // An unconditional BL replaces R14, ending the path; a conditional one might not execute, so
      // the answer is false.
      case IrOp::BL: return always;
      case IrOp::BL_HI: return true;
      case IrOp::B:
        if (always) {
          a = in.target;
          continue;
        }
        // The taken side of a conditional branch is scanned recursively, then this loop carries on
        // with the fall-through side. Both must succeed.
        if (!link_dead_from(image, size, base, in.target, thumb, visited, budget)) return false;
        a += w;
        continue;
      default: break;
    }
    if (in.indirect || in.writes_pc || in.op == IrOp::BX || in.op == IrOp::BLX || in.op == IrOp::BL_LO ||
        in.op == IrOp::SWI || in.op == IrOp::MSR)
      return false;
    switch (in.op) {
      case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
      case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::ORR: case IrOp::BIC:
        // Sources are tested before the destination: ADD R14, R14, #4 reads the old link value
        // even though it also overwrites it.
        if (in.rn == 14 || operand_reads_lr(in)) return false;
        if (in.rd == 14 && always) return true;
        break;
      case IrOp::MOV: case IrOp::MVN:
        if (operand_reads_lr(in)) return false;
        if (in.rd == 14 && always) return true;
        break;
      case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN:
        if (in.rn == 14 || operand_reads_lr(in)) return false;
        break;
      case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
        if (in.mem.rn == 14 || (in.mem.reg_offset && in.mem.rm == 14)) return false;
        if (in.rd == 14 && always) return true;
        break;
      case IrOp::STR: case IrOp::STRB: case IrOp::STRH:
        if (in.rd == 14 || in.mem.rn == 14 || (in.mem.reg_offset && in.mem.rm == 14)) return false;
        break;
      case IrOp::LDM:
        if (in.block.user_bank || in.block.rn == 14) return false;
        if (always && ((in.block.list >> 14) & 1u)) return true;
        break;
      case IrOp::STM:
        if (in.block.user_bank || in.block.rn == 14 || ((in.block.list >> 14) & 1u)) return false;
        break;
      case IrOp::SWP: case IrOp::SWPB:
        if (in.rn == 14 || in.rm == 14) return false;
        if (in.rd == 14 && always) return true;
        break;
      case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        // Any use of R14 here counts as a read, even as a destination, which can only make the
        // result more cautious.
        if (in.rd == 14 || in.rn == 14 || in.rs == 14 || in.rm == 14) return false;
        break;
      case IrOp::MRS:
        if (in.rd == 14 && always) return true;
        break;
      default: break;
    }
    a += w;
  }
}

// The fields of the preceding instruction needed to recognise a pop followed by BX.
struct Prev {
  IrOp op;
  u8 rn;
  bool writeback;
  bool load;
  u16 list;
};

struct Analysis {
  std::set<u32> labels;
  std::unordered_set<u32> idle;
  std::unordered_set<u32> return_sites;
  std::unordered_map<u32, u32> bl_as_branch;
};

}  // namespace

// Clears bit 0 of the address before scanning and allows 256 instructions across all paths;
// running out yields false.
bool link_register_dead_at(const u8* image, u64 size, u32 base, u32 address, bool thumb) {
  if (!image || !in_scan_range(address)) return false;
  std::unordered_set<u32> visited;
  u32 budget = 256;
  return link_dead_from(image, size, base, address & ~1u, thumb, visited, budget);
}

std::string emit_function_body_str(const Function& fn, const u8* image, u64 size, u32 base,
                                   const FunctionNameTable& names, const std::unordered_set<u32>* runtime_imm_pcs,
                                   const std::unordered_set<u64>* mod_hook_keys) {
  const bool thumb = fn.mode == CpuMode::THUMB;
  const u32 w = thumb ? 2 : 4;
  const u32 s0 = fn.source_addr ? fn.source_addr : fn.start;
  const bool in_place = s0 == fn.start;
  // Maps a run address to an image offset when the code is stored elsewhere. With start
  // 0x03000000, source 0x08001000 and base 0x08000000, address 0x03000004 maps to 0x1004.
  auto offset_of = [&](u32 a) { return s64(a) - s64(fn.start) + s64(s0) - s64(base); };

  Analysis an;
  std::optional<Prev> prev;
  {
    u32 raw;
    // Seeds prev with the instruction stored just before the function, so a body that opens with
    // BX can still be matched with a pop ahead of it.
    if (s0 >= base && s0 - base >= w && read_raw(image, size, s64(s0) - w - base, w, &raw)) {
      const Instr p = decode(raw, fn.start - w, thumb);
      prev = Prev{p.op, p.block.rn, p.block.writeback, p.block.load, p.block.list};
    }
  }
  // holds[r] is true while register r is known to contain the caller's return address. On entry
  // that is only R14.
  bool holds[16] = {};
  holds[14] = true;
  std::optional<u32> last_barrier;
  auto bl_test = [&](u32 a, u32 target) {
    if (link_register_dead_at(image, size, base, target, thumb)) {
      an.bl_as_branch[a] = target;
      // Only targets inside the function and below the BL get a label here, the same rule as for
      // B.
      if (fn.start <= target && target < std::min(fn.end, a)) an.labels.insert(target);
    }
  };
  for (u32 a = fn.start; a < fn.end; a += w) {
    u32 raw;
    if (!read_raw(image, size, offset_of(a), w, &raw)) break;
    const Instr in = decode(raw, a, thumb);
    bool barrier = true;
    switch (in.op) {
      case IrOp::B:
        if (fn.start <= in.target && in.target < a) {
          an.labels.insert(in.target);
          // The loop counts as idle when no barrier lies between its target and this branch. LDRH
          // at 0x100, CMP at 0x102 and a branch at 0x104 back to 0x100 qualify; a STRH in between
          // would set last_barrier inside the loop and rule it out.
          if (!last_barrier || *last_barrier < in.target) an.idle.insert(a);
        }
        break;
      case IrOp::BL:
        if (in_place && in.target != a + 4) bl_test(a, in.target);
        holds[14] = false;
        break;
      case IrOp::BL_LO: {
        u32 hraw;
        // The Thumb BL target is split over two halfwords, so the preceding one is decoded again
        // and the two parts are added.
        if (in_place && a >= base + 2 && read_raw(image, size, s64(a) - 2 - base, 2, &hraw)) {
          const Instr hi = decode(hraw, a - 2, true);
          if (hi.op == IrOp::BL_HI) {
            const u32 t = (in.aux_imm + hi.target) & ~1u;
            if (t != a + 2) bl_test(a, t);
          }
        }
        holds[14] = false;
        break;
      }
      case IrOp::BL_HI: holds[14] = false; break;
      case IrOp::BX:
        // Catches POP {R1}; BX R1: the list is 0x0002, and bit 1 is set for rm = 1.
        if (prev && prev->op == IrOp::LDM && prev->load && prev->writeback && prev->rn == 13 &&
            ((prev->list >> in.rm) & 1u))
          an.return_sites.insert(a);
        if (in.rm <= 15 && holds[in.rm]) an.return_sites.insert(a);
        break;
      case IrOp::MOV: {
        const auto& o = in.op2;
        const bool copy = o.is_reg && !o.shift_by_reg && o.shift == armv4t::ShiftType::LSL && o.shift_amount == 0;
        // An unconditional plain copy passes the mark on, so MOV R12, R14 makes a later BX R12 a
        // return. A shifted or conditional move clears it.
        holds[in.rd & 15] = copy && in.cond == armv4t::Cond::AL ? holds[o.rm & 15] : false;
        barrier = in.rd == 15;
        break;
      }
      case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD: case IrOp::ADC:
      case IrOp::SBC: case IrOp::RSC: case IrOp::ORR: case IrOp::BIC: case IrOp::MVN: case IrOp::LDR:
      case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH: case IrOp::MUL: case IrOp::MLA:
      case IrOp::MRS:
        holds[in.rd & 15] = false;
        barrier = in.rd == 15;
        break;
      case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        holds[in.rd & 15] = false;
        // Long multiplies write two registers, rd and rn, so both lose their mark.
        holds[in.rn & 15] = false;
        barrier = in.rd == 15 || in.rn == 15;
        break;
      case IrOp::SWP: case IrOp::SWPB: holds[in.rd & 15] = false; break;
      case IrOp::LDM:
        for (u32 r = 0; r < 16; ++r)
          if ((in.block.list >> r) & 1u) holds[r] = false;
        break;
      case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN: barrier = false; break;
      default: break;
    }
    if (barrier) last_barrier = a;
    prev = Prev{in.op, in.block.rn, in.block.writeback, in.block.load, in.block.list};
  }

  armv4t::CodegenCtx ctx;
  ctx.function_names = &names;
  ctx.function_start = fn.start;
  ctx.function_end = fn.end;
  ctx.thumb = thumb;
  // ctx keeps pointers into an, which therefore has to outlive the emission loop.
  ctx.idle_backedges = &an.idle;
  ctx.runtime_imm_pcs = runtime_imm_pcs;
  ctx.bl_as_branch = &an.bl_as_branch;

  std::string text;
  // Declared ahead of the resume switch because a C++ goto may not jump forward past an
  // initialised object.
  if (fn.headless_frame_boundary) text += "    halvern::DeferHeadlessFrameYield _headless_frame_boundary;\n";
  const bool has_resume = !fn.resume_points.empty();
  std::unordered_set<u32> resume(fn.resume_points.begin(), fn.resume_points.end());
  if (has_resume) {
    text += "    if (g_runtime_resume_pc) {\n";
    // The resume address is cleared before the jump so that the next call starts at the top. A
    // resumed call skips both entry hooks below, while an unmatched address falls through to
    // normal entry. Each resume point needs a matching label from the loop below.
    text += "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n";
    text += "        switch (_resume) {\n";
    for (u32 p : fn.resume_points)
      appendf(text, "        case 0x%08Xu: goto L_%08X;\n", static_cast<unsigned>(p), static_cast<unsigned>(p));
    text += "        default: break;\n";
    text += "        }\n    }\n";
  }
  // Keys combine address and mode: Thumb code at 0x08000100 has key 0x10000201.
  if (mod_hook_keys && mod_hook_keys->count(u64(fn.start) * 2 + (thumb ? 1 : 0)))
    appendf(text, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", static_cast<unsigned>(fn.start),
            thumb ? 1 : 0);
  appendf(text, "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", static_cast<unsigned>(fn.start));
  for (u32 a = fn.start; a < fn.end; a += w) {
    u32 raw;
    if (!read_raw(image, size, offset_of(a), w, &raw)) break;
    const Instr in = decode(raw, a, thumb);
    // One test covers both sets, so an address found in both still gets a single label.
    if (an.labels.count(a) || resume.count(a)) appendf(text, "L_%08X:\n", static_cast<unsigned>(a));
    appendf(text, "    /* %08X  %s */\n", static_cast<unsigned>(a), armv4t::format_ir(in).c_str());
    ctx.bx_is_return = an.return_sites.count(a) != 0;
    bool scratch = false;
    const std::string block = armv4t::ArmCodegen::emit_instr(in, ctx, &scratch);
    // Braces confine each instruction's local variables, letting the resume gotos jump over them
    // legally. Labels stay outside the braces.
    if (has_resume) {
      text += "    {\n";
      text += block;
      text += "    }\n";
    } else {
      text += block;
    }
  }
  const unsigned end = fn.end;
  // Control that runs off the end stores the end address in R15 and continues through the
  // dispatcher.
  appendf(text, "    /* fall-through to 0x%08X */\n    g_cpu.R[15] = 0x%08Xu;\n    runtime_dispatch(0x%08Xu);\n    return;\n",
          end, end, end);
  return text;
}

void emit_function_body(FILE* out, const Function& fn, const u8* image, u64 size, u32 base,
                        const FunctionNameTable& names, const std::unordered_set<u32>* runtime_imm_pcs,
                        const std::unordered_set<u64>* mod_hook_keys) {
  const std::string text = emit_function_body_str(fn, image, size, base, names, runtime_imm_pcs, mod_hook_keys);
  (void)std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace halvern
