/* Runtime interface of a self-heal overlay library.
 *
 * An overlay is compiled apart from the program (tcc as C, g++ as C++), so it cannot
 * link against the runtime. Everything it calls or touches comes through one table,
 * GbaOverlayCallbacks, which the program hands to the library's overlay_init. This
 * header declares that table and maps every name of the translated-code interface
 * onto the table that g_ovl, defined by the overlay text itself, points to.
 *
 * The program includes this header too, with OVERLAY_RUNTIME_TABLE_ONLY defined, to
 * get the same table layout without the name mapping. Functions that answer a truth
 * value return int32_t here, so callers built by either compiler agree. */
#ifndef OVERLAY_RUNTIME_ARM_H
#define OVERLAY_RUNTIME_ARM_H

/* The fixed-width types. An overlay built as C takes them from here and needs no C library
 * header: the bundled tcc carries none, and the machine need not have any. gcc and clang name
 * the types their own stdint.h uses; tcc has LP64 on Linux and LLP64 on Windows. C++ (the
 * program, and overlays built by g++) takes the compiler's header. */
#ifdef __cplusplus
#include <stdint.h>
#elif defined(__INT64_TYPE__)
typedef __INT8_TYPE__ int8_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __INT16_TYPE__ int16_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __INT32_TYPE__ int32_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __INT64_TYPE__ int64_t;
typedef __UINT64_TYPE__ uint64_t;
#else
typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef short int16_t;
typedef unsigned short uint16_t;
typedef int int32_t;
typedef unsigned int uint32_t;
#if defined(__LP64__) && !defined(_WIN32)
typedef long int64_t;
typedef unsigned long uint64_t;
#else
typedef long long int64_t;
typedef unsigned long long uint64_t;
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_ABI_VERSION 5u

#ifndef HALVERN_RUNTIME_CORE_RUNTIME_API_H
/* Same layout as the runtime's guest processor state: 45 consecutive words. */
typedef struct ArmCpuState {
  uint32_t R[16];
  uint32_t cpsr;
  uint32_t r13_bank[6];
  uint32_t r14_bank[6];
  uint32_t spsr_bank[6];
  uint32_t usr_r8_r12[5];
  uint32_t fiq_r8_r12[5];
} ArmCpuState;
#endif

