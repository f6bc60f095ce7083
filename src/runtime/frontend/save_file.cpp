#include "runtime/frontend/save_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_io.h"

namespace halvern {

namespace fs = std::filesystem;

namespace {
// Far above every chip (128 KiB at most), so an oversized save still gets its own message.
constexpr u64 kMaxSaveFileBytes = u64{16} << 20;
}  // namespace

std::string replace_extension(const std::string& path, const std::string& ext) {
  const size_t slash = path.find_last_of('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < name_at || dot == name_at) return path + ext;
  return path.substr(0, dot) + ext;
}

bool configure_save_chip(gba::GbaSave& save, const SaveConfiguration& config) {
  switch (config.type) {
    case gba::SaveType::Sram: save.configure_sram(config.size ? config.size : 32768); return true;
    case gba::SaveType::Flash64K: save.configure_flash(config.size ? config.size : 65536); return true;
    case gba::SaveType::Flash128K: save.configure_flash(config.size ? config.size : 131072); return true;
    case gba::SaveType::Eeprom: save.configure_eeprom(config.size ? config.size : 8192); return true;
    default: return false;
  }
}

bool load_save_file(gba::GbaSave& save, const std::string& path, bool quiet, std::string& error) {
  // Only a save that is really not there starts the chip erased: a save that cannot be checked
  // or read stops the run, or the next flush would overwrite it with an empty chip.
  std::vector<u8> bytes;
  const FileRead r = read_regular_file(path, kMaxSaveFileBytes, bytes, &error);
  if (r == FileRead::Missing) return true;
  if (r != FileRead::Ok) return false;
  const char* kind = "SRAM";
  const char* chip_word = "SRAM is";
  u64 chip = save.sram_size;
  if (save.flash_enabled && !save.sram_enabled) {
    kind = "flash";
    chip_word = "flash is";
    chip = save.flash_size;
  } else if (save.eeprom_enabled && !save.sram_enabled) {
    kind = "EEPROM";
    chip_word = "EEPROM is";
    chip = save.eeprom_size;
  }
  if (bytes.size() > chip) {
    error = "save file too large: " + path + " (" + std::to_string(bytes.size()) + " bytes, " + chip_word + " " +
             std::to_string(chip) + " bytes)";
    return false;
  }
  bool loaded = false;
  if (save.sram_enabled) loaded = save.load_sram_bytes(bytes.data(), bytes.size());
  else if (save.flash_enabled) loaded = save.load_flash_bytes(bytes.data(), bytes.size());
  else if (save.eeprom_enabled) loaded = save.load_eeprom_bytes(bytes.data(), bytes.size());
  if (!loaded) {
    error = std::string("failed to load ") + kind + " save " + path;
    return false;
  }
  if (!quiet)
    std::printf("save_loaded path=\"%s\" size=%zu/%zu\n", path.c_str(), bytes.size(), static_cast<size_t>(chip));
  return true;
}

namespace {

// The folder the save goes into, made with its parents as the flush makes it.
bool make_save_folder(const std::string& file, std::string* error) {
  const fs::path parent = fs::path(file).parent_path();
  if (parent.empty()) return true;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (!ec) return true;
  *error = "could not create save directory " + parent.string() + ": " + ec.message();
  return false;
}

// The temporary file of this flush (its name in tmp), written whole; error filled on failure,
// when nothing is left behind (on a full disk a partial temporary would keep the disk full).
bool write_temporary(const std::string& target, const std::vector<u8>& image, std::string& tmp, std::string* error) {
  if (!make_save_folder(target, error)) return false;
  // Named in messages by the name it is made from: the process id and random part that keep
  // two writers apart say nothing to the user.
  const std::string name = target + ".tmp";
  std::string why;
  if (write_synced_temporary(name, image.data(), image.size(), tmp, &why)) return true;
  *error = (why.find(": cannot create") != std::string::npos ? "could not open save file for write "
                                                               : "could not write save file ") +
           name + ": " + error_reason(why);
  return false;
}

// The file a flush of path replaces: the link's target for a link; error filled when there is
// none to write.
bool save_write_target(const std::string& path, std::string& target, std::string* error) {
  // A save reached through a link is written where the link leads, so the link stays; one that
  // leads nowhere is not replaced.
  target = path;
  std::string why;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !resolve_write_target(path, target, &why)) {
    *error = "could not write save file " + why;
    return false;
  }
  return true;
}

bool has_chip(const gba::GbaSave& save) { return save.sram_enabled || save.flash_enabled || save.eeprom_enabled; }

std::vector<u8> chip_image(const gba::GbaSave& save) {
  return save.sram_enabled ? save.sram_bytes() : save.flash_enabled ? save.flash_bytes() : save.eeprom_bytes();
}

// The image through its temporary file; error holds the line to print on failure.
bool write_save_image(const std::vector<u8>& image, const std::string& path, std::string* error) {
  std::string target;
  if (!save_write_target(path, target, error)) return false;
  std::string tmp;
  if (!write_temporary(target, image, tmp, error)) return false;
  // rename replaces the old save in one step; it is never removed first, so a failure here
  // leaves it as it was. The temporary file is on the disk already; the folder follows.
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    *error = std::string("save rename failed: ") + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  sync_parent_folder(target);
  return true;
}

void report_flush(bool ok, const std::string& error, const std::string& path, size_t size, bool quiet) {
  if (!ok) {
    std::fprintf(stderr, "[halvern:runtime] %s\n", error.c_str());
  } else if (!quiet) {
    std::printf("save_flushed path=\"%s\" size=%zu\n", path.c_str(), size);
  }
}

}  // namespace

bool check_save_writable(const std::string& path, std::string& error) {
  // A name the flush would put a file into rather than at: "sub/", "sub/.", "..".
  const std::string name = fs::path(path).filename().string();
  if (path.empty() || name.empty() || name == "." || name == "..") {
    error = "save path names a folder: " + path;
    return false;
  }
  std::string target;
  if (!save_write_target(path, target, &error)) return false;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "save path names a folder: " + path;
    return false;
  }
  if (!make_save_folder(target, &error)) return false;
  // A temporary of this run's own beside the target, where the flush makes its own.
  std::string why;
  if (!can_create_beside(target, &why)) {
    error = "could not write save file " + path + ": " + error_reason(why);
    return false;
  }
  return true;
}

