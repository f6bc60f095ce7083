// The test BIOS's IRQ path and two small guest functions, written by hand in the form the
// code generator emits, with the dispatch tables that reach them. Everything else (the rest
// of the test BIOS and the guest programs) runs through the interpreter stand-in.
//
//   0x00000018  b     irq_stub                  0x08100000 (Thumb)  adds r1, r1, #1
//   0x000000C0  stmfd sp!, {r0-r3, r12, lr}     0x08100002          b    0x08100000
//   0x000000C4  mov   r0, #0x04000000
//   0x000000C8  add   lr, pc, #0                0x08100100 (ARM)    mov  r1, #0x04000000
//   0x000000CC  ldr   pc, [r0, #-4]             0x08100104          add  r1, r1, #0x200
//   0x000000D0  ldmfd sp!, {r0-r3, r12, lr}     0x08100108          ldrh r2, [r1, #2]
//   0x000000D4  subs  pc, lr, #4                0x0810010C          strh r2, [r1, #2]
//                                               0x08100110          add  r9, r9, #1
//                                               0x08100114          bx   lr
#include "hand_translated.h"

#include "runtime/core/runtime_core.h"

namespace {

// The register order of the stub's block transfers.
constexpr int kSaved[6] = {0, 1, 2, 3, 12, 14};

}  // namespace

extern "C" {

void afunc_00000018(void) {
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x18);
  g_cpu.R[15] = 0x18;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[15] = 0xC0;
  runtime_tick(3);
  afunc_000000C0();
}

void afunc_000000C0(void) {
  u32 count;
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    switch (resume) {
      case 0xC4: goto L_C4;
      case 0xC8: goto L_C8;
      case 0xCC: goto L_CC;
      case 0xD0: goto L_D0;
      case 0xD4: goto L_D4;
      default: break;
    }
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0xC0);

  // stmfd sp!, {r0-r3, r12, lr}
  g_cpu.R[15] = 0xC0;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  {
    const u32 base = (g_cpu.R[13] - 24) & ~3u;
    for (int i = 0; i < 6; ++i) {
      const u32 a = base + 4 * static_cast<u32>(i);
      count += runtime_mem_cycles(a, 4, i != 0);
      const u32 v = g_cpu.R[kSaved[i]];
      if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0xC0, a, v, 4);
      bus_write_u32(a, v);
    }
    g_cpu.R[13] -= 24;
  }
  g_cpu.R[15] = 0xC4;
  runtime_tick(count);

L_C4:  // mov r0, #0x04000000
  g_cpu.R[15] = 0xC4;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[0] = 0x04000000;
  g_cpu.R[15] = 0xC8;
  runtime_tick(1);

L_C8:  // add lr, pc, #0
  g_cpu.R[15] = 0xC8;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[14] = 0xC8 + 8;
  g_cpu.R[15] = 0xCC;
  runtime_tick(1);

L_CC:  // ldr pc, [r0, #-4]
  g_cpu.R[15] = 0xCC;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  {
    const u32 a = g_cpu.R[0] - 4;
    count = 2 + 2 + runtime_mem_cycles(a, 4, 0);
    const u32 v = bus_read_u32(a & ~3u) & ~1u;
    g_cpu.R[15] = v;
    runtime_tick(count);
    runtime_dispatch(v);
    return;
  }

L_D0:  // ldmfd sp!, {r0-r3, r12, lr}
  g_cpu.R[15] = 0xD0;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 2;
  {
    const u32 base = g_cpu.R[13] & ~3u;
    for (int i = 0; i < 6; ++i) {
      const u32 a = base + 4 * static_cast<u32>(i);
      count += runtime_mem_cycles(a, 4, i != 0);
      g_cpu.R[kSaved[i]] = bus_read_u32(a);
    }
    g_cpu.R[13] += 24;
  }
  g_cpu.R[15] = 0xD4;
  runtime_tick(count);

L_D4:  // subs pc, lr, #4
  g_cpu.R[15] = 0xD4;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  {
    const u32 r = g_cpu.R[14] - 4;
    const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
    if (mode != 0x10 && mode != 0x1F) {
      g_cpu.R[15] = r;
      runtime_tick(3);
      runtime_exception_return(r);
      return;
    }
    arm_set_nzcv_sub(g_cpu.R[14], 4, r);
    g_cpu.R[15] = r & ~3u;
    runtime_tick(3);
    runtime_dispatch(r & ~3u);
    return;
  }
}

