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
 * bus's halted flag or interrupt registers outside the bus bridge, g_runtime_break_pc, the
 * forced-interpretation and RAM-dispatch hooks, g_runtime_insn_trace,
 * g_runtime_trace_enabled, g_idle_elision_on) calls runtime_refresh_fast_paths afterwards;
 * every runtime_dispatch refreshes them too.
 * Yield: session mode, a latched quit, a halted CPU, a VBlank not yet yielded, the hang
 * watchdog, a break address, the forced-interpretation hook, the instruction trace. Tick: no
 * console, session or shadow execution, host service, cycle probe, an interrupt requested and
 * enabled, DMA time waiting. */
extern u32 g_runtime_yield_attention;
extern u32 g_runtime_tick_attention;
/* Nonzero while a loop back-edge must take runtime_idle_backedge in full: session or shadow
 * execution, idle skipping off, or no yield points of the core's to keep the sites. */
extern u32 g_runtime_idle_attention;
/* Raised whenever the idle-site table is cleared (its sites then move). */
extern u64 g_idle_sites_epoch;
/* Values of g_runtime_tick_attention besides 0: the full tick, or no console (the clock stands still). */
#define RUNTIME_TICK_FULL 1u
#define RUNTIME_TICK_STILL 2u
/* Both words in one for the inline paths, which then test a single load: bit 0 the yield
 * attention, the tick attention above it. The two refreshes, the only writers of the words,
 * keep it. */
extern u32 g_runtime_fast_attention;
#define RUNTIME_FAST_YIELD 1u
#define RUNTIME_FAST_TICK_SHIFT 1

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
/* Distances of fetch_pc and fetch_thumb from bios_readable in the bus. */
#define RUNTIME_FETCH_PC_OFFSET 8
#define RUNTIME_FETCH_THUMB_OFFSET 12

/* Cartridge ROM for inline reads: the image, the bytes from its start that a read may take
 * inline (0 while every cartridge read must take the bridge: no image, a ROM mapper), and
 * the mapper's on switch, which a cartridge write can flip between refreshes. */
typedef struct RuntimeFastRom {
  const u8* data;
  u32 size;
  const bool* mapper_enabled;
} RuntimeFastRom;
extern RuntimeFastRom g_runtime_fast_rom;

/* Dispatch from translated code. Bit 0 is set while every dispatch must take the full path
 * (suspended dispatch, the trace, a resumable context, the forced-interpretation hook), bit 1
 * while the RAM-dispatch hook is installed (only RAM targets then take the full path). */
#define RUNTIME_DISPATCH_FULL 1u
#define RUNTIME_DISPATCH_RAM 2u
extern u32 g_runtime_dispatch_attention;
/* Raised when what a dispatch site remembers may no longer hold (another bus or image). */
extern u32 g_runtime_dispatch_epoch;

/* What one dispatch call site of translated code remembers of the target it reached last:
 * the target with the Thumb bit as bit 0, the epoch it was found in, the attention bits that
 * send it the full way, the resume pc to set and the function. key 0 is never a match. */
typedef struct RuntimeDispatchSite {
  u32 key;
  u32 epoch;
  u32 mask;
  u32 resume;
  void (*fn)(void);
} RuntimeDispatchSite;
/* The full nested dispatch, which also fills the site when its target may be entered directly. */
void runtime_dispatch_nested_site(RuntimeDispatchSite* site, u32 target);
void runtime_dispatch_with_exchange_nested_site(RuntimeDispatchSite* site, u32 target);

void runtime_refresh_fast_paths(void);
/* The part of it that device steps and I/O writes can change: the tick and yield words (an
 * interrupt raised, DMA started, the CPU halted, a VBlank counted). */
void runtime_refresh_clock_attention(void);
/* The rest of a tick whose cycles the inline path has charged and that spent the budget. */
void runtime_tick_budget_spent(void);
/* A tick of translated code that did not stay inline: as runtime_tick when the tick attention
 * is raised (nothing without a console), else the inline charge and, once the budget is spent,
 * runtime_tick_budget_spent. */
void runtime_tick_out_of_line(u32 cycles);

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
