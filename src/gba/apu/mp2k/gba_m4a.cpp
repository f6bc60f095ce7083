/*
 * Finds the sound driver in a cartridge image and describes its running state as JSON. mp2k_detect
 * first looks for a run of five known words and falls back to a checksum over code only when that
 * finds nothing. mp2k_dump_live is independent of it: it starts from the pointer cell in guest RAM
 * and follows it to the channel records and their wave headers, checking each pointer's region
 * before reading through it.
 */
#include "gba/apu/mp2k/gba_m4a.h"

#include <array>
#include <cstdio>

#include "gba/bus/gba_bus.h"

namespace gba {
namespace {

constexpr u32 kSoundInfoCell = 0x03007FF0;
// One above kPoolIdent, the value searched for in the image; the dump reports the driver as live
// only when it reads this one.
constexpr u32 kIdentLive = 0x68736D54;
constexpr u32 kPoolIdent = 0x68736D53;
constexpr u32 kFingerprintCrc = 0xD8158030;
constexpr u64 kFingerprintLen = 48;
constexpr u64 kFingerprintWord = 116;
constexpr size_t kMaxSigs = 4;

u32 le32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

bool in_ram(u32 addr) {
  const u32 top = addr >> 24;
  return top == 2 || top == 3;
}

bool in_ram_or_rom(u32 addr) {
  const u32 top = addr >> 24;
  return top == 2 || top == 3 || (top >= 8 && top <= 13);
}

const std::array<u32, 256>& crc_table() {
  // Built on the first call from the reflected CRC-32 polynomial, then shared.
  static const std::array<u32, 256> table = [] {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
      u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// The raw register: no final inversion.
u32 crc_register(const u8* p, u64 n) {
  // A checksum from an ordinary CRC-32 tool has to be inverted before it can be compared with this
  // result or stored in kFingerprintCrc.
  const auto& t = crc_table();
  u32 c = 0xFFFFFFFFu;
  for (u64 i = 0; i < n; ++i) c = (c >> 8) ^ t[(c ^ p[i]) & 0xFF];
  return c;
}

void append_escaped(std::string& out, const char* s) {
  out += '"';
  for (; *s; ++s) {
    // Without the unsigned type, bytes from 0x80 up could turn negative, pass the test for control
    // characters and be escaped wrongly.
    const unsigned char ch = static_cast<unsigned char>(*s);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out += static_cast<char>(ch);
    }
  }
  out += '"';
}

const char* tf(bool b) { return b ? "true" : "false"; }

}  // namespace

std::vector<Mp2kSig> mp2k_detect(const u8* image, u64 size) {
  std::vector<Mp2kSig> sigs;
  if (!image || size < 20) return sigs;

  for (u64 o = 0; o + 20 <= size; o += 4) {
    const u8* p = image + o;
    if (le32(p) != kSoundInfoCell || le32(p + 4) != kPoolIdent) continue;
    const u32 w2 = le32(p + 8);
    // Accepts odd addresses and multiples of four, so only those ending in binary 10 are refused.
    if (!in_ram(w2) || !((w2 & 1) || (w2 & 3) == 0)) continue;
    if (le32(p + 12) != 0x04000006 || le32(p + 16) != 0x00000350) continue;
    // The same address may sit in several places; only its first offset is kept, so the four slots
    // go to different addresses.
    bool seen = false;
    for (const Mp2kSig& s : sigs) seen = seen || s.word == w2;
    if (!seen) sigs.push_back({o, w2});
    if (sigs.size() == kMaxSigs) break;
  }
  if (!sigs.empty() || size < 52) return sigs;

  // Steps by two bytes and checksums 48 bytes at each position, which makes this pass far slower
  // than the first.
  for (u64 i = 0; i + 52 <= size; i += 2) {
    if (crc_register(image + i, kFingerprintLen) != kFingerprintCrc) continue;
    // A match whose address word lies past the image end is no match.
    if (i + kFingerprintWord + 4 > size) continue;
    const u32 w = le32(image + i + kFingerprintWord);
    // The first match with a readable address word ends the search, even if that word is not a RAM
    // address and the result stays empty.
    if (in_ram(w)) sigs.push_back({i, w});
    break;
  }
  return sigs;
}

void mp2k_dump_live(GbaBus& bus, std::string& out) {
  char buf[256];
  const u32 p = bus.read32(kSoundInfoCell);
  if (!in_ram(p)) {
    std::snprintf(buf, sizeof buf, "SoundInfo ptr 0x%08x out of RAM", p);
    out += "{\"ok\":true,\"live\":false,\"reason\":";
    append_escaped(out, buf);
    std::snprintf(buf, sizeof buf, ",\"sound_info\":%u}", p);
    out += buf;
    return;
  }

  const u32 ident = bus.read32(p);
  // Clamped for the report only: the loop below lists all twelve records whatever this says.
  u32 max_chans = bus.read8(p + 6);
  if (max_chans < 1) max_chans = 1;
  if (max_chans > 12) max_chans = 12;
  std::snprintf(buf, sizeof buf,
                "{\"ok\":true,\"sound_info\":%u,\"ident\":%u,\"live\":%s,\"master_vol\":%u,\"reverb\":%u,"
                "\"max_chans\":%u,\"pcm_freq\":%u,\"spv\":%u,\"channels\":[",
                p, ident, tf(ident == kIdentLive), bus.read8(p + 7) & 15u, bus.read8(p + 5) & 127u, max_chans,
                bus.read32(p + 0x14), bus.read32(p + 0x10));
  out += buf;

  bool any_corrupt = false;
  for (int ch = 0; ch < 12; ++ch) {
    const u32 c = p + 0x50 + 64 * static_cast<u32>(ch);
    const u32 status = bus.read8(c);
    const u32 type = bus.read8(c + 1);
    const u32 count = bus.read32(c + 0x18);
    const u32 w = bus.read32(c + 0x24);
    const bool active = (status & 0xC7) != 0;
    const bool region_ok = in_ram_or_rom(w);
    bool hdr_ok = false, loop = false;
    u32 wav_size = 0, wav_loop = 0;
    // The header is read only through a RAM or ROM pointer, so a stray one cannot make the dump
    // read I/O registers. Otherwise size and loop stay 0.
    if (region_ok) {
      const u16 wstatus = bus.read16(w + 2);
      wav_loop = bus.read32(w + 8);
      wav_size = bus.read32(w + 12);
      // Sizes run from 1 to 2^24 samples, and a loop may start at the very end.
      hdr_ok = wav_size >= 1 && wav_size <= 0x1000000 && wav_loop <= wav_size;
      loop = wstatus > 0x3FFF;
    }
    // Only active channels whose low three type bits are zero can be corrupt; the others need no
    // wave pointer.
    const bool corrupt = active && (type & 7) == 0 && (!region_ok || !hdr_ok || !in_ram_or_rom(w + count));
    any_corrupt = any_corrupt || corrupt;
    std::snprintf(buf, sizeof buf,
                  "%s{\"ch\":%d,\"active\":%s,\"status\":%u,\"type\":%u,\"vol_r\":%u,\"vol_l\":%u,\"env\":%u,"
                  "\"count\":%u,\"freq\":%u,",
                  ch ? "," : "", ch, tf(active), status, type, static_cast<u32>(bus.read8(c + 2)),
                  static_cast<u32>(bus.read8(c + 3)), static_cast<u32>(bus.read8(c + 9)), count,
                  bus.read32(c + 0x20));
    out += buf;
    std::snprintf(buf, sizeof buf,
                  "\"wav\":%u,\"wav_region_ok\":%s,\"wav_hdr_ok\":%s,\"wav_size\":%u,\"wav_loop\":%u,\"loop\":%s,"
                  "\"corrupt\":%s}",
                  w, tf(region_ok), tf(hdr_ok), wav_size, wav_loop, tf(loop), tf(corrupt));
    out += buf;
  }
  out += "],\"any_corrupt\":";
  out += tf(any_corrupt);
  out += '}';
}

}  // namespace gba
