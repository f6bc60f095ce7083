// Sound unit: PSG channels, Direct Sound FIFOs and the mono output ring.
#pragma once
#include "common/types.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

class GbaAudio {
 public:
  GbaAudio();
  ~GbaAudio();
  GbaAudio(const GbaAudio&) = delete;
  GbaAudio& operator=(const GbaAudio&) = delete;

  // Register writes at offsets 0x60..0xAF from 0x04000000.
  void write_io8(u32 offset, u8 value);
  void write_io16(u32 offset, u16 value);
  void write_io32(u32 offset, u32 value);

  void timer_overflow(int timer);
  bool fifo_needs_dma(int fifo) const;

  void tick(u32 cycles);
  u32 cycles_until_next_sample() const;
  u64 drain_samples(s16* out, u64 max);

  void serialize(halvern::debug::SnapshotWriter& w) const;
  void deserialize(halvern::debug::SnapshotReader& r);

  u16 soundbias = 0x200;
  u32 sample_period = 512;
};

}  // namespace gba
