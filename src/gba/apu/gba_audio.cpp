#include "gba/apu/gba_audio.h"

namespace gba {

// Stand-in until the sound unit lands: silent, with the reset sample clock.
GbaAudio::GbaAudio() = default;
GbaAudio::~GbaAudio() = default;
void GbaAudio::write_io8(u32, u8) {}
void GbaAudio::write_io16(u32 offset, u16 value) {
  write_io8(offset, static_cast<u8>(value));
  write_io8(offset + 1, static_cast<u8>(value >> 8));
}
void GbaAudio::write_io32(u32 offset, u32 value) {
  write_io16(offset, static_cast<u16>(value));
  write_io16(offset + 2, static_cast<u16>(value >> 16));
}
void GbaAudio::timer_overflow(int) {}
bool GbaAudio::fifo_needs_dma(int) const { return false; }
void GbaAudio::tick(u32) {}
u32 GbaAudio::cycles_until_next_sample() const { return 1024; }
u64 GbaAudio::drain_samples(s16*, u64) { return 0; }
void GbaAudio::serialize(halvern::debug::SnapshotWriter&) const {}
void GbaAudio::deserialize(halvern::debug::SnapshotReader&) {}

}  // namespace gba
