// Translates a cartridge image (and optionally a BIOS image) ahead of time into source
// files: the translated functions, the game and BIOS dispatch tables and the game's
// symbol map. The output is valid C and C++.
//
//   halvern_translate --out FILE... [--image ROM] [--seed ADDR[:arm|:thumb][:NAME]]...
//                     [--seeds-sym SYMFILE] [--seed-symbol NAME]... [--code-copy DEST:SRC:LEN]...
//                     [--bios BIOS] [--bios-seed ADDR[:arm|:thumb][:NAME]]... [--bios-sym SYMFILE]
//                     [--leave-out ADDR[:arm|:thumb]]... [--leave-out-symbol NAME]...
//                     [--config TOML] [--image-sha1 HEX] [--bios-sha1 HEX]
//
// ROM is based at 0x08000000 and always seeded with its entry (ARM, "start_vector");
// BIOS at 0 with its reset, SWI and IRQ vectors. SYMFILE is `readelf -sW` output: every
// FUNC symbol becomes a seed (bit 0 set: Thumb), and __iwram_start/__iwram_end/
// __iwram_lma, when present, describe code copied from the image to IWRAM; --seed-symbol
// seeds a symbol of any type from it (a label such as a program's exit loop). --leave-out
// and --leave-out-symbol drop one discovered function of the cartridge image from the
// output, so that reaching it is a dispatch miss (for the self-heal tests). TOML is a
// game's translation configuration (translate/translation_config.h): its extra and
// observed functions and code copies join the cartridge's seeds, and each stack variant
// becomes a translated copy named ovk::stack_variant_N, outside the dispatch table. The table
// describes one cartridge: each entry whose bytes in ROM do not hold what it describes (code
// whose walk from the entry's start meets no end inside its bytes) is named in a warning on
// standard error, and the translation goes on with the table as it is.
// Output holding observed functions or stack variants is C++ only. --image-sha1 and
// --bios-sha1 are the images' expected SHA-1 digests (hex, taken in lower case): an image with
// another digest stops the translator before anything is read for translation or written.
//
// Each --out is one file of the output, so that a big image compiles in parallel and in
// compiler processes of bounded size: the functions are spread over them balanced by size,
// and the first also holds the tables, the symbol map and the stack variants. A part may
// hold no function; it is still a valid file. A function longer than 256 instructions is
// written as pieces of at most that many, each falling through to the next (a walk into
// padding runs 4,096), so that no one function fills a part; code copied to RAM ends with
// its copy.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/codegen/function_emitter.h"
#include "common/file_io.h"
#include "armv4t/finder/function_finder.h"
#include "gba/digest/digest.h"
#include "translate/translation_config.h"

namespace {

namespace fs = std::filesystem;
using halvern::CpuMode;
using halvern::Function;
using halvern::FunctionSeed;

struct CodeCopy {
  u32 dest = 0, source = 0, length = 0;
};

struct ImageJob {
  std::string path;
  u32 base = 0;
  bool bios = false;
  std::vector<FunctionSeed> seeds;
  std::vector<CodeCopy> copies;
  std::vector<u8> bytes;
  std::vector<Function> functions;
  std::vector<std::string> names;  // C names, parallel to functions
  std::map<std::string, u32> symbols;  // every symbol of the symbol files
  std::vector<std::string> seed_symbols;
  std::vector<FunctionSeed> leave_out;
  std::vector<std::string> leave_out_symbols;
  std::vector<halvern::TranslationStackVariant> stack_variants;
  std::string table_path;  // the game's translation table, when one is applied
  halvern::TranslationConfig table;
};

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "halvern_translate: %s\n", msg.c_str());
  std::exit(2);
}

