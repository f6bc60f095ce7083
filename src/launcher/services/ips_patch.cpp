/*
 * Applies IPS, IPS32 and BPS patches to a source image in memory, with rom_patch_apply choosing
 * the applier from the leading magic. The IPS route copies the source and overwrites or extends it
 * record by record. The BPS route checks checksums first and then builds a new target from a
 * stream of copy actions. Both work in a buffer of their own and set the outputs only on success,
 * when the caller takes over a malloc'd block; on failure they free it and return 0.
 */
#include "launcher/services/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "launcher/services/crc32.h"

namespace {

// Three little-endian CRC-32 values: source, target, then the patch up to its last four bytes.
constexpr size_t kBpsFooter = 12;
constexpr size_t kBpsMinPatch = 4 + 3 + kBpsFooter;  // magic, three one-byte numbers, footer

bool starts_with(const u8* p, size_t size, const char* magic) {
  const size_t n = std::strlen(magic);
  return size >= n && std::memcmp(p, magic, n) == 0;
}

// Each byte is widened before shifting, so the top one can't run into a sign bit. Bytes 78 56 34
// 12 give 0x12345678.
u32 read_le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Growable output of the IPS applier; every size passes the target cap before it is used.
struct Output {
  u8* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  // Makes the output at least `end` bytes long, zero-filling what is new.
  bool extend_to(size_t end) {
    if (end <= size) return true;
    if (end > capacity) {
      size_t cap = capacity ? capacity : 4096;
      while (cap < end) cap = cap > kRomPatchMaxTarget / 2 ? end : cap * 2;
      u8* grown = static_cast<u8*>(std::realloc(data, cap));
      if (!grown) return false;
      data = grown;
      capacity = cap;
    }
    // Covers the gap when a record starts beyond the current end, and memory from malloc or
    // realloc that was never written.
    std::memset(data + size, 0, end - size);
    size = end;
    return true;
  }
};

// A BPS variable-length number: at most 10 bytes, ending before `limit`, without overflow.
bool read_bps_number(const u8* p, size_t& pos, size_t limit, u64& value) {
  u64 data = 0;
  u64 shift = 1;
  for (int i = 0; i < 10; ++i) {
    if (pos >= limit) return false;
    const u8 x = p[pos++];
    u64 part;
    if (__builtin_mul_overflow(u64(x & 0x7F), shift, &part) || __builtin_add_overflow(data, part, &data))
      return false;
    if (x & 0x80) {
      value = data;
      return true;
    }
    if (__builtin_mul_overflow(shift, u64(128), &shift) || __builtin_add_overflow(data, shift, &data)) return false;
  }
  return false;
}

// Adds a signed BPS relative offset (bit 0 the sign) to `base`, which must stay 0 or more.
bool apply_relative(u64 encoded, u64& base) {
  // An encoded 6 moves forward by 3 and 7 moves back by 3.
  const u64 magnitude = encoded >> 1;
  if (encoded & 1) {
    if (magnitude > base) return false;
    base -= magnitude;
    return true;
  }
  return !__builtin_add_overflow(base, magnitude, &base);
}

bool bps_arguments_ok(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
                      size_t* out_size) {
  return out && out_size && (source || source_size == 0) && patch && patch_size >= kBpsMinPatch &&
         starts_with(patch, patch_size, "BPS1");
}

}  // namespace

int ips_detect_format(const u8* patch, size_t size) {
  if (!patch || size < 4) return 0;
  if (starts_with(patch, size, "PATCH")) return 1;
  if (size > 4 && starts_with(patch, size, "IPS32")) return 2;
  if (starts_with(patch, size, "BPS1")) return 3;
  return 0;
}

int ips_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
              size_t* out_size) {
  if (!out || !out_size || (!source && source_size) || !patch || patch_size <= 4) return 0;
  const bool ips32 = starts_with(patch, patch_size, "IPS32");
  if (!ips32 && !starts_with(patch, patch_size, "PATCH")) return 0;
  // IPS offsets take three bytes and IPS32 offsets four; the terminator has the same length, so
  // both are read at the same position.
  const size_t offset_len = ips32 ? 4 : 3;
  const char* terminator = ips32 ? "EEOF" : "EOF";
  if (patch_size < 5 + offset_len) return 0;

  Output o;
  o.capacity = source_size ? source_size : 4096;
  o.data = static_cast<u8*>(std::malloc(o.capacity));
  if (!o.data) return 0;
  if (source_size) std::memcpy(o.data, source, source_size);
  o.size = source_size;

  size_t pos = 5;
  bool ok = true;
  // A patch may end without its terminator once fewer bytes than an offset field remain.
  while (pos + offset_len <= patch_size) {
    // Tested before the bytes are taken as an offset, so a record at 0x454F46, the letters EOF,
    // can't be expressed in plain IPS. Whatever follows the terminator isn't read.
    if (std::memcmp(patch + pos, terminator, offset_len) == 0) break;
    size_t offset = 0;
    // Big-endian, unlike the BPS footer: 01 02 03 gives 0x010203.
    for (size_t i = 0; i < offset_len; ++i) offset = offset << 8 | patch[pos + i];
    pos += offset_len;
    if (pos + 2 > patch_size) {
      ok = false;
      break;
    }
    const size_t size = size_t(patch[pos]) << 8 | patch[pos + 1];
    pos += 2;
    size_t length;
    const u8* data = nullptr;
    u8 fill = 0;
    // A non-zero size is followed by that many literal bytes. Zero announces a run instead: a
    // two-byte length and one fill byte, so 00 00 00 05 FF writes FF five times.
    if (size) {
      if (size > patch_size - pos) {
        ok = false;
        break;
      }
      length = size;
      data = patch + pos;
      pos += size;
    } else {
      if (pos + 3 > patch_size) {
        ok = false;
        break;
      }
      length = size_t(patch[pos]) << 8 | patch[pos + 1];
      fill = patch[pos + 2];
      pos += 3;
    }
    const size_t end = offset + length;
    // The cap applies only to growth, so a source already above it can still be patched within its
    // own length.
    if (end > o.size && end > kRomPatchMaxTarget) {
      ok = false;
      break;
    }
    if (!o.extend_to(end)) {
      ok = false;
      break;
    }
    if (data)
      std::memcpy(o.data + offset, data, length);
    else
      std::memset(o.data + offset, fill, length);
  }
  if (!ok) {
    std::free(o.data);
    return 0;
  }
  *out = o.data;
  *out_size = o.size;
  return 1;
}

