// A run that refuses to start says why on standard error; the text is also kept, so an entry
// started without a terminal (a bare launch from the desktop) can show it in a window.
#pragma once
#include <string>

namespace halvern {

// Prints the formatted text to standard error and keeps it as the last refusal.
void refuse_start(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps text as the last refusal without printing it: a failure at the run's end whose own line
// is on standard error already, so that a bare launch shows it too. A windowed run's (windowed
// true) is shown after a start with arguments as well: its window is gone, and who played in it
// may have no terminal to read.
void keep_refusal(const std::string& text, bool windowed = false);

// The last refusal without its leading "[tag] " and its line end; empty when there was none.
std::string last_start_refusal();
// Whether the last refusal was kept by a windowed run.
bool last_refusal_windowed();
void clear_start_refusal();

}  // namespace halvern