u32 parse_u32(const std::string& s) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0' || v > 0xFFFFFFFFul) die("not a number: " + s);
  return static_cast<u32>(v);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool is_identifier(const std::string& s) {
  if (s.empty() || (std::isdigit(static_cast<unsigned char>(s[0])))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

FunctionSeed parse_seed(const std::string& text) {
  const auto parts = split(text, ':');
  FunctionSeed s;
  const u32 a = parse_u32(parts[0]);
  s.mode = (a & 1) ? CpuMode::THUMB : CpuMode::ARM;
  s.addr = a & ~1u;
  size_t i = 1;
  if (i < parts.size() && (parts[i] == "arm" || parts[i] == "thumb")) {
    s.mode = parts[i] == "thumb" ? CpuMode::THUMB : CpuMode::ARM;
    ++i;
  }
  if (i < parts.size()) {
    if (!is_identifier(parts[i])) die("seed name is not an identifier: " + parts[i]);
    s.name = parts[i++];
  }
  if (i != parts.size()) die("bad seed: " + text);
  return s;
}

// Regular files only, as every loader of the system: a folder or FIFO named as an image or
// symbol file is refused, not read as nothing (or waited on).
constexpr size_t kMaxInputBytes = size_t{128} << 20;

template <typename Buffer>
Buffer read_input(const std::string& path) {
  Buffer bytes;
  std::string why;
  if (halvern::read_regular_file(path, kMaxInputBytes, bytes, &why) != halvern::FileRead::Ok)
    die("cannot read " + (why.empty() ? path : why));
  return bytes;
}

std::vector<u8> read_file(const std::string& path) { return read_input<std::vector<u8>>(path); }

// FUNC symbols as seeds; the IWRAM copy from the linker's section symbols.
void read_symbols(const std::string& path, ImageJob& job) {
  std::istringstream in(read_input<std::string>(path));
  std::string line;
  std::map<std::string, u32> marks;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string num, value, size, type, bind, vis, ndx, sym;
    if (!(ls >> num >> value >> size >> type >> bind >> vis >> ndx >> sym)) continue;
    if (num.empty() || num.back() != ':' || num == "Num:") continue;
    const u32 v = static_cast<u32>(std::strtoul(value.c_str(), nullptr, 16));
    if (sym == "__iwram_start" || sym == "__iwram_end" || sym == "__iwram_lma") marks[sym] = v;
    job.symbols[sym] = v;
    if (type != "FUNC" || ndx == "UND") continue;
    FunctionSeed s;
    s.addr = v & ~1u;
    s.mode = (v & 1) ? CpuMode::THUMB : CpuMode::ARM;
    job.seeds.push_back(s);
  }
  if (marks.size() == 3 && marks["__iwram_end"] > marks["__iwram_start"])
    job.copies.push_back({marks["__iwram_start"], marks["__iwram_lma"], marks["__iwram_end"] - marks["__iwram_start"]});
}

// Some tools print digests in upper case; they are compared (and printed) in lower case.
std::string lower_hex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Two parts written to one file leave one part's functions and lose the other's (the tables
// with them): refused before anything is written, also when two spellings name one file.
void check_outputs_distinct(const std::vector<std::string>& outs) {
  std::map<std::string, std::string> seen;  // the file as resolved -> the first spelling
  for (const std::string& out : outs) {
    std::error_code ec;
    fs::path resolved = fs::absolute(out, ec);
    if (!ec) resolved = fs::weakly_canonical(resolved, ec);
    if (ec) resolved = fs::path(out).lexically_normal();
    const auto [it, fresh] = seen.emplace(resolved.string(), out);
    if (fresh) continue;
    if (it->second == out) die("--out " + out + " is given twice; each part needs a file of its own");
    die("--out " + out + " and --out " + it->second + " are the same file; each part needs a file of its own");
  }
}

// A wrong or damaged image would otherwise be translated and compiled in full, and only the
// game's start would then refuse it.
void check_sha1(const std::string& path, const std::string& expected) {
  const std::vector<u8> bytes = read_file(path);
  const std::string actual = gba::sha1(bytes.data(), bytes.size()).hex();
  if (actual != expected)
    die(path + ": SHA-1 " + actual + " does not match the expected " + expected + "; nothing translated");
}

std::string c_name(const ImageJob& job, const Function& f) {
  std::string n = f.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  return job.bios ? n : "gf_" + n;
}

// Most instructions of one translated function. One walk of 4,096 Thumb instructions (3.1 MB of
// C++) compiled at the translated flags in pieces of 64, 128, 256, 512, 1,024 and 4,096
// instructions took 24, 25, 29, 34, 46 and 112 s of CPU and 520, 524, 555, 584, 660 and 1,310 MB:
// the cost is flat up to 256 and grows fast beyond.
constexpr u32 kMaxFunctionInstructions = 256;

void discover(ImageJob& job) {
  for (const std::string& name : job.seed_symbols) {
    auto it = job.symbols.find(name);
    if (it == job.symbols.end()) die("no symbol " + name + " in the symbol file");
    FunctionSeed s;
    s.addr = it->second & ~1u;
    s.mode = (it->second & 1) ? CpuMode::THUMB : CpuMode::ARM;
    job.seeds.push_back(s);
  }
  job.bytes = read_file(job.path);
  halvern::FunctionFinder finder(job.bytes.data(), job.bytes.size(), job.base);
  finder.resume_every_instruction = true;
  finder.max_function_instructions = kMaxFunctionInstructions;
  for (const CodeCopy& c : job.copies) finder.add_code_copy(c.dest, c.source, c.length, "iwram");
  for (const FunctionSeed& s : job.seeds) finder.add_seed(s);
  finder.run(200000);
  job.functions = finder.functions;
  for (const std::string& name : job.leave_out_symbols) {
    auto it = job.symbols.find(name);
    if (it == job.symbols.end()) die("no symbol " + name + " in the symbol file");
    FunctionSeed s;
    s.addr = it->second & ~1u;
    s.mode = (it->second & 1) ? CpuMode::THUMB : CpuMode::ARM;
    job.leave_out.push_back(s);
  }
  for (const FunctionSeed& s : job.leave_out) {
    auto gone = std::find_if(job.functions.begin(), job.functions.end(),
                             [&](const Function& f) { return f.start == s.addr && f.mode == s.mode; });
    if (gone == job.functions.end()) die("no function to leave out at " + std::to_string(s.addr));
    job.functions.erase(gone);
  }
  // Functions seeded by an "observed_" name hold off a headless frame yield while they
  // run (that guard is C++: such output must be compiled as C++).
  for (Function& f : job.functions)
    if (!job.bios && f.name.rfind("observed_", 0) == 0) f.headless_frame_boundary = true;
  std::unordered_set<std::string> used;
  for (const Function& f : job.functions) {
    std::string n = c_name(job, f);
    for (int k = 2; !used.insert(n).second; ++k) n = c_name(job, f) + "_" + std::to_string(k);
    job.names.push_back(n);
  }
}

struct Row {
  u32 pc;
  u32 thumb;
  u32 mid;
  u32 start;
  const std::string* fn;
};

// One image's translated functions, each body a definition of its own, and its dispatch
// table. `calls` names the functions of the same image a body calls directly.
struct EmittedImage {
  std::string table;
  std::vector<std::string> bodies;  // parallel to the job's functions
  std::vector<std::vector<size_t>> calls;
};

EmittedImage emit_image(const ImageJob& job, const char* table, const char* len) {
  EmittedImage e;
  halvern::FunctionNameTable names;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < job.functions.size(); ++i) {
    const Function& f = job.functions[i];
    names.emplace(halvern::function_key(f.start, f.mode), job.names[i]);
    index.emplace(job.names[i], i);
  }
  std::vector<Row> rows;
  for (size_t i = 0; i < job.functions.size(); ++i) {
    const Function& f = job.functions[i];
    const u32 thumb = f.mode == CpuMode::THUMB ? 1 : 0;
    std::string body = "void " + job.names[i] + "(void) {\n";
    body += halvern::emit_function_body_str(f, job.bytes.data(), job.bytes.size(), job.base, names, nullptr, nullptr);
    body += "}\n\n";
    // A direct call is the only way a body names another function: "name();".
    std::vector<size_t> calls;
    for (size_t p = body.find("();"); p != std::string::npos; p = body.find("();", p + 3)) {
      size_t b = p;
      while (b > 0 && (std::isalnum(static_cast<unsigned char>(body[b - 1])) || body[b - 1] == '_')) --b;
      auto it = index.find(body.substr(b, p - b));
      if (it != index.end()) calls.push_back(it->second);
    }
    e.bodies.push_back(std::move(body));
    e.calls.push_back(std::move(calls));
    rows.push_back({f.start, thumb, 0, f.start, &job.names[i]});
    for (u32 p : f.resume_points) rows.push_back({p, thumb, 1, f.start, &job.names[i]});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.pc != b.pc) return a.pc < b.pc;
    if (a.thumb != b.thumb) return a.thumb < b.thumb;
    if (a.mid != b.mid) return a.mid < b.mid;
    return a.start < b.start;
  });
  std::string& out = e.table;
  char buf[160];
  std::snprintf(buf, sizeof buf, "const DispatchEntry %s[%zu] = {\n", table, rows.empty() ? size_t(1) : rows.size());
  out += buf;
  if (rows.empty()) out += "    {0u, 0u, 0u, 0},\n";
  for (const Row& r : rows) {
    std::snprintf(buf, sizeof buf, "    {0x%08Xu, %uu, %uu, %s},\n", r.pc, r.thumb, r.mid, r.fn->c_str());
    out += buf;
  }
  out += "};\n";
  std::snprintf(buf, sizeof buf, "const u32 %s = %zuu;\n\n", len, rows.size());
  out += buf;
  return e;
}

