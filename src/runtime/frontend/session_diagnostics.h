// Small JSON files written when a run may end or be interrupted, for games with touch input or
// their own diagnostics. Off unless HALVERN_SESSION_DIAGNOSTICS is on.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "common/types.h"

namespace halvern {

struct RunOptions;

// Appends length bytes of data to the game's text.
using DiagnosticsAppendFn = void (*)(void* user, const char* data, u64 length);
// A game writer: appends one JSON value through append.
using GameDiagnosticsFn = std::function<void(DiagnosticsAppendFn append, void* user)>;

struct SessionDiagnosticsSources {
  bool touch_handler = false;
  GameDiagnosticsFn writer;                 // empty when the game has none
  std::function<std::string()> touch_json;  // the touch service's diagnostics object
  std::filesystem::path base = ".";         // the folder "diagnostics" goes under this
  s64 unix_time = -1;                       // -1: the current time
};

// On: set, not empty and not starting with '0'.
bool session_diagnostics_enabled();

// Writes "diagnostics/session-<time>-<frame>-<reason>.json" through a ".tmp" file and a rename,
// keeps the newest eight. Returns the final path, or empty when nothing was written.
std::string write_session_diagnostics(const SessionDiagnosticsSources& sources, const char* reason, u64 frame);

// The run's form: the start options decide whether there is anything to write.
void write_session_diagnostics(const RunOptions& options, const char* reason, u64 frame,
                               const std::function<std::string()>& touch_json);

}  // namespace halvern
