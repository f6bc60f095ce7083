/*
 * Routes guest accesses to whatever owns the address: an attached serial device, the audio unit, a
 * register with special rules, or else the plain bytes in regs. The line counter, the low display
 * status bits and the timer counters are fetched when read, so regs can hold older values for
 * them. Timers, serial transfers and DMA start when a write turns their enable bit from 0 to 1,
 * which is why their handlers compare the old and new control values. Without a ppu or audio
 * pointer, accesses fall back on stored or zero values.
 */
#include "gba/io/gba_io.h"

#include <cstdio>
#include <cstdlib>

#include "gba/apu/gba_audio.h"
#include "gba/io/gba_serial_device.h"
#include "gba/io/io_warning_limiter.h"
#include "gba/io/runtime_stamp.h"
#include "gba/ppu/gba_ppu.h"

namespace gba {

namespace {

// Cycles per transfer: 8 bits at 64 or 8 cycles each, then 32 bits at the same two rates.
constexpr u32 kSioCycles[4] = {512, 64, 2048, 256};

bool is_sound(u32 offset) { return offset >= io_reg::kSoundFirst && offset <= io_reg::kSoundLast; }

bool verbose_io_warnings() {
  // The environment is read once, at the first unhandled access; unset, empty or a leading 0 means
  // off.
  static const bool on = [] {
    const char* v = std::getenv("HALVERN_VERBOSE_IO_WARNINGS");
    return v && v[0] != '\0' && v[0] != '0';
  }();
  return on;
}

IoWarningLimiter& warning_limiter() {
  static IoWarningLimiter limiter;
  return limiter;
}

// DMA channel of a CNT_H offset, or -1.
int dma_control_channel(u32 offset) {
  switch (offset) {
    case 0x0BA: return 0;
    case 0x0C6: return 1;
    case 0x0D2: return 2;
    case 0x0DE: return 3;
    default: return -1;
  }
}

}  // namespace

GbaIo::GbaIo() {
  for (const PowerOnValue& p : kPowerOnValues) store16(p.offset, p.value);
  store16(io_reg::kKeyinput, kAllKeysUp);
}

GbaIo::~GbaIo() { set_serial_device(nullptr); }

u16 GbaIo::live_dispstat_bits() const {
  u16 bits = 0;
  if (ppu->line >= GbaPpu::kVisibleLines) bits |= 1;
  if (ppu->dot >= GbaPpu::kHblankDot) bits |= 2;
  // The upper byte of the status register is the line to match: 0x5000 matches when vcount is 80.
  if ((dispstat() >> 8) == ppu->vcount) bits |= 4;
  return bits;
}

u8 GbaIo::read8(u32 offset) {
  if (serial && in_serial_range(offset)) {
    // Devices speak in halfwords, so a byte read fetches the aligned halfword and picks its half:
    // 0x129 takes the upper byte of 0x128.
    const u16 h = serial->read16(offset & ~1u);
    return static_cast<u8>(h >> (8 * (offset & 1)));
  }
  if (offset >= kSize) {
    warn_unhandled(offset, 0, false, 1);
    return 0;
  }
  switch (offset) {
    case io_reg::kPostflg: return regs[offset] & 1;
    case io_reg::kVcount: return ppu ? static_cast<u8>(ppu->vcount) : regs[offset];
    // The live flags replace the low three stored bits; the upper five are as the game wrote them.
    case io_reg::kDispstat: return ppu ? static_cast<u8>((regs[offset] & 0xF8) | live_dispstat_bits()) : regs[offset];
    default: return regs[offset];
  }
}

u16 GbaIo::read16(u32 offset) {
  if (serial && in_serial_range(offset)) return serial->read16(offset);
  if (offset >= kSize - 1) {
    warn_unhandled(offset, 0, false, 2);
    return 0;
  }
  switch (offset) {
    case io_reg::kVcount: return ppu ? ppu->vcount : 0;
    case io_reg::kDispstat: return ppu ? static_cast<u16>((dispstat() & ~7u) | live_dispstat_bits()) : dispstat();
    case 0x100:
    case 0x104:
    case 0x108:
    // The running count lives outside regs, where this offset holds the reload value.
    case 0x10C: return timer_counter[(offset - io_reg::kTimer0) / 4];
    default: return load16(offset);
  }
}

u32 GbaIo::read32(u32 offset) {
  if (offset >= kSize - 3) {
    warn_unhandled(offset, 0, false, 4);
    return 0;
  }
  // Going through read16 gives each half its own live value or device answer, low half first.
  return read16(offset) | (static_cast<u32>(read16(offset + 2)) << 16);
}

// width is that of the write, so a halfword at an odd last offset reports nothing.
void GbaIo::note_affine_write(u32 offset, u32 width) {
  if (!ppu) return;
  // The flag passed on is false for the first word of the pair and true for the second, so 0x02C
  // reports true for background 2.
  if (offset >= 0x028 && offset + width <= 0x030)
    ppu->note_affine_reference_write(2, offset > 0x02B);
  else if (offset >= 0x038 && offset + width <= 0x040)
    ppu->note_affine_reference_write(3, offset > 0x03B);
}

void GbaIo::write8(u32 offset, u8 value) {
  if (serial && in_serial_range(offset)) {
    // The mask tells the device which byte is meant: 0x12 written to 0x129 arrives as 0x1200 with
    // mask 0xFF00.
    const u32 s = 8 * (offset & 1);
    serial->write16(offset & ~1u, static_cast<u16>(value << s), static_cast<u16>(0xFF << s));
    return;
  }
  // This offset lies beyond kSize, so it must be tested before the range check; the write is
  // recorded but neither stored nor counted as unhandled.
  if (offset == io_reg::kCaptureOnly) {
    capture_write(offset, value, 1);
    return;
  }
  if (offset >= kSize) {
    warn_unhandled(offset, value, true, 1);
    return;
  }
  capture_write(offset, value, 1);
  if (audio && is_sound(offset)) {
    audio->write_io8(offset, value);
    regs[offset] = value;
    return;
  }
  // Byte writes below the keypad only store: no live-bit keeping, timer start or DMA start.
  if (offset <= 0x12F) {
    regs[offset] = value;
    note_affine_write(offset, 1);
    return;
  }
  switch (offset) {
    case io_reg::kKeyinput:
    case io_reg::kKeyinput + 1: break;
    case io_reg::kIf:
    // Writing 1 acknowledges an interrupt: with 0x05 pending, writing 0x01 leaves 0x04.
    case io_reg::kIf + 1: regs[offset] &= static_cast<u8>(~value); break;
    case io_reg::kPostflg: regs[offset] = value & 1; break;
    case io_reg::kHaltcnt:
      // Any value halts; the byte is stored but not examined.
      halted = true;
      regs[offset] = value;
      break;
    default: regs[offset] = value; break;
  }
}

void GbaIo::write16(u32 offset, u16 value) { write16_split(offset, value, true); }

// capture is false for the halves of a 32-bit write, which write32 has already recorded as one
// entry.
void GbaIo::write16_split(u32 offset, u16 value, bool capture) {
  if (serial && in_serial_range(offset)) {
    serial->write16(offset, value, 0xFFFF);
    return;
  }
  if (offset >= kSize - 1) {
    warn_unhandled(offset, value, true, 2);
    return;
  }
  if (capture) capture_write(offset, value, 2);
  if (audio && is_sound(offset)) {
    audio->write_io16(offset, value);
    // The FIFO reset bits read back as zero.
    store16(offset, offset == io_reg::kSoundcntH ? static_cast<u16>(value & 0x77FF) : value);
    return;
  }
  switch (offset) {
    case io_reg::kSiocnt: write_siocnt(value); return;
    case io_reg::kKeyinput:
    case io_reg::kVcount: return;
    case io_reg::kIf: store16(offset, static_cast<u16>(if_reg() & ~value)); return;
    // The low three bits are status flags, so the write keeps their stored values.
    case io_reg::kDispstat: store16(offset, static_cast<u16>((value & ~7u) | (dispstat() & 7u))); return;
    case io_reg::kSoundcntH: store16(offset, static_cast<u16>(value & 0x77FF)); return;
    default: break;
  }
  if (offset >= io_reg::kTimer0 && offset <= 0x10E) {
    write_timer(offset, value);
    return;
  }
  if (const int channel = dma_control_channel(offset); channel >= 0) {
    write_dma_control(channel, value);
    return;
  }
  store16(offset, value);
  note_affine_write(offset, 2);
}

void GbaIo::write32(u32 offset, u32 value) {
  if (offset >= kSize - 3) {
    warn_unhandled(offset, value, true, 4);
    return;
  }
  capture_write(offset, value, 4);
  if (audio && is_sound(offset)) {
    audio->write_io32(offset, value);
    // The word at 0x080 holds kSoundcntH in its upper half, so this clears the same FIFO reset
    // bits as the 16-bit path.
    if (offset == 0x080) value &= 0x77FFFFFF;
    for (u32 i = 0; i < 4; ++i) regs[offset + i] = static_cast<u8>(value >> (8 * i));
    return;
  }
  // The low half must go first: it holds a timer's reload value or a DMA channel's count, which
  // the control in the upper half uses as soon as it enables them.
  write16_split(offset, static_cast<u16>(value), false);
  write16_split(offset + 2, static_cast<u16>(value >> 16), false);
}

void GbaIo::write_siocnt(u16 value) {
  const u16 previous = load16(io_reg::kSiocnt);
  store16(io_reg::kSiocnt, value);
  // Only a rising start bit with bit 0 set begins a transfer; rewriting the register with bit 7
  // still set does not.
  const bool start = !(previous & 0x80) && (value & 0x80) && (value & 0x01);
  if (start && !sio_active) {
    sio_active = true;
    // Bit 1 picks the rate and bit 12 the length: 0x1083 gives index 3, so 256 cycles.
    sio_remaining = kSioCycles[((value >> 1) & 1) | (((value >> 12) & 1) << 1)];
  }
}

void GbaIo::write_timer(u32 offset, u16 value) {
  const u32 i = (offset - io_reg::kTimer0) / 4;
  switch (offset % 4) {
    case 0:
      // Only the reload value changes here; a running counter keeps its count.
      timer_reload[i] = value;
      store16(offset, value);
      break;
    case 2: {
      const u16 previous = timer_control[i];
      timer_control[i] = value;
      store16(offset, value);
      if (!(previous & 0x80) && (value & 0x80)) {
        // Enabling a stopped timer restarts it from the reload value with an empty prescaler;
        // other control writes leave the count alone.
        timer_counter[i] = timer_reload[i];
        timer_prescale[i] = 0;
        store16(offset - 2, timer_reload[i]);
      }
      break;
    }
    default: store16(offset, value); break;
  }
}

void GbaIo::write_dma_control(int channel, u16 value) {
  const u32 base = io_reg::kDma0Sad + 12 * static_cast<u32>(channel);
  const u16 previous = load16(base + 10);
  // Stored before any start, because run_immediate_dma reads the control from regs and may clear
  // its enable bit there.
  store16(base + 10, value);
  if (!(value & 0x8000) || (previous & 0x8000)) return;
  // Timed transfers work from these latched copies, so later writes to the address registers do
  // not disturb a channel already enabled.
  dma_src[channel] = load32(base) & 0x0FFFFFFF;
  dma_dst[channel] = load32(base + 4);
  // Timing 0 runs to completion inside this write; the other timings wait for their trigger.
  if (((value >> 12) & 3) == 0) run_immediate_dma(channel);
}

// A pressed key is a 0 bit, so AND reports a key held by either source: 0x3FE and 0x3F7 give
// 0x3F6.
void GbaIo::refresh_keyinput() { store16(io_reg::kKeyinput, static_cast<u16>(host_keys & synthesized_keys)); }

void GbaIo::set_keyinput(u16 keys) {
  host_keys = keys & kAllKeysUp;
  refresh_keyinput();
}

void GbaIo::set_synthesized_keyinput(u16 keys) {
  synthesized_keys = keys & kAllKeysUp;
  refresh_keyinput();
}

void GbaIo::warn_unhandled(u32 offset, u32 value, bool is_write, u8 width) {
  // Counted before the verbosity test, so the total includes accesses that print nothing.
  ++io_unhandled;
  if (!verbose_io_warnings()) return;
  switch (warning_limiter().admit(IoWarningLimiter::key(offset, width, is_write))) {
    case IoWarningLimiter::Verdict::kSilent: return;
    case IoWarningLimiter::Verdict::kPrintSuppressionNotice:
      std::fputs(
          "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled counter remains "
          "available\n",
          stderr);
      return;
    case IoWarningLimiter::Verdict::kPrint:
      std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n", is_write ? "W" : "R",
                   static_cast<unsigned>(width), 0x04000000u + offset, value, stamp_pc(),
                   static_cast<unsigned long long>(stamp_cycles()));
      return;
  }
}

}  // namespace gba