// Spreads the functions of both images over the parts, balanced by size: largest first,
// each into the part holding the least so far; the first part starts with the tables.
// Returns the part of each function, game functions first.
std::vector<size_t> assign_parts(const std::vector<const std::string*>& bodies, size_t parts, size_t first_part_load) {
  std::vector<size_t> order(bodies.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return bodies[a]->size() > bodies[b]->size(); });
  std::vector<size_t> load(parts, 0), part(bodies.size(), 0);
  load[0] = first_part_load;
  for (size_t i : order) {
    const size_t p = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    part[i] = p;
    load[p] += bodies[i]->size();
  }
  return part;
}

constexpr u32 kCartBase = 0x08000000;

void apply_config(const std::string& path, ImageJob& game) {
  halvern::TranslationConfig cfg;
  std::string error;
  if (!halvern::load_translation_config(path, &cfg, &error)) die(error);
  auto seed = [&](u32 addr, bool thumb, const std::string& name) {
    FunctionSeed s;
    s.addr = addr;
    s.mode = thumb ? CpuMode::THUMB : CpuMode::ARM;
    s.name = name;
    game.seeds.push_back(s);
  };
  for (const auto& c : cfg.code_copies) {
    game.copies.push_back({c.dest, kCartBase + c.offset, c.length});
    seed(c.dest, c.thumb, "");
  }
  for (const auto& f : cfg.extra_funcs) seed(f.addr, f.thumb, f.name);
  for (const auto& f : cfg.observed_funcs) seed(f.addr, f.thumb, "observed_" + f.name);
  game.stack_variants = cfg.stack_variants;
  game.table_path = path;
  game.table = cfg;
}

