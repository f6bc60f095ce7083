/*
 * Emulates the GBA sound hardware: register writes set up four tone channels and two Direct Sound
 * FIFOs, and elapsed cycles turn them into 16-bit mono samples. tick gathers cycles into
 * fixed-length events; an event mixes its slots and stores them in an output ring and a capture
 * ring. Writes to tone settings first mix the slots already due, so the old settings hold up to
 * that moment. Block versions cover stretches in which nothing is written and must give the same
 * samples as the slot-by-slot path. The last part saves the state, and loads it after checking it
 * whole.
 */
#include "gba/apu/gba_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/snapshot.h"

namespace gba {

namespace {

// Cycles per second. Divided by the sample period it gives the sample rate: 512 cycles make 32768
// Hz, 64 cycles make 262144 Hz.
constexpr u32 kClockHz = 16777216;

template <typename T>
void clear_struct(T& v) {
  v = T{};
}

s16 clamp_sample(s32 v) {
  if (v > 32767) return 32767;
  // The lower limit mirrors the upper one, so -32768 is not produced.
  if (v < -32767) return -32767;
  return static_cast<s16>(v);
}

// Length step shared by all four channels: 256 steps a second.
template <typename Ch>
void step_length(Ch& ch, u32 sps) {
  if (!ch.length_enable) return;
  // At 32768 samples a second a step takes 128 samples, so a length of 64 lasts 8192 samples, a
  // quarter of a second. A length of 0 is not counted down and leaves the channel as it is.
  if (++ch.length_counter < (sps >> 8)) return;
  ch.length_counter = 0;
  if (ch.length > 0) {
    --ch.length;
    if (ch.length == 0) ch.on = 0;
  }
}

// Envelope step of channels 1, 2 and 4: one volume step every n/64 s.
template <typename Ch>
void step_envelope(Ch& ch, u32 sps) {
  // A step of 0 freezes the volume. Otherwise, at 32768 samples a second, a step of 3 changes it
  // once in 3 * 512 = 1536 samples, and it stops at 0 or 15 without wrapping.
  if (ch.env_step == 0) return;
  if (++ch.env_counter < (sps >> 6) * ch.env_step) return;
  ch.env_counter = 0;
  if (ch.env_increase) {
    if (ch.volume < 15) ++ch.volume;
  } else if (ch.volume > 0) {
    --ch.volume;
  }
}

void step_sweep(GbaAudio::SquareChannel& ch, u32 sps) {
  if (ch.sweep_time == 0) return;
  if (++ch.sweep_counter < (sps >> 7) * ch.sweep_time) return;
  ch.sweep_counter = 0;
  // The change is a fraction of the present frequency. With shift 2, 1024 moves by 256 to 1280;
  // with shift 1, 1800 would reach 2700, past the 11-bit limit of 2047, and the channel goes off
  // with its frequency unchanged.
  const u32 delta = static_cast<u32>(ch.frequency) >> ch.sweep_shift;
  if (ch.sweep_decrease) {
    if (ch.frequency >= delta) ch.frequency = static_cast<u16>(ch.frequency - delta);
  } else if (ch.frequency + delta > 2047) {
    ch.on = 0;
  } else {
    ch.frequency = static_cast<u16>(ch.frequency + delta);
  }
}

// Advances a square channel by one sample and returns its signed output.
s32 square_sample(GbaAudio::SquareChannel& ch, u32 period, u32 sps, bool sweep) {
  ch.phase += period;
  // Phase counts cycles, and one of the eight duty positions lasts this many. Frequency 1792 gives
  // 256 * 16 = 4096 cycles, so a full wave takes 32768 cycles and sounds at 512 Hz.
  u32 step = (2048u - ch.frequency) * 16u;
  // A frequency of 2048 would make the step zero and the division below would fail; the floor
  // prevents that.
  if (step < 16) step = 16;
  if (ch.phase >= step) {
    ch.phase -= step;
    u32 steps = 1;
    if (ch.phase >= step) {
      // Same as subtracting one step at a time; bounded even for a large phase.
      const u32 more = ch.phase / step;
      ch.phase -= more * step;
      steps += more;
    }
    ch.duty_pos = static_cast<u8>((ch.duty_pos + steps) & 7);
  }
  // Envelope, length and sweep move before the on test, so a channel that ends on this sample is
  // already silent in it.
  step_envelope(ch, sps);
  step_length(ch, sps);
  if (sweep) step_sweep(ch, sps);
  if (!ch.on) return 0;
  const s32 v = ch.volume;
  return GbaAudio::kDutyPatterns[ch.duty & 3][ch.duty_pos & 7] ? v : -v;
}

s32 wave_sample(GbaAudio::WaveChannel& ch, u32 period, u32 sps) {
  ch.phase += period;
  // One 4-bit entry of the wave lasts this many cycles, half the time of a square channel's duty
  // position at the same frequency.
  u32 step = (2048u - ch.frequency) * 8u;
  if (step < 8) step = 8;
  const u32 wrap = ch.two_banks ? 64 : 32;
  if (ch.phase >= step) {
    ch.phase -= step;
    u32 steps = 1;
    if (ch.phase >= step) {
      const u32 more = ch.phase / step;
      ch.phase -= more * step;
      steps += more;
    }
    // The mask works because wrap is a power of two: 32 entries for one bank, 64 when both are
    // played in a row.
    ch.position = static_cast<u8>((ch.position + steps) & (wrap - 1));
  }
  step_length(ch, sps);
  if (!ch.on) return 0;
  // Playback starts in the selected bank and the mask on the next line wraps it into the other.
  // With bank 1 and position 40, i is 72, byte 36 wraps to 4, and that lies in bank 0.
  const u32 i = (ch.bank ? 32u : 0u) + ch.position;
  const u8 byte = ch.wave_ram[(i >> 1) & 31];
  // Even positions take the high half of the byte, so the high nibble sounds first.
  const s32 n = (i & 1) ? (byte & 0xF) : (byte >> 4);
  // Maps 0..15 onto the odd numbers -15..15, which centres the wave around zero.
  const s32 centred = 2 * n - 15;
  // The 75 percent setting overrides the volume code, even a code of 0 that would mute the
  // channel.
  if (ch.force_75) return centred * 3 / 4;
  switch (ch.volume_code & 3) {
    case 0: return 0;
    case 1: return centred;
    case 2: return centred / 2;
    default: return centred / 4;
  }
}

s32 noise_sample(GbaAudio::NoiseChannel& ch, u32 period, u32 sps) {
  const u32 step = (GbaAudio::kNoiseDiv[ch.divisor & 7] << (ch.shift & 15)) * 4u;
  ch.phase += period;
  u32 lfsr = ch.lfsr;
  // The register is stepped one bit at a time, since each new bit depends on the previous state
  // and cannot be skipped by a division as in the other channels.
  while (ch.phase >= step) {
    ch.phase -= step;
    const u32 b = (lfsr ^ (lfsr >> 1)) & 1;
    // The XOR of the two lowest bits enters at bit 14, and in seven-bit mode at bit 6 as well.
    // From 0x7FFF the first step feeds in 0 and leaves 0x3FFF. A register of zero would stay zero,
    // hence the nonzero start value.
    lfsr = (lfsr >> 1) | (b << 14);
    if (ch.seven_bit) lfsr = (lfsr & ~0x40u) | (b << 6);
  }
  ch.lfsr = static_cast<u16>(lfsr);
  step_envelope(ch, sps);
  step_length(ch, sps);
  if (!ch.on) return 0;
  const s32 v = ch.volume;
  return (ch.lfsr & 1) ? -v : v;
}

void square_trigger(GbaAudio::SquareChannel& ch) {
  ch.on = 1;
  // A length that has run out is refilled to the full 64 steps; one still counting is kept.
  if (ch.length == 0) ch.length = 64;
  ch.phase = 0;
  ch.duty_pos = 0;
  ch.env_counter = 0;
  ch.length_counter = 0;
  ch.sweep_counter = 0;
  ch.volume = ch.env_initial;
  // Starting at volume 0 with a falling envelope can never be heard, so the channel stays off and
  // costs no mixing.
  if (ch.env_initial == 0 && !ch.env_increase) ch.on = 0;
}

void write_square_duty(GbaAudio::SquareChannel& ch, u8 v) {
  // The register holds the elapsed part: 0 gives 64 steps and 63 gives 1, so the stored length is
  // never 0 after a write.
  ch.length = static_cast<u8>(64 - (v & 0x3F));
  ch.duty = static_cast<u8>(v >> 6);
}

// Bits 0-2 are the step, bit 3 the direction and bits 4-7 the starting volume. The running volume
// is left alone until the next trigger copies the starting volume into it.
void write_envelope(u8& step, u8& increase, u8& initial, u8 v) {
  step = v & 7;
  increase = (v >> 3) & 1;
  initial = static_cast<u8>(v >> 4);
}

}  // namespace

GbaAudio::GbaAudio() {
  ring.reset(new s16[kRingSize]());
  // All-zero bytes are zeroed entries: CapSample is plain 16-bit fields.
  static_assert(std::is_trivially_copyable_v<CapSample> && std::is_standard_layout_v<CapSample>);
  // The allocation can fail, so capture may be null and its users test for that; sound then goes
  // on without a capture.
  capture.reset(static_cast<CapSample*>(std::calloc(kCaptureSize, sizeof(CapSample))));
  reset();
}

GbaAudio::~GbaAudio() = default;

// Shared by reset and deserialize: the saved payload carries nothing of these two channels, so a
// load puts them, wave RAM included, into the start state.
void GbaAudio::reset_wave_and_noise() {
  clear_struct(ch3);
  ch3.length = 256;
  clear_struct(ch4);
  ch4.length = 64;
  ch4.lfsr = 0x7FFF;
}

// Needs the ring allocated, since it clears it in place. The capture ring keeps its old entries,
// but samples_generated going back to 0 puts them out of query_capture's reach. The shadow is not
// touched.
void GbaAudio::reset() {
  clear_struct(ch1);
  ch1.duty = 2;
  ch1.length = 64;
  clear_struct(ch2);
  ch2.duty = 2;
  ch2.length = 64;
  reset_wave_and_noise();
  master_enable = false;
  psg_master_left = 7;
  psg_master_right = 7;
  for (int i = 0; i < 4; ++i) psg_left[i] = psg_right[i] = false;
  psg_ratio = 1;
  for (int i = 0; i < 2; ++i) {
    fifo_reset(fifo[i]);
    fifo_left[i] = fifo_right[i] = fifo_full[i] = false;
    fifo_timer[i] = 0;
  }
  soundbias = 0x200;
  sample_period = 512;
  // Starts with a full event's worth of cycles, so the first tick mixes an event whatever its
  // cycle count. Code that reads cycle_accum must therefore accept a value equal to
  // kCyclesPerEvent.
  cycle_accum = kCyclesPerEvent;
  {
    RingLock lock(*this);
    std::memset(ring.get(), 0, sizeof(s16) * kRingSize);
    // Equal indexes mean an empty ring.
    ring_write = 0;
    ring_read = 0;
  }
  samples_generated = 0;
  event_produced = 0;
  std::memset(event_samples, 0, sizeof(event_samples));
  trace_write = 0;
  trace_count = 0;
}

// ---- registers ----

void GbaAudio::update_soundbias(u16 value) {
  soundbias = value;
  // Bits 14 and 15 halve the period once per step: 0 gives 512 cycles, 1 gives 256, 2 gives 128
  // and 3 gives 64. A value of 0x4200 thus selects 256.
  sample_period = 512u >> ((value >> 14) & 3);
}

void GbaAudio::ch1_trigger() { square_trigger(ch1); }
void GbaAudio::ch2_trigger() { square_trigger(ch2); }

void GbaAudio::ch3_trigger() {
  // With playback switched off a trigger cannot start the wave; it silences the channel instead.
  if (!ch3.playback) {
    ch3.on = 0;
    return;
  }
  ch3.on = 1;
  if (ch3.length == 0) ch3.length = 256;
  ch3.position = 0;
  ch3.phase = 0;
  ch3.length_counter = 0;
}

void GbaAudio::ch4_trigger() {
  ch4.on = 1;
  if (ch4.length == 0) ch4.length = 64;
  ch4.phase = 0;
  ch4.env_counter = 0;
  // Each trigger restarts the noise from the same register value, so equal settings give the same
  // sequence.
  ch4.lfsr = 0x7FFF;
  ch4.length_counter = 0;
  ch4.volume = ch4.env_initial;
  if (ch4.env_initial == 0 && !ch4.env_increase) ch4.on = 0;
}

void GbaAudio::write_io8(u32 offset, u8 v) {
  // The routing and volume byte pair changes what the rest of the event sounds like,
  // including slots already due: no catch-up.
  if (offset == 0x082) {
    psg_ratio = v & 3;
    fifo_full[0] = (v >> 2) & 1;
    fifo_full[1] = (v >> 3) & 1;
    return;
  }
  if (offset == 0x083) {
    fifo_right[0] = v & 1;
    fifo_left[0] = (v >> 1) & 1;
    fifo_timer[0] = (v >> 2) & 1;
    // Bits 3 and 7 act as commands and are not stored: they empty the queue, while the word being
    // played and its level stay.
    if (v & 0x08) fifo_clear_queue(fifo[0]);
    fifo_right[1] = (v >> 4) & 1;
    fifo_left[1] = (v >> 5) & 1;
    fifo_timer[1] = (v >> 6) & 1;
    if (v & 0x80) fifo_clear_queue(fifo[1]);
    return;
  }

  const bool handled = (offset >= 0x060 && offset <= 0x065 && offset != 0x061) || offset == 0x068 ||
                       offset == 0x069 || offset == 0x06C || offset == 0x06D || offset == 0x070 ||
                       (offset >= 0x072 && offset <= 0x075) || offset == 0x078 || offset == 0x079 ||
                       offset == 0x07C || offset == 0x07D || offset == 0x080 || offset == 0x081 ||
                       offset == 0x084 || offset == 0x088 || offset == 0x089 ||
                       (offset >= 0x090 && offset <= 0x09F);
  // Unknown offsets leave before the catch-up, so they do not cause slots to be mixed early.
  if (!handled) return;
  // Has to come before the switch: slots already due are mixed with the settings in force until
  // now, and the write is heard from the next slot on.
  sample_until_current_time();

  switch (offset) {
    case 0x060:
      ch1.sweep_shift = v & 7;
      ch1.sweep_decrease = (v >> 3) & 1;
      ch1.sweep_time = (v >> 4) & 7;
      return;
    case 0x062: write_square_duty(ch1, v); return;
    case 0x063: write_envelope(ch1.env_step, ch1.env_increase, ch1.env_initial, v); return;
    // The 11-bit frequency arrives in two writes. The low byte keeps bits 8-10, and the high
    // register keeps the low byte.
    case 0x064: ch1.frequency = static_cast<u16>((ch1.frequency & 0x700) | v); return;
    case 0x065:
      ch1.frequency = static_cast<u16>((ch1.frequency & 0xFF) | ((v & 7) << 8));
      ch1.length_enable = (v >> 6) & 1;
      // Comes after the frequency and length flag are stored, so the trigger starts the channel
      // with the values from this same write.
      if (v & 0x80) ch1_trigger();
      return;
    case 0x068: write_square_duty(ch2, v); return;
    case 0x069: write_envelope(ch2.env_step, ch2.env_increase, ch2.env_initial, v); return;
    case 0x06C: ch2.frequency = static_cast<u16>((ch2.frequency & 0x700) | v); return;
    case 0x06D:
      ch2.frequency = static_cast<u16>((ch2.frequency & 0xFF) | ((v & 7) << 8));
      ch2.length_enable = (v >> 6) & 1;
      if (v & 0x80) ch2_trigger();
      return;
    case 0x070:
      ch3.two_banks = (v >> 5) & 1;
      ch3.bank = (v >> 6) & 1;
      ch3.playback = (v >> 7) & 1;
      if (!ch3.playback) ch3.on = 0;
      return;
    // 0 gives 256 steps, which needs the wider type.
    case 0x072: ch3.length = static_cast<u16>(256 - v); return;
    case 0x073:
      ch3.volume_code = (v >> 5) & 3;
      ch3.force_75 = (v >> 7) & 1;
      return;
    case 0x074: ch3.frequency = static_cast<u16>((ch3.frequency & 0x700) | v); return;
    case 0x075:
      ch3.frequency = static_cast<u16>((ch3.frequency & 0xFF) | ((v & 7) << 8));
      ch3.length_enable = (v >> 6) & 1;
      if (v & 0x80) ch3_trigger();
      return;
    case 0x078: ch4.length = static_cast<u8>(64 - (v & 0x3F)); return;
    case 0x079: write_envelope(ch4.env_step, ch4.env_increase, ch4.env_initial, v); return;
    case 0x07C:
      ch4.divisor = v & 7;
      ch4.seven_bit = (v >> 3) & 1;
      ch4.shift = static_cast<u8>(v >> 4);
      return;
    case 0x07D:
      ch4.length_enable = (v >> 6) & 1;
      if (v & 0x80) ch4_trigger();
      return;
    case 0x080:
      psg_master_right = v & 7;
      psg_master_left = (v >> 4) & 7;
      return;
    case 0x081:
      for (int i = 0; i < 4; ++i) {
        psg_right[i] = (v >> i) & 1;
        psg_left[i] = (v >> (4 + i)) & 1;
      }
      return;
    case 0x084:
      master_enable = (v >> 7) & 1;
      // Switching sound off stops the four channels; switching it on again does not bring them
      // back, each needs a new trigger.
      if (!master_enable) ch1.on = ch2.on = ch3.on = ch4.on = 0;
      return;
    case 0x088: update_soundbias(static_cast<u16>((soundbias & 0xFF00) | v)); return;
    case 0x089: update_soundbias(static_cast<u16>((soundbias & 0x00FF) | (v << 8))); return;
    default:
      // Wave RAM: the CPU reaches the bank that is not playing.
      ch3.wave_ram[(offset - 0x090) + (ch3.bank ? 0u : 16u)] = v;
      return;
  }
}

void GbaAudio::write_io16(u32 offset, u16 value) {
  // Low byte first: the high byte of a frequency pair can carry the trigger bit. Writing 0x8783 to
  // 0x064 stores 0x83, then completes the frequency to 0x783 and triggers with it.
  write_io8(offset, static_cast<u8>(value));
  write_io8(offset + 1, static_cast<u8>(value >> 8));
}

void GbaAudio::write_io32(u32 offset, u32 value) {
  // FIFO words are queued whole and without a catch-up, because a queued word is not heard until a
  // timer step takes it out.
  if (offset == 0x0A0) {
    fifo_push_word(fifo[0], value);
    return;
  }
  if (offset == 0x0A4) {
    fifo_push_word(fifo[1], value);
    return;
  }
  for (u32 i = 0; i < 4; ++i) write_io8(offset + i, static_cast<u8>(value >> (8 * i)));
}

// ---- FIFOs ----

void GbaAudio::fifo_reset(DirectFifo& f) { clear_struct(f); }

// The word already taken out, its remaining bytes and the slot levels are kept, so it still plays
// to its end.
void GbaAudio::fifo_clear_queue(DirectFifo& f) {
  f.write_index = 0;
  f.read_index = 0;
  f.count = 0;
}

void GbaAudio::fifo_push_word(DirectFifo& f, u32 word) {
  f.words[f.write_index] = word;
  f.write_index = static_cast<u8>((f.write_index + 1) % kFifoWords);
  if (f.count < kFifoWords) {
    ++f.count;
  } else {
    // In a full queue both indexes point at the oldest word, which has just been overwritten.
    // Moving the read index on drops it and count stays at kFifoWords.
    f.read_index = static_cast<u8>((f.read_index + 1) % kFifoWords);
  }
}

void GbaAudio::fifo_timer_step(DirectFifo& f, u32 index) {
  // A new word is taken once the four bytes of the last one are used up. If the queue is empty
  // then, current has been shifted down to zero and the level becomes 0.
  if (f.bytes_left == 0 && f.count > 0) {
    f.current = f.words[f.read_index];
    f.read_index = static_cast<u8>((f.read_index + 1) % kFifoWords);
    --f.count;
    f.bytes_left = 4;
  }
  const u8 level = static_cast<u8>(f.current);
  const u32 n = samples_per_event();
  // Cycles left until the event ends. A full accumulator, as reset leaves it, counts as one cycle
  // left.
  const u32 d = cycle_accum >= kCyclesPerEvent ? 1 : kCyclesPerEvent - cycle_accum;
  // Rounds up to the slots not yet due. With 300 cycles left and a period of 128 this is 427 / 128
  // = 3, so the new level applies to the last three slots of the event.
  u32 e = divide_by_period(d + sample_period - 1, sample_period);
  if (e > n) e = n;
  const u32 slot = n - e;
  // The level is written through to the end of the event because it holds until the next timer
  // step, which then overwrites its own part.
  for (u32 k = slot; k < n; ++k) f.levels[k] = static_cast<s8>(level);

  if (debug_fifo_trace_enabled()) {
    // Allocated at the first traced step, so a run without tracing pays nothing for the buffer.
    if (!trace) trace.reset(new FifoTraceEntry[kTraceSize]());
    FifoTraceEntry& t = trace[trace_write];
    t.sample_index = samples_generated;
    t.fifo = static_cast<u8>(index);
    t.cycles_left = d;
    t.slot = slot;
    t.samples_per_event = n;
    t.queued = f.count;
    t.bytes_left = f.bytes_left;
    t.level = level;
    trace_write = (trace_write + 1) % kTraceSize;
    if (trace_count < kTraceSize) ++trace_count;
  }

  if (f.bytes_left > 0) {
    // Bytes play from the lowest up; the shift follows the read so that the next step finds its
    // byte at the bottom.
    f.current >>= 8;
    --f.bytes_left;
  }
}

void GbaAudio::timer_overflow(int timer) {
  if (timer != 0 && timer != 1) return;
  // Both FIFOs may follow the same timer, so both are tested and one overflow can step the two.
  if (fifo_timer[0] == timer) fifo_timer_step(fifo[0], 0);
  if (fifo_timer[1] == timer) fifo_timer_step(fifo[1], 1);
}

// Counts whole queued words; bytes left of the word now playing do not matter.
bool GbaAudio::fifo_needs_dma(int index) const { return fifo[index == 0 ? 0 : 1].count < 4; }

GbaAudio::FifoDebugState GbaAudio::debug_fifo_state(int index) const {
  const DirectFifo& f = fifo[index == 0 ? 0 : 1];
  FifoDebugState s;
  s.write_index = f.write_index;
  s.read_index = f.read_index;
  s.count = f.count;
  s.current = f.current;
  s.bytes_left = f.bytes_left;
  std::memcpy(s.levels, f.levels, sizeof(s.levels));
  return s;
}

bool GbaAudio::debug_fifo_trace_enabled() {
  // Read once, at the first call; changing the variable later has no effect.
  static const bool on = [] {
    const char* v = std::getenv("HALVERN_AUDIO_FIFO_TRACE");
    return v && v[0] != '\0' && v[0] != '0';
  }();
  return on;
}

FifoTraceEntry GbaAudio::debug_trace_entry(u32 i) const {
  if (!trace || i >= trace_count) return FifoTraceEntry{};
  // Entry 0 is the oldest. Before the ring has wrapped, trace_write equals trace_count and the
  // index is simply i; after that the oldest entry sits at trace_write.
  return trace[(i + trace_write + kTraceSize - trace_count) % kTraceSize];
}

// ---- sample clock and mixing ----

s16 GbaAudio::mix_one_sample(u32 slot, bool include_direct, ChannelTap* tap) {
  // Leaves before a channel moves or the tap is written, so the tones stand still while sound is
  // off.
  if (!master_enable) return 0;
  s32 out1 = 0, out2 = 0, out3 = 0, out4 = 0;
  // Channels that are off neither advance nor sound; with all four off only Direct Sound mixes.
  if (ch1.on | ch2.on | ch3.on | ch4.on) {
    const u32 period = sample_period;
    const u32 sps = divide_by_period(kClockHz, period);
    if (ch1.on) out1 = square_sample(ch1, period, sps, true);
    if (ch2.on) out2 = square_sample(ch2, period, sps, false);
    // Bank switching alone is not enough for sound: the wave channel must also have playback on,
    // or it neither advances nor contributes.
    if (ch3.on && ch3.playback) out3 = wave_sample(ch3, period, sps);
    if (ch4.on) out4 = noise_sample(ch4, period, sps);
  }

  s32 mix = 0;
  // The output is mono, so a channel routed to one side or to both counts once. An unrouted
  // channel has still advanced above and comes back in step when it is routed again.
  const s32 sum = ((psg_left[0] | psg_right[0]) ? out1 : 0) + ((psg_left[1] | psg_right[1]) ? out2 : 0) +
                  ((psg_left[2] | psg_right[2]) ? out3 : 0) + ((psg_left[3] | psg_right[3]) ? out4 : 0);
  if (sum != 0) {
    // The two master volumes add up to at most 14, which leaves the sum unchanged; 3 and 4
    // together halve it.
    s32 psg = ((psg_master_left + psg_master_right) * sum) / 14;
    switch (psg_ratio & 3) {
      case 0: psg /= 4; break;
      case 1: psg /= 2; break;
      case 2: break;
      default: psg = 0; break;
    }
    // A lone channel at 15 with full master volume and ratio 2 gives 9000. With ratio 1 the
    // division truncates 15 to 7 first and the result is 4200.
    mix = psg * 600;
  }

  s32 level_a = 0;
  s32 level_b = 0;
  if (include_direct) {
    level_a = fifo[0].levels[slot];
    level_b = fifo[1].levels[slot];
    const s32 a = level_a * (fifo_full[0] ? 4 : 2);
    const s32 b = level_b * (fifo_full[1] ? 4 : 2);
    // Here each side counts separately, so playing on both doubles the part. Level 127 at full
    // volume on both sides gives 127 * 4 * 24 * 2 = 24384, and two such FIFOs run into the clamp.
    mix += 24 * a * ((fifo_left[0] ? 1 : 0) + (fifo_right[0] ? 1 : 0));
    mix += 24 * b * ((fifo_left[1] ? 1 : 0) + (fifo_right[1] ? 1 : 0));
  }

  if (tap) {
    // The tap holds raw channel values, taken before routing, master volume and ratio.
    tap->ch1 = static_cast<s16>(out1);
    tap->ch2 = static_cast<s16>(out2);
    tap->ch3 = static_cast<s16>(out3);
    tap->ch4 = static_cast<s16>(out4);
    tap->direct_a = static_cast<s16>(level_a);
    tap->direct_b = static_cast<s16>(level_b);
  }
  return clamp_sample(mix);
}

void GbaAudio::sample_until_current_time() {
  // Counts the slots that have fully passed in this event: 700 cycles at a period of 256 give 2.
  // event_produced remembers them, so neither a second write nor the end of the event mixes them
  // again.
  u32 target = divide_by_period(cycle_accum, sample_period);
  const u32 n = samples_per_event();
  if (target > n) target = n;
  while (event_produced < target) {
    event_samples[event_produced] = mix_one_sample(event_produced, true, nullptr);
    ++event_produced;
  }
}

s16 GbaAudio::mix_shadow_slot(u32 slot, ChannelTap* tap) {
  char error[ShadowVerifier::kReasonSize];
  float left = 0.0f, right = 0.0f;
  // The shadow renders each slot even while it is not in use, so that it keeps pace with the game
  // and can be judged.
  shadow.render(shadow_view, fifo[0].levels[slot], fifo[1].levels[slot], left, right, error, sizeof error);
  if (error[0]) std::fprintf(stderr, "[audio] MP2K shadow DEGRADED: %s\n", error);
  ++shadow_samples;
  // The frame hook runs once per hook_interval samples, counted in samples mixed here and not in
  // wall time.
  if (++hook_counter >= hook_interval) {
    shadow.frame_hook(shadow_view, shadow_samples, shadow.candidates > 0 ? shadow.addresses[0] : 0);
    hook_counter = 0;
  }
  // Until the verifier accepts the shadow, and whenever it withdraws, the hardware's own
  // Direct Sound part stays in the mix.
  const bool use = shadow.enabled && shadow.live && shadow.verifier.accepted;
  // The tones come from the emulated hardware either way. Direct Sound is left out just when the
  // shadow supplies it, otherwise it would sound twice.
  const s16 s = mix_one_sample(slot, !use, tap);
  if (!use) return s;
  // Left and right are averaged to mono and scaled to the sample range before the clamp below.
  float v = static_cast<float>(s) + std::trunc((left + right) * 0.5f * 24000.0f);
  if (!(v > -32767.0f)) v = -32767.0f;  // also catches a NaN
  if (v > 32767.0f) v = 32767.0f;
  return static_cast<s16>(v);
}

void GbaAudio::configure_shadow(const std::vector<Mp2kSig>& sigs, const u8* rom, u64 rom_size, const u8* ewram,
                                u64 ewram_size, const u8* iwram, u64 iwram_size, bool enable) {
  shadow_view = MemView{rom, rom_size, ewram, ewram_size, iwram, iwram_size};
  shadow.init(sigs);
  shadow_samples = 0;
  hook_counter = 0;
  const u32 sps = kClockHz / sample_period;
  // Aims at 60 hooks a second: at 32768 samples a second that is one in 546 samples. The interval
  // is fixed here and does not follow a later change of the sample period.
  hook_interval = sps >= 60 ? sps / 60 : Mp2kShadow::kFrameSamples;
  // Set to exactly "0" the switch is off; set to anything else, the empty text included, on.
  const char* env = std::getenv("HALVERN_AUDIO_SHADOW");
  const bool wanted = env ? std::strcmp(env, "0") != 0 : enable;
  // A request without a candidate leaves the shadow off, since there would be nothing for it to
  // follow.
  armed = wanted && shadow.candidates > 0;
  if (armed)
    std::fputs("[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n",
               stderr);
}

// What mix_one_sample gives, with its tap, while all four tone channels are off.
inline s16 GbaAudio::mix_direct_only(u32 slot, ChannelTap* tap) const {
  if (!master_enable) return 0;
  const s32 level_a = fifo[0].levels[slot];
  const s32 level_b = fifo[1].levels[slot];
  const s32 a = level_a * (fifo_full[0] ? 4 : 2);
  const s32 b = level_b * (fifo_full[1] ? 4 : 2);
  const s32 mix = 24 * a * ((fifo_left[0] ? 1 : 0) + (fifo_right[0] ? 1 : 0)) +
                  24 * b * ((fifo_left[1] ? 1 : 0) + (fifo_right[1] ? 1 : 0));
  // The four tone fields are not written, so the caller must pass a cleared tap. Unlike in
  // mix_one_sample the pointer may not be null.
  tap->direct_a = static_cast<s16>(level_a);
  tap->direct_b = static_cast<s16>(level_b);
  return clamp_sample(mix);
}

void GbaAudio::run_sample_event() {
  RingLock lock(*this);
  sample_event();
}

// The caller holds RingLock, because the samples go straight into the ring.
void GbaAudio::sample_event() {
  const u32 n = samples_per_event();
  const u64 first = samples_generated;
  CapSample* const cap = capture.get();
  // Slots mixed early by a register write keep an empty capture entry.
  if (cap)
    for (u32 slot = 0; slot < event_produced && slot < n; ++slot) cap[(first + slot) % kCaptureSize] = CapSample{};
  // Can be settled once for the event: no trigger happens inside it, so channels that are off stay
  // off. A channel going off midway is handled in mix_one_sample.
  const bool tones_off = !(ch1.on | ch2.on | ch3.on | ch4.on);
  CapSample scratch;
  for (u32 slot = event_produced; slot < n; ++slot) {
    // Mixed straight into its capture entry: a copy from the stack would reload the fields
    // just stored as a wider word, which stalls.
    CapSample& entry = cap ? cap[(first + slot) % kCaptureSize] : scratch;
    entry = CapSample{};
    // The shadow comes first, since it has to see each slot in order, whether or not a tone
    // sounds.
    entry.sample = armed       ? mix_shadow_slot(slot, &entry.tap)
                   : tones_off ? mix_direct_only(slot, &entry.tap)
                               : mix_one_sample(slot, true, &entry.tap);
    event_samples[slot] = entry.sample;
  }
  for (u32 k = 0; k < n; ++k) ring_store(event_samples[k]);
  event_produced = 0;
  // Moved on after the loop, because the capture positions above are counted from the old value.
  samples_generated += n;
  for (DirectFifo& f : fifo) {
    // The last level holds into the next event, so all slots start with it and a timer step there
    // overwrites just the ones it reaches.
    const s8 last = f.levels[n - 1];
    for (s8& l : f.levels) l = last;
  }
}

void GbaAudio::tick(u32 cycles) {
  // Added in 64 bits, so a very large cycle count cannot wrap.
  const u64 acc = static_cast<u64>(cycle_accum) + cycles;
  if (acc < kCyclesPerEvent) {
    cycle_accum = static_cast<u32>(acc);
    return;
  }
  // The device step ends before any FIFO step or register write, so every event of the tick
  // sees the same settings: they are mixed in one block. One lock for all of them: a full
  // ring drops its oldest sample, which moves the read index under a reader's feet.
  const u64 events = acc / kCyclesPerEvent;
  RingLock lock(*this);
  // The remainder is stored before the events are mixed; it belongs to the event that begins after
  // them.
  cycle_accum = static_cast<u32>(acc - events * kCyclesPerEvent);
  run_events(events);
}

namespace {

// Whether a FIFO plays one level through the event's n slots.
bool one_level(const GbaAudio::DirectFifo& f, u32 n) {
  for (u32 k = 1; k < n; ++k)
    if (f.levels[k] != f.levels[0]) return false;
  return true;
}

}  // namespace

// Expects at least one event and RingLock held, both of which tick provides. It picks the cheapest
// path that gives the same samples as repeated calls of sample_event.
void GbaAudio::run_events(u64 events) {
  const u32 n = samples_per_event();
  // Unless a register write mixed slots early or a FIFO stepped inside the first event, every
  // event of the tick sees the same settings and levels.
  // With sound on, a tick of a few events (the common step of a line or less) is as quick
  // event by event; the block pays off for longer ones.
  // With the four tones off every sample of such events is the same, at any count.
  constexpr u64 kSteadyBlock = 4;
  const bool tones_off = !(ch1.on | ch2.on | ch3.on | ch4.on);
  // The shadow rules out the block paths, as it must be rendered slot by slot. Slots mixed early
  // or a level change inside the event do so for the first event.
  if (!armed && event_produced == 0 && (!master_enable || tones_off || events >= kSteadyBlock) &&
      one_level(fifo[0], n) && one_level(fifo[1], n)) {
    if (!master_enable)
      silent_events(events);
    else if (tones_off)
      direct_events(events);
    else
      steady_events(events);
    // Leaves all slots, also those past n, at the held level, just as sample_event does at its
    // end.
    for (DirectFifo& f : fifo) std::memset(f.levels, f.levels[n - 1], sizeof(f.levels));
    return;
  }
  sample_event();
  // The channel flags are read anew further down: a length or sweep may have switched off the last
  // tone during the first event.
  if (--events == 0) return;
  // The first event leaves each FIFO at one level and no slot mixed early.
  if (armed) {
    while (events--) sample_event();
  } else if (!master_enable) {
    silent_events(events);
  } else if (!(ch1.on | ch2.on | ch3.on | ch4.on)) {
    direct_events(events);
  } else if (events < kSteadyBlock) {
    while (events--) sample_event();
  } else {
    steady_events(events);
  }
}

// Events as steady_events takes them, with the four tones off: only Direct Sound sounds, at
// one level per FIFO, so every sample and capture entry is the same.
void GbaAudio::direct_events(u64 events) {
  const u32 n = samples_per_event();
  CapSample entry;
  entry.sample = mix_direct_only(0, &entry.tap);
  const u64 total = events * n;
  if (CapSample* const cap = capture.get()) {
    // Only the newest kCaptureSize entries stay; each run of the ring between its wraps is
    // filled by copying what is already filled.
    const u64 count = total < kCaptureSize ? total : kCaptureSize;
    // Start of the entries that remain, so the last one lands where the sample before the new head
    // belongs.
    u64 at = (samples_generated + total - count) % kCaptureSize;
    for (u64 left = count; left != 0;) {
      const u64 run = left < kCaptureSize - at ? left : kCaptureSize - at;
      CapSample* const p = cap + at;
      p[0] = entry;
      // The filled part doubles with each copy. A run of 10 entries is filled by copies of 1, 2, 4
      // and then the remaining 2.
      for (u64 filled = 1; filled < run;) {
        const u64 more = filled < run - filled ? filled : run - filled;
        std::memcpy(static_cast<void*>(p + filled), p, more * sizeof(CapSample));
        filled += more;
      }
      left -= run;
      at = 0;
    }
  }
  // As that many ring pushes (see silent_events).
  const u32 held = (ring_write + kRingSize - ring_read) % kRingSize;
  const u64 pushes = total < kRingSize ? total : kRingSize;
  // The part up to the end of the ring; what is left continues from index 0. More than kRingSize
  // pushes need no further writes, as the whole ring then holds the same value.
  const u32 run = static_cast<u32>(pushes < kRingSize - ring_write ? pushes : kRingSize - ring_write);
  std::fill_n(ring.get() + ring_write, run, entry.sample);
  std::fill_n(ring.get(), pushes - run, entry.sample);
  const u64 now_held = held + total < kRingSize - 1 ? held + total : kRingSize - 1;
  ring_write = static_cast<u32>((ring_write + total) % kRingSize);
  ring_read = static_cast<u32>((ring_write + kRingSize - now_held) % kRingSize);
  // Kept up to date like sample_event does, since this array is part of a saved state.
  for (u32 slot = 0; slot < n; ++slot) event_samples[slot] = entry.sample;
  samples_generated += total;
}

// Events with no register write, FIFO step or early slot in them, in which each FIFO holds
// one level. What mix_one_sample does for each of their
// samples, with everything that stays put worked out once.
void GbaAudio::steady_events(u64 events) {
  const u32 n = samples_per_event();
  const u32 period = sample_period;
  const u32 sps = divide_by_period(kClockHz, period);
  const s32 level_a = fifo[0].levels[0];
  const s32 level_b = fifo[1].levels[0];
  // The Direct Sound part cannot change inside the block, so it is computed once. The formula must
  // stay equal to the one in mix_one_sample.
  const s32 direct = 24 * level_a * (fifo_full[0] ? 4 : 2) * ((fifo_left[0] ? 1 : 0) + (fifo_right[0] ? 1 : 0)) +
                     24 * level_b * (fifo_full[1] ? 4 : 2) * ((fifo_left[1] ? 1 : 0) + (fifo_right[1] ? 1 : 0));
  const bool routed[4] = {psg_left[0] || psg_right[0], psg_left[1] || psg_right[1], psg_left[2] || psg_right[2],
                          psg_left[3] || psg_right[3]};
  const s32 master = psg_master_left + psg_master_right;
  const u32 ratio = psg_ratio & 3u;
  CapSample* const cap = capture.get();
  u64 index = samples_generated;
  for (u64 e = 0; e < events; ++e) {
    for (u32 slot = 0; slot < n; ++slot) {
      s32 out1 = 0, out2 = 0, out3 = 0, out4 = 0;
      // Tested for each sample, because a length, sweep or envelope step moves on inside the block
      // and may end a channel.
      if (ch1.on | ch2.on | ch3.on | ch4.on) {
        if (ch1.on) out1 = square_sample(ch1, period, sps, true);
        if (ch2.on) out2 = square_sample(ch2, period, sps, false);
        if (ch3.on && ch3.playback) out3 = wave_sample(ch3, period, sps);
        if (ch4.on) out4 = noise_sample(ch4, period, sps);
      }
      const s32 sum = (routed[0] ? out1 : 0) + (routed[1] ? out2 : 0) + (routed[2] ? out3 : 0) + (routed[3] ? out4 : 0);
      s32 mix = direct;
      if (sum != 0 && ratio != 3) {
        // The order of the divisions matters: with master 7 and sum 15, 105 / 14 gives 7, and
        // halving gives 3, so 1800. Merging them would round differently from mix_one_sample.
        const s32 psg = (master * sum) / 14;
        mix += (ratio == 0 ? psg / 4 : ratio == 1 ? psg / 2 : psg) * 600;
      }
      const s16 sample = clamp_sample(mix);
      if (cap) {
        CapSample& entry = cap[index % kCaptureSize];
        entry.sample = sample;
        entry.tap.ch1 = static_cast<s16>(out1);
        entry.tap.ch2 = static_cast<s16>(out2);
        entry.tap.ch3 = static_cast<s16>(out3);
        entry.tap.ch4 = static_cast<s16>(out4);
        entry.tap.direct_a = static_cast<s16>(level_a);
        entry.tap.direct_b = static_cast<s16>(level_b);
      }
      ++index;
      event_samples[slot] = sample;
      ring_store(sample);
    }
  }
  // Stored once at the end; within the loops index takes its place in choosing the capture entry.
  samples_generated = index;
}

// Events with the master switch off: every sample and capture entry is zero and no channel
// moves.
void GbaAudio::silent_events(u64 events) {
  const u32 n = samples_per_event();
  const u64 total = events * n;
  std::memset(event_samples, 0, sizeof(event_samples[0]) * n);
  if (total <= 64) {
    // A few events, as a device step gives them: stored one by one, no calls.
    CapSample* const cap = capture.get();
    for (u64 k = 0; k < total; ++k) {
      if (cap) cap[(samples_generated + k) % kCaptureSize] = CapSample{};
      ring_store(0);
    }
    samples_generated += total;
    return;
  }
  if (CapSample* const cap = capture.get()) {
    const u64 count = total < kCaptureSize ? total : kCaptureSize;
    const u64 start = (samples_generated + total - count) % kCaptureSize;
    // The stretch may cross the end of the capture ring, so it is cleared in two parts; the second
    // is empty when it fits.
    const u64 first = count < kCaptureSize - start ? count : kCaptureSize - start;
    std::memset(static_cast<void*>(cap + start), 0, first * sizeof(CapSample));
    std::memset(static_cast<void*>(cap), 0, (count - first) * sizeof(CapSample));
  }
  samples_generated += total;
  // As that many ring pushes: the write index moves on by all of them, the ring fills up to
  // kRingSize - 1 held samples and each push past that drops the oldest one.
  const u32 held = (ring_write + kRingSize - ring_read) % kRingSize;
  const u64 zeros = total < kRingSize ? total : kRingSize;
  const u32 run = static_cast<u32>(zeros < kRingSize - ring_write ? zeros : kRingSize - ring_write);
  std::memset(ring.get() + ring_write, 0, sizeof(s16) * run);
  std::memset(ring.get(), 0, sizeof(s16) * (zeros - run));
  const u64 now_held = held + total < kRingSize - 1 ? held + total : kRingSize - 1;
  ring_write = static_cast<u32>((ring_write + total) % kRingSize);
  // Counted back from the write index. With 10 samples held and 20 added, 30 are held and the read
  // index has not moved; a nearly full ring moves it past the dropped ones.
  ring_read = static_cast<u32>((ring_write + kRingSize - now_held) % kRingSize);
}

// ---- rings ----

void GbaAudio::ring_push(s16 sample) {
  {
    RingLock lock(*this);
    ring_store(sample);
  }
  // Advances the sample number, so a matching cap_push has to come first or its entry would land
  // one place too far.
  ++samples_generated;
}

void GbaAudio::cap_push(const CapSample& entry) {
  if (capture) capture[samples_generated % kCaptureSize] = entry;
}

u64 GbaAudio::drain_samples(s16* out, u64 max) {
  if (!out || max == 0) return 0;
  RingLock lock(*this);
  // One place of the ring stays unused, which is how a full ring differs from an empty one.
  const u32 held = (ring_write + kRingSize - ring_read) % kRingSize;
  // May be fewer than asked for; the caller has to use the returned count. Samples come out oldest
  // first and are gone from the ring afterwards.
  const u64 n = max < held ? max : held;
  for (u64 i = 0; i < n; ++i) {
    out[i] = ring[ring_read];
    ring_read = (ring_read + 1) % kRingSize;
  }
  return n;
}

u64 GbaAudio::query_capture(u64 start, u64 max, CapSample* out, u64& first) const {
  if (!capture || max == 0) {
    first = start;
    return 0;
  }
  const u64 head = samples_generated;
  // Start numbers count from the first sample generated. When 100 samples more than the ring holds
  // have been made, the oldest is number 100, and a request from 0 is moved there and reported in
  // first.
  const u64 oldest = head > kCaptureSize ? head - kCaptureSize : 0;
  const u64 s = start > oldest ? start : oldest;
  first = s;
  if (s >= head) return 0;
  const u64 avail = head - s;
  const u64 n = max < avail ? max : avail;
  for (u64 i = 0; i < n; ++i) out[i] = capture[(s + i) % kCaptureSize];
  return n;
}

// ---- "AUD0" ----

namespace {

constexpr u32 kSquare1Bytes = 36;
constexpr u32 kSquare2Bytes = 28;
constexpr u32 kFifoBytes = 60;

// Bytes are placed by hand, lowest first, so a saved state does not depend on the byte order of
// the host.
void put16(u8* p, u16 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
void put32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
u16 get16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 get32(const u8* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

void encode_square(const GbaAudio::SquareChannel& c, u8 (&b)[kSquare1Bytes]) {
  // The record has gaps between its fields; clearing them makes equal states give equal bytes.
  std::memset(b, 0, sizeof(b));
  b[0] = c.on;
  b[1] = c.duty;
  b[2] = c.length;
  b[3] = c.length_enable;
  b[4] = c.env_initial;
  b[5] = c.env_increase;
  b[6] = c.env_step;
  b[7] = c.volume;
  put16(b + 8, c.frequency);
  put32(b + 12, c.phase);
  b[16] = c.duty_pos;
  put32(b + 20, c.env_counter);
  put32(b + 24, c.length_counter);
  b[28] = c.sweep_shift;
  b[29] = c.sweep_decrease;
  b[30] = c.sweep_time;
  put32(b + 32, c.sweep_counter);
}

// Channel 2's record is the first 28 bytes: its sweep fields are not carried.
GbaAudio::SquareChannel decode_square(const u8* b, bool with_sweep) {
  GbaAudio::SquareChannel c;
  c.on = b[0];
  c.duty = b[1];
  c.length = b[2];
  c.length_enable = b[3];
  c.env_initial = b[4];
  c.env_increase = b[5];
  c.env_step = b[6];
  c.volume = b[7];
  c.frequency = get16(b + 8);
  c.phase = get32(b + 12);
  c.duty_pos = b[16];
  c.env_counter = get32(b + 20);
  c.length_counter = get32(b + 24);
  if (with_sweep) {
    c.sweep_shift = b[28];
    c.sweep_decrease = b[29];
    c.sweep_time = b[30];
    c.sweep_counter = get32(b + 32);
  }
  return c;
}

void encode_fifo(const GbaAudio::DirectFifo& f, u8 (&b)[kFifoBytes]) {
  std::memset(b, 0, sizeof(b));
  for (u32 i = 0; i < GbaAudio::kFifoWords; ++i) put32(b + 4 * i, f.words[i]);
  b[32] = f.write_index;
  b[33] = f.read_index;
  b[34] = f.count;
  put32(b + 36, f.current);
  b[40] = f.bytes_left;
  // The levels start at byte 41 and end at 56; the three bytes after them are padding and stay
  // zero.
  std::memcpy(b + 41, f.levels, 16);
}

GbaAudio::DirectFifo decode_fifo(const u8* b) {
  GbaAudio::DirectFifo f;
  for (u32 i = 0; i < GbaAudio::kFifoWords; ++i) f.words[i] = get32(b + 4 * i);
  f.write_index = b[32];
  f.read_index = b[33];
  f.count = b[34];
  f.current = get32(b + 36);
  f.bytes_left = b[40];
  std::memcpy(f.levels, b + 41, 16);
  return f;
}

bool square_ok(const GbaAudio::SquareChannel& c) {
  // A shift above 7 would shift a 32-bit value past its width.
  return c.duty <= 3 && c.duty_pos <= 7 && c.frequency < 2048 && c.sweep_shift <= 7;
}

bool fifo_ok(const GbaAudio::DirectFifo& f) {
  // The indexes address words directly during play, so a value outside the queue would reach
  // beyond the array.
  return f.write_index < GbaAudio::kFifoWords && f.read_index < GbaAudio::kFifoWords &&
         f.count <= GbaAudio::kFifoWords && f.bytes_left <= 4;
}

// Everything a payload carries, read and checked before any of it is applied.
struct Staged {
  GbaAudio::SquareChannel ch1, ch2;
  bool master_enable = false;
  u8 psg_master_left = 0, psg_master_right = 0;
  bool psg_left[2] = {}, psg_right[2] = {};
  u8 psg_ratio = 0;
  GbaAudio::DirectFifo fifo[2];
  bool fifo_left[2] = {}, fifo_right[2] = {}, fifo_timer[2] = {}, fifo_full[2] = {};
  u16 soundbias = 0;
  u32 sample_period = 0;
  u32 cycle_accum = 0;
  u64 ring_write = 0, ring_read = 0;
  u64 samples_generated = 0;
  s16 event_samples[GbaAudio::kMaxSamplesPerEvent] = {};
  u32 event_produced = 0;
  // The shadow, present only in a state saved while it was armed.
  std::unique_ptr<Mp2kShadow> shadow;
  u64 shadow_samples = 0;
  u32 hook_counter = 0;
  u32 hook_interval = 0;
};

// Marks the shadow's part after the fixed payload: "SHDW", then its version.
constexpr u32 kShadowMagic = 0x57444853;
constexpr u32 kShadowVersion = 1;

// The shadow's part, when the payload goes on with one; false for a damaged one.
bool read_shadow(halvern::debug::SnapshotReader& r, Staged& s) {
  // Too few bytes for a marker means that the payload has no shadow part, which is valid.
  if (r.remaining() < 4) return true;
  // A copy is read ahead, so that r stays in front of the bytes when they turn out to be something
  // else.
  halvern::debug::SnapshotReader peek = r;
  if (peek.u32() != kShadowMagic) return true;  // nothing this unit writes
  r = peek;
  if (r.u32() != kShadowVersion) return false;
  s.shadow_samples = r.u64();
  s.hook_counter = r.u32();
  s.hook_interval = r.u32();
  s.shadow = std::make_unique<Mp2kShadow>();
  // The counter is reset on reaching the interval, so a genuine state has it below; an interval of
  // 0 would not allow that.
  return r.ok && s.hook_interval >= 1 && s.hook_counter < s.hook_interval && s.shadow->load(r);
}

// Reads the payload; the ring contents go to ring_out (kRingSize samples) when given.
bool read_payload(halvern::debug::SnapshotReader& r, Staged& s, s16* ring_out) {
  // The order of the reads must mirror serialize exactly, as the fields carry no names or tags.
  u8 sq1[kSquare1Bytes];
  u8 sq2[kSquare2Bytes];
  r.bytes(sq1, sizeof(sq1));
  r.bytes(sq2, sizeof(sq2));
  s.ch1 = decode_square(sq1, true);
  s.ch2 = decode_square(sq2, false);
  s.master_enable = r.boolean();
  s.psg_master_left = r.u8();
  s.psg_master_right = r.u8();
  s.psg_left[0] = r.boolean();
  s.psg_right[0] = r.boolean();
  s.psg_left[1] = r.boolean();
  s.psg_right[1] = r.boolean();
  s.psg_ratio = r.u8();
  u8 fb[kFifoBytes];
  for (auto& f : s.fifo) {
    r.bytes(fb, sizeof(fb));
    f = decode_fifo(fb);
  }
  for (int i = 0; i < 2; ++i) {
    s.fifo_left[i] = r.boolean();
    s.fifo_right[i] = r.boolean();
    s.fifo_timer[i] = r.boolean();
    s.fifo_full[i] = r.boolean();
  }
  s.soundbias = r.u16();
  s.sample_period = r.u32();
  s.cycle_accum = r.u32();
  const u32 n = r.u32();
  // The ring length is checked before the ring is read, so nothing is sized from the file.
  if (!r.ok || n != GbaAudio::kRingSize) return false;
  if (ring_out) {
    u8 raw[2 * 256];
    // Works in blocks of 256 samples, so kRingSize has to be a multiple of 256; otherwise the last
    // block would write past ring_out.
    for (u32 done = 0; done < n; done += 256) {
      r.bytes(raw, sizeof(raw));
      for (u32 i = 0; i < 256; ++i) ring_out[done + i] = static_cast<s16>(get16(raw + 2 * i));
    }
  } else {
    // A mere check steps over the ring, after making sure that its bytes are there.
    if (r.remaining() < 2ull * n) return false;
    r.cursor += 2ull * n;
  }
  s.ring_write = r.u64();
  s.ring_read = r.u64();
  s.samples_generated = r.u64();
  u8 ev[2 * GbaAudio::kMaxSamplesPerEvent];
  r.bytes(ev, sizeof(ev));
  for (u32 i = 0; i < GbaAudio::kMaxSamplesPerEvent; ++i) s.event_samples[i] = static_cast<s16>(get16(ev + 2 * i));
  s.event_produced = r.u32();
  if (!r.ok) return false;  // a truncated payload is refused as a whole

  if (!read_shadow(r, s)) return false;

  // The four periods are the ones update_soundbias can set. cycle_accum may equal kCyclesPerEvent,
  // as after reset. The ring indexes are tested in their full 64 bits, before deserialize narrows
  // them.
  const u32 p = s.sample_period;
  return square_ok(s.ch1) && square_ok(s.ch2) && fifo_ok(s.fifo[0]) && fifo_ok(s.fifo[1]) &&
         (p == 512 || p == 256 || p == 128 || p == 64) && s.cycle_accum <= GbaAudio::kCyclesPerEvent &&
         s.ring_write < GbaAudio::kRingSize && s.ring_read < GbaAudio::kRingSize &&
         s.event_produced <= GbaAudio::kMaxSamplesPerEvent;
}

}  // namespace

void GbaAudio::serialize(halvern::debug::SnapshotWriter& w) const {
  u8 sq[kSquare1Bytes];
  encode_square(ch1, sq);
  w.bytes(sq, kSquare1Bytes);
  encode_square(ch2, sq);
  // The record is encoded in full but cut off before the sweep fields, which channel 2 does not
  // use.
  w.bytes(sq, kSquare2Bytes);
  w.boolean(master_enable);
  w.u8(psg_master_left);
  w.u8(psg_master_right);
  w.boolean(psg_left[0]);
  w.boolean(psg_right[0]);
  w.boolean(psg_left[1]);
  w.boolean(psg_right[1]);
  w.u8(psg_ratio);
  u8 fb[kFifoBytes];
  for (const DirectFifo& f : fifo) {
    encode_fifo(f, fb);
    w.bytes(fb, kFifoBytes);
  }
  for (int i = 0; i < 2; ++i) {
    w.boolean(fifo_left[i]);
    w.boolean(fifo_right[i]);
    w.boolean(fifo_timer[i] != 0);
    w.boolean(fifo_full[i]);
  }
  w.u16(soundbias);
  w.u32(sample_period);
  w.u32(cycle_accum);
  {
    // The samples and both indexes are written under one lock, so that they fit together even if a
    // reader drains the ring meanwhile.
    RingLock lock(*this);
    w.u32(kRingSize);
    for (u32 i = 0; i < kRingSize; ++i) w.u16(static_cast<u16>(ring[i]));
    w.u64(ring_write);
    w.u64(ring_read);
  }
  w.u64(samples_generated);
  for (s16 s : event_samples) w.u16(static_cast<u16>(s));
  w.u32(event_produced);
  // A load must continue the shadow's voices where they were, so a state taken while it
  // runs carries it; the fixed payload stays as it is otherwise.
  if (armed) {
    w.u32(kShadowMagic);
    w.u32(kShadowVersion);
    w.u64(shadow_samples);
    w.u32(hook_counter);
    w.u32(hook_interval);
    shadow.save(w);
  }
}

// Takes the reader by value, so the caller's position does not move, and needs no ring buffer
// because the samples are skipped.
bool GbaAudio::payload_acceptable(halvern::debug::SnapshotReader r) {
  Staged s;
  return read_payload(r, s, nullptr);
}

void GbaAudio::deserialize(halvern::debug::SnapshotReader& r) {
  Staged s;
  std::unique_ptr<s16[]> staged_ring(new s16[kRingSize]());
  halvern::debug::SnapshotReader probe = r;
  // Everything is read into s and the spare ring first. A refused payload marks the reader as
  // failed and leaves this object as it was.
  if (!read_payload(probe, s, staged_ring.get())) {
    r.ok = false;
    return;
  }
  r = probe;

  ch1 = s.ch1;
  ch2 = s.ch2;
  reset_wave_and_noise();
  master_enable = s.master_enable;
  psg_master_left = s.psg_master_left;
  psg_master_right = s.psg_master_right;
  for (int i = 0; i < 2; ++i) {
    psg_left[i] = s.psg_left[i];
    psg_right[i] = s.psg_right[i];
  }
  psg_ratio = s.psg_ratio;
  for (int i = 0; i < 2; ++i) {
    fifo[i] = s.fifo[i];
    fifo_left[i] = s.fifo_left[i];
    fifo_right[i] = s.fifo_right[i];
    fifo_timer[i] = s.fifo_timer[i] ? 1 : 0;
    fifo_full[i] = s.fifo_full[i];
  }
  soundbias = s.soundbias;
  sample_period = s.sample_period;
  cycle_accum = s.cycle_accum;
  {
    RingLock lock(*this);
    // Only the pointers change hands, which keeps the lock short; the old ring is freed when the
    // function returns.
    ring.swap(staged_ring);
    ring_write = static_cast<u32>(s.ring_write);
    ring_read = static_cast<u32>(s.ring_read);
  }
  samples_generated = s.samples_generated;
  std::memcpy(event_samples, s.event_samples, sizeof(event_samples));
  event_produced = s.event_produced;
  // Without a shadow part the present shadow and its counters stay as they are. armed is not part
  // of the state and keeps its value in both cases.
  if (s.shadow) {
    shadow = std::move(*s.shadow);
    shadow_samples = s.shadow_samples;
    hook_counter = s.hook_counter;
    hook_interval = s.hook_interval;
  }
}

}  // namespace gba
