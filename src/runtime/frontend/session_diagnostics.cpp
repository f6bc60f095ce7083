/*
 * Gathers the touch service's and the game's diagnostics into one JSON object in memory, writes it
 * in a single step and then trims the folder. The run's form of write_session_diagnostics only
 * turns start options into sources; the other form decides whether to write, names the file and
 * builds the text. Nothing is remembered between calls: what to delete is worked out from the file
 * names on disk.
 */
#include "runtime/frontend/session_diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "host/touch/touch_input.h"
#include "runtime/frontend/run_options.h"

namespace halvern {

namespace {

constexpr size_t kKeepFiles = 8;

void append_to_string(void* user, const char* data, u64 length) {
  if (length != 0) static_cast<std::string*>(user)->append(data, static_cast<size_t>(length));
}

// Age is judged by name, not by file time: decimal times with the same number of digits sort as
// text in time order. An error while listing ends the loop, and the files found so far are still
// trimmed.
void prune(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    const std::string name = p.filename().string();
    // The prefix is 8 characters long. A leftover ".json.tmp" has the extension ".tmp", so it is
    // neither counted nor removed.
    if (name.size() > 8 && name.compare(0, 8, "session-") == 0 && p.extension() == ".json") files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  // With 10 files, i = 0 and 1 are removed, then 10 - 2 = 8 ends the loop. With 8 or fewer the
  // first test fails, so the unsigned subtraction cannot wrap.
  for (size_t i = 0; files.size() - i > kKeepFiles; ++i) std::filesystem::remove(files[i], ec);
}

}  // namespace

bool session_diagnostics_enabled() {
  const char* v = std::getenv("HALVERN_SESSION_DIAGNOSTICS");
  return v != nullptr && v[0] != '\0' && v[0] != '0';
}

std::string write_session_diagnostics(const SessionDiagnosticsSources& sources, const char* reason, u64 frame) {
  if (!sources.touch_handler && !sources.writer) return {};
  if (!session_diagnostics_enabled()) return {};
  const std::filesystem::path dir = sources.base / "diagnostics";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);

  const long long t = sources.unix_time >= 0 ? sources.unix_time : static_cast<long long>(std::time(nullptr));
  char name[96];
  // reason goes unescaped into both the name and the JSON, so it has to be a short word without
  // quotes or slashes.
  std::snprintf(name, sizeof name, "session-%lld-%llu-%s.json", t, static_cast<unsigned long long>(frame), reason);

  std::string text;
  text.reserve(1u << 20);
  char head[160];
  std::snprintf(head, sizeof head, "{\"reason\":\"%s\",\"unix_time\":%lld,\"frame\":%llu,\"touch\":", reason, t,
                static_cast<unsigned long long>(frame));
  text += head;
  text += sources.touch_json ? sources.touch_json() : std::string("null");
  text += ",\"game\":";
  std::string game;
  if (sources.writer) sources.writer(&append_to_string, &game);
  // A writer that appends nothing counts as no writer; null keeps the object valid JSON.
  text += game.empty() ? std::string("null") : game;
  text += "}\n";

  const std::filesystem::path final_path = dir / name;
  const std::filesystem::path tmp_path = dir / (std::string(name) + ".tmp");
  // Written whole to the temporary file, flushed to the disk and renamed into place.
  if (!write_file_atomic(final_path.string(), text.data(), text.size())) {
    std::fprintf(stderr, "[halvern:runtime] session diagnostics write FAILED: %s\n", tmp_path.c_str());
    return {};
  }
  // Runs after the write, so the new file is counted among those kept.
  prune(dir);
  std::fprintf(stderr, "[halvern:runtime] session diagnostics (%s): %s (%zu bytes)\n", reason, final_path.c_str(),
               text.size());
  std::fflush(stderr);
  return final_path.string();
}

void write_session_diagnostics(const RunOptions& options, const char* reason, u64 frame,
                               const std::function<std::string()>& touch_json) {
  if (options.touch_handler == nullptr && options.diagnostics_writer == nullptr) return;
  SessionDiagnosticsSources sources;
  sources.touch_handler = options.touch_handler != nullptr;
  if (options.diagnostics_writer) {
    const DiagnosticsWriterFn writer = options.diagnostics_writer;
    sources.writer = [writer](DiagnosticsAppendFn append, void* user) { writer(append, user); };
  }
  sources.touch_json = touch_json ? touch_json : [] { return TouchHub::instance().diagnostics_json(); };
  write_session_diagnostics(sources, reason, frame);
}

}  // namespace halvern
