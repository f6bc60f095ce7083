/* Self-heal entry points that the execution core and translated code call.
 * Self-heal defines them; programs that run the core without self-heal on purpose link
 * halvern_stand_ins instead (its stand-ins stop the run at the first real miss). */
#ifndef HALVERN_RUNTIME_CORE_SELF_HEAL_API_H
#define HALVERN_RUNTIME_CORE_SELF_HEAL_API_H

#ifdef __cplusplus
#include "common/types.h"
#define HALVERN_NORETURN [[noreturn]]
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
typedef uint32_t u32;
typedef uint64_t u64;
#define HALVERN_NORETURN __attribute__((noreturn))
#endif

/* Address without a translated function; target arrives with its bit 0. */
void runtime_dispatch_miss(u32 target);
/* 1 when a compiled overlay held (pc, thumb) and ran it. */
int overlay_try_dispatch(u32 pc, int thumb);
/* Reference interpreter on g_cpu from pc until stop_pc (0: top call-return entry or
 * LR) or a static dispatch entry; max_insns 0 means the default limit. */
int runtime_bridge_interpret(u32 pc, bool thumb, u32 stop_pc, u64 max_insns);
/* Exactly one guest instruction at R15 in the interpreter. */
void runtime_force_interp_step(void);
HALVERN_NORETURN void runtime_unimplemented_op(const char* name, u32 pc);

/* Nonzero while every guest step runs in the interpreter. */
extern int g_force_interp;

#ifdef __cplusplus
}
#endif

#endif