bool flush_save_file(gba::GbaSave& save, const std::string& path, bool quiet, std::string* failure) {
  if (!has_chip(save) || path.empty() || !save.dirty) return true;
  const std::vector<u8> image = chip_image(save);
  std::string error;
  const bool ok = write_save_image(image, path, &error);
  if (ok) save.dirty = false;
  report_flush(ok, error, path, image.size(), quiet);
  if (!ok && failure) *failure = error;
  return ok;
}

BackgroundSaveFlush::~BackgroundSaveFlush() {
  if (thread_.joinable()) thread_.join();
}

void BackgroundSaveFlush::start(gba::GbaSave& save, const std::string& path) {
  if (thread_.joinable() || !has_chip(save) || path.empty() || !save.dirty) return;
  std::vector<u8> image = chip_image(save);
  save.dirty = false;
  path_ = path;
  size_ = image.size();
  ok_ = false;
  error_.clear();
  ended_.store(false, std::memory_order_relaxed);
  thread_ = std::thread([this, image = std::move(image)] {
    ok_ = write_save_image(image, path_, &error_);
    ended_.store(true, std::memory_order_release);
  });
}

bool BackgroundSaveFlush::poll(gba::GbaSave& save, bool quiet) {
  if (!thread_.joinable()) return true;
  if (!ended_.load(std::memory_order_acquire)) return false;
  finish(save, quiet);
  return true;
}

void BackgroundSaveFlush::finish(gba::GbaSave& save, bool quiet) {
  if (!thread_.joinable()) return;
  thread_.join();
  // A failed write leaves the old save in place; the image is due again.
  if (!ok_) save.dirty = true;
  report_flush(ok_, error_, path_, size_, quiet);
  failure_ = ok_ ? std::string() : error_;
  ++reports_;
}

}  // namespace halvern
