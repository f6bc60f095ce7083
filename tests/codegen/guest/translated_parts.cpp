// A translation split into parts: every function is defined in exactly one part, the
// tables sit in the first, and no part holds much more than its share.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct Part {
  std::string text;
  std::map<std::string, size_t> definitions;  // name -> size of its definition
  size_t function_bytes = 0;
};

Part read_part(int k) {
  const std::string path =
      std::string(HALVERN_TRANSLATED_STEM) + (k == 0 ? std::string() : "_" + std::to_string(k)) + ".cpp";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  Part p;
  p.text.assign(std::istreambuf_iterator<char>(in), {});
  // A definition runs from "void NAME(void) {" at the start of a line to the next "}" line.
  for (size_t at = 0; (at = p.text.find("(void) {\n", at)) != std::string::npos; at += 9) {
    const size_t line = p.text.rfind('\n', at) + 1;
    if (p.text.compare(line, 5, "void ") != 0) continue;
    const size_t end = p.text.find("\n}\n", at);
    EXPECT_NE(end, std::string::npos);
    const size_t bytes = end + 3 - line;
    p.definitions[p.text.substr(line + 5, at - line - 5)] = bytes;
    p.function_bytes += bytes;
  }
  return p;
}

TEST(TranslatedParts, EachFunctionOnceTablesFirstSizesBalanced) {
  std::vector<Part> parts;
  for (int k = 0; k < HALVERN_TRANSLATED_PARTS; ++k) parts.push_back(read_part(k));
  // One part past the count was not written.
  EXPECT_FALSE(std::ifstream(std::string(HALVERN_TRANSLATED_STEM) + "_" + std::to_string(HALVERN_TRANSLATED_PARTS) + ".cpp"));

  std::map<std::string, int> defined;
  size_t total = 0, largest = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    total += parts[k].text.size();
    for (const auto& [name, bytes] : parts[k].definitions) {
      EXPECT_TRUE(defined.emplace(name, static_cast<int>(k)).second) << name << " defined twice";
      largest = std::max(largest, bytes);
    }
  }
  ASSERT_GT(defined.size(), static_cast<size_t>(HALVERN_TRANSLATED_PARTS));
  EXPECT_EQ(defined.count("gf_start_vector"), 1u);
  EXPECT_EQ(defined.count("reset_vector"), 1u);

  for (size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE(k);
    const bool first = k == 0;
    for (const char* table : {"const DispatchEntry kDispatchTable[", "const DispatchEntry kBiosDispatchTable[",
                              "kGbaSymbolMap[] = {"})
      EXPECT_EQ(parts[k].text.find(table) != std::string::npos, first) << table;
    EXPECT_FALSE(parts[k].definitions.empty());
    EXPECT_LE(parts[k].function_bytes, total / parts.size() + largest);
  }
}

}  // namespace
