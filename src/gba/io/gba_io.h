// The console's 1 KiB I/O register file with interrupts, halt, keypad, timer and DMA state.
#pragma once
#include <cstring>

#include "common/types.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

class GbaAudio;
class GbaBus;
class GbaPpu;
class GbaSerialDevice;

// Interrupt bits of IE and IF.
enum IrqBits : u16 {
  kIrqVblank = 1u << 0,
  kIrqHblank = 1u << 1,
  kIrqVcount = 1u << 2,
  kIrqTimer0 = 1u << 3,
  kIrqSerial = 1u << 7,
  kIrqDma0 = 1u << 8,
};

// Register offsets from 0x04000000.
namespace io_reg {
inline constexpr u32 kDispcnt = 0x000;
inline constexpr u32 kDispstat = 0x004;
inline constexpr u32 kVcount = 0x006;
inline constexpr u32 kSoundFirst = 0x060;
inline constexpr u32 kSoundLast = 0x0AF;
inline constexpr u32 kSoundcntH = 0x082;
inline constexpr u32 kSoundbias = 0x088;
inline constexpr u32 kDma0Sad = 0x0B0;
inline constexpr u32 kTimer0 = 0x100;
inline constexpr u32 kSiodata32 = 0x120;
inline constexpr u32 kSiocnt = 0x128;
inline constexpr u32 kKeyinput = 0x130;
inline constexpr u32 kKeycnt = 0x132;
inline constexpr u32 kRcnt = 0x134;
inline constexpr u32 kIe = 0x200;
inline constexpr u32 kIf = 0x202;
inline constexpr u32 kWaitcnt = 0x204;
inline constexpr u32 kIme = 0x208;
inline constexpr u32 kPostflg = 0x300;
inline constexpr u32 kHaltcnt = 0x301;
inline constexpr u32 kCaptureOnly = 0x410;
}  // namespace io_reg

// Registers whose power-on value is not 0: forced blank, identity affine scales for BG2 and
// BG3, every key up, the sound bias at its midpoint, the serial port in general-purpose mode.
struct PowerOnValue {
  u32 offset;
  u16 value;
};
inline constexpr PowerOnValue kPowerOnValues[] = {
    {0x000, 0x0080},  // DISPCNT
    {0x020, 0x0100},  // BG2PA
    {0x026, 0x0100},  // BG2PD
    {0x030, 0x0100},  // BG3PA
    {0x036, 0x0100},  // BG3PD
    {0x088, 0x0200},  // SOUNDBIAS
    {0x130, 0x03FF},  // KEYINPUT
    {0x134, 0x8000},  // RCNT
};

// One captured I/O register write.
struct MmioCapEntry {
  u64 cycle;
  u32 addr;
  u32 value;
  u32 size;
  u32 pc;
};

// Process-wide ring of the newest captured writes, for diagnostics.
inline constexpr u64 kMmioCapCapacity = 0x40000;
bool gba_mmio_cap_enabled();
u64 gba_mmio_cap_total();
u64 gba_mmio_cap_oldest();
u64 gba_mmio_cap_query(u64 start, u64 max, MmioCapEntry* out, u64& first);

class GbaIo {
 public:
  static constexpr u32 kSize = 0x400;
  static constexpr u16 kAllKeysUp = 0x03FF;

  GbaIo();
  ~GbaIo();
  GbaIo(const GbaIo&) = delete;
  GbaIo& operator=(const GbaIo&) = delete;

  u8 read8(u32 offset);
  u16 read16(u32 offset);
  u32 read32(u32 offset);
  void write8(u32 offset, u8 value);
  void write16(u32 offset, u16 value);
  void write32(u32 offset, u32 value);

  void request_irq(u16 bits) { store16(io_reg::kIf, static_cast<u16>(if_reg() | bits)); }
  bool irq_pending() const { return (ie() & if_reg()) != 0 && ime(); }
  u16 ie() const { return load16(io_reg::kIe); }
  u16 if_reg() const { return load16(io_reg::kIf); }
  bool ime() const { return (regs[io_reg::kIme] & 1) != 0; }
  u16 dispstat() const { return load16(io_reg::kDispstat); }

