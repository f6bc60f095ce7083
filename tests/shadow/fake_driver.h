// A sound driver laid out by hand in host memory, MP2K-style: a live SoundInfo at kInfo in
// IWRAM with its pointer cell, channel records and waves in the cartridge image.
#pragma once
#include <cstring>
#include <vector>

#include "gba/apu/mp2k/mp2k_shadow.h"

namespace shadow_test {

constexpr u32 kInfo = 0x03001000;
constexpr u32 kWave = 0x08000100;

inline void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }

struct FakeDriver {
  std::vector<u8> rom = std::vector<u8>(0x10000);
  std::vector<u8> ewram = std::vector<u8>(0x40000);
  std::vector<u8> iwram = std::vector<u8>(0x8000);
  gba::MemView view{rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};

  // Twelve channels, master volume 15 (x16), a PCM ring of 7 frames of 224 samples.
  explicit FakeDriver(u32 pcm_freq = 13379) {
    put32(iwram.data() + 0x7FF0, kInfo);
    put32(info(), gba::Mp2kShadow::kSoundInfoIdent);
    info()[6] = 12;
    info()[7] = 15;
    info()[11] = 7;
    put32(info() + 0x10, 224);
    put32(info() + 0x14, pcm_freq);
  }

  u8* info() { return iwram.data() + (kInfo & 0x7FFF); }
  u8* channel(u32 k) { return info() + 0x50 + 64 * k; }

  // A wave header at `at`, then the samples.
  void wave(const std::vector<s8>& data, bool loop, u32 loop_start = 0, u32 at = kWave) {
    u8* h = rom.data() + (at & 0x1FFFFFF);
    std::memset(h, 0, 16);
    h[3] = loop ? 0x40 : 0x00;  // status 0x4000
    put32(h + 8, loop_start);
    put32(h + 12, static_cast<u32>(data.size()));
    std::memcpy(h + 16, data.data(), data.size());
  }

  // Channel k starting a note on the wave at `at`, at full envelope from its first step.
  void note(u32 k, u32 freq, u8 right = 255, u8 left = 255, u8 type = 0, u32 at = kWave) {
    u8* c = channel(k);
    std::memset(c, 0, 64);
    c[0] = 0x80;
    c[1] = type;
    c[2] = right;
    c[3] = left;
    c[4] = 255;  // attack: full at once
    c[5] = 255;
    c[6] = 255;  // and it stays there
    put32(c + 0x20, freq);
    put32(c + 0x24, at);
  }
};

}  // namespace shadow_test
