/*
 * Stores one payload per slot in a file with a fixed header, an identity string and a checksum,
 * and reads it back with a fallback to the previous version. Both directions first fold the key to
 * a canonical name, so file names are built from checked characters. An ordinary write builds the
 * full image in memory, puts it in a temporary, moves the current file to the backup name and then
 * the temporary into its place. Reading checks the current file down to its checksum and identity,
 * and turns to the backup when that file is absent or damaged.
 */
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/file_io.h"
#include "debug/mod_state/mod_state.h"

namespace halvern::debug {

namespace {

namespace fs = std::filesystem;

constexpr char kSidecarMagic[8] = {'G', 'B', 'A', 'M', 'O', 'D', 'S', '1'};
// Largest image the writer can produce, 24 + 256 + 16777216 = 16777496 bytes; the reader uses it
// as its cap.
constexpr std::size_t kMaxSidecarFile = kSidecarHeaderBytes + kMaxSidecarIdentity + kMaxSidecarPayload;

// The order of checks gives these their meaning: kIdentityMismatch is reported only for a file
// whose checksum already matched.
enum class SidecarReadResult { kLoaded = 0, kAbsent = 1, kDamaged = 2, kIdentityMismatch = 3 };

bool fail(std::string* err, const char* message) {
  if (err) *err = message;
  return false;
}

::u32 crc32_of(const ::u8* data, std::size_t size) {
  // Built on first use; an entry is the result of eight shift steps on one byte value, so the loop
  // below needs one lookup per byte.
  static const auto table = [] {
    struct T {
      ::u32 v[256];
    } t{};
    for (::u32 i = 0; i < 256; ++i) {
      ::u32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  ::u32 crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Least significant byte first whatever the host order: 1 is stored as 01 00 00 00.
void put32(::u8* p, ::u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<::u8>(v >> (8 * i));
}

::u32 get32(const ::u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<::u32>(p[3]) << 24); }

// True for "C:mods" and "C:", whose meaning depends on the current directory of that drive;
// "C:/mods" and "mods" give false. The test looks at the text alone, so it gives the same answer
// on platforms without drives.
bool is_drive_relative_path(const fs::path& dir) {
  const std::u8string u8 = dir.u8string();
  const std::string text(u8.begin(), u8.end());
  if (text.size() < 2) return false;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (!letter || text[1] != ':') return false;
  return text.size() == 2 || (text[2] != '/' && text[2] != '\\');
}

SidecarReadResult read_sidecar_file(const fs::path& path, const std::string& identity, std::vector<::u8>* payload) {
  std::vector<::u8> image;
  const FileRead read = read_regular_file(path.string(), kMaxSidecarFile, image, nullptr);
  if (read == FileRead::Missing) return SidecarReadResult::kAbsent;
  if (read != FileRead::Ok || image.size() < kSidecarHeaderBytes ||
      std::memcmp(image.data(), kSidecarMagic, sizeof kSidecarMagic) != 0)
    return SidecarReadResult::kDamaged;
  const std::size_t size = image.size();
  const ::u32 version = get32(&image[8]);
  const ::u32 identity_length = get32(&image[12]);
  const ::u32 payload_length = get32(&image[16]);
  if (version != 1 || identity_length > kMaxSidecarIdentity || payload_length > kMaxSidecarPayload)
    return SidecarReadResult::kDamaged;
  // The lengths must account for the file exactly: identity 5 and payload 10 need 24 + 5 + 10 = 39
  // bytes. The caps tested above keep this sum from overflowing, and equality keeps the later
  // offsets inside image.
  if (size != kSidecarHeaderBytes + identity_length + payload_length) return SidecarReadResult::kDamaged;
  const ::u32 stored_crc = get32(&image[20]);
  std::vector<::u8> zeroed(image);
  // The checksum was taken while its own field was zero, so the same state is rebuilt in a copy
  // before comparing.
  put32(&zeroed[20], 0);
  if (crc32_of(zeroed.data(), zeroed.size()) != stored_crc) return SidecarReadResult::kDamaged;
  const ::u8* id = image.data() + kSidecarHeaderBytes;
  if (identity_length != identity.size() || std::memcmp(id, identity.data(), identity_length) != 0)
    return SidecarReadResult::kIdentityMismatch;
  // payload is touched on this path alone; after any other result it keeps what the caller had.
  payload->assign(id + identity_length, id + identity_length + payload_length);
  return SidecarReadResult::kLoaded;
}

}  // namespace

bool canonical_mod_slot_key(const std::string& key, std::string* out, std::string* err) {
  if (!out || key.empty() || key.size() > kMaxSlotKeyLength) return fail(err, "mod state: invalid slot key");
  std::string folded;
  folded.reserve(key.size());
  for (const char ch : key) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Folding case makes "Slot1" and "slot1" one slot, also on file systems that tell them apart.
    if (c >= 'A' && c <= 'Z')
      folded.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      folded.push_back(ch);
    else
      return fail(err, "mod state: slot key contains unsafe characters");
  }
  if (folded[0] == '-' || folded[0] == '_') return fail(err, "mod state: slot key must start alphanumeric");
  *out = std::move(folded);
  return true;
}

bool write_mod_state_slot(const fs::path& dir, const std::string& key, const std::string& identity,
                          const std::vector<::u8>& payload, std::string* err) {
  std::string k;
  if (!canonical_mod_slot_key(key, &k, err)) return false;
  if (is_drive_relative_path(dir)) return fail(err, "mod state: drive-relative sidecar directory rejected");
  if (identity.size() > kMaxSidecarIdentity || payload.size() > kMaxSidecarPayload)
    return fail(err, "mod state: sidecar identity or payload too large");
  std::error_code ec;
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec) return fail(err, "mod state: cannot create sidecar directory");
  }
  const fs::path current = dir / (k + ".mods");
  const fs::path temporary = dir / (k + ".tmp");
  const fs::path backup = dir / (k + ".bak");

