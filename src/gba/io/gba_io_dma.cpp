#include <cstdio>
#include <cstdlib>

#include "gba/bus/gba_bus.h"
#include "gba/io/gba_io.h"

// The four DMA channels: immediate transfers when a channel is enabled, VBlank and HBlank
// transfers from the scheduler, and the sound FIFO refills from the timer overflows. Every
// transfer runs to its end at once; its bus time waits in dma_cycles for the clock to charge.

namespace gba {

namespace {

constexpr u16 kDmaEnable = 0x8000;
constexpr u16 kDmaIrq = 0x4000;
constexpr u16 kDmaWord = 0x0400;
constexpr u16 kDmaRepeat = 0x0200;
constexpr u16 kDmaSpecialTiming = 0x3000;

constexpr u32 channel_base(int channel) { return io_reg::kDma0Sad + 12 * static_cast<u32>(channel); }

u32 unit_count(u16 cnt_l, int channel) {
  if (cnt_l) return cnt_l;
  return channel == 3 ? 0x10000u : 0x4000u;
}

// Address move of one unit for a control value; value 3 is an increment except where the
// caller treats it otherwise.
u32 address_step(u32 control, u32 size) {
  switch (control & 3) {
    case 1: return 0u - size;
    case 2: return 0;
    default: return size;
  }
}

// The watch address, or -1 for none: unset, or negative as a signed 64-bit number.
s64 read_watch_address() {
  const char* v = std::getenv("HALVERN_DMA_WATCH_ADDR");
  if (!v) return -1;
  const s64 value = static_cast<s64>(std::strtoull(v, nullptr, 0));
  return value < 0 ? -1 : value;
}

// Each path reads the setting at its own first use.
s64 immediate_watch() {
  static const s64 watch = read_watch_address();
  return watch;
}

s64 timed_watch() {
  static const s64 watch = read_watch_address();
  return watch;
}

inline void move_unit(GbaBus& bus, u32 src, u32 dst, u32 size) {
  if (size == 4)
    bus.write32(dst, bus.read32(src));
  else
    bus.write16(dst, bus.read16(src));
}

inline u32 read_back(GbaBus& bus, u32 address, u32 size) { return size == 4 ? bus.read32(address) : bus.read16(address); }

}  // namespace

u32 GbaIo::dma_transfer_cost(u32 src, u32 dst, bool word, u32 count) const {
  if (!bus || count == 0) return 0;
  const u8 w = word ? 4 : 2;
  const u32 n = bus->access_cycles(src, w, false) + bus->access_cycles(dst, w, false);
  const u32 s = bus->access_cycles(src, w, true) + bus->access_cycles(dst, w, true);
  return n + 2 + (count - 1) * s;
}

void GbaIo::run_immediate_dma(int channel) {
  if (!bus || channel < 0 || channel > 3) return;
  const s64 watch = immediate_watch();
  const u32 base = channel_base(channel);
  const u16 control = load16(base + 10);
  const u32 count = unit_count(load16(base + 8), channel);
  const u32 size = (control & kDmaWord) ? 4 : 2;
  const u32 start_src = load32(base) & 0x0FFFFFFF & ~(size - 1);
  const u32 start_dst = load32(base + 4) & 0x0FFFFFFF & ~(size - 1);
  ++dma_runs[channel];
  dma_units[channel] += count;
  const u32 src_step = address_step(control >> 7, size);
  const u32 dst_step = address_step(control >> 5, size);
  u32 src = start_src;
  u32 dst = start_dst;
  for (u32 i = 0; i < count; ++i) {
    move_unit(*bus, src, dst, size);
    if (watch >= 0 && dst == static_cast<u32>(watch)) {
      std::fprintf(stderr,
                   "[dma-watch] ch=%d dad=0x%08X (hit 0x%08X) src=0x%08X val=0x%08X size=%u word=%u/%u "
                   "cnt_h=0x%04X\n",
                   channel, start_dst, dst, src, read_back(*bus, dst, size), size, i, count, control);
    }
    src += src_step;
    dst += dst_step;
  }
  dma_cycles += dma_transfer_cost(start_src, start_dst, size == 4, count);
  // Read again: the transfer itself may have rewritten this channel's control.
  if (!(control & kDmaRepeat)) store16(base + 10, static_cast<u16>(load16(base + 10) & ~kDmaEnable));
  if (control & kDmaIrq) request_irq(static_cast<u16>(kIrqDma0 << channel));
}

void GbaIo::run_timed_dma(int mode) {
  if (!bus) return;
  // Most HBlanks and VBlanks find no channel waiting for them.
  if (!timed_dma_waiting(mode)) return;
  const s64 watch = timed_watch();
  for (int c = 0; c < 4; ++c) {
    const u32 base = channel_base(c);
    const u16 control = load16(base + 10);
    if (!(control & kDmaEnable) || static_cast<int>((control >> 12) & 3) != mode) continue;
    const u32 count = unit_count(load16(base + 8), c);
    const u32 size = (control & kDmaWord) ? 4 : 2;
    u32 src = dma_src[c] & ~(size - 1);
    u32 dst = dma_dst[c] & ~(size - 1);
    dma_cycles += dma_transfer_cost(src, dst, size == 4, count);
    const u32 src_control = (control >> 7) & 3;
    const u32 dst_control = (control >> 5) & 3;
    // On these paths a source control of 3 keeps the source fixed.
    const u32 src_step = src_control == 3 ? 0 : address_step(src_control, size);
    const u32 dst_step = address_step(dst_control, size);
    for (u32 i = 0; i < count; ++i) {
      move_unit(*bus, src, dst, size);
      if (watch >= 0 && dst == static_cast<u32>(watch)) {
        std::fprintf(stderr,
                     "[dma-watch:timed] mode=%d ch=%d dad=0x%08X src=0x%08X val=0x%08X size=%u word=%u/%u "
                     "cnt_h=0x%04X\n",
                     mode, c, dst, src, read_back(*bus, dst, size), size, i, count, control);
      }
      src += src_step;
      dst += dst_step;
    }
    ++dma_runs[c];
    dma_units[c] += count;
    dma_src[c] = src;
    if (control & kDmaRepeat) {
      dma_dst[c] = dst_control == 3 ? (load32(base + 4) & 0x0FFFFFFF) : dst;
    } else {
      dma_dst[c] = dst;
      store16(base + 10, static_cast<u16>(load16(base + 10) & ~kDmaEnable));
    }
    if (control & kDmaIrq) request_irq(static_cast<u16>(kIrqDma0 << c));
  }
}

void GbaIo::run_sound_fifo_dma(int channel) {
  if (!bus || (channel != 1 && channel != 2)) return;
  const u32 base = channel_base(channel);
  const u16 control = load16(base + 10);
  constexpr u16 kNeeded = kDmaEnable | kDmaSpecialTiming | kDmaWord;
  if ((control & kNeeded) != kNeeded) return;
  u32 src = (dma_src[channel] ? dma_src[channel] : (load32(base) & 0x0FFFFFFF)) & ~3u;
  const u32 dst = (dma_dst[channel] ? dma_dst[channel] : load32(base + 4)) & ~3u;
  ++dma_runs[channel];
  dma_units[channel] += 4;
  dma_cycles += dma_transfer_cost(src, dst, true, 4);
  const u32 src_step = address_step(control >> 7, 4);
  for (int i = 0; i < 4; ++i) {
    bus->write32(dst, bus->read32(src));
    src += src_step;
  }
  dma_src[channel] = src;
  dma_dst[channel] = dst;
  if (control & kDmaIrq) request_irq(static_cast<u16>(kIrqDma0 << channel));
}

}  // namespace gba
