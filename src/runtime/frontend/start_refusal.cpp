/*
 * Holds one refusal text and its windowed mark, both guarded by g_mutex; each new refusal replaces
 * the pair and clearing resets it.
 */
#include "runtime/frontend/start_refusal.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace halvern {

namespace {

std::mutex g_mutex;
std::string g_last;
bool g_windowed = false;

}  // namespace

void refuse_start(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  std::fputs(buf, stderr);
  std::string text = buf;
  // "[tag] no file\n" is kept as "no file"; without a "] " the text stays whole.
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Locked only after formatting and printing, so slow output holds up no reader.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last = std::move(text);
  g_windowed = false;
}

void keep_refusal(const std::string& text, bool windowed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last = text;
  g_windowed = windowed;
}

std::string last_start_refusal() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The copy is made before the lock is released.
  return g_last;
}

bool last_refusal_windowed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_windowed;
}

void clear_start_refusal() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last.clear();
  g_windowed = false;
}

}  // namespace halvern
