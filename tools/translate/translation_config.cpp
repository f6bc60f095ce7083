/*
 * Reads a line-based configuration text into typed lists of functions, code copies and stack
 * variants. Key and value pairs gather in one table until the next header or the end of input, and
 * only then is that table checked and turned into a record. Parsing fills a local configuration
 * and stops at the first error, so the caller's object changes only when the whole text is
 * accepted. The file loader adds the path in front of a parse error, which already carries its
 * line number.
 */
#include "translate/translation_config.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/file_io.h"

namespace halvern {
namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// One parsed value. is_string tells which of text and number holds it, so a quoted "12" is not
// accepted where a number is wanted.
struct Value {
  bool is_string = false;
  std::string text;
  u32 number = 0;
};

using Table = std::map<std::string, Value>;

// A comment starts at '#' outside a string.
std::string strip_comment(const std::string& line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') in_string = !in_string;
    if (line[i] == '#' && !in_string) return line.substr(0, i);
  }
  return line;
}

bool parse_value(const std::string& raw, Value* v) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    v->is_string = true;
    v->text = raw.substr(1, raw.size() - 2);
    return v->text.find('"') == std::string::npos;
  }
  // strtoul would accept a minus sign and wrap the result to a large unsigned number, so it is
  // refused first.
  if (raw.empty() || raw[0] == '-') return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: 0x10 is 16, 10 is 10, and a leading zero means octal,
  // so 010 is 8.
  const unsigned long n = std::strtoul(raw.c_str(), &end, 0);
  // Text left after the digits fails the value: 12ab stops at a, and a bare 0x stops at x.
  if (*end != '\0' || n > 0xFFFFFFFFul) return false;
  v->number = static_cast<u32>(n);
  return true;
}

// Typed lookups in one table. It borrows the table and the error string, so both must outlive it.
class Reader {
 public:
  Reader(const Table& t, int line, std::string* error) : t_(t), line_(line), error_(error) {}

  bool number(const char* key, u32* out, bool required = true) {
    auto it = t_.find(key);
    // A missing optional key succeeds and leaves *out alone, so the caller's default stands.
    if (it == t_.end()) return !required || fail(std::string("missing ") + key);
    if (it->second.is_string) return fail(std::string(key) + " must be a number");
    *out = it->second.number;
    return true;
  }
  bool text(const char* key, std::string* out, bool required) {
    auto it = t_.find(key);
    if (it == t_.end()) return !required || fail(std::string("missing ") + key);
    if (!it->second.is_string) return fail(std::string(key) + " must be a string");
    *out = it->second.text;
    return true;
  }
  bool mode(bool* thumb, bool fallback) {
    std::string m;
    if (!text("mode", &m, false)) return false;
    // A missing mode and an empty string both end here and take the fallback.
    if (m.empty()) {
      *thumb = fallback;
      return true;
    }
    if (m != "arm" && m != "thumb") return fail("mode must be \"arm\" or \"thumb\"");
    *thumb = m == "thumb";
    return true;
  }
  bool identifier(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return fail("name is not an identifier: " + s);
    for (char c : s)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return fail("name is not an identifier: " + s);
    return true;
  }
  // Returns false so that callers can report and leave in one statement. The line is that of the
  // table's header, not of the key at fault.
  bool fail(const std::string& what) {
    *error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

 private:
  const Table& t_;
  int line_;
  std::string* error_;
};

bool store(const std::string& kind, const Table& t, int line, TranslationConfig* cfg, std::string* error) {
  Reader r(t, line, error);
  if (kind == "extra_func" || kind == "observed_func") {
    TranslationFunc f;
    if (!r.number("addr", &f.addr)) return false;
    // An odd address means Thumb, as in the seed lists; "mode" may say it too.
    if (!r.mode(&f.thumb, (f.addr & 1) != 0 || kind == "observed_func")) return false;
    // Bit 0 is cleared only after it has served as the default mode: 0x101 with no mode gives
    // Thumb at 0x100. An explicit "arm" wins over the odd bit.
    f.addr &= ~1u;
    if (!r.text("name", &f.name, kind == "observed_func")) return false;
    if (!f.name.empty() && !r.identifier(f.name)) return false;
    (kind == "extra_func" ? cfg->extra_funcs : cfg->observed_funcs).push_back(f);
    return true;
  }
  if (kind == "code_copy") {
    TranslationCodeCopy c;
    if (!r.text("name", &c.name, false) || !r.number("dest", &c.dest) || !r.number("offset", &c.offset) ||
        !r.number("length", &c.length) || !r.mode(&c.thumb, true))
      return false;
    if (c.length == 0) return r.fail("length must not be 0");
    cfg->code_copies.push_back(c);
    return true;
  }
  if (kind == "stack_variant") {
    TranslationStackVariant s;
    if (!r.number("addr", &s.addr) || !r.number("offset", &s.offset) || !r.number("length", &s.length)) return false;
    if (s.length < 4 || (s.addr & 1) || (s.length & 1)) return r.fail("a stack routine is Thumb code of 4 bytes or more");
    cfg->stack_variants.push_back(s);
    return true;
  }
  return r.fail("unknown table [[" + kind + "]]");
}

}  // namespace

bool parse_translation_config(const std::string& text, TranslationConfig* out, std::string* error) {
  TranslationConfig cfg;
  std::istringstream in(text);
  std::string raw, kind;
  Table table;
  int line_no = 0, table_line = 0;
  // The kind is empty before the first header, when there is nothing to store.
  auto flush = [&]() { return kind.empty() || store(kind, table, table_line, &cfg, error); };
  while (std::getline(in, raw)) {
    ++line_no;
    const std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line.rfind("[[", 0) == 0) {
      if (line.size() < 5 || line.compare(line.size() - 2, 2, "]]") != 0) {
        *error = "line " + std::to_string(line_no) + ": bad table header";
        return false;
      }
      // The finished table must be stored under its old kind and line before both are replaced
      // below.
      if (!flush()) return false;
      kind = trim(line.substr(2, line.size() - 4));
      table.clear();
      table_line = line_no;
      continue;
    }
    const size_t eq = line.find('=');
    Value v;
    // The test for a missing '=' has to precede the substr, as npos + 1 wraps to 0 and would take
    // the whole line as the value.
    if (kind.empty() || eq == std::string::npos || !parse_value(trim(line.substr(eq + 1)), &v)) {
      *error = "line " + std::to_string(line_no) + ": expected key = value inside a [[table]]";
      return false;
    }
    // A key repeated within a table keeps its last value.
    table[trim(line.substr(0, eq))] = v;
  }
  // No header follows the last table, so it is stored here.
  if (!flush()) return false;
  *out = std::move(cfg);
  return true;
}

bool load_translation_config(const std::string& path, TranslationConfig* out, std::string* error) {
  // A hand-kept table, capped like every other text file the project reads.
  std::string text;
  if (read_regular_file(path, kMaxConfigFileBytes, text, error) != FileRead::Ok) return false;
  if (!parse_translation_config(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace halvern
