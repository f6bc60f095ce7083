/* The flat interface between translated guest code and the execution core.
 * Plain C so that the translated game, the translated BIOS and generated overlay
 * source can all include it; C++ code sees the same unmangled names. */
#ifndef HALVERN_RUNTIME_CORE_RUNTIME_API_H
#define HALVERN_RUNTIME_CORE_RUNTIME_API_H

#ifdef __cplusplus
#include "common/types.h"
#else
#include <stdbool.h>
#include <stdint.h>
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Guest processor state ------------------------------------------------ */

/* 45 consecutive words; the save-state "CPU0" section stores them in this order. */
typedef struct ArmCpuState {
  u32 R[16];
  u32 cpsr;
  u32 r13_bank[6];
  u32 r14_bank[6];
  u32 spsr_bank[6];
  u32 usr_r8_r12[5];
  u32 fiq_r8_r12[5];
} ArmCpuState;

extern ArmCpuState g_cpu;

#define CPSR_N_BIT 0x80000000u
#define CPSR_Z_BIT 0x40000000u
#define CPSR_C_BIT 0x20000000u
#define CPSR_V_BIT 0x10000000u
#define CPSR_I_BIT 0x80u
#define CPSR_F_BIT 0x40u
#define CPSR_T_BIT 0x20u
#define CPSR_MODE_MASK 0x1Fu
/* The status-register bits the ARM7TDMI has (N Z C V, I F T, mode); bits 8-27 read as 0. */
#define PSR_IMPLEMENTED_BITS 0xF00000FFu

/* Carry flag as 0 or 1. */
static inline u32 cpsr_c(void) { return (g_cpu.cpsr >> 29) & 1u; }

int arm_cond_passes(u32 cond);
u32 arm_shift_lsl(u32 value, u32 amount, int set_carry);
u32 arm_shift_lsr(u32 value, u32 amount, int set_carry);
u32 arm_shift_asr(u32 value, u32 amount, int set_carry);
u32 arm_shift_ror(u32 value, u32 amount, int set_carry);
void arm_set_nz(u32 result);
void arm_set_nzc_logic(u32 result, u32 carry);
void arm_set_nzcv_add(u32 a, u32 b, u32 result);
void arm_set_nzcv_adc(u32 a, u32 b, u32 carry_in, u32 result);
void arm_set_nzcv_sub(u32 a, u32 b, u32 result);
void arm_set_nzcv_sbc(u32 a, u32 b, u32 carry_in, u32 result);

u32 runtime_mrs_cpsr(void);
u32 runtime_mrs_spsr(void);
void runtime_msr_cpsr(u32 value, u32 field_mask);
void runtime_msr_spsr(u32 value, u32 field_mask);
u32 runtime_read_user_reg(u32 n);
void runtime_write_user_reg(u32 n, u32 value);
void runtime_restore_cpsr_from_spsr(void);
void runtime_exception_return(u32 target);
void runtime_note_interpreted_exception_return(u32 mode_left);

/* IRQ levels: handlers running, and the level whose handler has returned. */
extern u32 g_irq_nest_depth;
extern u32 g_irq_iret_depth;

/* ---- Dispatch ------------------------------------------------------------- */

typedef void (*RuntimeGuestFn)(void);
typedef int (*RuntimeAddressHook)(u32 pc, int thumb);
typedef void (*RuntimeFnEntryHook)(u32 start);

/* One row of a static dispatch table. Rows are sorted by address, then ARM before
 * Thumb, then entry before mid rows, then by the start of the containing function. */
typedef struct DispatchEntry {
  u32 pc;
  u8 thumb;
  u8 mid;
  RuntimeGuestFn fn;
} DispatchEntry;

/* Generated tables: the game's (addresses from 0x4000 up) and the BIOS's. */
extern const DispatchEntry kDispatchTable[];
extern const u32 kDispatchTableLen;
extern const DispatchEntry kBiosDispatchTable[];
extern const u32 kBiosDispatchTableLen;

extern u32 g_runtime_resume_pc;
extern RuntimeAddressHook g_runtime_force_interp_hook;
extern RuntimeAddressHook g_runtime_ram_dispatch_hook;
extern RuntimeFnEntryHook g_runtime_fn_entry_hook;

void runtime_dispatch(u32 target);
void runtime_dispatch_with_exchange(u32 target);
/* The same, for translated code only: guest code changes nothing that the entry from the host
 * must pick up (runtime_refresh_fast_paths), so these skip that step. */
