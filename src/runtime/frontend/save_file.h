// The cartridge save file: the raw image of the save chip, written through a temporary file.
#pragma once
#include <atomic>
#include <string>
#include <thread>

#include "gba/cartridge/backup/gba_save.h"
#include "runtime/frontend/save_config.h"

namespace halvern {

// The last path component's extension (from its last dot, unless that dot starts the component)
// replaced by ext, or ext appended when there is none.
std::string replace_extension(const std::string& path, const std::string& ext);

// Configures the chip for the resolved type (a size of 0 takes the type's default); false for no chip.
bool configure_save_chip(gba::GbaSave& save, const SaveConfiguration& config);

// Reads an existing save file into the configured chip. A missing file is no error (the chip
// stays erased). false with why in error: unreadable, larger than the chip, refused by the chip.
bool load_save_file(gba::GbaSave& save, const std::string& path, bool quiet, std::string& error);

// Whether a flush can write the save at path, found out before the run starts: a path that names
// a folder is refused, and a file of its own is created and removed where the flush's temporary
// goes (its folder made as the flush makes it). false with why in error.
bool check_save_writable(const std::string& path, std::string& error);

// Writes the chip's image when it is dirty. True when there was nothing to write or the file was
// written (dirty cleared); false after a failure, which it has reported (dirty stays set), with
// the reported text in failure when given.
bool flush_save_file(gba::GbaSave& save, const std::string& path, bool quiet, std::string* failure = nullptr);

// flush_save_file on a thread of its own, so that the flushes to the disk do not hold up the
// run: one write at a time, reported as flush_save_file reports it by the call that sees it
// end. A failed write marks the chip dirty again. Wait for it (finish) before any other
// write of the same file.
class BackgroundSaveFlush {
 public:
  BackgroundSaveFlush() = default;
  BackgroundSaveFlush(const BackgroundSaveFlush&) = delete;
  BackgroundSaveFlush& operator=(const BackgroundSaveFlush&) = delete;
  ~BackgroundSaveFlush();

  // Takes the image of a dirty chip (now clean) and starts writing it, unless a write is under way.
  void start(gba::GbaSave& save, const std::string& path);
  bool busy() const { return thread_.joinable(); }
  // Reports a write that has ended; true when none is under way any more.
  bool poll(gba::GbaSave& save, bool quiet);
  // Waits for the write under way, if any, and reports it.
  void finish(gba::GbaSave& save, bool quiet);
  // How many writes have been reported; what the last one reported when it failed, else empty.
  u64 reports() const { return reports_; }
  const std::string& failure() const { return failure_; }

 private:
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::string path_;
  size_t size_ = 0;
  bool ok_ = false;
  std::string error_;
  u64 reports_ = 0;
  std::string failure_;
};

}  // namespace halvern
