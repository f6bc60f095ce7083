// Shared pieces of the file-store harnesses: one private temporary folder per process, files
// written into it whole, and the input split into a file part and an operations part.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace fuzz_files {

// A folder of our own under the system's temporary folder, removed when the process ends.
// Never destroyed: the exit handler that removes it runs after static destructors. In memory
// where the system has such a folder: the stores sync every file they write.
inline const std::string& folder() {
  static const std::string* dir = [] {
    std::error_code ec;
    const std::filesystem::path shm("/dev/shm");
    const std::filesystem::path base = std::filesystem::is_directory(shm, ec) && access("/dev/shm", W_OK) == 0
                                           ? shm
                                           : std::filesystem::temp_directory_path();
    auto* templ = new std::string((base / "halvern-fuzz-XXXXXX").string());
    if (!mkdtemp(templ->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return templ;
  }();
  return *dir;
}

inline std::string path(const char* name) { return folder() + "/" + name; }

inline void write(const std::string& file, std::string_view text) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

inline std::string read(const std::string& file) {
  std::string out;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

inline void remove(const std::string& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

// Text up to the first NUL is the file; the bytes after it drive the operations.
struct Input {
  std::string_view text;
  std::string_view ops;
  size_t at = 0;
  Input(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    text = all.substr(0, nul);
    if (nul != std::string_view::npos) ops = all.substr(nul + 1);
  }
  bool more() const { return at < ops.size(); }
  uint8_t byte() { return at < ops.size() ? static_cast<uint8_t>(ops[at++]) : 0; }
};

// A failed write-then-read check: the harness stops with a message libFuzzer keeps.
[[noreturn]] inline void mismatch(const char* what) {
  std::fprintf(stderr, "write-then-read mismatch: %s\n", what);
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);  // the abort skips the exit handler
  std::abort();
}

// The cells that differ between two reads, then the failure.
template <typename T>
void require_same(const std::vector<T>& first, const std::vector<T>& second, const char* what) {
  if (first == second) return;
  if (first.size() != second.size()) std::fprintf(stderr, "%zu cells, then %zu\n", first.size(), second.size());
  for (size_t i = 0; i < first.size() && i < second.size(); ++i)
    if (!(first[i] == second[i])) {
      if constexpr (std::is_arithmetic_v<T>)
        std::fprintf(stderr, "cell %zu: %lld, then %lld\n", i, static_cast<long long>(first[i]),
                     static_cast<long long>(second[i]));
      else
        std::fprintf(stderr, "cell %zu differs\n", i);
    }
  mismatch(what);
}

}  // namespace fuzz_files
