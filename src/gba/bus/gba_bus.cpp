/*
 * Carries out the guest's reads and writes of 8, 16 and 32 bits against the memory map. The six
 * public accessors hand over to one read and one write template, which classify the address,
 * reduce it to an offset in its region and pass it to a memory array or a device. A write is shown
 * to the observer, if one is set, before it is stored. Reads that hit nothing take their value
 * from the word the CPU would be prefetching, so fetch_pc and fetch_thumb must be current before
 * such a read; this code only reads them.
 */
#include "gba/bus/gba_bus.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "gba/bios/gba_bios.h"
#include "gba/bus/wait_states.h"

// Values move between guest bytes and host integers by memcpy, which would swap them on a
// big-endian host and disagree with the byte-by-byte paths below.
static_assert(std::endian::native == std::endian::little, "guest memories are stored little-endian");

extern "C" {
// Null means no replacement. Byte reads do not consult these hooks, nor do reads answered by a
// device or past the end of the image.
int (*g_rom_read16_override)(u32 address, u16 value, u16* replacement) = nullptr;
int (*g_rom_read32_override)(u32 address, u32 value, u32* replacement) = nullptr;
}

namespace gba {

namespace {

// Folds the three 32 MiB cartridge windows together: 0x080000C4, 0x0A0000C4 and 0x0C0000C4 become
// 0xC4.
constexpr u32 kCartridgeOffsetMask = 0x1FFFFFF;
constexpr u32 kGpioFirst = 0xC4;
constexpr u32 kGpioEnd = 0xCA;

// Little-endian value of sizeof(T) bytes at offset of a power-of-two sized memory; an access that
// runs off the end wraps to its start, as the mirrors do.
template <typename T, u32 Size>
T load_wrapped(const u8 (&mem)[Size], u32 offset) {
  // Masking with Size - 1 wraps correctly only for a power of two. VRAM, at 0x18000 bytes, is not
  // one and is handled apart.
  static_assert((Size & (Size - 1)) == 0);
  if (offset + sizeof(T) <= Size) {
    T v;
    std::memcpy(&v, mem + offset, sizeof(T));
    return v;
  }
  u32 v = 0;
  // A word at IWRAM offset 0x7FFE takes its bytes from 0x7FFE, 0x7FFF, 0 and 1.
  for (u32 i = 0; i < sizeof(T); ++i) v |= static_cast<u32>(mem[(offset + i) & (Size - 1)]) << (8 * i);
  return static_cast<T>(v);
}

template <typename T, u32 Size>
void store_wrapped(u8 (&mem)[Size], u32 offset, T value) {
  static_assert((Size & (Size - 1)) == 0);
  if (offset + sizeof(T) <= Size) {
    std::memcpy(mem + offset, &value, sizeof(T));
    return;
  }
  for (u32 i = 0; i < sizeof(T); ++i) mem[(offset + i) & (Size - 1)] = static_cast<u8>(value >> (8 * i));
}

// Bytes of the word v that a narrower access at address sees.
template <typename T>
T open_bus_lane(u32 v, u32 address) {
  // The mask keeps the address bits that pick a lane: 3 for a byte, 2 for a halfword, 0 for a
  // word. With v = 0x11223344, a halfword at an address ending in 2 gives 0x1122 and a byte at one
  // ending in 1 gives 0x33.
  return static_cast<T>(v >> (8 * (address & (4 - sizeof(T)))));
}

template <typename T>
u32 repeat_byte(u8 b) {
  // The cast cuts the multiplier to 0x01, 0x0101 or 0x01010101, so 0xAB read as a halfword becomes
  // 0xABAB.
  return static_cast<u32>(b) * static_cast<u32>(static_cast<T>(0x01010101u));
}

// What the cartridge bus floats to past the end of the image: the halfword address itself.
template <typename T>
T past_end_pattern(u32 offset) {
  // A word at offset 0x01000006 has h = 0x0003 and reads 0x00040003. The second halfword is masked
  // again so that h = 0xFFFF is followed by 0x0000.
  const u32 h = (offset >> 1) & 0xFFFF;
  if constexpr (sizeof(T) == 1) return static_cast<T>((offset & 1) ? h >> 8 : h);
  if constexpr (sizeof(T) == 2) return static_cast<T>(h);
  return static_cast<T>(h | (((h + 1) & 0xFFFF) << 16));
}

template <typename T>
bool in_gpio_window(u32 offset) {
  // The whole access must fit: a word at 0xC8 would end at 0xCC, so it is not treated as a port
  // access.
  return offset >= kGpioFirst && offset + sizeof(T) <= kGpioEnd;
}

}  // namespace

const char* region_name(Region region) {
  switch (region) {
    case Region::BIOS: return "BIOS";
    case Region::EWRAM: return "EWRAM";
    case Region::IWRAM: return "IWRAM";
    case Region::IO: return "IO";
    case Region::PAL: return "PAL";
    case Region::VRAM: return "VRAM";
    case Region::OAM: return "OAM";
    case Region::ROM: return "ROM";
    case Region::SAVE: return "SAVE";
    case Region::OPENBUS: return "OPENBUS";
    case Region::UNKNOWN: return "UNKNOWN";
  }
  return "??";
}

// The pointer stays valid because both are members of this bus, which cannot be copied.
GbaBus::GbaBus() { io.audio = &audio; }

GbaBus::~GbaBus() = default;

// Looks up an opcode without the effects of a guest read: last_bios_word, the port and the
// replacement hooks are left out, and bios_readable is not asked. Addresses outside the boot ROM
// and cartridge, or beyond the image, give 0.
template <typename T>
u32 GbaBus::fetch_for_open_bus(u32 address) const {
  if (address <= 0x3FFF) {
    if (!bios) return 0;
    return sizeof(T) == 2 ? bios->read16(address) : bios->read32(address);
  }
  if (rom && address >= 0x08000000 && address <= 0x0DFFFFFF) {
    u64 r = 0;
    if (!matrix.translate(address & kCartridgeOffsetMask, sizeof(T), &r) || r + sizeof(T) > rom_size) return 0;
    T v;
    std::memcpy(&v, rom + r, sizeof(T));
    return v;
  }
  return 0;
}

// The prefetch runs two instructions ahead of pc, which is 4 bytes in Thumb and 8 in ARM. A Thumb
// halfword fills both halves, so 0x4770 shows as 0x47704770 and either lane sees it.
u32 GbaBus::prefetch_word(u32 pc, bool thumb) const {
  if (thumb) {
    const u32 h = fetch_for_open_bus<u16>(pc + 4);
    return h | (h << 16);
  }
  return fetch_for_open_bus<u32>(pc + 8);
}

// The order decides who answers: the port, then EEPROM, then the image, and last the floating bus
// pattern.
template <typename T>
T GbaBus::read_cartridge(u32 address, u32 offset) {
  if (in_gpio_window<T>(offset) && gpio.read_enable && gpio.active()) {
    u32 v = 0;
    for (u32 i = 0; i < sizeof(T); ++i) v |= static_cast<u32>(gpio.read(offset + i)) << (8 * i);
    return static_cast<T>(v);
  }
  // Tests the full address because the offset no longer tells 0x0D from 0x09 or 0x0B.
  if (save.eeprom_enabled && (address >> 24) == 0x0D) return static_cast<T>(save.eeprom_read_bit());
  u64 r = 0;
  if (rom && matrix.translate(offset, sizeof(T), &r) && r + sizeof(T) <= rom_size) {
    T v;
    std::memcpy(&v, rom + r, sizeof(T));
    if constexpr (sizeof(T) == 2) {
      // Preset to the image's value, so a hook that returns nonzero without storing anything
      // changes nothing.
      u16 replacement = v;
      if (g_rom_read16_override && g_rom_read16_override(address, v, &replacement)) v = replacement;
    } else if constexpr (sizeof(T) == 4) {
      u32 replacement = v;
      if (g_rom_read32_override && g_rom_read32_override(address, v, &replacement)) v = replacement;
    }
    return v;
  }
  return past_end_pattern<T>(offset);
}

template <typename T>
T GbaBus::read_io(u32 offset) {
  if constexpr (sizeof(T) == 1)
    return io.read8(offset);
  else if constexpr (sizeof(T) == 2)
    return io.read16(offset);
  else
    return io.read32(offset);
}

template <typename T>
void GbaBus::write_io(u32 offset, T value) {
  if constexpr (sizeof(T) == 1)
    io.write8(offset, value);
  else if constexpr (sizeof(T) == 2)
    io.write16(offset, value);
  else
    io.write32(offset, value);
}

// The caller must have checked that bios is set. Only word reads update last_bios_word.
template <typename T>
T GbaBus::read_bios(u32 offset) {
  if constexpr (sizeof(T) == 1) {
    return bios->read8(offset);
  } else if constexpr (sizeof(T) == 2) {
    return bios->read16(offset);
  } else {
    last_bios_word = bios->read32(offset);
    return last_bios_word;
  }
}

template <typename T>
T GbaBus::read_any(u32 address) {
  const Region region = classify(address);
  const u32 offset = resolve_offset(address, region);
  switch (region) {
    case Region::EWRAM: return load_wrapped<T>(ewram, offset);
    case Region::IWRAM: return load_wrapped<T>(iwram, offset);
    case Region::ROM: return read_cartridge<T>(address, offset);
    case Region::PAL: return load_wrapped<T>(pal, offset);
    case Region::OAM: return load_wrapped<T>(oam, offset);
    case Region::VRAM: {
      // 0x18000..0x1FFFF is a hole, not a mirror.
      if (offset + sizeof(T) > kVramSize) return 0;
      T v;
      std::memcpy(&v, vram + offset, sizeof(T));
      return v;
    }
    case Region::IO:
      if (write_observer) write_observer->on_bus_read(address);
      return read_io<T>(offset);
    case Region::BIOS:
      if (bios && bios_readable) return read_bios<T>(offset);
      return open_bus_lane<T>(bios_open_bus, address);
    case Region::SAVE:
      // The save area answers with a single byte, so the chip is read once at any width and the
      // byte is repeated across the value.
      if (save.sram_enabled) return static_cast<T>(repeat_byte<T>(save.sram_read(offset)));
      if (save.flash_enabled) return static_cast<T>(repeat_byte<T>(save.flash_read(offset)));
      log_unmapped(address, 0, false, sizeof(T));
      return 0;
    default: {
      // The log receives the whole prefetched word, while the guest gets only its lane.
      const u32 v = prefetch_word(fetch_pc, fetch_thumb);
      log_unmapped(address, v, false, sizeof(T));
      return open_bus_lane<T>(v, address);
    }
  }
}

// Returns true when the observer wants the store dropped. write_observer must not be null here.
bool GbaBus::observer_swallows(Region region, u32 address, u32 offset, u8 width, u32 value) {
  const u8* mem = nullptr;
  u32 size = 0;
  u8 code = BusWriteObserver::kOther;
  switch (region) {
    case Region::EWRAM: mem = ewram, size = kEwramSize, code = BusWriteObserver::kEwram; break;
    case Region::IWRAM: mem = iwram, size = kIwramSize, code = BusWriteObserver::kIwram; break;
    case Region::PAL: mem = pal, size = kPalSize, code = BusWriteObserver::kPalette; break;
    case Region::VRAM: mem = vram, size = kVramSize, code = BusWriteObserver::kVram; break;
    case Region::OAM: mem = oam, size = kOamSize, code = BusWriteObserver::kOam; break;
    default: break;
  }
  u32 old = 0;
  // The old value stays 0 for devices, which are not read for it, and for accesses that run off
  // the end of a memory or fall in the VRAM hole.
  if (mem && offset + width <= size)
    for (u32 i = 0; i < width; ++i) old |= static_cast<u32>(mem[offset + i]) << (8 * i);
  return write_observer->on_bus_write(code, offset, address, width, old, value);
}

template <typename T>
void GbaBus::write_cartridge(u32 address, u32 offset, T value) {
  // Mapper registers come first, ahead of the port and EEPROM. The image itself is not written on
  // any path here.
  if (matrix.enabled && GbaMatrixMemory::is_register_address(address)) {
    if constexpr (sizeof(T) == 1)
      log_unmapped(address, value, true, sizeof(T));
    else if constexpr (sizeof(T) == 2)
      matrix.write16(address, value);
    else
      matrix.write32(address, value);
    return;
  }
  // Unlike reads, writes reach the port whether or not read_enable is set.
  if (in_gpio_window<T>(offset) && gpio.active()) return gpio.write(offset, static_cast<u8>(value));
  if (save.eeprom_enabled && (address >> 24) == 0x0D) return save.eeprom_write_bit(static_cast<u16>(value));
  log_unmapped(address, value, true, sizeof(T));
}

template <typename T>
void GbaBus::write_any(u32 address, T value) {
  const Region region = classify(address);
  const u32 offset = resolve_offset(address, region);
  if (write_observer) {
    // The observer may store on its own behalf.
    generations.bump_all();
    // A swallowed write ends here, which is why the counters had to move beforehand. If it goes
    // on, a second bump does no harm, since users only look for a change.
    if (observer_swallows(region, address, offset, sizeof(T), value)) return;
  }
  switch (region) {
    case Region::EWRAM: return store_wrapped<T>(ewram, offset, value);
    case Region::IWRAM: return store_wrapped<T>(iwram, offset, value);
    case Region::PAL:
      ++generations.pal;
      return store_wrapped<T>(pal, offset, value);
    case Region::OAM:
      ++generations.oam;
      return store_wrapped<T>(oam, offset, value);
    case Region::VRAM: return store_vram<T>(offset, value);
    case Region::IO: return write_io<T>(offset, value);
    // Dropped without being counted as unmapped.
    case Region::BIOS: return;
    case Region::ROM: return write_cartridge<T>(address, offset, value);
    case Region::SAVE:
      if (save.sram_enabled) return save.sram_write(offset, static_cast<u8>(value));
      if (save.flash_enabled) return save.flash_write(offset, static_cast<u8>(value));
      return log_unmapped(address, value, true, sizeof(T));
    default: return log_unmapped(address, value, true, sizeof(T));
  }
}

u8 GbaBus::read8(u32 address) { return read_any<u8>(address); }
u16 GbaBus::read16(u32 address) { return read_any<u16>(address); }
u32 GbaBus::read32(u32 address) { return read_any<u32>(address); }
void GbaBus::write8(u32 address, u8 value) { write_any<u8>(address, value); }
void GbaBus::write16(u32 address, u16 value) { write_any<u16>(address, value); }
void GbaBus::write32(u32 address, u32 value) { write_any<u32>(address, value); }

void GbaBus::log_unmapped(u32 address, u32 value, bool is_write, u8 width) {
  // Counted whether or not logging is on; the total is part of the save state.
  ++unmapped_accesses;
  if (std::getenv("HALVERN_LOG_UNMAPPED"))
    std::fprintf(stderr, "[gba:bus] UNMAPPED %s%u @ 0x%08x = 0x%x\n", is_write ? "W" : "R",
                 static_cast<unsigned>(width), address, value);
}

u32 GbaBus::access_cycles(u32 address, u8 width, bool sequential) const {
  return gba_wait_cycles(address, width, sequential ? 1 : 0);
}

}  // namespace gba
