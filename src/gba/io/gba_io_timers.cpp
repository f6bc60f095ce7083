#include <cstring>

#include "gba/apu/gba_audio.h"
#include "gba/io/gba_io.h"

// The four timers, advanced by the scheduler in steps that never pass the next overflow.

namespace gba {

namespace {

constexpr u32 kPrescale[4] = {1, 64, 256, 1024};
constexpr u16 kTimerCountUp = 0x0004;
constexpr u16 kTimerIrq = 0x0040;
constexpr u16 kTimerEnable = 0x0080;
constexpr u32 kNoEvent = 0xFFFFFFFFu;

// Direct Sound feed of one overflow of timer 0 or 1.
void feed_sound(GbaIo& io, int timer) {
  GbaAudio* audio = io.audio;
  if (!audio) return;
  const u8 h = io.regs[0x083];
  const bool a_listens = static_cast<int>((h >> 2) & 1) == timer;
  const bool b_listens = static_cast<int>((h >> 6) & 1) == timer;
  // The need is judged before the FIFOs step, so a FIFO that drops to its low mark on this
  // overflow is refilled at the next one.
  const bool need_a = a_listens && audio->fifo_needs_dma(0);
  const bool need_b = b_listens && audio->fifo_needs_dma(1);
  audio->timer_overflow(timer);
  if (need_a) io.run_sound_fifo_dma(1);
  if (need_b) io.run_sound_fifo_dma(2);
}

}  // namespace

void GbaIo::tick_timers(u32 cycles) {
  if (timers_stopped()) return;
  u64 overflows[4] = {};
  for (int i = 0; i < 4; ++i) {
    const u16 control = timer_control[i];
    if (!(control & kTimerEnable)) continue;
    u64 ticks;
    if (i > 0 && (control & kTimerCountUp)) {
      ticks = overflows[i - 1];
    } else {
      const u32 period = kPrescale[control & 3];
      const u64 acc = static_cast<u64>(timer_prescale[i]) + cycles;
      timer_prescale[i] = static_cast<u32>(acc % period);
      ticks = acc / period;
    }
    if (ticks == 0) continue;
    u32 counter = timer_counter[i];
    for (;;) {
      const u32 room = 0x10000u - counter;
      if (ticks < room) {
        counter += static_cast<u32>(ticks);
        break;
      }
      counter = timer_reload[i];
      ++overflows[i];
      if (control & kTimerIrq) request_irq(static_cast<u16>(kIrqTimer0 << i));
      if (i < 2) feed_sound(*this, i);
      ticks -= room;
      if (ticks == 0) break;
    }
    timer_counter[i] = static_cast<u16>(counter);
    store16(io_reg::kTimer0 + 4 * static_cast<u32>(i), static_cast<u16>(counter));
  }
}

u32 GbaIo::cycles_until_next_timer_event() const {
  if (timers_stopped()) return kNoEvent;
  u32 best = kNoEvent;
  for (int i = 0; i < 4; ++i) {
    const u16 control = timer_control[i];
    if (!(control & kTimerEnable)) continue;
    if (i > 0 && (control & kTimerCountUp)) continue;
    const u64 need = static_cast<u64>(0x10000u - timer_counter[i]) * kPrescale[control & 3];
    const u64 candidate = timer_prescale[i] >= need ? 1 : need - timer_prescale[i];
    if (candidate <= 0xFFFFFFFEull && candidate < best) best = static_cast<u32>(candidate);
  }
  return best;
}

}  // namespace gba
