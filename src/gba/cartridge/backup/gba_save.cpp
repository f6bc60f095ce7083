/*
 * Emulates three kinds of cartridge save memory over byte arrays that read 0xFF when blank. A
 * configure call sizes and enables a kind, a load call can then fill it, and after that the game's
 * accesses arrive one byte at a time, or one bit at a time for EEPROM. Flash writes step a command
 * state machine, while EEPROM bits collect in a buffer until a request is complete. Game writes
 * that alter contents set the shared dirty flag, which configuring and loading clear. Snapshots
 * are parsed into a separate object and applied only if the whole payload passes.
 */
#include "gba/cartridge/backup/gba_save.h"

#include <algorithm>
#include <cstring>

#include "common/snapshot.h"

namespace gba {

namespace {

constexpr u32 kFlashBankSize = 0x10000;
constexpr u32 kFlashSectorSize = 0x1000;
constexpr u32 kEepromReadBits = 68;  // 4 dummy bits, then 64 data bits

// Each state says what the next write has to be: kUnlock1 waits for 0x55 at 0x2AAA, kCommand for a
// command byte at 0x5555. Erasing takes a second unlock pair before its own command. Snapshots
// store these numbers as they are, so renumbering them would change the meaning of saved states.
enum FlashState : u8 {
  kIdle = 0,
  kUnlock1 = 1,
  kCommand = 2,
  kEraseUnlock0 = 3,
  kEraseUnlock1 = 4,
  kEraseCommand = 5,
  kProgram = 6,
  kBankSelect = 7,
};

}  // namespace

GbaSave::GbaSave() {
  std::memset(eeprom, 0xFF, sizeof eeprom);
  // Room for the longest request, so the bit-per-access path never allocates.
  eeprom_bits.reserve(kMaxRequestBits);
}

void GbaSave::configure_sram(u64 size) {
  // Any size other than 32 KiB or 64 KiB falls back to 32 KiB.
  sram_size = (size == 32768 || size == 65536) ? size : 32768;
  sram.assign(sram_size, 0xFF);
  sram_enabled = true;
  dirty = false;
}

void GbaSave::configure_flash(u64 size) {
  if (size == 65536) {
    flash_size = 65536;
    flash_banks = 1;
  } else {
    flash_size = 131072;
    flash_banks = 2;
  }
  flash.assign(flash_size, 0xFF);
  flash_enabled = true;
  flash_maker_id = 0xC2;
  flash_device_id = 0x09;
  flash_state = kIdle;
  flash_id_mode = false;
  flash_bank = 0;
  dirty = false;
}

void GbaSave::configure_eeprom(u64 size) {
  const bool in_range = size >= 1 && size <= kEepromCapacity;
  eeprom_size = in_range ? size : kEepromCapacity;
  // Sizes of 1 to 512 bytes use 6 address bits, all others 14. The mask is the count of 8-byte
  // blocks minus one: 512 bytes give 63 and 8192 give 1023, so the top four bits of a 14-bit
  // address have no effect.
  eeprom_addr_bits = (size >= 1 && size <= 512) ? 6 : 14;
  eeprom_block_mask = in_range ? static_cast<u32>(size >> 3) - 1u : 1023u;
  std::memset(eeprom, 0xFF, sizeof eeprom);
  eeprom_bits.clear();
  eeprom_end_read();
  eeprom_read_addr = 0;
  eeprom_enabled = true;
  dirty = false;
}

bool GbaSave::load_sram_bytes(const u8* data, u64 length) {
  // All checks come before the first change, so a refused load keeps the old contents. A null
  // pointer is accepted with length 0 and gives a blank chip; a short image leaves the remainder
  // at 0xFF.
  if (!sram_enabled || (!data && length) || length > sram_size || length > sram.size()) return false;
  std::fill(sram.begin(), sram.end(), 0xFF);
  if (length) std::memcpy(sram.data(), data, length);
  dirty = false;
  return true;
}

bool GbaSave::load_flash_bytes(const u8* data, u64 length) {
  if (!flash_enabled || (!data && length) || length > flash_size || length > flash.size()) return false;
  std::fill(flash.begin(), flash.end(), 0xFF);
  if (length) std::memcpy(flash.data(), data, length);
  // A half-entered command, ID mode and the bank choice are dropped too, so the next access starts
  // in bank 0 with plain reads.
  flash_state = kIdle;
  flash_id_mode = false;
  flash_bank = 0;
  dirty = false;
  return true;
}

bool GbaSave::load_eeprom_bytes(const u8* data, u64 length) {
  const u64 size = std::min<u64>(eeprom_size, kEepromCapacity);
  if (!eeprom_enabled || (!data && length) || length > size) return false;
  std::memset(eeprom, 0xFF, sizeof eeprom);
  if (length) std::memcpy(eeprom, data, length);
  eeprom_bits.clear();
  eeprom_end_read();
  dirty = false;
  return true;
}

std::vector<u8> GbaSave::sram_bytes() const { return sram_enabled ? sram : std::vector<u8>{}; }

std::vector<u8> GbaSave::flash_bytes() const { return flash_enabled ? flash : std::vector<u8>{}; }

std::vector<u8> GbaSave::eeprom_bytes() const {
  if (!eeprom_enabled) return {};
  return std::vector<u8>(eeprom, eeprom + std::min<u64>(eeprom_size, kEepromCapacity));
}

// SRAM mirrors through the whole save window; a restored state whose vector is
// shorter than its size still never reaches outside the vector.
u8 GbaSave::sram_read(u32 offset) const {
  if (!sram_enabled || sram_size == 0 || sram.empty()) return 0xFF;
  // With 32 KiB, offset 0x8123 lands on 0x0123.
  const u64 i = offset % sram_size;
  return i < sram.size() ? sram[i] : 0xFF;
}

void GbaSave::sram_write(u32 offset, u8 value) {
  if (!sram_enabled || sram_size == 0 || sram.empty()) return;
  const u64 i = offset % sram_size;
  if (i >= sram.size()) return;
  // Rewriting the value already stored does not count as a change, so dirty stays as it was.
  if (sram[i] != value) {
    sram[i] = value;
    dirty = true;
  }
}

u8 GbaSave::flash_read(u32 offset) const {
  if (!flash_enabled) return 0xFF;
  const u32 a = offset & 0xFFFF;
  // ID mode hides the array: offsets 0 and 1 give the IDs and the rest 0xFF, until a 0xF0 write
  // ends the mode.
  if (flash_id_mode) {
    if (a == 0) return flash_maker_id;
    if (a == 1) return flash_device_id;
    return 0xFF;
  }
  const u64 pos = u64{flash_bank} * kFlashBankSize + a;
  return pos < flash.size() ? flash[pos] : 0xFF;
}

void GbaSave::flash_write(u32 offset, u8 value) {
  if (!flash_enabled) return;
  const u32 a = offset & 0xFFFF;
  // 0xF0 resets from every state except kProgram, where it must pass through as the data byte to
  // store.
  if (value == 0xF0 && flash_state != kProgram) {
    flash_state = kIdle;
    flash_id_mode = false;
    return;
  }
  const u64 bank_base = u64{flash_bank} * kFlashBankSize;
  switch (flash_state) {
    case kIdle:
      if (a == 0x5555 && value == 0xAA) flash_state = kUnlock1;
      break;
    case kUnlock1:
      flash_state = (a == 0x2AAA && value == 0x55) ? kCommand : kIdle;
      break;
    case kCommand:
      // Idle is set first, so a wrong address or unknown command abandons the sequence; the
      // recognised commands below then override it. 0x90 stays in idle because ID mode is a
      // separate flag.
      flash_state = kIdle;
      if (a != 0x5555) break;
      if (value == 0x80) flash_state = kEraseUnlock0;
      else if (value == 0x90) flash_id_mode = true;
      else if (value == 0xA0) flash_state = kProgram;
      else if (value == 0xB0) flash_state = kBankSelect;
      break;
    case kEraseUnlock0:
      flash_state = (a == 0x5555 && value == 0xAA) ? kEraseUnlock1 : kIdle;
      break;
    case kEraseUnlock1:
      flash_state = (a == 0x2AAA && value == 0x55) ? kEraseCommand : kIdle;
      break;
    case kEraseCommand:
      if (a == 0x5555 && value == 0x10) {
        std::fill(flash.begin(), flash.end(), 0xFF);
        dirty = true;
      } else if (value == 0x30) {
        // The sector comes from the top four bits of the offset within the selected bank: bank 1
        // with offset 0x3ABC erases 0x13000 to 0x13FFF. The chip erase above ignores the bank and
        // clears everything.
        const u64 start = bank_base + (a & 0xF000);
        if (start < flash.size()) {
          const u64 end = std::min<u64>(start + kFlashSectorSize, flash.size());
          std::fill(flash.begin() + static_cast<std::ptrdiff_t>(start),
                    flash.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
        }
        dirty = true;
      }
      flash_state = kIdle;
      break;
    case kProgram: {
      const u64 pos = bank_base + a;
      if (pos < flash.size() && flash[pos] != value) {
        flash[pos] = value;
        dirty = true;
      }
      // One program command covers one byte; the next byte needs the whole unlock sequence again.
      flash_state = kIdle;
      break;
    }
    case kBankSelect:
      // The bank count is 1 or 2, so count minus one works as a mask: on a two-bank chip a value
      // of 3 selects bank 1.
      flash_bank = flash_banks >= 2 ? static_cast<u8>(value & (flash_banks - 1)) : 0;
      flash_state = kIdle;
      break;
    default:
      // Only a restored state can hold another value.
      flash_state = kIdle;
      break;
  }
}

void GbaSave::eeprom_end_read() {
  eeprom_reading = false;
  eeprom_read_pos = 0;
}

// The address follows the two request bits, highest bit first. Callers must have collected at
// least 2 + eeprom_addr_bits bits, since the buffer is indexed without a check. The result counts
// 8-byte blocks, not bytes.
u32 GbaSave::eeprom_request_address() const {
  u32 address = 0;
  for (u32 i = 0; i < eeprom_addr_bits; ++i) address = (address << 1) | (eeprom_bits[2 + i] ? 1u : 0u);
  return address & eeprom_block_mask;
}

void GbaSave::eeprom_write_bit(u16 value) {
  if (!eeprom_enabled) return;
  eeprom_bits.push_back(static_cast<u8>(value & 1));
  const u64 n = eeprom_bits.size();
  if (n < 2) return;
  // A request has to begin with a 1. Otherwise both collected bits are dropped and a read in
  // progress ends.
  if (!eeprom_bits[0]) {
    eeprom_bits.clear();
    eeprom_end_read();
    return;
  }
  // ">=" rather than "==": equal in normal use, and a restored over-long buffer is
  // consumed at the next bit instead of growing for ever.
  const u64 b = eeprom_addr_bits;
  // The second bit picks the kind: 1 is a read request, 0 a write. A read is complete after 2 + b
  // + 1 bits, which is 9 or 17; the last one is a stop bit whose value is not examined.
  if (eeprom_bits[1]) {
    if (n < b + 3) return;
    eeprom_read_addr = eeprom_request_address() * 8u;
    eeprom_read_pos = 0;
    eeprom_reading = true;
    eeprom_bits.clear();
    return;
  }
  // A write carries 64 data bits as well, so it completes at 73 or 81 bits. Nothing is stored
  // before that.
  if (n < b + 67) return;
  const u64 base = u64{eeprom_request_address()} * 8u;
  const u64 size = std::min<u64>(eeprom_size, kEepromCapacity);
  const u8* bits = eeprom_bits.data() + 2 + b;
  for (u32 i = 0; i < 8; ++i) {
    u8 byte = 0;
    // Data arrives with the highest bit of each byte first, so the bits 1,0,0,0,0,0,0,1 build
    // 0x81.
    for (u32 k = 0; k < 8; ++k) byte = static_cast<u8>((byte << 1) | (bits[i * 8 + k] ? 1 : 0));
    const u64 pos = base + i;
    if (pos < size && eeprom[pos] != byte) {
      eeprom[pos] = byte;
      dirty = true;
    }
  }
  eeprom_bits.clear();
  eeprom_end_read();
}

u16 GbaSave::eeprom_read_bit() {
  // Outside a read the line stays at 1, which is also what a game polling for the end of a write
  // sees.
  if (!eeprom_enabled || !eeprom_reading) return 1;
  const u32 p = eeprom_read_pos;
  u16 bit = 0;
  if (p >= 4) {
    // Positions 0 to 3 are the dummy zeros. Position 4 gives bit 7 of the first byte, position 12
    // bit 7 of the second, and position 67 bit 0 of the eighth.
    const u64 pos = u64{eeprom_read_addr} + (p - 4) / 8;
    const u64 size = std::min<u64>(eeprom_size, kEepromCapacity);
    if (pos < size) bit = (eeprom[pos] >> (7 - (p - 4) % 8)) & 1;
  }
  // The 68th bit ends the read by itself, and later calls return 1 until a new request is
  // complete.
  if (++eeprom_read_pos >= kEepromReadBits) eeprom_end_read();
  return bit;
}

// The order and widths here are the payload format, and read_payload must match them field for
// field. Each vector is preceded by its own 32-bit count, separate from the configured size.
void GbaSave::serialize(halvern::debug::SnapshotWriter& w) const {
  w.boolean(eeprom_enabled);
  w.boolean(dirty);
  w.u64(eeprom_size);
  w.u32(eeprom_addr_bits);
  w.u32(eeprom_block_mask);
  // The whole buffer is written whatever eeprom_size is, so this block has a fixed length of 8192
  // bytes.
  w.bytes(eeprom, sizeof eeprom);
  w.u32(static_cast<u32>(eeprom_bits.size()));
  w.bytes(eeprom_bits.data(), eeprom_bits.size());
  w.boolean(eeprom_reading);
  w.u32(eeprom_read_addr);
  w.u32(eeprom_read_pos);
  w.boolean(flash_enabled);
  w.u64(flash_size);
  w.u32(flash_banks);
  w.u8(flash_maker_id);
  w.u8(flash_device_id);
  w.u8(flash_state);
  w.boolean(flash_id_mode);
  w.u8(flash_bank);
  w.u32(static_cast<u32>(flash.size()));
  w.bytes(flash.data(), flash.size());
  w.boolean(sram_enabled);
  w.u64(sram_size);
  w.u32(static_cast<u32>(sram.size()));
  w.bytes(sram.data(), sram.size());
}

namespace {

// Reads over a copy of the reader's span; any block that is cut short or any size past
// the chips' limits makes the whole payload invalid.
class PayloadCursor {
 public:
  explicit PayloadCursor(const halvern::debug::SnapshotReader& r) : p_(r.cursor), end_(r.end) {}

  bool at_end() const { return p_ >= end_; }
  bool valid() const { return valid_; }
  void fail() { valid_ = false; }

  u64 uint(unsigned width) {
    // Values are little-endian: the bytes 01 02 00 00 read as 0x0201, or 513.
    if (!take(width)) return 0;
    const u8* s = p_ - width;
    u64 v = 0;
    for (unsigned i = 0; i < width; ++i) v |= u64{s[i]} << (8 * i);
    return v;
  }
  bool boolean() { return uint(1) != 0; }
  const u8* block(u64 n) {
    if (!take(n)) return nullptr;
    return p_ - n;
  }
  const u8* position() const { return p_; }

 private:
  bool take(u64 n) {
    // Failure is sticky: after one short block or fail(), every later read yields 0 or null
    // without moving. A parser can therefore run straight through and test valid() at the end.
    if (!valid_ || static_cast<u64>(end_ - p_) < n) {
      valid_ = false;
      return false;
    }
    p_ += n;
    return true;
  }
  const u8* p_;
  const u8* end_;
  bool valid_ = true;
};

}  // namespace

// Parses a payload over `next`, which holds the current state for the parts an older
// payload lacks. Returns where the payload ended, or null when it is refused.
const u8* GbaSave::read_payload(const halvern::debug::SnapshotReader& r, GbaSave& next) {
  PayloadCursor in(r);

  next.eeprom_enabled = in.boolean();
  next.dirty = in.boolean();
  next.eeprom_size = in.uint(8);
  next.eeprom_addr_bits = static_cast<u32>(in.uint(4));
  next.eeprom_block_mask = static_cast<u32>(in.uint(4));
  if (const u8* block = in.block(kEepromCapacity)) std::memcpy(next.eeprom, block, kEepromCapacity);
  const u32 bit_count = static_cast<u32>(in.uint(4));
  // Failing before the block is requested makes block() return null, so an oversized count never
  // reaches assign. The Flash and SRAM counts below rely on the same order.
  if (bit_count > kMaxRequestBits) in.fail();
  if (const u8* block = in.block(bit_count)) next.eeprom_bits.assign(block, block + bit_count);
  next.eeprom_reading = in.boolean();
  next.eeprom_read_addr = static_cast<u32>(in.uint(4));
  next.eeprom_read_pos = static_cast<u32>(in.uint(4));
  // The address width must stay within 14 bits so that the longest request still fits
  // kMaxRequestBits.
  if (next.eeprom_size > kEepromCapacity || next.eeprom_addr_bits > 14 ||
      next.eeprom_read_pos > kEepromReadBits)
    in.fail();

  // An older payload may stop after the EEPROM part, or after the Flash part.
  if (in.valid() && !in.at_end()) {
    next.flash_enabled = in.boolean();
    next.flash_size = in.uint(8);
    next.flash_banks = static_cast<u32>(in.uint(4));
    next.flash_maker_id = static_cast<u8>(in.uint(1));
    next.flash_device_id = static_cast<u8>(in.uint(1));
    next.flash_state = static_cast<u8>(in.uint(1));
    next.flash_id_mode = in.boolean();
    next.flash_bank = static_cast<u8>(in.uint(1));
    const u32 count = static_cast<u32>(in.uint(4));
    if (next.flash_size > kMaxFlash || next.flash_banks > 2 || count > kMaxFlash) in.fail();
    if (const u8* block = in.block(count)) next.flash.assign(block, block + count);

    if (in.valid() && !in.at_end()) {
      next.sram_enabled = in.boolean();
      next.sram_size = in.uint(8);
      const u32 sram_count = static_cast<u32>(in.uint(4));
      if (next.sram_size > kMaxSram || sram_count > kMaxSram) in.fail();
      if (const u8* block = in.block(sram_count)) next.sram.assign(block, block + sram_count);
    }
  }

  // On refusal `next` may already be partly overwritten, so callers have to discard it.
  return in.valid() ? in.position() : nullptr;
}

bool GbaSave::payload_acceptable(halvern::debug::SnapshotReader r) {
  GbaSave scratch;
  return read_payload(r, scratch) != nullptr;
}

bool GbaSave::deserialize(halvern::debug::SnapshotReader& r) {
  // Parsing into a copy keeps this object untouched on failure and carries over the parts a
  // shorter payload lacks.
  GbaSave next = *this;
  const u8* end = read_payload(r, next);
  if (!end) {
    r.ok = false;
    return false;
  }
  // Copying a vector does not keep its spare capacity, so the room for the longest request is
  // reserved again before the move hands the buffer over.
  next.eeprom_bits.reserve(kMaxRequestBits);
  *this = std::move(next);
  r.cursor = end;
  return true;
}

}  // namespace gba
