// Text put into the TOML proposal and the JSON summary.
#pragma once

#include <string>
#include <string_view>

namespace halvern {

// Contents of a JSON string: quote, backslash and control characters escaped; bytes that are
// not well-formed UTF-8 are written as the code point of the same value.
std::string json_escape(std::string_view text);
// Contents of a TOML basic string, by the same rules (DEL escaped as well).
std::string toml_escape(std::string_view text);

}  // namespace halvern
