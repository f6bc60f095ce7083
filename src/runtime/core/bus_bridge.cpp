// Guest memory for translated code: every load and store goes to the active bus, with the
// devices brought up to date around I/O accesses, the BIOS told where the CPU executes, and
// the idle-disturb epoch kept for the idle-loop detector.
#include <cstdlib>

#include "armv4t/format.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/clock_internal.h"
#include "runtime/core/runtime_core.h"

extern "C" {
u64 g_idle_disturb_epoch;
u32 g_last_mmio_read_pc;
u32 g_last_mmio_read_width;
u32 g_last_mmio_read_addr;
RuntimeBusReadOverride g_runtime_bus_read_override;
}

namespace halvern {

// The PC sampler's start; defined with the execution profiles.
void start_pc_sampler() __attribute__((weak));

namespace {

using detail::g_active_bus;
using detail::g_active_ppu;

inline bool clock_only_counts() { return g_session_execution || g_runtime_shadow_tick != 0; }

inline void set_fetch_context(gba::GbaBus& bus) {
  const u32 pc = g_cpu.R[15];
  bus.fetch_pc = pc;
  bus.bios_readable = pc <= 0x3FFF;
  bus.fetch_thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;
}

template <typename T>
inline T bus_read(gba::GbaBus& bus, u32 address) {
  if constexpr (sizeof(T) == 1)
    return bus.read8(address);
  else if constexpr (sizeof(T) == 2)
    return bus.read16(address);
  else
    return bus.read32(address);
}

template <typename T>
inline void bus_write(gba::GbaBus& bus, u32 address, T value) {
  if constexpr (sizeof(T) == 1)
    bus.write8(address, value);
  else if constexpr (sizeof(T) == 2)
    bus.write16(address, value);
  else
    bus.write32(address, value);
}

// Cold parts of a read, out of line so the RAM path stays short.
[[gnu::noinline]] void io_read_prologue(u32 address, u32 width) {
  if (!clock_only_counts() && g_active_bus && g_active_ppu && g_pending_cycles) device_catch_up(g_active_bus, g_active_ppu);
  g_last_mmio_read_addr = address;
  g_last_mmio_read_width = width;
  ++g_idle_disturb_epoch;
  g_last_mmio_read_pc = g_cpu.R[15];
}

[[gnu::noinline]] u32 read_epilogue(u32 address, u32 width, u32 value, bool high) {
  if (g_runtime_bus_read_override) {
    u32 slot = value;
    if (g_runtime_bus_read_override(g_cpu.R[15], address, width, value, &slot)) value = slot;
  }
  const u32 mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  value &= mask;
  if (high && g_runtime_trace_enabled) runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
  return value;
}

template <typename T>
inline T bridge_read(u32 address) {
  constexpr u32 width = sizeof(T);
  const u32 top = address >> 24;
  bool high = false;
  if (top == 0x04) {
    io_read_prologue(address, width);
  } else if (top == 0x02 || top == 0x03 || address <= 0x3FFF) {
    // Work RAM and BIOS: nothing an idle loop could notice.
  } else if (top >= 0x08 && top <= 0x0D) {
    const u32 offset = address & 0x1FFFFFF;
    if (offset >= 0xC0 && offset <= 0xCB) ++g_idle_disturb_epoch;
  } else {
    ++g_idle_disturb_epoch;
    high = address > 0x0DFFFFFF;
  }
  u32 value = 0;
  if (gba::GbaBus* bus = g_active_bus) {
    set_fetch_context(*bus);
    value = bus_read<T>(*bus, address);
  }
  if (g_runtime_bus_read_override || high) [[unlikely]]
    return static_cast<T>(read_epilogue(address, width, value, high));
  return static_cast<T>(value);
}

template <typename T>
inline void bridge_write(u32 address, T value) {
  gba::GbaBus* bus = g_active_bus;
  if ((address >> 24) != 0x04 || clock_only_counts()) {
    if (bus) bus_write<T>(*bus, address, value);
    ++g_idle_disturb_epoch;
    // A cartridge write can reconfigure the ROM mapper that inline ROM reads rely on.
    if (const u32 top = address >> 24; top >= 0x08 && top <= 0x0D) runtime_refresh_fast_rom();
    return;
  }
  if (!bus) {
    ++g_idle_disturb_epoch;
    return;
  }
  gba::GbaPpu* ppu = g_active_ppu;
  if (ppu && g_pending_cycles) {
    device_catch_up(bus, ppu);
    bus = g_active_bus;
  }
  bus_write<T>(*bus, address, value);
  ++g_idle_disturb_epoch;
  if (g_active_bus && g_active_ppu) horizon_replan(g_active_bus, g_active_ppu);
  // An I/O write can halt the CPU, raise or mask interrupts and start DMA.
  runtime_refresh_clock_attention();
}

}  // namespace

void runtime_refresh_fast_rom() {
  static const u8* seen_rom = nullptr;
  static u64 seen_size = 0;
  const gba::GbaBus* bus = g_active_bus;
  // Inline ROM reads record the fetch context as the inline RAM reads do, so need them on.
  if (!bus || !bus->rom || !g_runtime_fast_memory.ewram) {
    g_runtime_fast_rom = RuntimeFastRom{};
  } else {
    u64 size = bus->rom_size < bus->matrix.rom_size ? bus->rom_size : bus->matrix.rom_size;
    if (size > 0x2000000u) size = 0x2000000u;
    g_runtime_fast_rom = RuntimeFastRom{bus->rom, static_cast<u32>(size), &bus->matrix.enabled};
  }
  // What dispatch sites remember of branches to self depends on the image.
  const u8* rom = bus ? bus->rom : nullptr;
  const u64 rom_size = bus ? bus->rom_size : 0;
  if (rom != seen_rom || rom_size != seen_size) {
    seen_rom = rom;
    seen_size = rom_size;
    ++g_runtime_dispatch_epoch;
  }
}

void set_active_bus(gba::GbaBus* bus) {
  ++g_runtime_dispatch_epoch;
  g_active_bus = bus;
  // The inline reads reach the fetch context from bios_readable at fixed distances.
  const auto at = [bus](const void* field) {
    return static_cast<const u8*>(field) - reinterpret_cast<const u8*>(&bus->bios_readable);
  };
  const bool laid_out = bus && at(&bus->fetch_pc) == RUNTIME_FETCH_PC_OFFSET &&
                        at(&bus->fetch_thumb) == RUNTIME_FETCH_THUMB_OFFSET;
  g_runtime_fast_memory = laid_out ? RuntimeFastMemory{bus->ewram, bus->iwram, &bus->fetch_pc, &bus->bios_readable,
                                                       &bus->fetch_thumb, &bus->write_observer.present}
                                   : RuntimeFastMemory{};
  runtime_refresh_fast_paths();
  static const bool sample = std::getenv("HALVERN_SAMPLE") != nullptr;
  static bool sampler_started = false;
  if (sample && !sampler_started && start_pc_sampler) {
    sampler_started = true;
    start_pc_sampler();
  }
}

void set_active_ppu(gba::GbaPpu* ppu) {
  g_active_ppu = ppu;
  runtime_refresh_fast_paths();
}

gba::GbaBus* active_bus() { return g_active_bus; }

gba::GbaPpu* active_ppu() { return g_active_ppu; }

void sync_bios_access() {
  if (g_active_bus) set_fetch_context(*g_active_bus);
}

bool should_trace_unmapped_read(u32 address) { return address > 0x0DFFFFFF; }

void trace_unmapped_read(u32 address, u32 value, u32 width) {
  if (g_runtime_trace_enabled && should_trace_unmapped_read(address))
    runtime_trace_event(RUNTIME_TRACE_MEM_READ, g_cpu.R[15], address, value, width);
}

}  // namespace halvern

using namespace halvern;

extern "C" {

u8 bus_read_u8(u32 address) { return bridge_read<u8>(address); }
u16 bus_read_u16(u32 address) { return bridge_read<u16>(address); }
u32 bus_read_u32(u32 address) { return bridge_read<u32>(address); }

void bus_write_u8(u32 address, u8 value) { bridge_write<u8>(address, value); }
void bus_write_u16(u32 address, u16 value) { bridge_write<u16>(address, value); }
void bus_write_u32(u32 address, u32 value) { bridge_write<u32>(address, value); }

u32 runtime_mem_cycles(u32 address, u32 width, int sequential) {
  gba::GbaBus* bus = detail::g_active_bus;
  return bus ? bus->access_cycles(address, static_cast<u8>(width), sequential != 0) : 1;
}

u32 runtime_mul_cycles(u32 rs, int signed_multiply, u32 base) {
  return armv4t::mul_wait_cycles(rs, signed_multiply != 0, base);
}

}  // extern "C"
