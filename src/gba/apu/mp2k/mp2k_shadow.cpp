/*
 * Renders the driver's voices a second time from guest memory, at the output rate. init arms it,
 * frame_hook reads the channel records into voices once per driver frame, and render is then
 * called once per output sample. render builds two mixes from the same voices: a canonical one
 * that imitates the driver's coarse output and goes to the verifier and the reverb ring, and an
 * enhanced one that it returns. The verifier feeds back through its gain and through start_mode,
 * which note_on obeys. save and load carry all of this state in one fixed order.
 */
#include "gba/apu/mp2k/mp2k_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/snapshot.h"

namespace gba {

namespace {

::u32 le32(const ::u8* p) {
  // Assembled byte by byte, so neither the alignment of p nor the host's byte order matters.
  return static_cast<::u32>(p[0]) | static_cast<::u32>(p[1]) << 8 | static_cast<::u32>(p[2]) << 16 |
         static_cast<::u32>(p[3]) << 24;
}

const ::u8* span_at(const ::u8* base, ::u64 size, ::u64 offset, ::u64 n) {
  // The offset is tested first, so size - offset cannot wrap below zero.
  if (!base || offset > size || n > size - offset) return nullptr;
  return base + offset;
}

// The driver's channel records: IWRAM for a top byte of 3, the I/O page never, EWRAM otherwise.
const ::u8* channel_record(const MemView& view, ::u32 a) {
  // Covers the last field read, the word at 0x24, although records lie 64 bytes apart.
  constexpr ::u64 kRecordBytes = 40;
  const ::u32 top = a >> 24;
  if (top == 3) return span_at(view.iwram, view.iwram_size, a & 0x7FFF, kRecordBytes);
  if (top == 4) return nullptr;
  return span_at(view.ewram, view.ewram_size, a & 0x3FFFF, kRecordBytes);
}

u32 clamp_u32(u32 v, u32 lo, u32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Truncates after each integer step before scaling. With master 16, envelope 128 and side 128 it
// gives 128, then 64, then 0.25. master is at most 16 and the others 255, so the result stays
// below 1, within the range load accepts.
float gain_of(u32 master, u32 envelope, u32 side) {
  return static_cast<float>((((master * envelope) >> 4) * side) >> 8) / 256.0f;
}

}  // namespace

// Turns a guest address into a host pointer. The masks fold mirrored addresses onto one copy, but
// a range that runs past the end of its memory gives null and does not wrap around. Other regions,
// I/O included, also give null.
const ::u8* MemView::slice(::u32 a, ::u64 n) const {
  const ::u32 top = a >> 24;
  if (top == 3) return span_at(iwram, iwram_size, a & 0x7FFF, n);
  if (top == 2) return span_at(ewram, ewram_size, a & 0x3FFFF, n);
  if (top >= 8 && top <= 13) return span_at(rom, rom_size, a & 0x1FFFFFF, n);
  return nullptr;
}

// Inside MemView the methods u8 and u32 hide the types of the same names, hence the leading
// colons. On failure out keeps its old value.
bool MemView::u8(::u32 a, ::u8& out) const {
  const ::u8* p = slice(a, 1);
  if (!p) return false;
  out = *p;
  return true;
}

bool MemView::u32(::u32 a, ::u32& out) const {
  const ::u8* p = slice(a, 4);
  if (!p) return false;
  out = le32(p);
  return true;
}

// The ring starts zeroed, so reverb read before it has filled is silence.
Mp2kShadow::Mp2kShadow() : reverb_ring(new ReverbPair[kReverbPairs]()) {}

void Mp2kShadow::init(const std::vector<Mp2kSig>& sigs) {
  candidates = static_cast<u8>(sigs.size() < 4 ? sigs.size() : 4);
  for (u32 k = 0; k < candidates; ++k) {
    const u32 w = sigs[k].word;
    // Odd words are kept whole and even ones rounded down to a multiple of four: 0x03001235 stays,
    // 0x03001236 becomes 0x03001234.
    addresses[k] = (w & 1) ? w : (w & ~3u);
  }
  enabled = 1;
}

void Mp2kShadow::frame_hook(const MemView& view, u64 sample_count, u32 address) {
  if (!enabled || candidates == 0) return;
  ++hooks;
  if (candidates > 1) {
    // With several candidates, the first address that reaches the hook wins and the rest are
    // dropped.
    addresses[0] = address;
    candidates = 1;
  }
  const u64 d = sample_count - frame_start;
  // A hook within 64 samples of the frame start counts as the same frame and leaves the gain ramp
  // running. Otherwise the time since the last start predicts the length of the new frame: 1097
  // samples give 1097, while a long pause gives 8192. If the sample counter went backwards, the
  // unsigned difference is huge and also gives 8192.
  if (d >= 64) {
    frame_start = sample_count;
    frame_phase = 0;
    frame_length = static_cast<u32>(d < 256 ? 256 : (d > 8192 ? 8192 : d));
  }

  const ::u8* info = nullptr;
  if (const ::u8* cell = span_at(view.iwram, view.iwram_size, 0x7FF0, 4)) {
    const u32 g = le32(cell);
    constexpr ::u64 kInfoBytes = 80;
    if ((g >> 24) == 2) info = span_at(view.ewram, view.ewram_size, g & 0x3FFFF, kInfoBytes);
    if ((g >> 24) == 3) info = span_at(view.iwram, view.iwram_size, g & 0x7FFF, kInfoBytes);
    if (info && le32(info) != kSoundInfoIdent) info = nullptr;
    if (info) {
      reverb_level = info[5] & 0x7F;
      // Both words must be set before the driver counts as running; a zero frequency would also
      // break the division for rate_ratio.
      if (le32(info + 0x10) == 0 || le32(info + 0x14) == 0) info = nullptr;
    }
    if (info) {
      live = 1;
      dma_period = static_cast<u8>(clamp_u32(info[11], 1, 16));
      const u32 pcm_freq = le32(info + 0x14);
      // Output samples per driver sample, about 4.9 at 13379 Hz.
      rate_ratio = 65536.0 / pcm_freq;
      const u32 n = clamp_u32(info[6], 1, kVoices);
      const u32 master = (info[7] & 0xFu) + 1;
      for (u32 k = 0; k < kVoices; ++k) {
        Voice& v = voices[k];
        // Voices past the driver's channel count, or without a readable record, fall silent.
        const ::u8* rec = k < n ? channel_record(view, g + 0x50 + 64 * k) : nullptr;
        if (!rec) {
          v.active = 0;
          continue;
        }
        update_voice(v, view, rec, pcm_freq, master);
      }
      return;
    }
  }
  // No live SoundInfo: the voices keep their last state.
  ++missing;
  live = 0;
}

// Predicts the driver's next two envelope levels for one channel record.
void Mp2kShadow::update_voice(Voice& v, const MemView& view, const ::u8* rec, u32 pcm_freq, u32 master) {
  const u32 status = rec[0];
  const u32 type = rec[1];
  // Cleared first, so each early return below leaves the voice silent; only the last line turns it
  // on again.
  v.active = 0;
  if ((status & 0xC7) == 0 || (type & 7) != 0) return;
  if (type & 0x10) {
    ++corrupt;  // reverse playback is not rendered
    return;
  }
  const u32 vol = rec[9], attack = rec[4], decay = rec[5], sustain = rec[6], release = rec[7];
  const u32 echo = rec[12], echo_length = rec[13];
  // e1 is the level for this frame and e2 the one expected for the next; render slides from one to
  // the other. A status that matches no branch below has its low two bits at 1 and holds vol for
  // both.
  u32 e1 = vol, e2 = vol;
  if (status & 0x80) {
    // A note started and stopped at once is never heard.
    if (status & 0x40) return;
    if (!note_on(v, view, static_cast<u8>(type), le32(rec + 0x18), le32(rec + 0x24))) {
      ++corrupt;
      return;
    }
    e1 = attack;
    // An attack of 255 peaks at once, so e2 is already the first decay step, held up by sustain:
    // decay 200 gives 199, or 210 if sustain is 210. A slower attack of 100 gives 100 and then
    // 200.
    if (attack == 255) {
      e2 = (decay * 255) >> 8;
      if (e2 < sustain) e2 = sustain;
    } else {
      e2 = 2 * attack > 255 ? 255 : 2 * attack;
    }
  } else if (status & 0x04) {
    // During the echo the level stays put; with fewer than two frames left the voice is dropped
    // now.
    if (echo_length < 2) return;
  } else if (status & 0x40) {
    // Release scales the level each frame: vol 200 and release 128 give 100, then 50. The echo
    // level is the floor, and without an echo the voice ends on reaching zero.
    e1 = (vol * release) >> 8;
    if (echo < e1) {
      e2 = (release * e1) >> 8;
      if (e2 < echo) e2 = echo;
    } else {
      if (echo == 0) return;
      e1 = e2 = echo;
    }
  } else if ((status & 3) == 3) {
    // Below 255 the attack goes on rising; on reaching it, e1 is the peak and e2 the first decay
    // step.
    if (vol + attack < 255) {
      e1 = vol + attack;
      e2 = vol + 2 * attack > 255 ? 255 : vol + 2 * attack;
    } else {
      e1 = 255;
      e2 = (decay * 255) >> 8;
      if (e2 < sustain) e2 = sustain;
    }
  } else if ((status & 3) == 2) {
    // Decay shrinks the level until it would no longer exceed sustain, and then rests there. With
    // a sustain of zero the voice goes to the echo level, or ends if there is none.
    const u32 x = (vol * decay) >> 8;
    if (sustain < x) {
      e1 = x;
      e2 = (decay * x) >> 8;
      if (e2 < sustain) e2 = sustain;
    } else if (sustain != 0) {
      e1 = e2 = sustain;
    } else if (echo != 0) {
      e1 = e2 = echo;
    } else {
      return;
    }
  }
  const u32 right = rec[2], left = rec[3];
  v.gain_r1 = gain_of(master, e1, right);
  v.gain_l1 = gain_of(master, e1, left);
  v.gain_r2 = gain_of(master, e2, right);
  v.gain_l2 = gain_of(master, e2, left);
  // Wave samples to advance per output sample; type bit 3 selects the driver's own rate in place
  // of the note's frequency.
  v.step = ((type & 0x08) ? pcm_freq : le32(rec + 0x20)) / 65536.0;
  v.active = 1;
}

// Checks the header and the whole wave before touching the voice, so a failed start changes no
// field of it.
bool Mp2kShadow::note_on(Voice& v, const MemView& view, u8 type, u32 count, u32 wave) {
  const ::u8* header = view.slice(wave, 16);
  if (!header) return false;
  const u32 loop_start = le32(header + 8);
  const u32 size = le32(header + 12);
  if (size < 1 || size > 0x1000000 || loop_start > size) return false;
  const bool compressed = (type & 0x20) != 0;
  // Compressed waves take 33 bytes for every 64 samples.
  const u64 bytes = compressed ? (static_cast<u64>(size) * 33 + 63) / 64 : size;
  if (!view.slice(wave + 16, bytes)) return false;
  v.data = wave + 16;
  v.size = size;
  v.loop_start = loop_start;
  v.loop = (header[2] | (header[3] << 8)) > 0x3FFF;
  v.compressed = compressed;
  // Mode 0 starts at the first sample, mode 1 at the count from the channel record, limited to
  // size. render switches modes when the correlation stays poor.
  v.position = start_mode == 1 ? static_cast<double>(count < size ? count : size) : 0.0;
  // Forces a fresh decode, as the cached block may belong to the previous wave.
  v.block = -1;
  return true;
}

// Returns one raw sample from -128 to 127, or 0 where the wave cannot be read. Compressed waves
// are decoded a block at a time, since each sample builds on the one before, and v.block remembers
// which block is held.
float Mp2kShadow::fetch(Voice& v, const MemView& view, u32 index) {
  if (!v.compressed) {
    const ::u8* p = view.slice(v.data + index, 1);
    return p ? static_cast<float>(static_cast<s8>(*p)) : 0.0f;
  }
  const s32 b = static_cast<s32>(index / 64);
  if (b != v.block) {
    const ::u8* p = view.slice(v.data + 33 * static_cast<u32>(b), 33);
    if (!p) return 0.0f;
    s8 x = static_cast<s8>(p[0]);
    v.block_samples[0] = x;
    for (u32 k = 1; k < 64; ++k) {
      // Byte 0 is the first sample in full. Sample 1 comes from the low nibble of byte 1, samples
      // 2 and 3 from the high and low nibbles of byte 2, and so on to byte 32.
      const ::u8 byte = p[(k >> 1) + 1];
      const u32 nibble = (k & 1) ? (byte & 0xF) : (byte >> 4);
      // The sum wraps to eight bits.
      x = static_cast<s8>(static_cast<::u8>(x + kDpcmLut[nibble]));
      v.block_samples[k] = x;
    }
    v.block = b;
  }
  return static_cast<float>(v.block_samples[index % 64]);
}

float Mp2kShadow::sample_voice(Voice& v, const MemView& view) {
  if (v.position >= v.size) {
    // A finished voice gives silence but stays active until frame_hook says otherwise. The second
    // test keeps the divisor of fmod above zero, as note_on lets a loop start at the very end.
    if (!v.loop || v.loop_start >= v.size) return 0.0f;
    // Handles steps longer than the loop and keeps the fraction: with size 1000 and loop start
    // 200, position 1001.5 becomes 201.5.
    v.position = v.loop_start + std::fmod(v.position - v.loop_start, static_cast<double>(v.size - v.loop_start));
  }
  const u32 i = static_cast<u32>(v.position);
  const float f = static_cast<float>(v.position - i);
  const float s0 = fetch(v, view, i);
  u32 j = i + 1;
  // Past the last sample, interpolation aims at the loop start, or repeats the last sample when
  // there is no loop.
  if (j >= v.size) j = v.loop ? v.loop_start : i;
  const float s1 = fetch(v, view, j);
  v.position += v.step;
  return ((s1 - s0) * f + s0) / 128.0f;
}

void Mp2kShadow::render(const MemView& view, s8 level_a, s8 level_b, float& out_left, float& out_right, char* error,
                        u32 error_size) {
  if (error && error_size) error[0] = '\0';
  float t = static_cast<float>(static_cast<double>(frame_phase) / frame_length);
  // If the next hook is late, the gains rest at their end values.
  if (t > 1.0f) t = 1.0f;
  // Stops at the maximum, as wrapping to 0 would restart the ramp.
  if (frame_phase != 0xFFFFFFFFu) ++frame_phase;

  float rv = 0.0f;
  if (reverb_level > 0) {
    const u64 n = kReverbPairs;
    // Steps back dma_period frames in the ring; adding n first keeps the unsigned subtraction from
    // wrapping.
    const u64 j = (reverb_pos + n - (static_cast<u64>(dma_period) * kFrameSamples) % n) % n;
    const ReverbPair& p = reverb_ring[j];
    const ReverbPair& q = reverb_ring[(j + 1) % n];
    // The mean of four values times level / 128, the same for both sides. Four values of 0.5 at
    // level 64 give 0.25.
    rv = (p.right + p.left + q.right + q.left) * reverb_level / 512.0f;
  }
  float canon_r = rv, canon_l = rv, enh_r = rv, enh_l = rv;
  const float cg = verifier.gain;
  for (Voice& v : voices) {
    if (!v.active) continue;
    const float s = sample_voice(v, view);
    // Holds each sample for rate_ratio outputs, as the driver's lower rate would. The remainder
    // carries over, so a ratio of 4.9 mixes holds of four and five samples that average 4.9.
    v.hold_left -= 1.0;
    if (v.hold_left <= 0.0) {
      v.hold_left += rate_ratio;
      v.held = s;
    }
    canon_r += v.gain_r1 * v.held * cg;
    canon_l += v.gain_l1 * v.held * cg;
    enh_r += ((v.gain_r2 - v.gain_r1) * t + v.gain_r1) * s * cg;
    enh_l += ((v.gain_l2 - v.gain_l1) * t + v.gain_l1) * s * cg;
  }
  // The range of a signed 8-bit sample, -128/128 to 127/128. The enhanced mix is not limited here.
  constexpr float kCanonLow = -1.0f, kCanonHigh = 0.9921875f;
  canon_r = canon_r < kCanonLow ? kCanonLow : (canon_r > kCanonHigh ? kCanonHigh : canon_r);
  canon_l = canon_l < kCanonLow ? kCanonLow : (canon_l > kCanonHigh ? kCanonHigh : canon_l);
  // Only the canonical mix enters the ring, so the reverb of both outputs derives from it.
  reverb_ring[reverb_pos] = {canon_r, canon_l};
  reverb_pos = (reverb_pos + 1) % kReverbPairs;

  // FIFO A is matched with right and FIFO B with left, the pairing best_correlation expects.
  const int verdict = verifier.judge(level_a / 128.0f, level_b / 128.0f, canon_r, canon_l);
  if (verdict == ShadowVerifier::kDegrade) {
    // Repeated poor correlation before acceptance: try the other start-position rule.
    if (verifier.low_correlation && !verifier.accepted && ++start_strikes > 1) {
      // Takes two such windows with no accepted one between them. Only later note starts use the
      // new mode; sounding voices play on.
      start_mode ^= 1;
      start_strikes = 0;
    }
  } else if (verdict == ShadowVerifier::kAccept) {
    start_strikes = 0;
  }
  if (verifier.reason[0]) {
    if (error && error_size) std::snprintf(error, error_size, "%s", verifier.reason);
    // Cleared even if the caller gave no buffer, so each reason is reported at most once.
    verifier.reason[0] = '\0';
  }
  out_left = enh_l * 0.25f;
  out_right = enh_r * 0.25f;
}

}  // namespace gba

// ---- save-state form ----

namespace gba {

namespace {

using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

void put_f32(SnapshotWriter& w, float v) {
  ::u32 bits;
  // Stores the exact bit pattern, so values survive a save and load unchanged.
  std::memcpy(&bits, &v, 4);
  w.u32(bits);
}
void put_f64(SnapshotWriter& w, double v) {
  ::u64 bits;
  std::memcpy(&bits, &v, 8);
  w.u64(bits);
}
float get_f32(SnapshotReader& r) {
  const ::u32 bits = r.u32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
double get_f64(SnapshotReader& r) {
  const ::u64 bits = r.u64();
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// The finite test refuses NaN and infinities from a damaged state.
bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

constexpr ::u32 kMaxWave = 0x1000000;

}  // namespace

// The order and widths here must match load step for step, since no field carries a tag.
void Mp2kShadow::save(SnapshotWriter& w) const {
  for (u32 a : addresses) w.u32(a);
  w.u8(candidates);
  w.u8(enabled);
  w.u8(live);
  w.u64(hooks);
  w.u64(missing);
  w.u64(corrupt);
  for (const Voice& v : voices) {
    w.u8(v.active);
    w.u32(v.data);
    w.u32(v.size);
    w.u32(v.loop_start);
    w.u8(v.loop);
    w.u8(v.compressed);
    put_f64(w, v.position);
    put_f64(w, v.step);
    put_f32(w, v.gain_r1);
    put_f32(w, v.gain_l1);
    put_f32(w, v.gain_r2);
    put_f32(w, v.gain_l2);
    w.u32(static_cast<u32>(v.block));
    w.bytes(v.block_samples, sizeof v.block_samples);
    put_f32(w, v.held);
    put_f64(w, v.hold_left);
  }
  w.u32(frame_phase);
  w.u32(frame_length);
  w.u64(frame_start);
  w.u8(reverb_level);
  w.u8(dma_period);
  for (u32 i = 0; i < kReverbPairs; ++i) {
    put_f32(w, reverb_ring[i].right);
    put_f32(w, reverb_ring[i].left);
  }
  w.u64(reverb_pos);
  w.u8(start_mode);
  w.u32(start_strikes);
  put_f64(w, rate_ratio);

  const ShadowVerifier& f = verifier;
  for (float e : f.check.env) put_f32(w, e);
  // Written before the series because it tells load how many values of each follow.
  w.u32(f.check.length);
  w.u32(f.check.count);
  for (u32 k = 0; k < 4; ++k)
    for (u32 i = 0; i < f.check.length; ++i) put_f32(w, f.check.series[k * ShadowSelfCheck::kWindow + i]);
  w.u32(f.strikes);
  put_f32(w, f.gain);
  w.u8(f.calibrated);
  for (float s : f.ratio_samples) put_f32(w, s);
  w.u32(f.calibration_count);
  w.u8(f.accepted);
  w.u32(f.required_windows);
  w.u32(f.accept_count);
  w.u64(f.degrades);
  const u32 reason_length = static_cast<u32>(std::strlen(f.reason));
  // Fits one byte, as the text is shorter than kReasonSize, 160.
  w.u8(static_cast<u8>(reason_length));
  w.bytes(f.reason, reason_length);
  put_f32(w, f.last_correlation);
  put_f32(w, f.last_ratio);
  w.u8(f.low_correlation);
}

bool Mp2kShadow::load(SnapshotReader& r) {
  // Read into a copy; nothing here changes unless every value is one the shadow can hold.
  Mp2kShadow s;
  for (u32& a : s.addresses) a = r.u32();
  s.candidates = r.u8();
  s.enabled = r.u8();
  s.live = r.u8();
  s.hooks = r.u64();
  s.missing = r.u64();
  s.corrupt = r.u64();
  bool ok = s.candidates <= 4;
  for (Voice& v : s.voices) {
    v.active = r.u8();
    v.data = r.u32();
    v.size = r.u32();
    v.loop_start = r.u32();
    v.loop = r.u8();
    v.compressed = r.u8();
    v.position = get_f64(r);
    v.step = get_f64(r);
    v.gain_r1 = get_f32(r);
    v.gain_l1 = get_f32(r);
    v.gain_r2 = get_f32(r);
    v.gain_l2 = get_f32(r);
    v.block = static_cast<s32>(r.u32());
    r.bytes(v.block_samples, sizeof v.block_samples);
    v.held = get_f32(r);
    v.hold_left = get_f64(r);
    // Positions stop one step past the end of a wave of at most 2^24 samples; steps are a
    // 32-bit frequency over 65536.
    ok = ok && v.size <= kMaxWave && v.loop_start <= v.size && within(v.position, 0.0, 2.0 * kMaxWave) &&
         within(v.step, 0.0, 65536.0) && v.block >= -1 && v.block <= static_cast<s32>(kMaxWave / 64) &&
         within(v.gain_r1, 0.0, 1.0) && within(v.gain_l1, 0.0, 1.0) && within(v.gain_r2, 0.0, 1.0) &&
         within(v.gain_l2, 0.0, 1.0) && within(v.held, -1.0, 1.0) && within(v.hold_left, -65536.0, 65536.0);
  }
  s.frame_phase = r.u32();
  s.frame_length = r.u32();
  s.frame_start = r.u64();
  s.reverb_level = r.u8();
  s.dma_period = r.u8();
  ok = ok && s.frame_length >= 256 && s.frame_length <= 8192 && s.reverb_level <= 127 && s.dma_period >= 1 &&
       s.dma_period <= 16;
  // Stops once the reader has failed, rather than running through the rest of the ring.
  for (u32 i = 0; i < kReverbPairs && r.ok; ++i) {
    s.reverb_ring[i].right = get_f32(r);
    s.reverb_ring[i].left = get_f32(r);
    ok = ok && within(s.reverb_ring[i].right, -1.0, 1.0) && within(s.reverb_ring[i].left, -1.0, 1.0);
  }
  s.reverb_pos = r.u64();
  s.start_mode = r.u8();
  s.start_strikes = r.u32();
  s.rate_ratio = get_f64(r);
  ok = ok && s.reverb_pos < kReverbPairs && s.start_mode <= 1 && within(s.rate_ratio, 1.0 / 65536.0, 65536.0);

  ShadowVerifier& f = s.verifier;
  for (float& e : f.check.env) {
    e = get_f32(r);
    ok = ok && within(e, 0.0, 64.0);
  }
  f.check.length = r.u32();
  f.check.count = r.u32();
  // Must be settled before the loop below, which uses length to index series.
  ok = ok && f.check.length < ShadowSelfCheck::kWindow && f.check.count < ShadowSelfCheck::kDecimation;
  for (u32 k = 0; k < 4 && ok; ++k)
    for (u32 i = 0; i < f.check.length; ++i) {
      float& v = f.check.series[k * ShadowSelfCheck::kWindow + i];
      v = get_f32(r);
      ok = ok && within(v, 0.0, 64.0);
    }
  f.strikes = r.u32();
  f.gain = get_f32(r);
  f.calibrated = r.u8();
  for (float& v : f.ratio_samples) {
    v = get_f32(r);
    ok = ok && within(v, 0.0, 5.0);
  }
  f.calibration_count = r.u32();
  f.accepted = r.u8();
  f.required_windows = r.u32();
  f.accept_count = r.u32();
  f.degrades = r.u64();
  const u32 reason_length = r.u8();
  // Checked before the copy, leaving room for the terminating zero.
  ok = ok && reason_length < ShadowVerifier::kReasonSize;
  if (ok) {
    r.bytes(f.reason, reason_length);
    f.reason[reason_length] = '\0';
  }
  f.last_correlation = get_f32(r);
  f.last_ratio = get_f32(r);
  f.low_correlation = r.u8();
  ok = ok && within(f.gain, 0.25, 4.0) && f.required_windows >= 1 && f.required_windows <= 16 &&
       std::isfinite(f.last_correlation) && std::isfinite(f.last_ratio);
  if (!ok || !r.ok) return false;
  *this = std::move(s);
  return true;
}

}  // namespace gba