void gf_tfunc_08100000(void) {
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    if (resume == 0x08100002) goto L_002;
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08100000);

L_000:  // adds r1, r1, #1
  g_cpu.R[15] = 0x08100000;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  {
    const u32 a = g_cpu.R[1];
    arm_set_nzcv_add(a, 1, a + 1);
    g_cpu.R[1] = a + 1;
  }
  g_cpu.R[15] = 0x08100002;
  runtime_tick(1);

L_002:  // b 0x08100000
  g_cpu.R[15] = 0x08100002;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[15] = 0x08100000;
  if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08100002, 0x08100000, 0, 0);
  runtime_tick(3);
  goto L_000;
}

void gf_afunc_08100100(void) {
  u32 count;
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    switch (resume) {
      case 0x08100104: goto L_104;
      case 0x08100108: goto L_108;
      case 0x0810010C: goto L_10C;
      case 0x08100110: goto L_110;
      case 0x08100114: goto L_114;
      default: break;
    }
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08100100);

  // mov r1, #0x04000000
  g_cpu.R[15] = 0x08100100;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[1] = 0x04000000;
  g_cpu.R[15] = 0x08100104;
  runtime_tick(1);

L_104:  // add r1, r1, #0x200
  g_cpu.R[15] = 0x08100104;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[1] += 0x200;
  g_cpu.R[15] = 0x08100108;
  runtime_tick(1);

L_108:  // ldrh r2, [r1, #2]
  g_cpu.R[15] = 0x08100108;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  {
    const u32 a = g_cpu.R[1] + 2;
    count = 2 + runtime_mem_cycles(a, 2, 0);
    g_cpu.R[2] = bus_read_u16(a & ~1u);
  }
  g_cpu.R[15] = 0x0810010C;
  runtime_tick(count);

L_10C:  // strh r2, [r1, #2]
  g_cpu.R[15] = 0x0810010C;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  {
    const u32 a = g_cpu.R[1] + 2;
    count = 1 + runtime_mem_cycles(a, 2, 0);
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x0810010C, a & ~1u, g_cpu.R[2] & 0xFFFF, 2);
    bus_write_u16(a & ~1u, static_cast<u16>(g_cpu.R[2]));
  }
  g_cpu.R[15] = 0x08100110;
  runtime_tick(count);

L_110:  // add r9, r9, #1
  g_cpu.R[15] = 0x08100110;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  g_cpu.R[9] += 1;
  g_cpu.R[15] = 0x08100114;
  runtime_tick(1);

L_114:  // bx lr
  g_cpu.R[15] = 0x08100114;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  {
    const u32 t = g_cpu.R[14];
    g_cpu.R[15] = t & ~1u;
    if (t & 1)
      g_cpu.cpsr |= CPSR_T_BIT;
    else
      g_cpu.cpsr &= ~CPSR_T_BIT;
    runtime_tick(3);
    if (runtime_call_should_return(g_cpu.R[15])) return;
    runtime_dispatch_with_exchange(t);
  }
}

const DispatchEntry kDispatchTable[] = {
    {0x08100000, 1, 0, gf_tfunc_08100000},
    {0x08100002, 1, 1, gf_tfunc_08100000},
    {0x08100100, 0, 0, gf_afunc_08100100},
    {0x08100104, 0, 1, gf_afunc_08100100},
    {0x08100108, 0, 1, gf_afunc_08100100},
    {0x0810010C, 0, 1, gf_afunc_08100100},
    {0x08100110, 0, 1, gf_afunc_08100100},
    {0x08100114, 0, 1, gf_afunc_08100100},
};
const u32 kDispatchTableLen = sizeof kDispatchTable / sizeof kDispatchTable[0];

const DispatchEntry kBiosDispatchTable[] = {
    {0x00000018, 0, 0, afunc_00000018},
    {0x000000C0, 0, 0, afunc_000000C0},
    {0x000000C4, 0, 1, afunc_000000C0},
    {0x000000C8, 0, 1, afunc_000000C0},
    {0x000000CC, 0, 1, afunc_000000C0},
    {0x000000D0, 0, 1, afunc_000000C0},
    {0x000000D4, 0, 1, afunc_000000C0},
};
const u32 kBiosDispatchTableLen = sizeof kBiosDispatchTable / sizeof kBiosDispatchTable[0];

}  // extern "C"
