// The ROM PATCH box (a patched copy of the verified image in the game's cache folder) and the
// game password (a 22-byte record in the save file, or one line of a text file).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/file_io.h"
#include "launcher/services/crc32.h"
#include "launcher/services/ips_patch.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/services/sha1.h"

namespace {

// Prepares a patched copy of the game image and reads or writes the game password, both on the
// shared LauncherModel. Choosing, clearing or toggling a patch only changes settings and drops the
// last prepared result; launcher_model_prepare_rom_patch then does the work, from image check
// through patching and digest check to the cache file, and records path and digest in the model.
// Password commits go to the save record when a save path is set, otherwise to the text file, and
// a successful write is followed by a reload, so model->password shows what was stored.
constexpr unsigned char kLmQrwPassMagic[8] = {'Q', 'R', 'W', 'P', 'A', 'S', 'S', 0};
// Layout: 8 magic bytes, a byte that must be 1, 12 digits at offsets 9 to 20, and the check byte
// at 21, so 8 + 1 + 12 + 1 = 22.
constexpr int kPassRecordSize = 22;
// Seed of the check byte: the low byte of djb2's 5381.
constexpr unsigned kPassSeed = 5381u & 0xFFu;

// Folds the 12 digit values, not their characters, into one byte. The seed is 5, so a first digit
// of 1 gives 5 ^ 1 = 4, and a second 1 gives (4 * 33) ^ 1 = 133. Reload and commit must share this
// function, or stored passwords would be refused.
unsigned pass_check(const unsigned char digits[12]) {
  unsigned h = kPassSeed ^ digits[0];
  for (int i = 1; i < 12; ++i) h = ((h * 33u) ^ digits[i]) & 0xFFu;
  return h & 0xFFu;
}

// True only when at least one expected checksum exists and each one that exists has matched. An
// image with nothing to compare against counts as unverified.
bool image_verified(const LauncherModel* m) {
  if (!m->rom_loaded) return false;
  const bool sha256 = m->rom_sha256 && m->rom_sha256_count > 0;
  const bool sha1 = m->rom_sha1 && m->rom_sha1_count > 0;
  if (!m->has_rom_crc32 && !sha256 && !sha1) return false;
  if ((m->has_rom_crc32 && !m->crc32_ok) || (sha256 && !m->sha256_ok) || (sha1 && !m->sha1_ok))
    return false;
  // The image's SHA-1 text becomes part of the cache file name, so it has to be present as well.
  return m->rom_sha1_hex[0] != 0;
}

// The 41 bytes hold 40 hex digits for the 20-byte digest plus the terminator.
std::string sha1_hex(const void* data, size_t size) {
  u8 digest[20];
  char hex[41];
  lanternui_sha1_compute(data, size, digest);
  lanternui_sha1_hex(digest, hex);
  return hex;
}

// The image's extension for the cache name, ".rom" when it has none short enough.
std::string cache_extension(const char* image) {
  // The search runs on the file name alone, so a dot in a folder name is not taken for an
  // extension.
  const char* name = lm_file_name(image);
  const char* dot = strrchr(name, '.');
  if (!dot || strlen(dot) >= 13) return ".rom";
  return dot;
}

// Stores the message for the box and returns 0, which lets the prepare step report and leave in
// one statement.
int fail(LauncherModel* m, const char* text) {
  lm_copy(m->rom_patch_status, text);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ROM PATCH box

void launcher_model_set_rom_patch(LauncherModel* model, const char* path) {
  // A new choice makes the earlier prepared copy stale, so its path, digest and status go too. A
  // non-empty path also switches the patch on, an empty one switches it off.
  if (!model || !model->offers_rom_patch) return;
  lm_copy(model->settings.rom_patch_path, path);
  model->patched_rom_path[0] = 0;
  model->patched_rom_sha1[0] = 0;
  model->rom_patch_status[0] = 0;
  model->settings.rom_patch_enabled = model->settings.rom_patch_path[0] ? 1 : 0;
}

// Unlike choosing a patch, this works even when the game does not offer patches, so leftover
// settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = 0;
  s.rom_patch_source[0] = 0;
  s.rom_patch_sha1[0] = 0;
  s.rom_patch_crc32[0] = 0;
  model->patched_rom_path[0] = 0;
  model->patched_rom_sha1[0] = 0;
  model->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* model) {
  if (!model || !model->offers_rom_patch) return;
  if (!model->settings.rom_patch_path[0]) {
    model->settings.rom_patch_enabled = 0;
    lm_copy(model->rom_patch_status, "Select a patch file first.");
    return;
  }
  // Either direction of the toggle forgets the prepared copy; it has to be prepared again before
  // its path is available.
  model->patched_rom_path[0] = 0;
  model->patched_rom_sha1[0] = 0;
  model->settings.rom_patch_enabled = model->settings.rom_patch_enabled ? 0 : 1;
}

// Returns 1 when the launcher may go on, with or without a patch, and 0 with rom_patch_status set
// when preparation failed.
int launcher_model_prepare_rom_patch(LauncherModel* model) {
  if (!model) return 1;
  LauncherModel* m = model;
  LauncherSettings& s = m->settings;
  // No patch in use is a success: the plain image is recorded as the source and the patch digests
  // are emptied.
  if (!m->offers_rom_patch || !s.rom_patch_enabled) {
    m->patched_rom_path[0] = 0;
    m->patched_rom_sha1[0] = 0;
    lm_copy(s.rom_patch_source, m->rom_path);
    s.rom_patch_sha1[0] = 0;
    s.rom_patch_crc32[0] = 0;
    return 1;
  }
  if (!image_verified(m)) return fail(m, "The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || lm_empty(m->rom_patch_cache_dir))
    return fail(m, "Patch file or cache directory is unavailable.");

  unsigned char* rom = nullptr;
  unsigned char* patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  if (!lm_read_whole_file(m->rom_path, &rom, &rom_size) ||
      !lm_read_whole_file(s.rom_patch_path, &patch, &patch_size)) {
    free(rom);
    return fail(m, "Could not read the source ROM or patch file.");
  }
  u8* out = nullptr;
  size_t out_size = 0;
  const int applied = rom_patch_apply(rom, rom_size, patch, patch_size, &out, &out_size);
  // The patch digest is taken before its buffer is freed, because the cache name needs it later.
  const std::string patch_hex = sha1_hex(patch, patch_size);
  free(rom);
  free(patch);
  if (!applied) return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");

  const std::string out_hex = sha1_hex(out, out_size);
  // The digests are compared as text, so letter case counts. This happens before the cache is
  // written, so output of an unexpected release does not reach the folder.
  if (!lm_empty(m->rom_patch_expected_sha1) && out_hex != m->rom_patch_expected_sha1) {
    free(out);
    return fail(m, "This executable was built for a different patch release.");
  }
  snprintf(s.rom_patch_crc32, sizeof s.rom_patch_crc32, "%08x", lanternui_crc32_compute(out, out_size));

  std::string name = m->rom_patch_cache_dir;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  // Image digest, patch digest and extension make the name, so a different image or patch gets a
  // different cache file and the same pair reuses one.
  name += std::string(m->rom_sha1_hex) + "-" + patch_hex + cache_extension(m->rom_path);
  if (name.size() >= 512) {
    free(out);
    return fail(m, "The patched-ROM cache path is too long.");
  }
  // Written to a temporary of its own beside name, synced and moved over the old copy: a reader
  // sees one whole image.
  std::string error;
  const bool wrote = halvern::write_file_atomic(name, out, out_size, &error);
  free(out);
  if (!wrote)
    return fail(m, error.find("rename failed") != std::string::npos
                       ? "Could not publish the patched-ROM cache."
                       : "Could not write the patched-ROM cache.");
  lm_copy(m->patched_rom_path, name.c_str());
  lm_copy(m->patched_rom_sha1, out_hex.c_str());
  lm_copy(s.rom_patch_source, m->rom_path);
  lm_copy(s.rom_patch_sha1, out_hex.c_str());
  lm_copy(m->rom_patch_status, "Patch prepared and checksum-verified.");
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Password

void launcher_model_password_reload(LauncherModel* model) {
  if (!model) return;
  // Emptied first, so each early return below leaves no password rather than an old one.
  model->password[0] = 0;
  // A save path takes precedence: when its record is missing or invalid, the text file is not
  // tried.
  if (!lm_empty(model->password_save_path)) {
    std::string rec_bytes;
    const u64 offset = model->password_offset > 0 ? static_cast<u64>(model->password_offset) : 0;
    if (halvern::read_regular_file_part(model->password_save_path, offset, kPassRecordSize, rec_bytes) !=
            halvern::FileRead::Ok ||
        rec_bytes.size() != size_t{kPassRecordSize})
      return;
    const auto* rec = reinterpret_cast<const unsigned char*>(rec_bytes.data());
    if (memcmp(rec, kLmQrwPassMagic, 8) != 0 || rec[8] != 1) return;
    // Digits are stored as values 1 to 8. Checking them here also keeps each to one printed
    // character, giving 14 in all, such as 1234-5678-1234.
    for (int i = 0; i < 12; ++i)
      if (rec[9 + i] < 1 || rec[9 + i] > 8) return;
    if (pass_check(rec + 9) != rec[21]) return;
    const unsigned char* d = rec + 9;
    snprintf(model->password, sizeof model->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1],
             d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (lm_empty(model->password_text_path)) return;
  // Only the first line matters; reading a little more finds its end.
  std::string text;
  if (halvern::read_regular_file_part(model->password_text_path, 0, 128, text) != halvern::FileRead::Ok) return;
  // Without a newline find returns npos, the largest size, so min picks 127 and the line is cut
  // there.
  const std::string line = text.substr(0, std::min(text.find('\n'), size_t{127}));
  size_t n = line.size();
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
  lm_copy(model->password, line.substr(0, n).c_str());
}

void launcher_model_password_commit(LauncherModel* model, const char* text) {
  if (!model) return;
  if (lm_empty(model->password_save_path)) {
    if (lm_empty(model->password_text_path)) return;
    // As for the record below: a file there that cannot be read (as the reload reads it) is
    // not replaced.
    std::string old;
    // Only Failed stops the write; other results let the file be written.
    if (halvern::read_regular_file_part(model->password_text_path, 0, 128, old) == halvern::FileRead::Failed) return;
    const std::string line = std::string(text ? text : "") + "\n";
    if (halvern::write_file_atomic(model->password_text_path, line.data(), line.size()))
      launcher_model_password_reload(model);
    return;
  }
  // An empty entry leaves the stored record as it is, whereas the text file above accepts an empty
  // line.
  if (lm_empty(text)) return;
  unsigned char digits[12];
  int count = 0;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '-') continue;
    // A character outside 1 to 8 or a thirteenth digit rejects the whole entry before the save is
    // touched.
    if (c < '1' || c > '8' || count == 12) return;
    digits[count++] = static_cast<unsigned char>(c - '0');
  }
  if (count != 12) return;

  const size_t size = model->password_file_size > 0 ? static_cast<size_t>(model->password_file_size) : 2048;
  const size_t offset = model->password_offset > 0 ? static_cast<size_t>(model->password_offset) : 0;
  // The file must reach the end of the record even if the configured size is smaller: size 2048
  // with offset 2040 needs 2062 bytes.
  const size_t need = size > offset + kPassRecordSize ? size : offset + kPassRecordSize;
  // The save is rewritten whole through a temp file; one that exists but cannot be read is
  // left alone rather than replaced by zeros.
  std::string bytes;
  const halvern::FileRead got = halvern::read_regular_file(model->password_save_path, kLmSaveSizeCap, bytes);
  if (got == halvern::FileRead::Failed) return;
  // Only grows the data, filling with zeros; a longer save keeps its length and its bytes outside
  // the record.
  if (bytes.size() < need) bytes.resize(need, '\0');
  unsigned char rec[kPassRecordSize];
  memcpy(rec, kLmQrwPassMagic, 8);
  rec[8] = 1;
  memcpy(rec + 9, digits, 12);
  rec[21] = static_cast<unsigned char>(pass_check(digits));
  memcpy(bytes.data() + offset, rec, sizeof rec);
  if (halvern::write_file_atomic(model->password_save_path, bytes.data(), bytes.size()))
    launcher_model_password_reload(model);
}