int bps_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
              size_t* out_size) {
  if (!bps_arguments_ok(source, source_size, patch, patch_size, out, out_size)) return 0;
  const size_t footer = patch_size - kBpsFooter;
  // The patch's own checksum comes first, so a damaged patch is rejected before its fields are
  // used. The source checksum then ties the patch to exactly this input.
  if (lanternui_crc32_compute(patch, patch_size - 4) != read_le32(patch + patch_size - 4)) return 0;
  if (lanternui_crc32_compute(source, source_size) != read_le32(patch + footer)) return 0;

  size_t pos = 4;
  u64 declared_source = 0, target_size = 0, metadata_size = 0;
  if (!read_bps_number(patch, pos, footer, declared_source) || !read_bps_number(patch, pos, footer, target_size) ||
      !read_bps_number(patch, pos, footer, metadata_size))
    return 0;
  if (declared_source != source_size || metadata_size > footer - pos) return 0;
  // Metadata is skipped unread; the check before it keeps pos at or below footer.
  pos += size_t(metadata_size);
  if (target_size > kRomPatchMaxTarget) return 0;

  const size_t target_len = size_t(target_size);
  // An empty target still gets one byte, so a null pointer can only mean that allocation failed.
  u8* target = static_cast<u8*>(std::malloc(target_len ? target_len : 1));
  if (!target) return 0;
  size_t written = 0;
  // Two separate cursors that persist between actions; each relative offset starts from where the
  // last copy of its kind ended.
  u64 source_rel = 0, target_rel = 0;
  bool ok = true;
  while (ok && written < target_len) {
    u64 action;
    if (!read_bps_number(patch, pos, footer, action)) {
      ok = false;
      break;
    }
    // The low two bits pick the action and the rest is the length less one: 9 means action 1 with
    // 3 bytes. The length is at least 1, so each completed action moves the output forward.
    const u64 length = (action >> 2) + 1;
    if (length > target_len - written) {
      ok = false;
      break;
    }
    const size_t len = size_t(length);
    switch (action & 3) {
      case 0:  // source read: the source bytes at the output position
        if (written + len > source_size) {
          ok = false;
          break;
        }
        std::memcpy(target + written, source + written, len);
        written += len;
        break;
      case 1:  // target read: bytes from the patch
        if (len > footer - pos) {
          ok = false;
          break;
        }
        std::memcpy(target + written, patch + pos, len);
        pos += len;
        written += len;
        break;
      case 2: {  // source copy
        u64 rel;
        // Comparing len with what remains after source_rel avoids a sum that could wrap.
        if (!read_bps_number(patch, pos, footer, rel) || !apply_relative(rel, source_rel) ||
            source_rel > source_size || len > source_size - source_rel) {
          ok = false;
          break;
        }
        std::memcpy(target + written, source + source_rel, len);
        source_rel += len;
        written += len;
        break;
      }
      default: {  // target copy: byte by byte, so an overlapping copy repeats what it just wrote
        u64 rel;
        if (!read_bps_number(patch, pos, footer, rel) || !apply_relative(rel, target_rel)) {
          ok = false;
          break;
        }
        for (size_t i = 0; i < len; ++i) {
          // Only bytes already written may be read. With written at 4 and target_rel at 3, a
          // length of 3 repeats byte 3 into positions 4, 5 and 6.
          if (target_rel >= written) {
            ok = false;
            break;
          }
          target[written++] = target[target_rel++];
        }
        break;
      }
    }
  }
  // Leftover action bytes count as failure even when the target is complete, and the result must
  // match the target checksum.
  if (ok) ok = pos == footer && lanternui_crc32_compute(target, target_len) == read_le32(patch + footer + 4);
  if (!ok) {
    std::free(target);
    return 0;
  }
  *out = target;
  *out_size = target_len;
  return 1;
}

int rom_patch_apply(const u8* source, size_t source_size, const u8* patch, size_t patch_size, u8** out,
                    size_t* out_size) {
  // Detection only looks at the magic; each applier checks the arguments and sizes itself.
  switch (ips_detect_format(patch, patch_size)) {
    case 1:
    case 2:
      return ips_apply(source, source_size, patch, patch_size, out, out_size);
    case 3:
      return bps_apply(source, source_size, patch, patch_size, out, out_size);
    default:
      return 0;
  }
}