  void set_keyinput(u16 keys);
  void set_synthesized_keyinput(u16 keys);

  // Counts every access outside the file; prints a rate-limited line in verbose mode.
  void warn_unhandled(u32 offset, u32 value, bool is_write, u8 width);

  // Timers and the serial port, advanced by the scheduler. While no timer runs and the port
  // has neither a transfer nor a device, neither steps nor has an event.
  bool timers_stopped() const {
    u64 all;
    std::memcpy(&all, timer_control, sizeof all);
    return (all & 0x0080008000800080ull) == 0;
  }
  bool sio_idle() const { return !serial && !sio_active; }
  void tick_timers(u32 cycles);
  u32 cycles_until_next_timer_event() const;
  void tick_sio(u32 cycles);
  u32 cycles_until_next_sio_event() const;
  void set_serial_device(GbaSerialDevice* device);

  // DMA entry points.
  void run_immediate_dma(int channel);
  void run_timed_dma(int mode);
  // Whether a channel waits for the HBlank (mode 2) or VBlank (mode 1) start.
  bool timed_dma_waiting(int mode) const {
    const u32 want = 0x8000u | (static_cast<u32>(mode) << 12);
    auto waits = [&](u32 channel) {
      u16 control;  // little-endian host, as the bus asserts
      std::memcpy(&control, regs + io_reg::kDma0Sad + 12 * channel + 10, sizeof control);
      return static_cast<u32>((control & 0xB000u) == want);
    };
    // All four read without branches: the answer is almost always no.
    return (waits(0) | waits(1) | waits(2) | waits(3)) != 0;
  }
  void run_sound_fifo_dma(int channel);
  u32 dma_transfer_cost(u32 src, u32 dst, bool word, u32 count) const;

  // The "IO_0" payload. payload_acceptable checks one without applying it: it must hold every
  // field and values the timers can hold. deserialize applies whatever is there.
  static constexpr u64 kPayloadBytes = kSize + 1 + 8 + 32 + 32 + 8 + 8 + 8 + 16 + 16 + 16;
  void serialize(halvern::debug::SnapshotWriter& w) const;
  void deserialize(halvern::debug::SnapshotReader& r);
  static bool payload_acceptable(const halvern::debug::SnapshotReader& r);

  // For comparing two emulations step by step.
  u64 cosim_hash() const;
  int cosim_dump(char* buffer, int size) const;

  GbaSerialDevice* serial = nullptr;
  GbaPpu* ppu = nullptr;
  GbaBus* bus = nullptr;
  GbaAudio* audio = nullptr;
  u8 regs[kSize] = {};
  bool halted = false;
  u16 host_keys = kAllKeysUp;
  u16 synthesized_keys = kAllKeysUp;
  u64 io_unhandled = 0;
  u64 dma_runs[4] = {};
  u64 dma_units[4] = {};
  u16 timer_reload[4] = {};
  u16 timer_counter[4] = {};
  u16 timer_control[4] = {};
  u32 timer_prescale[4] = {};
  u32 dma_src[4] = {};
  u32 dma_dst[4] = {};
  bool sio_active = false;
  u32 sio_remaining = 0;
  u32 dma_cycles = 0;

 private:
  u16 load16(u32 offset) const { return static_cast<u16>(regs[offset] | (regs[offset + 1] << 8)); }
  u32 load32(u32 offset) const { return load16(offset) | (static_cast<u32>(load16(offset + 2)) << 16); }
  void store16(u32 offset, u16 value) {
    regs[offset] = static_cast<u8>(value);
    regs[offset + 1] = static_cast<u8>(value >> 8);
  }
  u16 live_dispstat_bits() const;
  void refresh_keyinput();
  void note_affine_write(u32 offset, u32 width);
  void write16_split(u32 offset, u16 value, bool capture);
  void write_siocnt(u16 value);
  void write_timer(u32 offset, u16 value);
  void write_dma_control(int channel, u16 value);
  // Hands an accepted write to the diagnostic capture ring.
  void capture_write(u32 offset, u32 value, u8 width);

  static bool in_serial_range(u32 offset) {
    return (offset >= 0x120 && offset <= 0x12B) || offset == 0x134 || offset == 0x135;
  }
};

}  // namespace gba