std::string hex32(u32 v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v));
  return buf;
}

// Why the code an entry names is not what the entry describes, or "" when it is: a walk from
// its start must end (at a return or an unconditional branch) inside its bytes.
std::string misfit(const ImageJob& game, u32 addr, bool thumb, u32 offset, u32 length) {
  const u64 size = game.bytes.size();
  if (length && static_cast<u64>(offset) + length > size) return "its bytes lie beyond the image";
  halvern::FunctionFinder finder(game.bytes.data(), size, game.base);
  if (length) finder.add_code_copy(addr, kCartBase + offset, length, "entry");
  finder.discover_one(addr, thumb ? CpuMode::THUMB : CpuMode::ARM, "", 0, false);
  if (finder.functions.empty()) return "its start lies beyond the image";
  const Function& f = finder.functions.back();
  const u32 w = thumb ? 2 : 4;
  switch (f.walk_end) {
    case halvern::WalkEnd::kEnded: return "";
    case halvern::WalkEnd::kUndefined: return "its code meets an undefined instruction at " + hex32(f.end);
    case halvern::WalkEnd::kCopyEnd: return "its code runs past its " + std::to_string(length) + " bytes";
    case halvern::WalkEnd::kNoBytes: return "its code runs off the end of the image";
    case halvern::WalkEnd::kData: return "its code runs into data at " + hex32(f.end);
    case halvern::WalkEnd::kCap: break;
  }
  return "its code has no end within " + std::to_string(halvern::kMaxWalkInstructions) + " instructions (to " +
         hex32(f.start + halvern::kMaxWalkInstructions * w) + ")";
}

