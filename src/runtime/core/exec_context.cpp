// Execution contexts: the whole execution-core state of one console captured and restored, one
// context selected as resumable; and the lock-step slice check of session mode.
#include <stdexcept>
#include <unordered_map>

#include "armv4t/arm_decoder.h"
#include "armv4t/thumb_decoder.h"
#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"

// Moves the execution state of one console between the globals and a RuntimeArmContext, selects
// the context used for suspending and resuming, and decides if the next instruction may run in a
// multiplayer slice. Capture and restore mirror each other except for the IRQ continuations, which
// live in the context and are only checked on restore. The slice check decodes the word at PC
// through a cache and predicts from the current registers which memory it would touch.
extern int g_runtime_force_interp_step_active __attribute__((weak));

namespace halvern {

ThumbAluImmOverride g_runtime_thumb_alu_imm_override = nullptr;

void runtime_capture_arm_context(RuntimeArmContext& ctx) {
  ctx.cpu = g_cpu;
  const u32 depth = runtime_call_stack_depth();
  ctx.call_stack.assign(runtime_call_stack_data(), runtime_call_stack_data() + depth);
  ctx.call_return_floor = g_call_return_floor;
  ctx.irq_nest_depth = g_irq_nest_depth;
  ctx.irq_iret_depth = g_irq_iret_depth;
  ctx.resume_pc = g_runtime_resume_pc;
  ctx.irq_from_halt = g_runtime_irq_from_halt;
  ctx.irq_entries = g_runtime_irq_entries;
  ctx.thumb_alu_imm_override = g_runtime_thumb_alu_imm_override;
  ctx.bus_read_override = g_runtime_bus_read_override;
  ctx.ram_dispatch_hook = g_runtime_ram_dispatch_hook;
  ctx.force_interp_hook = g_runtime_force_interp_hook;
  ctx.function_entry_hook = g_runtime_fn_entry_hook;
  ctx.bios_hle_hook = g_bios_hle_hook;
}

void runtime_restore_arm_context(const RuntimeArmContext& ctx) {
  // The checks come before the first assignment, so a refused context leaves the running state as
  // it was. Each nesting level needs its continuation: depth 2 with one entry is refused.
  if (ctx.call_stack.size() > RUNTIME_CALL_RETURN_CAPACITY || ctx.call_stack.size() < ctx.call_return_floor ||
      ctx.irq_nest_depth != ctx.irq_continuations.size())
    throw std::invalid_argument("invalid runtime execution context");
  for (const RuntimeIrqContinuation& k : ctx.irq_continuations)
    if (k.floor < k.prev_floor || k.floor > ctx.call_stack.size()) throw std::invalid_argument("invalid IRQ continuation");
  g_cpu = ctx.cpu;
  runtime_call_stack_restore(ctx.call_stack.data(), static_cast<u32>(ctx.call_stack.size()));
  g_call_return_floor = ctx.call_return_floor;
  g_irq_nest_depth = ctx.irq_nest_depth;
  g_irq_iret_depth = ctx.irq_iret_depth;
  g_runtime_resume_pc = ctx.resume_pc;
  g_runtime_irq_from_halt = ctx.irq_from_halt;
  g_runtime_irq_entries = ctx.irq_entries;
  g_runtime_thumb_alu_imm_override = ctx.thumb_alu_imm_override;
  g_runtime_bus_read_override = ctx.bus_read_override;
  g_runtime_ram_dispatch_hook = ctx.ram_dispatch_hook;
  g_runtime_force_interp_hook = ctx.force_interp_hook;
  g_runtime_fn_entry_hook = ctx.function_entry_hook;
  g_bios_hle_hook = ctx.bios_hle_hook;
  // The symbol is weak: with no definition linked its address is null and there is nothing to
  // reset.
  if (&g_runtime_force_interp_step_active != nullptr) g_runtime_force_interp_step_active = 0;
  runtime_refresh_fast_paths();
}

void runtime_set_resumable_context(RuntimeArmContext* ctx) {
  // The pointer itself is kept, so the context must outlive its selection; null ends the
  // selection.
  g_resumable_context = ctx;
  g_return_yield = false;
  g_dispatch_suspended = false;
  runtime_refresh_fast_paths();
}

bool runtime_has_resumable_context() { return g_resumable_context != nullptr; }

void runtime_set_return_yield(bool yield) {
  g_dispatch_suspended = false;
  g_return_yield = yield;
}

namespace {

struct CachedInstr {
  // Compared with the word now in memory, so that code rewritten in RAM is decoded anew.
  u32 word;
  armv4t::Instr instr;
};
std::unordered_map<u64, CachedInstr> g_slice_cache;
constexpr size_t kSliceCacheLimit = 16384;

u32 le(const u8* p, u32 width) {
  // The top byte is widened before its shift, as 0x80 or more shifted left by 24 does not fit a
  // signed int.
  return width == 2 ? static_cast<u32>(p[0] | p[1] << 8)
                    : static_cast<u32>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<u32>(p[3]) << 24;
}

// The instruction word at pc, read without touching a device.
bool fetch(const gba::GbaBus& bus, u32 pc, u32 width, u32* word) {
  if (pc <= 0x3FFF) {
    if (pc + width > 0x4000 || !bus.bios || !bus.bios->loaded) return false;
    *word = width == 2 ? bus.bios->read16(pc) : bus.bios->read32(pc);
    return true;
  }
  if (pc & (width - 1)) return false;
  // The mask folds the mirrors: 0x02040010 reads offset 0x10. An aligned word cannot cross the end
  // of the 256 KiB block.
  if (pc >= 0x02000000u && pc <= 0x02FFFFFFu) {
    *word = le(bus.ewram + (pc & 0x3FFFFu), width);
    return true;
  }
  if (pc >= 0x03000000u && pc <= 0x03FFFFFFu) {
    *word = le(bus.iwram + (pc & 0x7FFFu), width);
    return true;
  }
  if (pc >= 0x08000000u && pc <= 0x0DFFFFFFu) {
    const u64 off = pc & 0x1FFFFFFu;
    if (!bus.rom || off + width > bus.rom_size) return false;
    *word = le(bus.rom + off, width);
    return true;
  }
  return false;
}

// Both ends have to lie in the same range; the I/O registers at 0x04000000 fall between the two.
bool in_ram_or_video(u64 lo, u64 hi) {
  return (lo >= 0x02000000u && hi <= 0x03FFFFFFu) || (lo >= 0x05000000u && hi <= 0x07FFFFFFu);
}

bool in_rom_above_header(u64 lo, u64 hi) { return lo >= 0x08000100u && hi <= 0x09FFFFFFu; }

u32 reg_read(const ArmCpuState& cpu, u8 r, u32 pc, bool thumb) { return r == 15 ? pc + (thumb ? 4 : 8) : cpu.R[r]; }

}  // namespace

// The answer holds for these register values alone, so ask right before the instruction runs. The
// condition field is not looked at: a load that would be skipped is judged as if it ran.
bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu) {
  using armv4t::IrOp;
  const u32 pc = cpu.R[15];
  const bool thumb = (cpu.cpsr & CPSR_T_BIT) != 0;
  const u32 width = thumb ? 2 : 4;
  u32 word = 0;
  if (!fetch(bus, pc, width, &word)) return false;
  const u64 key = static_cast<u64>(pc) << 1 | (thumb ? 1 : 0);
  const armv4t::Instr* in = nullptr;
  auto it = g_slice_cache.find(key);
  if (it != g_slice_cache.end() && it->second.word == word) {
    in = &it->second.instr;
  } else {
    // Dropping the whole cache also makes the iterator invalid, so the insertion goes by key.
    if (g_slice_cache.size() > kSliceCacheLimit) g_slice_cache.clear();
    const armv4t::Instr decoded = thumb ? armv4t::ThumbDecoder::decode(static_cast<u16>(word), pc)
                                        : armv4t::ArmDecoder::decode(word, pc);
    in = &(g_slice_cache[key] = CachedInstr{word, decoded}).instr;
  }
  const IrOp op = in->op;
  const u32 n = static_cast<u32>(op);
  if (in->undefined || op == IrOp::UND || n > 43) return false;
  // These ranges rely on the order of IrOp; an op inserted inside one would pass without an
  // address check.
  if ((op >= IrOp::AND && op <= IrOp::MVN) || op == IrOp::B || op == IrOp::BL || op == IrOp::BX ||
      op == IrOp::BL_HI || op == IrOp::BL_LO || (op >= IrOp::MUL && op <= IrOp::SMLAL) || op == IrOp::MRS ||
      op == IrOp::MSR)
    return true;
  if (op >= IrOp::LDR && op <= IrOp::LDRSH) {
    const armv4t::MemOperand& m = in->mem;
    // Thumb rounds a PC base down to a word: at 0x08000102 the base is 0x08000104.
    const u32 base = m.rn == 15 ? (thumb ? (pc + 4) & ~3u : pc + 8) : cpu.R[m.rn];
    u32 offset = m.imm;
    if (m.reg_offset) {
      if (m.shift_by_reg || m.shift != armv4t::ShiftType::LSL || m.shift_amount > 4) return false;
      offset = reg_read(cpu, m.rm, pc, thumb) << m.shift_amount;
    }
    const u32 address = m.pre ? (m.up ? base + offset : base - offset) : base;
    // Widened to the whole aligned word, whatever the access size.
    const u64 lo = address & ~3u, hi = address | 3u;
    const bool store = op == IrOp::STR || op == IrOp::STRB || op == IrOp::STRH;
    return in_ram_or_video(lo, hi) || (!store && in_rom_above_header(lo, hi));
  }
  if (op == IrOp::LDM || op == IrOp::STM) {
    const u32 base = reg_read(cpu, in->block.rn, pc, thumb);
    // A block holds at most 16 registers and may go up or down, so 64 bytes on both sides have to
    // be allowed; this line keeps either end from wrapping. A base of 0x02000020 is then refused,
    // since its lower end is 0x01FFFFE0.
    if (base <= 63 || base + 64u < base) return false;
    const u64 lo = base - 64u, hi = static_cast<u64>(base) + 64u;
    return in_ram_or_video(lo, hi) || (op == IrOp::LDM && in_rom_above_header(lo, hi));
  }
  return false;  // blx, swp, swpb, swi
}

size_t multiplayer_slice_cache_size() { return g_slice_cache.size(); }

}  // namespace halvern
