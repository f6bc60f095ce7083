// The console's memory map: work RAM, video memories, I/O, cartridge and save areas.
#pragma once
#include <cstring>

#include "armv4t/bus.h"
#include "common/types.h"
#include "gba/apu/gba_audio.h"
#include "gba/bus/memory_generations.h"
#include "gba/cartridge/backup/gba_save.h"
#include "gba/cartridge/gpio/gba_gyro.h"
#include "gba/cartridge/gpio/gba_rtc.h"
#include "gba/cartridge/gpio/gba_solar_sensor.h"
#include "gba/cartridge/gpio/gpio_port.h"
#include "gba/io/gba_io.h"
#include "gba/matrix/gba_matrix_memory.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

// Optional replacements of cartridge halfwords and words read from the image; nonzero keeps
// the value stored through the last argument.
extern "C" {
extern int (*g_rom_read16_override)(u32 address, u16 value, u16* replacement);
extern int (*g_rom_read32_override)(u32 address, u32 value, u32* replacement);
}

namespace gba {

class GbaBios;

enum class Region : u8 { BIOS, EWRAM, IWRAM, IO, PAL, VRAM, OAM, ROM, SAVE, OPENBUS, UNKNOWN };

namespace detail {
inline constexpr Region kRegionByTopByte[16] = {
    Region::BIOS, Region::OPENBUS, Region::EWRAM, Region::IWRAM, Region::IO,  Region::PAL, Region::VRAM, Region::OAM,
    Region::ROM,  Region::ROM,     Region::ROM,   Region::ROM,   Region::ROM, Region::ROM, Region::SAVE, Region::SAVE,
};
}  // namespace detail

constexpr Region classify(u32 address) {
  if (address > 0x0FFFFFFF) return Region::OPENBUS;
  if (address >> 24 == 0) return address < 0x4000 ? Region::BIOS : Region::OPENBUS;
  return detail::kRegionByTopByte[address >> 24];
}

constexpr u32 resolve_offset(u32 address, Region region) {
  switch (region) {
    case Region::BIOS: return address;
    case Region::EWRAM: return address & 0x3FFFF;
    case Region::IWRAM: return address & 0x7FFF;
    case Region::IO: return address - 0x04000000;
    case Region::PAL:
    case Region::OAM: return address & 0x3FF;
    case Region::VRAM: return address & 0x1FFFF;
    case Region::ROM: return address & 0x1FFFFFF;
    case Region::SAVE: return address - 0x0E000000;
    default: return 0;
  }
}

const char* region_name(Region region);

// Sees writes before they land (and may swallow them) and I/O reads before they are served.
class BusWriteObserver {
 public:
  // Memory codes of on_bus_write.
  enum : u8 { kEwram = 0, kIwram = 1, kPalette = 2, kVram = 3, kOam = 4, kOther = 5 };

  virtual ~BusWriteObserver() = default;
  virtual bool on_bus_write(u8 memory, u32 offset, u32 address, u8 width, u32 old_value, u32 new_value) = 0;
  virtual void on_bus_read(u32 address) { (void)address; }
};

class MemoryBus : public armv4t::Bus {};

// Holds the write observer, with a byte beside it that inline stores of translated code test.
class ObserverSlot {
 public:
  ObserverSlot& operator=(BusWriteObserver* observer) {
    ptr_ = observer;
    present = observer != nullptr;
    return *this;
  }
  operator BusWriteObserver*() const { return ptr_; }
  BusWriteObserver* operator->() const { return ptr_; }
  u8 present = 0;

 private:
  BusWriteObserver* ptr_ = nullptr;
};

class GbaBus : public MemoryBus {
 public:
  static constexpr u32 kEwramSize = 0x40000;
  static constexpr u32 kIwramSize = 0x8000;
  static constexpr u32 kPalSize = 0x400;
  static constexpr u32 kVramSize = 0x18000;
  static constexpr u32 kOamSize = 0x400;

  GbaBus();
  ~GbaBus() override;
  GbaBus(const GbaBus&) = delete;
  GbaBus& operator=(const GbaBus&) = delete;

  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;
  u32 access_cycles(u32 address, u8 width, bool sequential) const override;
  virtual void log_unmapped(u32 address, u32 value, bool is_write, u8 width);

  // What the open bus shows while the CPU fetches at pc.
  u32 prefetch_word(u32 pc, bool thumb) const;

  // Bytes of the bus's own part of its save-state payload, ahead of the clock's and the mapper's.
  static constexpr u64 kOwnPayloadBytes = kEwramSize + kIwramSize + kPalSize + kVramSize + kOamSize + 4 + 1 + 8;
  void serialize(halvern::debug::SnapshotWriter& w) const;
  void deserialize(halvern::debug::SnapshotReader& r);

  const GbaBios* bios = nullptr;
  const u8* rom = nullptr;
  u64 rom_size = 0;
  bool bios_readable = true;
  u32 bios_open_bus = 0;
  u32 fetch_pc = 0;
  bool fetch_thumb = false;
  u8 ewram[kEwramSize] = {};
  u8 iwram[kIwramSize] = {};
  u8 pal[kPalSize] = {};
  u8 vram[kVramSize] = {};
  u8 oam[kOamSize] = {};
  GbaIo io;
  GbaAudio audio;
  GbaSave save;
  GbaMatrixMemory matrix;
  GbaRtc rtc;
  GbaGyro gyro;
  GpioPort gpio;
  GbaSolarSensor solar;
  u32 last_bios_word = 0;
  u64 unmapped_accesses = 0;
  ObserverSlot write_observer;
  // Bumped by every store into pal, oam or vram; a writer that stores there directly calls bump_all.
  MemoryGenerations generations;

  // A store into video RAM at its 128 KiB offset, counted for the picture unit; the 32 KiB past
  // the memory take nothing.
  template <typename T>
  void store_vram(u32 offset, T value) {
    if (offset + sizeof(T) > kVramSize) return;
    generations.note_vram_store(offset, sizeof(T));
    std::memcpy(vram + offset, &value, sizeof(T));
  }

 private:
  template <typename T>
  T read_any(u32 address);
  template <typename T>
  void write_any(u32 address, T value);
  template <typename T>
  T read_io(u32 offset);
  template <typename T>
  void write_io(u32 offset, T value);
  template <typename T>
  T read_bios(u32 offset);
  template <typename T>
  T read_cartridge(u32 address, u32 offset);
  template <typename T>
  void write_cartridge(u32 address, u32 offset, T value);
  template <typename T>
  u32 fetch_for_open_bus(u32 address) const;
  bool observer_swallows(Region region, u32 address, u32 offset, u8 width, u32 value);
};

}  // namespace gba
