// What the clock, the bus bridge and the IRQ entry share inside the core.
#pragma once

#include "runtime/core/runtime_api.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace halvern {

namespace detail {
extern gba::GbaBus* g_active_bus;
extern gba::GbaPpu* g_active_ppu;
}  // namespace detail

// Advances every device by n cycles, event by event.
void tick_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 n);
// Gives the pending cycles to the devices and zeroes them.
void device_catch_up(gba::GbaBus* bus, gba::GbaPpu* ppu);
// Charges the cycles DMA has taken since the last charge.
void charge_dma_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu);
// DMA charge, then a fresh budget to the next device event.
void horizon_replan(gba::GbaBus* bus, gba::GbaPpu* ppu);

}  // namespace halvern
