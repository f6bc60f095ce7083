// The execution core's registration of the run's console. Until the clock lands in the core, the
// front end keeps the bus handle itself and the registration is a no-op.
#pragma once
#if __has_include("runtime/core/clock.h")
#include "runtime/core/clock.h"
#define HALVERN_FRONTEND_HAS_CLOCK 1
#else
namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba
namespace halvern {
inline void set_active_bus(gba::GbaBus*) {}
inline void set_active_ppu(gba::GbaPpu*) {}
}  // namespace halvern
#define HALVERN_FRONTEND_HAS_CLOCK 0
#endif
