// Translates a cartridge image (and optionally a BIOS image) ahead of time into one
// source file: the translated functions, the game and BIOS dispatch tables and the
// game's symbol map. The output is valid C and C++.
//
//   halvern_translate --out FILE [--image ROM] [--seed ADDR[:arm|:thumb][:NAME]]...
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
// becomes a translated copy named ovk::stack_variant_N, outside the dispatch table.
// Output holding observed functions or stack variants is C++ only. --image-sha1 and
// --bios-sha1 are the images' expected SHA-1 digests (lower-case hex): an image with another
// digest stops the translator before anything is read for translation or written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "armv4t/codegen/function_emitter.h"
#include "common/file_io.h"
#include "armv4t/finder/function_finder.h"
#include "gba/digest/digest.h"
#include "translate/translation_config.h"

namespace {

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

std::vector<u8> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// FUNC symbols as seeds; the IWRAM copy from the linker's section symbols.
void read_symbols(const std::string& path, ImageJob& job) {
  std::ifstream in(path);
  if (!in) die("cannot read " + path);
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

void emit_image(std::string& out, const ImageJob& job, const char* table, const char* len) {
  halvern::FunctionNameTable names;
  for (size_t i = 0; i < job.functions.size(); ++i) {
    const Function& f = job.functions[i];
    names.emplace(halvern::function_key(f.start, f.mode), job.names[i]);
  }
  for (const std::string& n : job.names) out += "void " + n + "(void);\n";
  out += "\n";
  std::vector<Row> rows;
  for (size_t i = 0; i < job.functions.size(); ++i) {
    const Function& f = job.functions[i];
    const u32 thumb = f.mode == CpuMode::THUMB ? 1 : 0;
    out += "void " + job.names[i] + "(void) {\n";
    out += halvern::emit_function_body_str(f, job.bytes.data(), job.bytes.size(), job.base, names, nullptr, nullptr);
    out += "}\n\n";
    rows.push_back({f.start, thumb, 0, f.start, &job.names[i]});
    for (u32 p : f.resume_points) rows.push_back({p, thumb, 1, f.start, &job.names[i]});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.pc != b.pc) return a.pc < b.pc;
    if (a.thumb != b.thumb) return a.thumb < b.thumb;
    if (a.mid != b.mid) return a.mid < b.mid;
    return a.start < b.start;
  });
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
  std::string out_path, config_path, image_sha1, bios_sha1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--out") out_path = value();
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
    else if (a == "--image-sha1") image_sha1 = value();
    else if (a == "--bios-sha1") bios_sha1 = value();
    else die("unknown argument " + a);
  }
  if (out_path.empty() || (game.path.empty() && bios.path.empty())) die("need --out and --image or --bios");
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

  std::string out;
  out += "/* Generated by halvern_translate. Do not edit. */\n";
  out += "#include \"runtime/core/runtime_api.h\"\n\n";
  out += "/* Every instruction block declares all its locals, used or not. */\n";
  out += "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n";
  out += "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n";
  out += "#pragma GCC diagnostic ignored \"-Wunused-label\"\n\n";
  out += "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
  if (!game.path.empty()) emit_image(out, game, "kDispatchTable", "kDispatchTableLen");
  if (!bios.path.empty()) emit_image(out, bios, "kBiosDispatchTable", "kBiosDispatchTableLen");
  if (!game.path.empty()) {
    std::vector<size_t> order(game.functions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return game.functions[a].start < game.functions[b].start; });
    out += "static const GbaSymbolEntry kGbaSymbolMap[] = {\n";
    char buf[160];
    for (size_t i : order) {
      std::snprintf(buf, sizeof buf, "    {0x%08Xu, 0u, \"%s\"},\n", game.functions[i].start, game.names[i].c_str());
      out += buf;
    }
    if (order.empty()) out += "    {0u, 0u, 0},\n";
    out += "};\n\n";
    std::snprintf(buf, sizeof buf,
                  "__attribute__((constructor)) static void halvern_register_symbol_map(void) {\n"
                  "    gba_symbol_register_cart(kGbaSymbolMap, %zuu);\n}\n\n",
                  order.size());
    out += buf;
  }
  out += "#ifdef __cplusplus\n}\n#endif\n";
  if (!game.path.empty()) emit_stack_variants(out, game);

  size_t unimplemented = 0;
  for (size_t p = out.find("runtime_unimplemented_op(\""); p != std::string::npos;
       p = out.find("runtime_unimplemented_op(\"", p + 1))
    ++unimplemented;
  // As every crash-safe file: a temporary of this run's own renamed into place, so that a
  // build running the translator twice at once never publishes a half-written file.
  std::string why;
  if (!halvern::write_file_atomic(out_path, out.data(), out.size(), &why)) die("cannot write " + why);
  std::printf("halvern_translate: %zu game and %zu BIOS functions, %zu stack variants, %zu untranslated instructions -> %s\n",
              game.functions.size(), bios.functions.size(), game.stack_variants.size(), unimplemented, out_path.c_str());
  return 0;
}