// The table holds the game's own layout: on another image its seeds land in other code or in
// padding. Each entry that does not fit is named; the translation goes on with the table as it is.
void report_table_fit(const ImageJob& game) {
  if (game.table_path.empty()) return;
  const halvern::TranslationConfig& t = game.table;
  size_t entries = 0, misfits = 0;
  auto report = [&](const std::string& entry, const std::string& why) {
    ++entries;
    if (why.empty()) return;
    ++misfits;
    std::fprintf(stderr, "halvern_translate: warning: %s: %s does not fit this image: %s\n", game.table_path.c_str(),
                 entry.c_str(), why.c_str());
  };
  auto at_offset = [](u32 offset, u32 length) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " (offset 0x%X, %u bytes)", static_cast<unsigned>(offset),
                  static_cast<unsigned>(length));
    return std::string(buf);
  };
  for (const auto& c : t.code_copies)
    report("code copy \"" + c.name + "\"" + at_offset(c.offset, c.length),
           misfit(game, c.dest, c.thumb, c.offset, c.length));
  for (size_t i = 0; i < t.stack_variants.size(); ++i) {
    const auto& v = t.stack_variants[i];
    report("stack variant " + std::to_string(i) + at_offset(v.offset, v.length),
           misfit(game, v.addr, true, v.offset, v.length));
  }
  for (const auto& f : t.observed_funcs)
    report("observed function \"" + f.name + "\" at " + hex32(f.addr), misfit(game, f.addr, f.thumb, 0, 0));
  for (const auto& f : t.extra_funcs)
    report("extra function at " + hex32(f.addr | (f.thumb ? 1u : 0u)), misfit(game, f.addr, f.thumb, 0, 0));
  if (misfits)
    std::fprintf(stderr,
                 "halvern_translate: warning: %zu of the %zu entries of %s do not fit this image: the table describes "
                 "the game's own cartridge; they are translated as it says all the same\n",
                 misfits, entries, game.table_path.c_str());
}