void runtime_dispatch_nested(u32 target);
void runtime_dispatch_with_exchange_nested(u32 target);
int runtime_has_static_entry(u32 address, int thumb);

/* ---- Call-return stack ---------------------------------------------------- */

#define RUNTIME_CALL_RETURN_CAPACITY 1024u

extern u32 g_call_return_stack[RUNTIME_CALL_RETURN_CAPACITY];
extern u32 g_call_return_depth;
extern u32 g_call_return_floor;
extern u32 g_call_return_hostless;
extern u64 g_runtime_call_return_evictions;

void runtime_call_push_return(u32 return_pc);
int runtime_call_should_return(u32 target);
void runtime_call_cancel_return(u32 return_pc);
u32 runtime_call_stack_depth(void);
const u32* runtime_call_stack_data(void);
void runtime_call_stack_restore(const u32* values, u32 count);
void runtime_init(void* bus);
void runtime_shutdown(void);

/* ---- Execution trace and fingerprints ------------------------------------- */

enum {
  RUNTIME_TRACE_DISPATCH = 1,
  RUNTIME_TRACE_EXCHANGE = 2,
  RUNTIME_TRACE_SWI = 3,
  RUNTIME_TRACE_MEM_WRITE = 4,
  RUNTIME_TRACE_BRANCH = 5,
  RUNTIME_TRACE_IRQ = 6,
  RUNTIME_TRACE_CALL = 7,
  RUNTIME_TRACE_MEM_READ = 8
};

typedef struct RuntimeTraceEntry {
  u32 seq;
  u64 cycles;
  u32 kind;
  u32 pc;
  u32 cpsr;
  u32 addr;
  u32 value;
  u32 aux;
  u32 r0, r1, r2, r3, r4, r5, r12, sp, lr;
} RuntimeTraceEntry;

extern int g_runtime_trace_enabled;
extern int g_runtime_insn_trace;
/* Master clock in CPU cycles, and VBlank starts since the process started. */
extern u64 g_runtime_cycles;
extern u64 g_runtime_vblank_starts;

static inline int runtime_trace_enabled(void) { return g_runtime_trace_enabled != 0; }

void runtime_trace_event(u32 kind, u32 pc, u32 addr, u32 value, u32 aux);
void runtime_trace_reset(void);
void runtime_trace_dump_recent(u32 n);
u32 runtime_trace_copy_recent(RuntimeTraceEntry* out, u32 max);
void runtime_insn_fp(void);
void runtime_fp_reset(void);
u32 runtime_fp_count(void);
u32 runtime_fp_save_file(const char* path);
u32 runtime_fp_save_tail_csv(const char* path, u32 n);
u32 runtime_fp_query_pc(u32 pc, u32 n, u64* out);
u32 runtime_current_pc(void);

/* ---- Symbol map ----------------------------------------------------------- */

typedef struct GbaSymbolEntry {
  u32 addr;
  u32 size;
  const char* name;
} GbaSymbolEntry;

void gba_symbol_register_cart(const GbaSymbolEntry* rows, u32 count);
void gba_symbol_register_bios(const GbaSymbolEntry* rows, u32 count);
void gba_data_symbol_register_cart(const GbaSymbolEntry* rows, u32 count);
const char* gba_symbol_lookup(u32 address, u32* offset);
const char* gba_data_symbol_lookup(u32 address, u32* offset);

/* ---- Entry points owned by the clock, bus bridge, yield points, SWI/IRQ entry
 * and the mod hooks; translated code calls them at the points its frame fixes. */

bool runtime_should_yield(void);
void runtime_tick(u32 cycles);
u32 runtime_mem_cycles(u32 address, u32 width, int sequential);
u32 runtime_mul_cycles(u32 rs, int signed_multiply, u32 base);
u8 bus_read_u8(u32 address);
u16 bus_read_u16(u32 address);
u32 bus_read_u32(u32 address);
void bus_write_u8(u32 address, u8 value);
void bus_write_u16(u32 address, u16 value);
void bus_write_u32(u32 address, u32 value);
void runtime_swi(u32 comment);
void runtime_irq(u32 ret);
void runtime_idle_backedge(u32 loop_head);
int gba_mod_function_entry(u32 pc, u32 thumb, void* cpu);

#ifdef __cplusplus
}
#endif

#include "runtime/core/self_heal_api.h"
#include "runtime/core/sched_api.h"
#include "runtime/core/translated_code.h"
#include "runtime/core/translated_fast.h"

#endif
