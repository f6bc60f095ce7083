/*
 * Turns a BIOS or ROM spec and an optional path into the image's bytes. resolve_asset tries the
 * given path, then the path remembered in the program's folder, then asks with a dialog until a
 * file is accepted or the user cancels. All three sources go through load_and_validate, and an
 * accepted path from the first or last is remembered for later runs. A rejected given or
 * remembered path is passed over without a message, so an error returned from resolve_asset means
 * the dialog was cancelled.
 */
#include "runtime/frontend/asset_resolution.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "common/file_io.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/frame_pacer.h"

namespace fs = std::filesystem;

namespace halvern {

// The literal's own closing NUL follows the last written one and forms the empty text that ends
// the list.
const char kBiosDialogFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
const char kRomDialogFilter[] = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";

// Steps over each text and its NUL, two texts a round. For "A\0*.a\0" p goes from 0 to 2 to 6,
// where the closing NUL stops the loop. The texts must come in whole pairs, because the end is
// tested only before a description.
DialogFilter parse_dialog_filter(const char* filter) {
  if (!filter) return {{"All Files", "*.*"}};
  DialogFilter out;
  const char* p = filter;
  while (*p) {
    std::string description = p;
    p += description.size() + 1;
    std::string patterns = p;
    p += patterns.size() + 1;
    out.emplace_back(std::move(description), std::move(patterns));
  }
  return out;
}

AssetSpec bios_asset_spec(const Args& args) {
  AssetSpec s;
  s.display_name = "GBA BIOS";
  s.dialog_filter = kBiosDialogFilter;
  s.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
  s.cache_file = "bios.cfg";
  s.size = 16384;
  // An empty setting falls back to the build's digest; an empty ROM digest instead leaves SHA-1
  // unchecked.
  s.sha1 = args.bios_sha1.empty() ? retail_bios_sha1() : args.bios_sha1.c_str();
  s.crc32 = args.bios_crc32;
  s.strict = false;
  s.remember = true;
  return s;
}

AssetSpec rom_asset_spec(const Args& args) {
  AssetSpec s;
  s.display_name = args.short_name.empty() ? "game ROM" : args.short_name.c_str();
  s.dialog_filter = kRomDialogFilter;
  s.dialog_title = "Select the game ROM (.gba)";
  s.cache_file = "rom.cfg";
  // Zero turns the length check off, since cartridge images differ in size.
  s.size = 0;
  s.sha1 = args.rom_sha1.c_str();
  s.crc32 = args.rom_crc32;
  s.strict = false;
  s.remember = true;
  return s;
}

namespace {

// The error_code overload keeps a failed lookup from throwing; it counts as absent. A folder
// counts as existing.
bool entry_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// Ignores letter case, so an expected digest may be written either way. b must not be null.
bool digest_text_equal(const std::string& a, const char* b) {
  std::string bs(b);
  if (bs.size() != a.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(bs[i]))) return false;
  return true;
}

std::string hex8(u32 v) {
  // Eight digits and the NUL: a u32 never needs more.
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

}  // namespace

// A bare program name has no parent and gives "."; "bin/game" gives the absolute form of "bin",
// resolved against the working directory at the time of the call.
std::string asset_cache_folder(const std::string& program_path) {
  fs::path parent = fs::path(program_path).parent_path();
  if (program_path.empty() || parent.empty()) return ".";
  std::error_code ec;
  fs::path abs = fs::absolute(parent, ec);
  return ec ? parent.string() : abs.string();
}

void write_cache(const std::string& cache_path, const std::string& asset_path) {
  // A file that already says this is left alone: every run names the same images, and the
  // durable rewrite costs two flushes to the disk.
  std::string held;
  if (read_regular_file(cache_path, kMaxConfigFileBytes, held, nullptr) == FileRead::Ok && held == asset_path + '\n')
    return;
  write_path_file(cache_path, asset_path);
}

AssetResult load_and_validate(const std::string& path, const AssetSpec& spec) {
  AssetResult r;
  r.path = path;
  std::string read_error;
  r.bytes = read_file(path, &read_error);
  if (!read_error.empty()) {
    r.error = read_error;
    return r;
  }
  const std::string name = spec.display_name;
  if (r.bytes.empty()) {
    r.error = "read failed: " + path;
    return r;
  }
  // A wrong size is an error even when the spec is not strict; only a digest mismatch can be let
  // through.
  if (spec.size != 0 && r.bytes.size() != spec.size) {
    r.error = name + " size mismatch: got " + std::to_string(r.bytes.size()) + " bytes, expected " +
              std::to_string(spec.size) + " bytes.";
    return r;
  }
  r.sha1_hex = gba::sha1(r.bytes.data(), r.bytes.size()).hex();
  r.crc32 = gba::crc32(r.bytes.data(), r.bytes.size());
  const bool has_sha1 = spec.sha1 && *spec.sha1;
  const bool crc_ok = spec.crc32 == 0 || spec.crc32 == r.crc32;
  // A CRC32 of 0 means unchecked. With both values given, both must agree; with neither, any
  // non-empty file of an allowed size matches.
  const bool match = has_sha1 ? (digest_text_equal(r.sha1_hex, spec.sha1) && crc_ok) : crc_ok;
  if (match) {
    r.ok = true;
    return r;
  }
  std::string text = name + " hash mismatch:\n  SHA-1 got " + r.sha1_hex;
  if (has_sha1) text += std::string("\n        expected ") + spec.sha1;
  text += "\n  CRC32 got " + hex8(r.crc32);
  if (spec.crc32 != 0) text += "\n        expected " + hex8(spec.crc32);
  if (spec.strict) {
    r.error = text;
  } else {
    r.warning = text + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
    // The mismatch still counts as success, so callers must look at warning as well as ok.
    r.ok = true;
  }
  return r;
}

// Refuses an empty path or anything but a regular file before a byte is read, with no fallback to
// another source.
AssetResult validate_asset_path(const std::string& path, const AssetSpec& spec) {
  AssetResult r;
  if (path.empty()) {
    r.error = std::string(spec.display_name) + ": no file selected.";
    return r;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec) {
    r.path = path;
    r.error = std::string(spec.display_name) + ": file is missing or is not a regular file.";
    return r;
  }
  return load_and_validate(path, spec);
}

AssetResult resolve_asset(const std::string& given_path, const AssetSpec& spec, const std::string& program_path) {
  return resolve_asset(given_path, spec, program_path, desktop_file_picker());
}

AssetResult resolve_asset(const std::string& given_path, const AssetSpec& spec, const std::string& program_path,
                          FilePicker& picker) {
  const std::string cache_path = spec.cache_file ? (fs::path(asset_cache_folder(program_path)) / spec.cache_file).string()
                                                 : std::string();
  // A spec without a cache file name can't remember anything, whatever its remember field says.
  const bool remember = spec.remember && !cache_path.empty();

  if (!given_path.empty() && entry_exists(given_path)) {
    AssetResult r = load_and_validate(given_path, spec);
    if (r.ok) {
      if (remember) write_cache(cache_path, given_path);
      return r;
    }
  }

  if (remember) {
    std::string text;
    read_regular_file(cache_path, kMaxConfigFileBytes, text, nullptr);
    // Without a line break find gives npos and the whole text is taken. A line ending in "\r\n"
    // leaves a '\r', which is stripped below.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty()) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (!line.empty() && entry_exists(line)) {
        AssetResult r = load_and_validate(line, spec);
        if (r.ok) return r;  // a remembered path is never rewritten
      }
    }
  }

  const DialogFilter filter = parse_dialog_filter(spec.dialog_filter);
  const std::string name = spec.display_name;
  // Only an accepted file or a cancel leaves this loop. A picker that can show no dialog must
  // return nothing, as the desktop one does, or the loop would not end.
  for (;;) {
    std::optional<std::string> chosen = picker.open_file(spec.dialog_title ? spec.dialog_title : "", filter);
    if (!chosen || chosen->empty()) {
      AssetResult r;
      r.error = name + ": no file selected (dialog cancelled).";
      return r;
    }
    AssetResult r = load_and_validate(*chosen, spec);
    if (r.ok) {
      // A warning gets a box only for a file picked here; for the other two sources it just
      // travels in the result.
      if (!r.warning.empty()) picker.message_box(name, r.warning, MessageIcon::Warning);
      if (remember) write_cache(cache_path, *chosen);
      return r;
    }
    picker.message_box(name, r.error + "\n\nPlease pick a different file.", MessageIcon::Error);
  }
}

}  // namespace halvern
