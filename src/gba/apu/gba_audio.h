// Sound unit: PSG channels, Direct Sound FIFOs and the mono output ring.
#pragma once
#include <atomic>
#include <bit>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "common/types.h"
#include "gba/apu/mp2k/gba_m4a.h"
#include "gba/apu/mp2k/mp2k_shadow.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

// One step of a Direct Sound FIFO, kept when HALVERN_AUDIO_FIFO_TRACE is on.
struct FifoTraceEntry {
  u64 sample_index = 0;  // samples_generated when the FIFO stepped
  u8 fifo = 0;           // 0 A, 1 B
  u32 cycles_left = 0;   // cycles to the end of the sample event
  u32 slot = 0;          // first sample slot that took the new level
  u32 samples_per_event = 0;
  u8 queued = 0;      // words queued after any word was taken
  u8 bytes_left = 0;  // counting the byte being played
  u8 level = 0;       // the byte played
};

class GbaAudio {
 public:
  static constexpr u32 kCyclesPerEvent = 1024;
  static constexpr u32 kMaxSamplesPerEvent = 16;
  static constexpr u32 kRingSize = 16384;
  static constexpr u32 kCaptureSize = 262144;
  static constexpr u32 kTraceSize = 1024;
  static constexpr u32 kFifoWords = 8;
  // 274 fixed bytes plus the output ring.
  static constexpr u64 kPayloadBytes = 274 + 2ull * kRingSize;

  static constexpr u8 kDutyPatterns[4][8] = {
      {0, 0, 0, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 0, 1, 1, 1},
      {0, 1, 1, 1, 1, 1, 1, 0},
  };
  static constexpr u32 kNoiseDiv[8] = {8, 16, 32, 48, 64, 80, 96, 112};

  struct SquareChannel {
    u8 on = 0;
    u8 duty = 0;
    u8 length = 0;
    u8 length_enable = 0;
    u8 env_initial = 0;
    u8 env_increase = 0;
    u8 env_step = 0;
    u8 volume = 0;
    u16 frequency = 0;
    u32 phase = 0;
    u8 duty_pos = 0;
    u32 env_counter = 0;
    u32 length_counter = 0;
    // Channel 1 only.
    u8 sweep_shift = 0;
    u8 sweep_decrease = 0;
    u8 sweep_time = 0;
    u32 sweep_counter = 0;
  };

  struct WaveChannel {
    u8 on = 0;
    u8 playback = 0;   // SOUND3CNT_L bit 7
    u8 two_banks = 0;  // 64 samples instead of 32
    u8 bank = 0;       // the bank played first
    u16 length = 0;
    u8 length_enable = 0;
    u8 volume_code = 0;
    u8 force_75 = 0;
    u16 frequency = 0;
    u32 phase = 0;
    u8 position = 0;
    u32 length_counter = 0;
    u8 wave_ram[32] = {};  // bytes 0-15 bank 0, 16-31 bank 1; high nibble first
  };

  struct NoiseChannel {
    u8 on = 0;
    u8 length = 0;
    u8 length_enable = 0;
    u8 env_initial = 0;
    u8 env_increase = 0;
    u8 env_step = 0;
    u8 volume = 0;
    u8 divisor = 0;  // r, index into kNoiseDiv
    u8 seven_bit = 0;
    u8 shift = 0;  // s
    u16 lfsr = 0;
    u32 phase = 0;
    u32 env_counter = 0;
    u32 length_counter = 0;
  };

  struct DirectFifo {
    u32 words[kFifoWords] = {};
    u8 write_index = 0;
    u8 read_index = 0;
    u8 count = 0;
    u32 current = 0;  // shifted right by 8 after each byte
    u8 bytes_left = 0;
    s8 levels[kMaxSamplesPerEvent] = {};
  };

  struct ChannelTap {
    s16 ch1 = 0;
    s16 ch2 = 0;
    s16 ch3 = 0;
    s16 ch4 = 0;
    s16 direct_a = 0;
    s16 direct_b = 0;
  };

  struct CapSample {
    s16 sample = 0;
    ChannelTap tap;
  };

  struct FifoDebugState {
    u8 write_index = 0;
    u8 read_index = 0;
    u8 count = 0;
    u32 current = 0;
    u8 bytes_left = 0;
    s8 levels[kMaxSamplesPerEvent] = {};
  };

  GbaAudio();
  ~GbaAudio();
  GbaAudio(const GbaAudio&) = delete;
  GbaAudio& operator=(const GbaAudio&) = delete;

  void reset();

  // Register writes at offsets 0x60..0xAF from 0x04000000.
  void write_io8(u32 offset, u8 value);
  void write_io16(u32 offset, u16 value);
  void write_io32(u32 offset, u32 value);

  void update_soundbias(u16 value);
  void ch1_trigger();
  void ch2_trigger();
  void ch3_trigger();
  void ch4_trigger();

  // Timers 0 and 1 step the FIFOs that listen to them.
  void timer_overflow(int timer);
  bool fifo_needs_dma(int fifo) const;

  void tick(u32 cycles);
  u32 cycles_until_next_sample() const { return cycle_accum >= kCyclesPerEvent ? 1 : kCyclesPerEvent - cycle_accum; }
  u32 cycles_until_next_sample_event() const { return cycles_until_next_sample(); }
  u32 samples_per_event() const { return samples_per_event_for(sample_period); }