// One stack routine translated at one stack address. Its branches out of the image go
// through the dispatcher (back to the RAM dispatch), so it names no other function.
void emit_stack_variants(std::string& out, const ImageJob& job) {
  if (job.stack_variants.empty()) return;
  out += "namespace ovk {\n\n";
  for (size_t i = 0; i < job.stack_variants.size(); ++i) {
    const auto& v = job.stack_variants[i];
    if (static_cast<u64>(v.offset) + v.length > job.bytes.size()) die("stack variant beyond the cartridge image");
    halvern::FunctionFinder finder(job.bytes.data(), job.bytes.size(), job.base);
    finder.resume_every_instruction = true;
    finder.add_code_copy(v.addr, kCartBase + v.offset, v.length, "stack");
    FunctionSeed s;
    s.addr = v.addr;
    s.mode = CpuMode::THUMB;
    s.name = "stack_variant_" + std::to_string(i);
    finder.add_seed(s);
    finder.run(1);
    auto f = std::find_if(finder.functions.begin(), finder.functions.end(),
                          [&](const Function& fn) { return fn.start == v.addr && fn.mode == CpuMode::THUMB; });
    if (f == finder.functions.end()) die("no code for stack variant " + std::to_string(i));
    // One function over the whole routine: its loop heads stay local labels rather than
    // functions of their own, and every later instruction but the image's last halfword
    // is a resume point.
    f->end = std::min<u32>(f->discovered_end, v.addr + v.length);
    f->resume_points.clear();
    for (u32 p = v.addr + 2; p < f->end && p <= v.addr + v.length - 4; p += 2) f->resume_points.push_back(p);
    const halvern::FunctionNameTable none;
    out += "void stack_variant_" + std::to_string(i) + "() {\n";
    out += halvern::emit_function_body_str(*f, job.bytes.data(), job.bytes.size(), job.base, none, nullptr, nullptr);
    out += "}\n\n";
  }
  out += "}  // namespace ovk\n";
}

}  // namespace

