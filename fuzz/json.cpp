// The JSON reader over arbitrary text.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/json/json.h"

// Feeds the same bytes to the parser and then to the string escaper, checking neither result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  halvern::json::Value v;
  std::string error;
  (void)halvern::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), v, error);
  std::string escaped;
  // Runs whether or not the parse succeeded, so malformed text is escaped too.
  halvern::json::append_escaped(escaped, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