  // The output ring may be shared between threads: once a drain from another thread is
  // possible (a debug server), the guest thread's pushes and every drain take one lock.
  // Until then the guest thread alone touches the ring and takes none. Call before that
  // other thread starts.
  void share_ring() { ring_shared_.store(true, std::memory_order_release); }
  u64 drain_samples(s16* out, u64 max);
  void ring_push(s16 sample);
  void cap_push(const CapSample& entry);
  u64 query_capture(u64 start, u64 max, CapSample* out, u64& first) const;

  s16 mix_one_sample(u32 slot, bool include_direct, ChannelTap* tap);
  void sample_until_current_time();
  // Mixes the rest of the event's slots into the rings.
  void run_sample_event();

  void fifo_reset(DirectFifo& f);
  void fifo_clear_queue(DirectFifo& f);
  void fifo_push_word(DirectFifo& f, u32 word);
  void fifo_timer_step(DirectFifo& f, u32 index);

  FifoDebugState debug_fifo_state(int index) const;
  static bool debug_fifo_trace_enabled();
  FifoTraceEntry debug_trace_entry(u32 i) const;

  // Arms the driver shadow for the run: the memory view, the detected SoundInfo candidates
  // and the run's default, which HALVERN_AUDIO_SHADOW overrides when set.
  void configure_shadow(const std::vector<Mp2kSig>& sigs, const u8* rom, u64 rom_size, const u8* ewram,
                        u64 ewram_size, const u8* iwram, u64 iwram_size, bool enable);

  // "AUD0". A payload with values the unit can never hold is refused: the reader's ok flag
  // drops and nothing changes. payload_acceptable runs the same checks without applying.
  // While the shadow is armed its state follows the fixed payload, and a load restores it.
  void serialize(halvern::debug::SnapshotWriter& w) const;
  void deserialize(halvern::debug::SnapshotReader& r);
  static bool payload_acceptable(halvern::debug::SnapshotReader r);

  static u32 samples_per_event_for(u32 period) {
    if (period > kCyclesPerEvent) return 1;
    u32 n = divide_by_period(kCyclesPerEvent, period);
    return n < kMaxSamplesPerEvent ? n : kMaxSamplesPerEvent;
  }
  // Periods are powers of two in practice; a shift spares the divide on the sample path.
  static u32 divide_by_period(u32 value, u32 period) {
    if ((period & (period - 1)) == 0) return value >> std::countr_zero(period);
    return value / period;
  }

  // Tone channels.
  SquareChannel ch1;
  SquareChannel ch2;
  WaveChannel ch3;
  NoiseChannel ch4;

  // Mixer.
  bool master_enable = false;
  u8 psg_master_left = 7;
  u8 psg_master_right = 7;
  bool psg_left[4] = {};   // channels 1-4
  bool psg_right[4] = {};  // channels 1-4
  u8 psg_ratio = 1;
  // Per Direct Sound FIFO, index 0 A and 1 B.
  bool fifo_left[2] = {};
  bool fifo_right[2] = {};
  u8 fifo_timer[2] = {};
  bool fifo_full[2] = {};
  u16 soundbias = 0x200;

  // Sample clock.
  u32 sample_period = 512;
  u32 cycle_accum = kCyclesPerEvent;
  s16 event_samples[kMaxSamplesPerEvent] = {};
  u32 event_produced = 0;
  u64 samples_generated = 0;

  DirectFifo fifo[2];

  // Output ring: holds at most kRingSize - 1 samples.
  std::unique_ptr<s16[]> ring;
  u32 ring_write = 0;
  u32 ring_read = 0;

  // Capture ring: sample k at k mod kCaptureSize. Kept across reset and loads. Taken zeroed
  // from the allocator, so that its pages cost nothing until samples reach them.
  struct FreeCapture {
    void operator()(CapSample* p) const { std::free(p); }
  };
  std::unique_ptr<CapSample[], FreeCapture> capture;

  // FIFO trace ring, allocated on the first traced step.
  std::unique_ptr<FifoTraceEntry[]> trace;
  u32 trace_write = 0;
  u32 trace_count = 0;

  // Driver shadow mixer. Not touched by reset; carried by a state only while armed.
  MemView shadow_view;
  bool armed = false;
  u64 shadow_samples = 0;
  u32 hook_counter = 0;
  u32 hook_interval = Mp2kShadow::kFrameSamples;
  Mp2kShadow shadow;

 private:
  s16 mix_shadow_slot(u32 slot, ChannelTap* tap);
  s16 mix_direct_only(u32 slot, ChannelTap* tap) const;
  void sample_event();  // run_sample_event with the ring lock held
  void run_events(u64 events);
  void silent_events(u64 events);
  void steady_events(u64 events);
  void direct_events(u64 events);
  void ring_store(s16 sample) {
    ring[ring_write] = sample;
    ring_write = (ring_write + 1) % kRingSize;
    if (ring_write == ring_read) ring_read = (ring_read + 1) % kRingSize;
  }
  void reset_wave_and_noise();

  // The lock of the output ring, taken only once the ring is shared.
  struct RingLock {
    explicit RingLock(const GbaAudio& a) : mutex(a.ring_shared_.load(std::memory_order_acquire) ? &a.ring_mutex_ : nullptr) {
      if (mutex) mutex->lock();
    }
    ~RingLock() {
      if (mutex) mutex->unlock();
    }
    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;
    std::mutex* mutex;
  };

  mutable std::mutex ring_mutex_;
  std::atomic<bool> ring_shared_{false};
};

}  // namespace gba