int main(int argc, char** argv) {
  ImageJob game, bios;
  game.base = 0x08000000;
  bios.base = 0;
  bios.bios = true;
  std::vector<std::string> out_paths;
  std::string config_path, image_sha1, bios_sha1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--out") out_paths.push_back(value());
    else if (a == "--image") game.path = value();
    else if (a == "--seed") game.seeds.push_back(parse_seed(value()));
    else if (a == "--seeds-sym") read_symbols(value(), game);
    else if (a == "--seed-symbol") game.seed_symbols.push_back(value());
    else if (a == "--code-copy") {
      const auto p = split(value(), ':');
      if (p.size() != 3) die("bad code copy: " + a);
      game.copies.push_back({parse_u32(p[0]), parse_u32(p[1]), parse_u32(p[2])});
    } else if (a == "--bios") bios.path = value();
    else if (a == "--bios-seed") bios.seeds.push_back(parse_seed(value()));
    else if (a == "--bios-sym") read_symbols(value(), bios);
    else if (a == "--leave-out") game.leave_out.push_back(parse_seed(value()));
    else if (a == "--leave-out-symbol") game.leave_out_symbols.push_back(value());
    else if (a == "--config") config_path = value();
    else if (a == "--image-sha1") image_sha1 = lower_hex(value());
    else if (a == "--bios-sha1") bios_sha1 = lower_hex(value());
    else die("unknown argument " + a);
  }
  if (out_paths.empty() || (game.path.empty() && bios.path.empty())) die("need --out and --image or --bios");
  check_outputs_distinct(out_paths);
  if (!image_sha1.empty() && !game.path.empty()) check_sha1(game.path, image_sha1);
  if (!bios_sha1.empty() && !bios.path.empty()) check_sha1(bios.path, bios_sha1);

  if (!game.path.empty()) {
    FunctionSeed entry;
    entry.addr = 0x08000000;
    entry.mode = CpuMode::ARM;
    entry.name = "start_vector";
    game.seeds.insert(game.seeds.begin(), entry);
    if (!config_path.empty()) apply_config(config_path, game);
    discover(game);
    report_table_fit(game);
  }
  if (!bios.path.empty()) {
    const std::pair<u32, const char*> vectors[] = {{0x00, "reset_vector"}, {0x08, "swi_vector"}, {0x18, "irq_vector"}};
    for (size_t k = 0; k < 3; ++k) {
      FunctionSeed s;
      s.addr = vectors[k].first;
      s.mode = CpuMode::ARM;
      s.name = vectors[k].second;
      bios.seeds.insert(bios.seeds.begin() + static_cast<long>(k), s);
    }
    discover(bios);
  }

  EmittedImage game_out, bios_out;
  if (!game.path.empty()) game_out = emit_image(game, "kDispatchTable", "kDispatchTableLen");
  if (!bios.path.empty()) bios_out = emit_image(bios, "kBiosDispatchTable", "kBiosDispatchTableLen");
  std::string symbol_map;
  if (!game.path.empty()) {
    std::vector<size_t> order(game.functions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return game.functions[a].start < game.functions[b].start; });
    symbol_map += "static const GbaSymbolEntry kGbaSymbolMap[] = {\n";
    char buf[160];
    for (size_t i : order) {
      std::snprintf(buf, sizeof buf, "    {0x%08Xu, 0u, \"%s\"},\n", game.functions[i].start, game.names[i].c_str());
      symbol_map += buf;
    }
    if (order.empty()) symbol_map += "    {0u, 0u, 0},\n";
    symbol_map += "};\n\n";
    std::snprintf(buf, sizeof buf,
                  "__attribute__((constructor)) static void halvern_register_symbol_map(void) {\n"
                  "    gba_symbol_register_cart(kGbaSymbolMap, %zuu);\n}\n\n",
                  order.size());
    symbol_map += buf;
  }
  std::string variants;
  if (!game.path.empty()) emit_stack_variants(variants, game);

  std::vector<const std::string*> bodies;
  for (const std::string& b : game_out.bodies) bodies.push_back(&b);
  for (const std::string& b : bios_out.bodies) bodies.push_back(&b);
  const std::vector<size_t> part_of =
      assign_parts(bodies, out_paths.size(), game_out.table.size() + bios_out.table.size() + symbol_map.size() + variants.size());

  size_t unimplemented = 0;
  for (size_t part = 0; part < out_paths.size(); ++part) {
    std::string out;
    out += "/* Generated by halvern_translate. Do not edit. */\n";
    out += "#include \"runtime/core/runtime_api.h\"\n\n";
    out += "/* Every instruction block declares all its locals, used or not. */\n";
    out += "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n";
    out += "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n";
    out += "#pragma GCC diagnostic ignored \"-Wunused-label\"\n\n";
    out += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    // The first part declares every function for its tables; the others what they define
    // and call. Definitions are external, so any part may call into any other.
    size_t first = 0;
    for (const auto* image : {&game, &bios}) {
      const EmittedImage& e = image == &game ? game_out : bios_out;
      if (image->path.empty()) continue;
      std::vector<bool> declare(image->functions.size(), part == 0);
      for (size_t i = 0; i < image->functions.size(); ++i) {
        if (part_of[first + i] != part) continue;
        declare[i] = true;
        for (size_t c : e.calls[i]) declare[c] = true;
      }
      bool any = false;
      for (size_t i = 0; i < image->functions.size(); ++i)
        if (declare[i]) {
          out += "void " + image->names[i] + "(void);\n";
          any = true;
        }
      if (any || part == 0) out += "\n";
      for (size_t i = 0; i < image->functions.size(); ++i)
        if (part_of[first + i] == part) out += e.bodies[i];
      if (part == 0) out += e.table;
      first += image->functions.size();
    }
    if (part == 0) out += symbol_map;
    out += "#ifdef __cplusplus\n}\n#endif\n";
    if (part == 0) out += variants;

    for (size_t p = out.find("runtime_unimplemented_op(\""); p != std::string::npos;
         p = out.find("runtime_unimplemented_op(\"", p + 1))
      ++unimplemented;
    // As every crash-safe file: a temporary of this run's own renamed into place, so that a
    // build running the translator twice at once never publishes a half-written file.
    std::string why;
    if (!halvern::write_file_atomic(out_paths[part], out.data(), out.size(), &why)) die("cannot write " + why);
  }
  std::printf("halvern_translate: %zu game and %zu BIOS functions, %zu stack variants, %zu untranslated instructions -> %s",
              game.functions.size(), bios.functions.size(), game.stack_variants.size(), unimplemented,
              out_paths[0].c_str());
  if (out_paths.size() > 1) std::printf(" and %zu more parts", out_paths.size() - 1);
  std::printf("\n");
  return 0;
}
