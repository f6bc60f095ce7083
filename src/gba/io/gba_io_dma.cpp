#include "gba/bus/gba_bus.h"
#include "gba/io/gba_io.h"

// Immediate transfers run when a channel is enabled; the VBlank/HBlank and sound FIFO paths
// and the destination watch are still to come.

namespace gba {

namespace {
constexpr u16 kDmaEnable = 0x8000;
constexpr u16 kDmaIrq = 0x4000;
constexpr u16 kDmaWord = 0x0400;
constexpr u16 kDmaRepeat = 0x0200;

s32 address_step(u32 control, u32 size) {
  switch (control & 3) {
    case 1: return -static_cast<s32>(size);
    case 2: return 0;
    default: return static_cast<s32>(size);
  }
}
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
  const u32 base = io_reg::kDma0Sad + 12 * static_cast<u32>(channel);
  const u16 control = load16(base + 10);
  u32 count = load16(base + 8);
  if (count == 0) count = channel == 3 ? 0x10000 : 0x4000;
  const u32 size = (control & kDmaWord) ? 4 : 2;
  const u32 start_src = load32(base) & 0x0FFFFFFF & ~(size - 1);
  const u32 start_dst = load32(base + 4) & 0x0FFFFFFF & ~(size - 1);
  ++dma_runs[channel];
  dma_units[channel] += count;
  const s32 src_step = address_step(control >> 7, size);
  const s32 dst_step = address_step(control >> 5, size);
  u32 src = start_src;
  u32 dst = start_dst;
  for (u32 i = 0; i < count; ++i) {
    if (size == 4)
      bus->write32(dst, bus->read32(src));
    else
      bus->write16(dst, bus->read16(src));
    src += static_cast<u32>(src_step);
    dst += static_cast<u32>(dst_step);
  }
  dma_cycles += dma_transfer_cost(start_src, start_dst, size == 4, count);
  // Re-read: the transfer itself may have rewritten this channel's control.
  if (!(control & kDmaRepeat)) store16(base + 10, static_cast<u16>(load16(base + 10) & ~kDmaEnable));
  if (control & kDmaIrq) request_irq(static_cast<u16>(kIrqDma0 << channel));
}

void GbaIo::run_timed_dma(int) {}

void GbaIo::run_sound_fifo_dma(int) {}

}  // namespace gba
