// The build of a translated program: a generated guest program of about a thousand ordinary
// functions (guest/programs/translate_bench) translated and compiled as halvern_translate()
// does, as one file at the game's build-type flags against split into parts, and the parts
// at other optimisation and debug-information flags. Reported per run: the build's wall time
// (the benchmark's time), the compilers' CPU time, the largest compiler process (its maximum
// resident size, the driver's children included), and the C++ and object bytes on disk.
// The parts compile HALVERN_BENCH_JOBS at a time (default: one per hardware thread).
//
// BM_GameBuild builds the game's translation as the game's build does for images that are not
// the cartridge its table (src/game/translation.toml) was made for: an 8 MiB cartridge and the
// test BIOS as the retail one, with the game's table, one part per 64 KiB of both images, at
// the translated files' flags. The cartridges: the demo padded with 0xFF, the same padded with
// zeros, the thousand-function program padded with 0xFF, and the same program with eight
// thousand functions (577 KB of code, the size of the game's) padded with 0xFF. The generated
// programs are seeded with their symbols: their functions are reached only through a table of
// pointers. Run it with --benchmark_filter=GameBuild and HALVERN_BENCH_JOBS=N for the build at
// -j N.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/test_files.h"

extern char** environ;

namespace {

// 0: the build's flags for translated files; 1: the game's build type before them.
const char* const kFlags[] = {HALVERN_TRANSLATED_FLAGS_TEXT, "-O2 -g", "-O0 -g", "-O0 -g0", "-O1 -g",
                              "-O1 -g1", "-O1 -g0", "-O2 -g1", "-O2 -g0", "-Os -g1"};

struct Usage {
  double cpu_s = 0;
  long max_rss_kb = 0;
  bool ok = true;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Standard output goes nowhere: the translator's summary is not the benchmark's. Standard
// error goes to err_path when one is given.
pid_t spawn(std::vector<std::string> args, const std::string& err_path = "") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!err_path.empty())
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

// Runs the commands `jobs` at a time; wait4 gives each its CPU and its largest process.
Usage run_all(const std::vector<std::vector<std::string>>& commands, size_t jobs, const std::string& err_path = "") {
  Usage u;
  size_t next = 0, running = 0;
  while (next < commands.size() || running > 0) {
    while (running < jobs && next < commands.size()) {
      if (spawn(commands[next++], err_path) < 0) {
        u.ok = false;
        continue;
      }
      ++running;
    }
    if (running == 0) break;
    int status = 0;
    rusage ru{};
    if (wait4(-1, &status, 0, &ru) < 0) break;
    --running;
    u.ok = u.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    u.cpu_s += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.max_rss_kb = std::max(u.max_rss_kb, ru.ru_maxrss);
  }
  return u;
}

size_t bytes_of(const std::vector<std::string>& files) {
  size_t n = 0;
  for (const std::string& f : files) {
    std::error_code ec;
    const auto s = std::filesystem::file_size(f, ec);
    if (!ec) n += static_cast<size_t>(s);
  }
  return n;
}

size_t jobs_of_machine() {
  if (const char* j = std::getenv("HALVERN_BENCH_JOBS")) return std::max(1, std::atoi(j));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The translation's parts and their objects in dir, each part named to the translator.
struct Parts {
  std::vector<std::string> sources, objects;
};
Parts name_parts(const halvern::test::TempDir& dir, size_t parts, std::vector<std::string>& translate) {
  Parts p;
  for (size_t k = 0; k < parts; ++k) {
    p.sources.push_back(dir.file("part" + std::to_string(k) + ".cpp"));
    p.objects.push_back(dir.file("part" + std::to_string(k) + ".o"));
    translate.push_back("--out");
    translate.push_back(p.sources.back());
  }
  return p;
}

// One compiler command per part, as halvern_translate() compiles them.
std::vector<std::vector<std::string>> compile_commands(const Parts& p, const std::string& flags) {
  std::vector<std::vector<std::string>> compiles;
  for (size_t k = 0; k < p.sources.size(); ++k) {
    std::vector<std::string> c = {HALVERN_CXX, "-std=c++20"};
    for (const std::string& w : words(flags)) c.push_back(w);
    for (const std::string& w : {std::string("-DHALVERN_TRANSLATED_FAST_PATHS"),
                                 "-I" + std::string(HALVERN_SOURCE_DIR) + "/src", std::string("-c"), p.sources[k],
                                 std::string("-o"), p.objects[k]})
      c.push_back(w);
    compiles.push_back(c);
  }
  return compiles;
}

// Translates, then compiles the parts `jobs` at a time; the build's wall time is the iteration's.
// False (the state told why) when a step failed.
bool build(benchmark::State& state, const std::vector<std::string>& translate,
           const std::vector<std::vector<std::string>>& compiles, size_t jobs, Usage& translator, Usage& last,
           const std::string& report = "") {
  for (auto _ : state) {
    translator = run_all({translate}, 1, report);
    if (!translator.ok) {
      state.SkipWithError("the translator failed");
      return false;
    }
    const auto start = std::chrono::steady_clock::now();
    last = run_all(compiles, jobs);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!last.ok) {
      state.SkipWithError("a compile failed");
      return false;
    }
  }
  return true;
}

void BM_TranslatedBuild(benchmark::State& state) {
  const size_t parts = static_cast<size_t>(state.range(0));
  const std::string flags = kFlags[state.range(1)];
  const size_t jobs = std::min(parts, jobs_of_machine());
  const std::string guest = std::string(HALVERN_GUEST_DIR) + "/translate_bench";
  halvern::test::TempDir dir;
  std::vector<std::string> translate = {HALVERN_TRANSLATOR, "--image", guest + ".gba", "--seeds-sym", guest + ".sym"};
  const Parts p = name_parts(dir, parts, translate);
  Usage translator, last;
  if (!build(state, translate, compile_commands(p, flags), jobs, translator, last)) return;
  state.counters["jobs"] = static_cast<double>(jobs);
  state.counters["compiler_cpu_s"] = last.cpu_s;
  state.counters["largest_compiler_MB"] = static_cast<double>(last.max_rss_kb) / 1024.0;
  state.counters["cxx_MB"] = static_cast<double>(bytes_of(p.sources)) / 1e6;
  state.counters["objects_MB"] = static_cast<double>(bytes_of(p.objects)) / 1e6;
  state.SetLabel(flags);
}

// Parts of about 1.4 MB, as the game's split gives.
constexpr int kParts = 16;

// Before and after: one file at the game's flags, the parts at the same and at the build's.
BENCHMARK(BM_TranslatedBuild)
    ->ArgNames({"parts", "flags"})
    ->Args({1, 1})
    ->Args({kParts, 1})
    ->Args({kParts, 0})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

// The parts at the other flags (run with --benchmark_filter=Flags).
void BM_TranslatedBuildFlags(benchmark::State& state) { BM_TranslatedBuild(state); }
BENCHMARK(BM_TranslatedBuildFlags)
    ->ArgNames({"parts", "flags"})
    ->ArgsProduct({{kParts}, benchmark::CreateDenseRange(2, static_cast<int>(std::size(kFlags)) - 1, 1)})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

// The game's build of one cartridge: what halvern_translate() runs for orvikan.
struct GameImage {
  const char* name;
  const char* program;  // guest program at the start of the cartridge
  char fill;            // the padding up to 8 MiB
  bool symbols;         // seeded with the program's symbols
};
const GameImage kGameImages[] = {
    {"demo padded with 0xFF", "demo", '\xFF', false},
    {"demo padded with zeros", "demo", '\0', false},
    {"thousand functions padded with 0xFF", "translate_bench", '\xFF', true},
    {"the game's code size padded with 0xFF", "translate_bench_game", '\xFF', true},
};

constexpr size_t kCartridgeBytes = size_t{8} << 20;
constexpr size_t kPartBytes = 65536;  // HALVERN_TRANSLATE_PART_BYTES

size_t largest_of(const std::vector<std::string>& files) {
  size_t n = 0;
  for (const std::string& f : files) {
    std::error_code ec;
    const auto s = std::filesystem::file_size(f, ec);
    if (!ec) n = std::max(n, static_cast<size_t>(s));
  }
  return n;
}

void BM_GameBuild(benchmark::State& state) {
  const GameImage& image = kGameImages[state.range(0)];
  const std::string guest = std::string(HALVERN_GUEST_DIR) + "/" + image.program;
  const std::string bios = std::string(HALVERN_GUEST_DIR) + "/test_bios.gba";
  halvern::test::TempDir dir;
  const std::string rom = dir.file("cartridge.gba");
  {
    std::ifstream in(guest + ".gba", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty() || bytes.size() > kCartridgeBytes) {
      state.SkipWithError("no guest program");
      return;
    }
    bytes.resize(kCartridgeBytes, image.fill);
    std::ofstream(rom, std::ios::binary) << bytes;
  }
  const size_t image_bytes = kCartridgeBytes + static_cast<size_t>(std::filesystem::file_size(bios));
  const size_t parts = (image_bytes + kPartBytes - 1) / kPartBytes;
  const size_t jobs = std::min(parts, jobs_of_machine());
  std::vector<std::string> translate = {HALVERN_TRANSLATOR, "--image", rom, "--bios", bios, "--config",
                                        std::string(HALVERN_SOURCE_DIR) + "/src/game/translation.toml"};
  if (image.symbols) {
    translate.push_back("--seeds-sym");
    translate.push_back(guest + ".sym");
  }
  const Parts p = name_parts(dir, parts, translate);
  Usage translator, last;
  const std::string report = dir.file("translator.err");
  if (!build(state, translate, compile_commands(p, kFlags[0]), jobs, translator, last, report)) return;
  state.counters["parts"] = static_cast<double>(parts);
  state.counters["jobs"] = static_cast<double>(jobs);
  state.counters["translator_s"] = translator.cpu_s;
  state.counters["translator_MB"] = static_cast<double>(translator.max_rss_kb) / 1024.0;
  state.counters["compiler_cpu_s"] = last.cpu_s;
  state.counters["largest_compiler_MB"] = static_cast<double>(last.max_rss_kb) / 1024.0;
  state.counters["cxx_MB"] = static_cast<double>(bytes_of(p.sources)) / 1e6;
  state.counters["largest_part_MB"] = static_cast<double>(largest_of(p.sources)) / 1e6;
  state.counters["objects_MB"] = static_cast<double>(bytes_of(p.objects)) / 1e6;
  // The entries of the table the translator found not to fit the image.
  std::ifstream err(report);
  size_t misfits = 0;
  for (std::string line; std::getline(err, line);)
    misfits += line.find(" does not fit this image: ") != std::string::npos;
  state.counters["table_misfits"] = static_cast<double>(misfits);
  state.SetLabel(image.name);
}
BENCHMARK(BM_GameBuild)
    ->ArgNames({"image"})
    ->DenseRange(0, static_cast<int>(std::size(kGameImages)) - 1)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