/* Version 5. The member order is fixed; new members go at the end with a new version. */
typedef struct GbaOverlayCallbacks {
  uint32_t version;
  ArmCpuState* cpu;                                   /* 1 */
  int* insn_trace;                                    /* 2 */
  uint64_t* cycles;                                   /* 3 */
  uint32_t* break_pc;                                 /* 4 */
  uint32_t (*bus_read_u32)(uint32_t);                 /* 5 */
  uint16_t (*bus_read_u16)(uint32_t);                 /* 6 */
  uint8_t (*bus_read_u8)(uint32_t);                   /* 7 */
  void (*bus_write_u32)(uint32_t, uint32_t);          /* 8 */
  void (*bus_write_u16)(uint32_t, uint16_t);          /* 9 */
  void (*bus_write_u8)(uint32_t, uint8_t);            /* 10 */
  int32_t (*arm_cond_passes)(uint32_t);               /* 11 */
  uint32_t (*arm_shift_lsl)(uint32_t, uint32_t, int32_t); /* 12 */
  uint32_t (*arm_shift_lsr)(uint32_t, uint32_t, int32_t); /* 13 */
  uint32_t (*arm_shift_asr)(uint32_t, uint32_t, int32_t); /* 14 */
  uint32_t (*arm_shift_ror)(uint32_t, uint32_t, int32_t); /* 15 */
  void (*arm_set_nz)(uint32_t);                       /* 16 */
  void (*arm_set_nzc_logic)(uint32_t, uint32_t);      /* 17 */
  void (*arm_set_nzcv_add)(uint32_t, uint32_t, uint32_t);           /* 18 */
  void (*arm_set_nzcv_adc)(uint32_t, uint32_t, uint32_t, uint32_t); /* 19 */
  void (*arm_set_nzcv_sub)(uint32_t, uint32_t, uint32_t);           /* 20 */
  void (*arm_set_nzcv_sbc)(uint32_t, uint32_t, uint32_t, uint32_t); /* 21 */
  void (*runtime_dispatch)(uint32_t);                 /* 22 */
  void (*runtime_dispatch_with_exchange)(uint32_t);   /* 23 */
  void (*runtime_call_push_return)(uint32_t);         /* 24 */
  int32_t (*runtime_call_should_return)(uint32_t);    /* 25 */
  void (*runtime_call_cancel_return)(uint32_t);       /* 26 */
  void (*runtime_tick)(uint32_t);                     /* 27 */
  int32_t (*ovl_should_yield)(void);                  /* 28 */
  uint32_t (*runtime_mem_cycles)(uint32_t, uint32_t, int32_t);  /* 29 */
  uint32_t (*runtime_mul_cycles)(uint32_t, int32_t, uint32_t);  /* 30 */
  void (*runtime_swi)(uint32_t);                      /* 31 */
  void (*runtime_irq)(uint32_t);                      /* 32 */
  uint32_t (*runtime_mrs_cpsr)(void);                 /* 33 */
  uint32_t (*runtime_mrs_spsr)(void);                 /* 34 */
  void (*runtime_msr_cpsr)(uint32_t, uint32_t);       /* 35 */
  void (*runtime_msr_spsr)(uint32_t, uint32_t);       /* 36 */
  uint32_t (*runtime_read_user_reg)(uint32_t);        /* 37 */
  void (*runtime_write_user_reg)(uint32_t, uint32_t); /* 38 */
  void (*runtime_exception_return)(uint32_t);         /* 39 */
  void (*runtime_restore_cpsr_from_spsr)(void);       /* 40 */
  void (*runtime_insn_fp)(void);                      /* 41 */
  void (*runtime_trace_event)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t); /* 42 */
  void (*runtime_unimplemented_op)(const char*, uint32_t);  /* 43, never returns */
  void (**fn_entry_hook)(uint32_t);                   /* 44 */
  void (*runtime_idle_backedge)(uint32_t);            /* 45 */
  int32_t (*gba_mod_function_entry)(uint32_t, uint32_t, void*);  /* 46 */
  int* trace_enabled;                                 /* 47 */
} GbaOverlayCallbacks;

#ifdef __cplusplus
}
#endif

#ifndef OVERLAY_RUNTIME_TABLE_ONLY

/* Defined by the overlay text; set by overlay_init before the guest function runs. */
extern const GbaOverlayCallbacks* g_ovl;

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_T_BIT 0x20u
#define RUNTIME_TRACE_MEM_WRITE 4u
#define RUNTIME_TRACE_BRANCH 5u

/* An overlay is entered only at its start, so the resume switch never fires. */
static __attribute__((unused)) uint32_t g_runtime_resume_pc = 0u;

/* The body reaches the table at nearly every statement. Through g_ovl each access costs a load
 * of the pointer (through the global offset table in a shared library) and a dependent load of
 * the member; tcc keeps nothing in registers between statements, so it pays that every time. A
 * file-local copy of the table is one direct load per member. The table is constant once the
 * program hands it over, so the copy is taken at the first entry of a function and again only
 * when g_ovl points elsewhere, by the function-entry check that the overlay text puts first in
 * every function body (before it the body touches nothing of the table). */
static GbaOverlayCallbacks ovl_table_;
static const GbaOverlayCallbacks* ovl_table_from_ = 0;
static __attribute__((unused)) int ovl_copy_table_(void) {
  ovl_table_ = *g_ovl;
  ovl_table_from_ = g_ovl;
  return 1;
}
#define OVL_TABLE_FRESH() ((void)(ovl_table_from_ == g_ovl || ovl_copy_table_()))