  std::vector<::u8> image(kSidecarHeaderBytes + identity.size() + payload.size());
  std::memcpy(image.data(), kSidecarMagic, sizeof kSidecarMagic);
  put32(&image[8], 1);
  put32(&image[12], static_cast<::u32>(identity.size()));
  put32(&image[16], static_cast<::u32>(payload.size()));
  if (!identity.empty()) std::memcpy(&image[kSidecarHeaderBytes], identity.data(), identity.size());
  if (!payload.empty()) std::memcpy(&image[kSidecarHeaderBytes + identity.size()], payload.data(), payload.size());
  // Computed last, once the other fields are in; bytes 20 to 23 are still zero from the vector's
  // construction, as the reader expects.
  put32(&image[20], crc32_of(image.data(), image.size()));

  // As for every crash-safe file: a FIFO, a device or a broken link there is never replaced.
  std::string target;
  if (!resolve_write_target(current.string(), target)) return fail(err, "mod state: sidecar is not a regular file");
  if (target != current.string()) {
    // A link is written through, so the file it names cannot be renamed away: its bytes become
    // the backup by a copy, then it is replaced in place.
    std::vector<::u8> old;
    if (read_regular_file(target, kMaxSidecarFile, old) != FileRead::Ok ||
        !write_file_atomic(backup.string(), old.data(), old.size()))
      return fail(err, "mod state: cannot make sidecar backup");
    if (!write_file_atomic(target, image.data(), image.size()))
      return fail(err, "mod state: atomic sidecar replacement failed (backup retained)");
    return true;
  }
  // A temporary of this write's own, so that two writers of one slot never rename each other's
  // unfinished file into place; every failure below takes it away again.
  std::string tmp;
  if (!write_synced_temporary(temporary.string(), image.data(), image.size(), tmp, nullptr))
    return fail(err, "mod state: temporary sidecar write failed");
  // The previous file becomes the backup by a rename that replaces the older
  // backup in one step, so no version is deleted before its successor is in place.
  if (fs::exists(current, ec)) {
    fs::rename(current, backup, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return fail(err, "mod state: cannot make sidecar backup");
    }
  }
  // Once a previous file has been moved away, the slot has only its backup until this rename
  // succeeds; read_mod_state_slot loads that backup if the write stops here.
  fs::rename(tmp, current, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return fail(err, "mod state: atomic sidecar replacement failed (backup retained)");
  }
  sync_parent_folder(current.string());
  return true;
}

bool read_mod_state_slot(const fs::path& dir, const std::string& key, const std::string& identity,
                         std::vector<::u8>* payload, std::string* err) {
  if (!payload) return fail(err, "mod state: null payload output");
  std::string k;
  if (!canonical_mod_slot_key(key, &k, err)) return false;
  if (is_drive_relative_path(dir)) return fail(err, "mod state: drive-relative sidecar directory rejected");
  switch (read_sidecar_file(dir / (k + ".mods"), identity, payload)) {
    case SidecarReadResult::kLoaded: return true;
    // A mismatch in the current file is final: the backup is not tried, so an older file cannot
    // stand in for one that belongs elsewhere.
    case SidecarReadResult::kIdentityMismatch: return fail(err, "mod state: sidecar identity mismatch");
    default: break;
  }
  switch (read_sidecar_file(dir / (k + ".bak"), identity, payload)) {
    case SidecarReadResult::kLoaded: return true;
    case SidecarReadResult::kIdentityMismatch: return fail(err, "mod state: backup identity mismatch");
    default: return fail(err, "mod state: no valid sidecar slot");
  }
}

}  // namespace halvern::debug
