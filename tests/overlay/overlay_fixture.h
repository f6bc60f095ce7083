// Shared pieces of the overlay tests: a fresh temporary folder, environment settings
// undone at the end of a test, fake compilers, and a console whose cartridge image the
// test writes.
#pragma once
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"

namespace overlay_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "overlay_test_XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data())) path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str(const std::string& sub = "") const { return sub.empty() ? path_.string() : (path_ / sub).string(); }

 private:
  fs::path path_;
};

// Sets or clears environment variables for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv& set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const char* name) {
    remember(name);
    unsetenv(name);
    return *this;
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  void remember(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An executable shell script standing in for a compiler.
inline std::string write_script(const fs::path& p, const std::string& body) {
  write_file(p, "#!/bin/sh\n" + body);
  chmod(p.c_str(), 0755);
  return p.string();
}

// Little-endian ARM words and Thumb halfwords of a code image.
inline void put32(std::vector<u8>& img, u32 off, u32 v) {
  for (int i = 0; i < 4; ++i) img[off + i] = u8(v >> (8 * i));
}
inline void put16(std::vector<u8>& img, u32 off, u16 v) {
  img[off] = u8(v);
  img[off + 1] = u8(v >> 8);
}

}  // namespace overlay_test