#define g_cpu (*ovl_table_.cpu)
#define g_runtime_insn_trace (*ovl_table_.insn_trace)
#define g_runtime_fn_entry_hook (*ovl_table_.fn_entry_hook)
#define cpsr_c() ((ovl_table_.cpu->cpsr >> 29) & 1u)
#define runtime_trace_enabled() (*ovl_table_.trace_enabled != 0)
#define runtime_should_yield() (ovl_table_.ovl_should_yield() != 0)
#define gba_mod_function_entry(start, thumb, cpu) \
  (OVL_TABLE_FRESH(), ovl_table_.gba_mod_function_entry((start), (thumb), (cpu)))

#define bus_read_u32 (ovl_table_.bus_read_u32)
#define bus_read_u16 (ovl_table_.bus_read_u16)
#define bus_read_u8 (ovl_table_.bus_read_u8)
#define bus_write_u32 (ovl_table_.bus_write_u32)
#define bus_write_u16 (ovl_table_.bus_write_u16)
#define bus_write_u8 (ovl_table_.bus_write_u8)
#define arm_cond_passes (ovl_table_.arm_cond_passes)
#define arm_shift_lsl (ovl_table_.arm_shift_lsl)
#define arm_shift_lsr (ovl_table_.arm_shift_lsr)
#define arm_shift_asr (ovl_table_.arm_shift_asr)
#define arm_shift_ror (ovl_table_.arm_shift_ror)
#define arm_set_nz (ovl_table_.arm_set_nz)
#define arm_set_nzc_logic (ovl_table_.arm_set_nzc_logic)
#define arm_set_nzcv_add (ovl_table_.arm_set_nzcv_add)
#define arm_set_nzcv_adc (ovl_table_.arm_set_nzcv_adc)
#define arm_set_nzcv_sub (ovl_table_.arm_set_nzcv_sub)
#define arm_set_nzcv_sbc (ovl_table_.arm_set_nzcv_sbc)
#define runtime_dispatch (ovl_table_.runtime_dispatch)
#define runtime_dispatch_with_exchange (ovl_table_.runtime_dispatch_with_exchange)
#define runtime_call_push_return (ovl_table_.runtime_call_push_return)
#define runtime_call_should_return (ovl_table_.runtime_call_should_return)
#define runtime_call_cancel_return (ovl_table_.runtime_call_cancel_return)
#define runtime_tick (ovl_table_.runtime_tick)
#define runtime_mem_cycles (ovl_table_.runtime_mem_cycles)
#define runtime_mul_cycles (ovl_table_.runtime_mul_cycles)
#define runtime_swi (ovl_table_.runtime_swi)
#define runtime_irq (ovl_table_.runtime_irq)
#define runtime_mrs_cpsr (ovl_table_.runtime_mrs_cpsr)
#define runtime_mrs_spsr (ovl_table_.runtime_mrs_spsr)
#define runtime_msr_cpsr (ovl_table_.runtime_msr_cpsr)
#define runtime_msr_spsr (ovl_table_.runtime_msr_spsr)
#define runtime_read_user_reg (ovl_table_.runtime_read_user_reg)
#define runtime_write_user_reg (ovl_table_.runtime_write_user_reg)
#define runtime_exception_return (ovl_table_.runtime_exception_return)
#define runtime_restore_cpsr_from_spsr (ovl_table_.runtime_restore_cpsr_from_spsr)
#define runtime_insn_fp (ovl_table_.runtime_insn_fp)
#define runtime_trace_event (ovl_table_.runtime_trace_event)
#define runtime_unimplemented_op (ovl_table_.runtime_unimplemented_op)
#define runtime_idle_backedge (ovl_table_.runtime_idle_backedge)

#endif /* OVERLAY_RUNTIME_TABLE_ONLY */

#endif /* OVERLAY_RUNTIME_ARM_H */
