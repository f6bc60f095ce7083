/*
 * Feeds text to the JSON reader and checks the value tree, the error message or the accessor
 * result that comes back. parse returns false and fills the error string on bad input, and on
 * success leaves its result in the Value that the caller passed. The error cases fix the exact
 * wording and byte offset, so changing either in the reader means changing the table here. The
 * last test covers the opposite direction, building an error reply from raw text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/json/json.h"

namespace {

using halvern::json::Kind;
using halvern::json::Value;

struct BadCase {
  std::string text;
  std::string error;
};

TEST(JsonReader, MalformedInputReportsMessageAndOffset) {
  const BadCase cases[] = {
      {"", "unexpected end at offset 0"},
      {"   ", "unexpected end at offset 3"},
      {"[1,]", "expected value at offset 3"},
      {"{\"a\":1,}", "expected key at offset 7"},
      {"[1 2]", "expected , or ] at offset 3"},
      {"{\"a\" 1}", "expected : at offset 5"},
      {"{\"a\":1", "expected , or } at offset 6"},
      {"tru", "bad literal at offset 0"},
      {"[nul]", "bad literal at offset 1"},
      {"{} x", "trailing characters after JSON value"},
      {"trueX", "trailing characters after JSON value"},
      {"-", "bad number at offset 1"},
      {"1.2.3", "bad number at offset 5"},
      {"1e", "bad number at offset 2"},
      {"--1", "bad number at offset 3"},
      {"\"\\u12G4\"", "bad unicode escape at offset 6"},
      {"\"\\x\"", "bad escape at offset 3"},
      {"\"\\u12", "short unicode escape at offset 3"},
      {"\"abc", "unterminated string at offset 4"},
      {"\"ab\\", "unterminated string at offset 4"},
      {"[\"\\ud800\\u00zz\"]", "bad unicode escape at offset 13"},
  };
  for (const auto& c : cases) {
    Value v;
    std::string error;
    EXPECT_FALSE(halvern::json::parse(c.text, v, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(JsonReader, NestingLimit) {
  auto nested = [](int n, const std::string& inner) {
    return std::string(n, '[') + inner + std::string(n, ']');
  };
  Value v;
  std::string error;
  EXPECT_TRUE(halvern::json::parse(nested(65, ""), v, error)) << error;
  EXPECT_FALSE(halvern::json::parse(nested(66, ""), v, error));
  EXPECT_EQ(error, "nesting too deep at offset 65");
  // The limit counts scalars too: the 1 inside 65 brackets is a 66th level, so it fails at offset
  // 65 just as a 66th bracket does.
  EXPECT_FALSE(halvern::json::parse(nested(65, "1"), v, error));
  EXPECT_EQ(error, "nesting too deep at offset 65");
}

TEST(JsonReader, ValuesAndDocumentShape) {
  Value v;
  std::string error;
  // Numbers are read more loosely than standard JSON allows: a leading plus, a leading zero and a
  // bare point on either side are accepted.
  ASSERT_TRUE(halvern::json::parse(" {\"b\":[true,false,null,+1,01,.5,1.],\"a\":1,\"a\":2,\"s\":\"x\"} ", v, error))
      << error;
  ASSERT_EQ(v.kind, Kind::object);
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members.begin()->first, "a");  // key order, not document order
  EXPECT_EQ(v.num("a", 0), 2.0);              // the last duplicate wins
  const Value* b = v.get("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->kind, Kind::array);
  ASSERT_EQ(b->items.size(), 7u);
  EXPECT_EQ(b->items[0].kind, Kind::boolean);
  EXPECT_TRUE(b->items[0].flag);
  EXPECT_FALSE(b->items[1].flag);
  EXPECT_EQ(b->items[2].kind, Kind::null);
  EXPECT_EQ(b->items[3].number, 1.0);
  EXPECT_EQ(b->items[4].number, 1.0);
  EXPECT_EQ(b->items[5].number, 0.5);
  EXPECT_EQ(b->items[6].number, 1.0);
  EXPECT_EQ(b->get("x"), nullptr);  // not an object

  // A number too large for a double becomes infinity and the parse still succeeds.
  ASSERT_TRUE(halvern::json::parse("1e999", v, error));
  EXPECT_TRUE(std::isinf(v.number));
}

TEST(JsonReader, StringEscapesDecodeToUtf8) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // A surrogate pair joins into one code point: d83d and de00 give 1F600, four bytes. A surrogate
  // without its partner is kept as three bytes, and raw control or non-UTF-8 bytes pass through
  // unchanged.
  const Case cases[] = {
      {"\"\\u00e9\"", "\xC3\xA9"},
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\ud800\"", "\xED\xA0\x80"},
      {"\"\\udc00\"", "\xED\xB0\x80"},
      {"\"\\u0041\\u07ff\"", "A\xDF\xBF"},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\x08\x0C\n\r\t"},
      {"\"a\tb\nc\x01\xFF\"", "a\tb\nc\x01\xFF"},
      {"\"\\ud800x\"", "\xED\xA0\x80x"},
  };
  for (const auto& c : cases) {
    Value v;
    std::string error;
    ASSERT_TRUE(halvern::json::parse(c.text, v, error)) << c.text << ": " << error;
    EXPECT_EQ(v.kind, Kind::string);
    EXPECT_EQ(v.text, c.bytes) << c.text;
  }
}

TEST(JsonReader, InputNeedNotEndWithNul) {
  const char buf[] = {'[', '1', ']', '9'};
  Value v;
  std::string error;
  // The view stops before the 9; reading past its length would turn this into a trailing
  // characters error.
  ASSERT_TRUE(halvern::json::parse(std::string_view(buf, 3), v, error)) << error;
  EXPECT_EQ(v.items.size(), 1u);
}

TEST(JsonReader, DefaultedAccessors) {
  Value v;
  std::string error;
  ASSERT_TRUE(halvern::json::parse(
      R"({"hex":"0x10","oct":"010","mixed":"12abc","word":"abc","pos":2.9,"neg":-2.9,"big":1e30,"t":true})", v,
      error));
  // Strings convert with the base taken from their prefix, and trailing letters are dropped; the
  // default returns only when no digits lead.
  EXPECT_EQ(v.integer("hex", -1), 16);
  EXPECT_EQ(v.integer("oct", -1), 8);
  EXPECT_EQ(v.integer("mixed", -1), 12);
  EXPECT_EQ(v.integer("word", -1), -1);
  // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(v.integer("pos", -1), 2);
  EXPECT_EQ(v.integer("neg", -1), -2);
  EXPECT_EQ(v.integer("big", -1), INT64_MIN);
  EXPECT_EQ(v.integer("t", -1), -1);
  EXPECT_EQ(v.integer("none", 7), 7);
  EXPECT_EQ(v.num("hex", 3.5), 3.5);  // strings are not converted
  EXPECT_EQ(v.num("pos", 0), 2.9);
  EXPECT_EQ(v.str("word", "f"), "abc");
  EXPECT_EQ(v.str("pos", "f"), "f");
  EXPECT_EQ(v.str("none", "f"), "f");
}

TEST(JsonReader, ErrorReplyEscapesEveryControlByte) {
  // The literal is split after \x01 because the following e would otherwise be read as a third hex
  // digit. Byte 7F and the UTF-8 bytes stay unescaped.
  EXPECT_EQ(halvern::json::error_reply("a\"b\\c\nd\x01" "e\t\r\x7F\xC3\xA9"),
            "{\"ok\":false,\"error\":\"a\\\"b\\\\c\\nd\\u0001e\\t\\r\x7F\xC3\xA9\"}");
  EXPECT_EQ(halvern::json::error_reply(""), "{\"ok\":false,\"error\":\"\"}");
}

}  // namespace
