// A small guest program written by hand in the form the code generator emits.
//
//   0x08000100 main (Thumb)         0x08000200 sum (Thumb)
//     movs r0, #0                     adds r0, r0, r1
//     movs r1, #4                     subs r1, r1, #1
//     bl   sum                        bne  0x08000200
//     bl   double_veneer              bx   lr
//     b    halt
//   0x08000300 double_veneer (Thumb) 0x08000304 double (ARM)
//     bx   pc                         mov  r3, r0, lsl #1
//     nop                             bx   lr
//   0x08000400 halt (Thumb)
//     b    0x08000400
#include "translated_program.h"

#include "runtime/core/runtime_api.h"

extern "C" {

void gf_tfunc_08000100(void) {
  u32 count;
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    switch (resume) {
      case 0x08000102: goto L_08000102;
      case 0x08000104: goto L_08000104;
      case 0x08000106: goto L_08000106;
      case 0x08000108: goto L_08000108;
      case 0x0800010A: goto L_0800010A;
      case 0x0800010C: goto L_0800010C;
      default: break;
    }
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000100);

  // movs r0, #0
  g_cpu.R[15] = 0x08000100;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  g_cpu.R[0] = 0;
  arm_set_nzc_logic(0, cpsr_c());
  g_cpu.R[15] = 0x08000102;
  runtime_tick(count);

L_08000102:  // movs r1, #4
  g_cpu.R[15] = 0x08000102;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  g_cpu.R[1] = 4;
  arm_set_nzc_logic(4, cpsr_c());
  g_cpu.R[15] = 0x08000104;
  runtime_tick(count);

L_08000104:  // bl sum, first half
  g_cpu.R[15] = 0x08000104;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  g_cpu.R[14] = 0x08000108;
  g_cpu.R[15] = 0x08000106;
  runtime_tick(count);

L_08000106:  // bl sum, second half
  g_cpu.R[15] = 0x08000106;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  {
    const u32 target = (g_cpu.R[14] + (0x7Cu << 1)) & ~1u;
    g_cpu.R[14] = 0x08000108u | 1u;
    g_cpu.R[15] = target;
    runtime_call_push_return(0x08000108);
    runtime_tick(count);
    count = 0;
    runtime_dispatch(target);
    if (g_cpu.R[15] != 0x08000108) {
      runtime_call_cancel_return(0x08000108);
      return;
    }
  }
  g_cpu.R[15] = 0x08000108;
  runtime_tick(count);

L_08000108:  // bl double_veneer, first half
  g_cpu.R[15] = 0x08000108;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  g_cpu.R[14] = 0x0800010C;
  g_cpu.R[15] = 0x0800010A;
  runtime_tick(count);

L_0800010A:  // bl double_veneer, second half
  g_cpu.R[15] = 0x0800010A;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  {
    const u32 target = (g_cpu.R[14] + (0xFAu << 1)) & ~1u;
    g_cpu.R[14] = 0x0800010Cu | 1u;
    g_cpu.R[15] = target;
    runtime_call_push_return(0x0800010C);
    runtime_tick(count);
    count = 0;
    runtime_dispatch(target);
    if (g_cpu.R[15] != 0x0800010C) {
      runtime_call_cancel_return(0x0800010C);
      return;
    }
  }
  g_cpu.R[15] = 0x0800010C;
  runtime_tick(count);

L_0800010C:  // b halt: a translated function, called directly
  g_cpu.R[15] = 0x0800010C;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  g_cpu.R[15] = 0x08000400;
  runtime_tick(count);
  gf_tfunc_08000400();
  return;
}

void gf_tfunc_08000200(void) {
  u32 count;
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    switch (resume) {
      case 0x08000202: goto L_08000202;
      case 0x08000204: goto L_08000204;
      case 0x08000206: goto L_08000206;
      default: break;
    }
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000200);

L_08000200:  // adds r0, r0, r1
  g_cpu.R[15] = 0x08000200;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  {
    const u32 a = g_cpu.R[0], b = g_cpu.R[1], r = a + b;
    arm_set_nzcv_add(a, b, r);
    g_cpu.R[0] = r;
  }
  g_cpu.R[15] = 0x08000202;
  runtime_tick(count);

L_08000202:  // subs r1, r1, #1
  g_cpu.R[15] = 0x08000202;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  {
    const u32 a = g_cpu.R[1], r = a - 1;
    arm_set_nzcv_sub(a, 1, r);
    g_cpu.R[1] = r;
  }
  g_cpu.R[15] = 0x08000204;
  runtime_tick(count);

L_08000204:  // bne 0x08000200, a backward branch inside the function
  g_cpu.R[15] = 0x08000204;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  if (arm_cond_passes(1)) {
    count = 3;
    g_cpu.R[15] = 0x08000200;
    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000204, 0x08000200, 0, 0);
    runtime_tick(count);
    goto L_08000200;
  }
  g_cpu.R[15] = 0x08000206;
  runtime_tick(count);

L_08000206:  // bx lr
  g_cpu.R[15] = 0x08000206;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  {
    const u32 t = g_cpu.R[14];
    g_cpu.R[15] = t & ~1u;
    if (t & 1)
      g_cpu.cpsr |= CPSR_T_BIT;
    else
      g_cpu.cpsr &= ~CPSR_T_BIT;
    runtime_tick(count);
    if (runtime_call_should_return(g_cpu.R[15])) return;
    runtime_dispatch_with_exchange(t);
    return;
  }
}

void gf_tfunc_08000300(void) {
  u32 count;
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    if (resume == 0x08000302) goto L_08000302;
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000300);

  // bx pc: R15 reads as the address + 4, bit 0 clear, so the target is ARM
  g_cpu.R[15] = 0x08000300;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  g_cpu.R[15] = 0x08000304;
  g_cpu.cpsr &= ~CPSR_T_BIT;
  runtime_tick(count);
  runtime_dispatch_with_exchange(0x08000304);
  return;

L_08000302:  // nop (mov r8, r8)
  g_cpu.R[15] = 0x08000302;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  g_cpu.R[15] = 0x08000304;
  runtime_tick(count);
  g_cpu.R[15] = 0x08000304;
  runtime_dispatch(0x08000304);
}

void gf_afunc_08000304(void) {
  u32 count;
  if (g_runtime_resume_pc) {
    const u32 resume = g_runtime_resume_pc;
    g_runtime_resume_pc = 0;
    if (resume == 0x08000308) goto L_08000308;
  }
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000304);

  // mov r3, r0, lsl #1
  g_cpu.R[15] = 0x08000304;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 1;
  g_cpu.R[3] = g_cpu.R[0] << 1;
  g_cpu.R[15] = 0x08000308;
  runtime_tick(count);

L_08000308:  // bx lr
  g_cpu.R[15] = 0x08000308;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  {
    const u32 t = g_cpu.R[14];
    g_cpu.R[15] = t & ~1u;
    if (t & 1)
      g_cpu.cpsr |= CPSR_T_BIT;
    else
      g_cpu.cpsr &= ~CPSR_T_BIT;
    runtime_tick(count);
    if (runtime_call_should_return(g_cpu.R[15])) return;
    runtime_dispatch_with_exchange(t);
    return;
  }
}

// One instruction: no resume switch, and g_runtime_resume_pc is left alone.
void gf_tfunc_08000400(void) {
  u32 count;
  if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000400);
  g_cpu.R[15] = 0x08000400;
  if (runtime_should_yield()) return;
  if (g_runtime_insn_trace) runtime_insn_fp();
  count = 3;
  g_cpu.R[15] = 0x08000400;
  runtime_tick(count);
}

}  // extern "C"
