// A small reader for one JSON text in memory, and the error reply of the debug protocol.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace halvern::json {

enum class Kind : int { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

struct Value {
  Kind kind = Kind::null;
  bool flag = false;
  double number = 0.0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> members;

  // Member lookups; anything but an object holding the key gives null or the fallback.
  const Value* get(std::string_view name) const;
  double num(std::string_view name, double fallback) const;
  s64 integer(std::string_view name, s64 fallback) const;
  std::string str(std::string_view name, std::string_view fallback) const;
};

// False with a message (most carry "at offset N") when the text is not one JSON value.
bool parse(std::string_view input, Value& out, std::string& error);

// {"ok":false,"error":"MESSAGE"} with the message escaped, no line end.
std::string error_reply(std::string_view message);

// Appends text escaped for the inside of a JSON string.
void append_escaped(std::string& out, std::string_view text);

namespace detail {

class Parser {
 public:
  Parser(const char* data, u64 size) : size_(size), data_(data) {}

  bool value(Value& out, int depth);
  bool object(Value& out, int depth);
  bool array(Value& out, int depth);
  bool string(std::string& out);
  bool literal(std::string_view word);
  bool fail(const char* message);
  void skip_ws();
  bool at_end() const { return pos >= size_; }

 private:
  bool number(Value& out);
  bool hex4(u32& unit);
  void put_utf8(std::string& out, u32 code);

  u64 size_;
  const char* data_;

 public:
  u64 pos = 0;
  std::string error;
};

}  // namespace detail
}  // namespace halvern::json
