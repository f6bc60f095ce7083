/* Flat interface of the cycle clock, the bus bridge and the SWI and IRQ entry, beside the
 * entry points that runtime_api.h already lists for translated code. Plain C. */
#ifndef HALVERN_RUNTIME_CORE_SCHED_API_H
#define HALVERN_RUNTIME_CORE_SCHED_API_H

#ifdef __cplusplus
#include "common/types.h"
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

/* ---- Cycle clock ----------------------------------------------------------- */

/* Cycles the CPU may still run before the nearest device event. */
extern s64 g_event_budget;
/* Cycles charged to the CPU that the devices have not seen yet. */
extern u64 g_pending_cycles;
/* True while the devices are being advanced. */
extern bool g_in_device_tick;
/* Nonzero while guest code runs whose effects are thrown away; only its cycles count. */
extern int g_runtime_shadow_tick;
extern u64 g_runtime_shadow_cycles;
/* Raised whenever guest state is replaced wholesale. */
extern u64 g_runtime_state_epoch;
/* Who is charging cycles ("gen" unless the interpreter paths say otherwise). */
extern const char* g_tick_ctx;

/* Fast-path state for translated code (translated_fast.h). Each word is nonzero while the
 * matching exported function must run in full; the core recomputes them when what they fold
 * changes. Code that changes a folded condition directly (g_runtime_shadow_tick, the active
 * bus's halted flag or interrupt registers outside the bus bridge, g_runtime_break_pc)
 * calls runtime_refresh_fast_paths afterwards; every runtime_dispatch refreshes them too.
 * Yield: session mode, a latched quit, a halted CPU, a VBlank not yet yielded, the hang
 * watchdog, a break address. Tick: no console, session or shadow execution, host service,
 * cycle probe, an interrupt requested and enabled, DMA time waiting. */
extern u32 g_runtime_yield_attention;
extern u32 g_runtime_tick_attention;
/* Values of g_runtime_tick_attention besides 0: the full tick, or no console (the clock stands still). */
#define RUNTIME_TICK_FULL 1u
#define RUNTIME_TICK_STILL 2u

/* Work and internal RAM of the active bus for inline loads and stores, with the bus's fetch
 * context and its write-observer byte; ewram is null when every access must take the bridge. */
typedef struct RuntimeFastMemory {
  u8* ewram;
  u8* iwram;
  u32* fetch_pc;
  bool* bios_readable;
  bool* fetch_thumb;
  const u8* observed;
} RuntimeFastMemory;
extern RuntimeFastMemory g_runtime_fast_memory;

void runtime_refresh_fast_paths(void);
/* The rest of a tick whose cycles the inline path has charged and that spent the budget. */
void runtime_tick_budget_spent(void);

/* Gives the pending cycles to the devices now. */
void runtime_mmio_catch_up(void);
/* Charges DMA time and plans the distance to the next device event again. */
void runtime_resync_horizon(void);

/* ---- Bus bridge ------------------------------------------------------------ */

/* Rises at anything an idle-looking loop could have observed or changed. */
extern u64 g_idle_disturb_epoch;
/* The most recent I/O read: reading instruction, width in bytes (0 before any), address. */
extern u32 g_last_mmio_read_pc;
extern u32 g_last_mmio_read_width;
extern u32 g_last_mmio_read_addr;

typedef int (*RuntimeBusReadOverride)(u32 pc, u32 address, u32 width, u32 value, u32* replacement);
/* Optional; a nonzero answer makes the value stored through the last argument the one read. */
extern RuntimeBusReadOverride g_runtime_bus_read_override;

/* ---- SWI and IRQ entry ----------------------------------------------------- */

extern u64 g_runtime_irq_entries;
/* Every runtime_swi call, and every VBlank interrupt request the picture unit raised. */
extern u64 g_runtime_swi_entries;
extern u64 g_runtime_vblank_irqs_raised;
extern u64 g_runtime_irq_max_depth;
/* 1 when the IRQ being entered woke a halted CPU. */
extern u32 g_runtime_irq_from_halt;

/* BIOS call emulation: (SWI number, comment & 0xFF); nonzero when the call was handled. */
typedef int (*RuntimeBiosHleHook)(u32 number, u32 comment);
extern RuntimeBiosHleHook g_bios_hle_hook;

typedef struct RuntimeIrqLogEntry {
  u64 cycles;
  u32 src;
  u32 ret;
  u32 cpsr;
  u32 from_halt;
} RuntimeIrqLogEntry;

typedef struct RuntimeSwiLogEntry {
  u64 cycles;
  u32 imm;
  u32 ret;
  u32 r0;
  u32 r1;
  u32 r2;
  u32 lr;
  u32 iwflags;
} RuntimeSwiLogEntry;

#define RUNTIME_IRQ_LOG_CAPACITY 131072u
#define RUNTIME_SWI_LOG_CAPACITY 131072u

void runtime_irq_log_record(u32 src, u32 ret, u32 cpsr);
u32 runtime_irq_log_count(void);
u32 runtime_irq_log_copy_recent(RuntimeIrqLogEntry* out, u32 max);
u32 runtime_irq_log_save_file(const char* path);
void runtime_swi_log_record(u32 imm, u32 ret, u32 r0, u32 r1, u32 r2, u32 lr, u32 iwflags);
u32 runtime_swi_log_save_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif
