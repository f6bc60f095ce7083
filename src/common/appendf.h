// printf-style appending to a std::string, for generated text and JSON replies.
#pragma once
#include <string>

namespace halvern {

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace halvern
