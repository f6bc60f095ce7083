// The library side of the interface, built at test time: what load_and_resolve accepts
// and rejects, and that tcc and g++ lay the callback table out as the runtime does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>

#include "overlay_fixture.h"
#include "runtime/core/runtime_api.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/overlay/overlay.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

namespace {

using namespace overlay_test;
using halvern::overlay_detail::load_and_resolve;
using halvern::overlay_detail::run_process;

int g_ticks = 0;
void count_tick(u32 cycles) { g_ticks += static_cast<int>(cycles); }

// Builds a library from C text with tcc; empty path on failure.
std::string build_with_tcc(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string src = dir.str(name + ".c");
  const std::string lib = dir.str(name + ".so");
  write_file(src, text);
  const auto r = run_process({HALVERN_TEST_TCC, "-shared", "-I" HALVERN_SOURCE_DIR "/src/runtime", "-o", lib, src},
                             dir.str(name + ".log"), std::chrono::seconds(30));
  if (r.exit_code != 0) {
    ADD_FAILURE() << "tcc failed: " << read_file(dir.str(name + ".log"));
    return {};
  }
  return lib;
}

// A library with the chosen exports; its overlay_init charges 7 cycles through the table.
std::string library_text(const char* abi, bool with_init, const char* fn_name) {
  // Table-only: the name mapping would also rewrite the member names used here.
  std::string t =
      "#define OVERLAY_RUNTIME_TABLE_ONLY\n#include \"overlay_runtime_arm.h\"\n"
      "const GbaOverlayCallbacks* g_ovl = 0;\n";
  if (abi) t += std::string("uint32_t overlay_abi(void) { return ") + abi + "; }\n";
  if (with_init) t += "void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; cb->runtime_tick(7); }\n";
  t += std::string("void ") + fn_name + "(void) { g_ovl->cpu->R[0] = 42u; }\n";
  return t;
}

struct LoadCase {
  const char* what;
  const char* abi;
  bool with_init;
  const char* fn_name;
  bool accepted;
  bool file_kept;
  int init_ticks;
  const char* error;
};

TEST(OverlayLibrary, AcceptsOnlyTheRightVersionInitAndExport) {
  const LoadCase cases[] = {
      {"complete", "5u", true, "func_08001234", true, true, 7, ""},
      {"old version", "4u", true, "func_08001234", false, false, 0,
       "ABI mismatch in $P (dll=4 runtime=5) \xE2\x80\x94 rejecting + deleting stale cache entry"},
      {"no version", nullptr, true, "func_08001234", false, false, 0,
       "ABI mismatch in $P (dll=0 runtime=5) \xE2\x80\x94 rejecting + deleting stale cache entry"},
      {"no init", "5u", false, "func_08001234", false, true, 0, "no overlay_init in $P"},
      {"short export name", "5u", true, "func_8001234", false, true, 7, "no func_08001234 export in $P"},
      {"other address", "5u", true, "func_08001235", false, true, 7, "no func_08001234 export in $P"},
  };
  int n = 0;
  for (const LoadCase& c : cases) {
    TempDir dir;
    const std::string lib = build_with_tcc(dir, "lib" + std::to_string(n++), library_text(c.abi, c.with_init, c.fn_name));
    ASSERT_FALSE(lib.empty());
    GbaOverlayCallbacks table{};
    table.version = 5;
    table.cpu = &g_cpu;
    table.runtime_tick = count_tick;
    g_ticks = 0;
    void* handle = nullptr;
    halvern::OverlayEntryFn fn = nullptr;
    std::string error = "untouched";
    const bool ok = load_and_resolve(lib, lib, 0x08001234, &table, &handle, &fn, &error);
    EXPECT_EQ(ok, c.accepted) << c.what;
    EXPECT_EQ(fs::exists(lib), c.file_kept) << c.what;
    EXPECT_EQ(g_ticks, c.init_ticks) << c.what;
    if (ok) {
      EXPECT_EQ(error, "untouched");
      ASSERT_NE(fn, nullptr);
      g_cpu.R[0] = 0;
      fn();
      EXPECT_EQ(g_cpu.R[0], 42u);
    } else {
      std::string want = c.error;
      want.replace(want.find("$P"), 2, lib);
      EXPECT_EQ(error, want) << c.what;
      EXPECT_EQ(handle, nullptr) << c.what;
    }
  }
}

TEST(OverlayLibrary, MissingFileNamesThePath) {
  GbaOverlayCallbacks table{};
  void* handle = nullptr;
  halvern::OverlayEntryFn fn = nullptr;
  std::string error;
  EXPECT_FALSE(load_and_resolve("/nonexistent/x.so", "/nonexistent/x.so", 0x08000000, &table, &handle, &fn, &error));
  EXPECT_EQ(error.rfind("LoadLibrary(/nonexistent/x.so) failed: ", 0), 0u) << error;
}

// Offsets of the table as each compiler sees it, and the size of the processor state.
constexpr const char* kLayoutProbe =
    "#define OVERLAY_RUNTIME_TABLE_ONLY\n"
    "#include \"overlay_runtime_arm.h\"\n"
    "#include <stddef.h>\n"
    "#ifdef __cplusplus\nextern \"C\"\n#endif\n"
    "uint64_t probe(int i) {\n"
    "  switch (i) {\n"
    "  case 0: return sizeof(GbaOverlayCallbacks);\n"
    "  case 1: return offsetof(GbaOverlayCallbacks, cpu);\n"
    "  case 2: return offsetof(GbaOverlayCallbacks, bus_read_u32);\n"
    "  case 3: return offsetof(GbaOverlayCallbacks, ovl_should_yield);\n"
    "  case 4: return offsetof(GbaOverlayCallbacks, fn_entry_hook);\n"
    "  case 5: return offsetof(GbaOverlayCallbacks, trace_enabled);\n"
    "  case 6: return sizeof(ArmCpuState);\n"
    "  case 7: return offsetof(ArmCpuState, cpsr);\n"
    "  }\n  return 0;\n}\n";

TEST(OverlayLibrary, TccAndGxxSeeTheRuntimeLayout) {
  const u64 want[] = {sizeof(GbaOverlayCallbacks),
                      offsetof(GbaOverlayCallbacks, cpu),
                      offsetof(GbaOverlayCallbacks, bus_read_u32),
                      offsetof(GbaOverlayCallbacks, ovl_should_yield),
                      offsetof(GbaOverlayCallbacks, fn_entry_hook),
                      offsetof(GbaOverlayCallbacks, trace_enabled),
                      sizeof(ArmCpuState),
                      offsetof(ArmCpuState, cpsr)};
  TempDir dir;
  write_file(dir.path() / "probe.c", kLayoutProbe);
  const std::string inc = "-I" HALVERN_SOURCE_DIR "/src/runtime";
  const std::vector<std::vector<std::string>> builds{
      {HALVERN_TEST_TCC, "-shared", inc, "-o", dir.str("tcc.so"), dir.str("probe.c")},
      {HALVERN_TEST_CXX, "-shared", "-fPIC", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-Wall", "-Wextra",
       "-Werror", inc, "-o", dir.str("gxx.so"), "-x", "c++", dir.str("probe.c")},
  };
  for (const auto& cmd : builds) {
    const std::string lib = cmd[cmd.size() - (cmd[0] == HALVERN_TEST_TCC ? 2 : 4)];
    const auto r = run_process(cmd, dir.str("probe.log"), std::chrono::seconds(60));
    ASSERT_EQ(r.exit_code, 0) << cmd[0] << ": " << read_file(dir.path() / "probe.log");
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto probe = reinterpret_cast<u64 (*)(int)>(dlsym(h, "probe"));
    ASSERT_NE(probe, nullptr) << cmd[0];
    for (int i = 0; i < 8; ++i) EXPECT_EQ(probe(i), want[i]) << cmd[0] << " probe " << i;
    dlclose(h);
  }
}

// Two tables that differ in the processor state and the tick; the other members answer as an
// overlay running quietly expects (no yield, no trace, no hook, the return found on the stack).
struct QuietTable {
  ArmCpuState cpu{};
  int zero = 0;
  void (*no_hook)(uint32_t) = nullptr;
  GbaOverlayCallbacks table{};
  QuietTable(void (*tick)(uint32_t)) {
    halvern::overlay_detail::fill_callbacks(&table);
    table.cpu = &cpu;
    table.insn_trace = &zero;
    table.trace_enabled = &zero;
    table.fn_entry_hook = &no_hook;
    table.runtime_tick = tick;
    table.ovl_should_yield = []() -> int32_t { return 0; };
    table.runtime_call_should_return = [](uint32_t) -> int32_t { return 1; };
    table.gba_mod_function_entry = [](uint32_t, uint32_t, void*) -> int32_t { return 0; };
  }
};
u32 g_ticks_a = 0, g_ticks_b = 0;

// The overlay text of "add r0, r0, #1 ; bx lr", built by either compiler: the body reaches the
// state and the members of the table its overlay_init was given last, also after it was given
// another, and the header itself compiles without a warning.
TEST(OverlayLibrary, BodyReachesTheTableGivenLastWithEitherCompiler) {
  constexpr u32 kBase = 0x08000000;
  std::vector<u8> image(0x200, 0);
  put32(image, 0x100, 0xE2800001);
  put32(image, 0x104, 0xE12FFF1E);
  u32 end = 0;
  const std::string text = halvern::emit_overlay_c(kBase + 0x100, false, image.data(), image.size(), kBase, &end);
  ASSERT_FALSE(text.empty());
  TempDir dir;
  write_file(dir.path() / "fn.c", text);
  const std::string inc = "-I" HALVERN_SOURCE_DIR "/src/runtime";
  const std::vector<std::vector<std::string>> builds{
      {HALVERN_TEST_TCC, "-shared", inc, "-o", dir.str("tcc.so"), dir.str("fn.c")},
      {HALVERN_TEST_CXX, "-O2", "-shared", "-fPIC", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-Wall",
       "-Wextra", inc, "-o", dir.str("gxx.so"), "-x", "c++", dir.str("fn.c")},
  };
  for (const auto& cmd : builds) {
    const bool tcc = cmd[0] == HALVERN_TEST_TCC;
    const std::string lib = cmd[cmd.size() - (tcc ? 2 : 4)];
    const auto r = run_process(cmd, dir.str("fn.log"), std::chrono::seconds(60));
    const std::string log = read_file(dir.path() / "fn.log");
    ASSERT_EQ(r.exit_code, 0) << cmd[0] << ": " << log;
    EXPECT_EQ(log.find("overlay_runtime_arm.h"), std::string::npos) << cmd[0] << ": " << log;
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(dlsym(h, "overlay_init"));
    auto fn = reinterpret_cast<void (*)()>(dlsym(h, "func_08000100"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(fn, nullptr);
    g_ticks_a = g_ticks_b = 0;
    QuietTable a([](uint32_t c) { g_ticks_a += c; });
    QuietTable b([](uint32_t c) { g_ticks_b += c; });
    a.cpu.R[0] = 5;
    a.cpu.R[14] = kBase + 0xF00;
    b.cpu.R[0] = 10;
    init(&a.table);
    fn();
    EXPECT_EQ(a.cpu.R[0], 6u) << cmd[0];
    EXPECT_EQ(a.cpu.R[15], kBase + 0xF00) << cmd[0];
    const u32 ticks = g_ticks_a;
    EXPECT_GT(ticks, 0u) << cmd[0];
    init(&b.table);
    fn();
    EXPECT_EQ(b.cpu.R[0], 11u) << cmd[0];
    EXPECT_EQ(a.cpu.R[0], 6u) << cmd[0];
    EXPECT_EQ(g_ticks_b, ticks) << cmd[0];
    EXPECT_EQ(g_ticks_a, ticks) << cmd[0];
    init(&a.table);
    fn();
    EXPECT_EQ(a.cpu.R[0], 7u) << cmd[0];
    EXPECT_EQ(b.cpu.R[0], 11u) << cmd[0];
    EXPECT_EQ(g_ticks_a, 2 * ticks) << cmd[0];
    dlclose(h);
  }
}

// The tcc the build puts beside the programs builds an overlay with the header copy beside it
// and no other include folder (-nostdinc, as on a machine without C library headers): the
// header brings the fixed-width types itself, and the loaded body computes with them as the
// processor does.
TEST(OverlayLibrary, BundledTccBuildsAnOverlayWithoutTheMachinesHeaders) {
  const fs::path bundle = HALVERN_TEST_TCC_BUNDLE;
  const std::string tcc = (bundle / "tcc").string();
  if (access(tcc.c_str(), X_OK) != 0) GTEST_SKIP() << "no tcc bundle";
  constexpr u32 kBase = 0x08000000;
  std::vector<u8> image(0x200, 0);
  const u32 code[] = {
      0xE0C32190,  // smull r2, r3, r0, r1
      0xE0854190,  // umull r4, r5, r0, r1
      0xE1A06240,  // mov r6, r0, asr #4
      0xE12FFF1E,  // bx lr
  };
  for (u32 i = 0; i < 4; ++i) put32(image, 0x100 + 4 * i, code[i]);
  u32 end = 0;
  const std::string text = halvern::emit_overlay_c(kBase + 0x100, false, image.data(), image.size(), kBase, &end);
  ASSERT_FALSE(text.empty());
  TempDir dir;
  write_file(dir.path() / "fn.c", text);
  const std::vector<std::string> cmd{tcc,  "-shared", "-nostdlib", "-nostdinc", "-I" + (bundle.parent_path() / "include").string(),
                                     "-o", dir.str("fn.so"), dir.str("fn.c")};
  const auto r = run_process(cmd, dir.str("fn.log"), std::chrono::seconds(30));
  ASSERT_EQ(r.exit_code, 0) << read_file(dir.path() / "fn.log");

  g_ticks_a = 0;
  QuietTable t([](uint32_t c) { g_ticks_a += c; });
  void* handle = nullptr;
  halvern::OverlayEntryFn fn = nullptr;
  std::string error;
  ASSERT_TRUE(load_and_resolve(dir.str("fn.so"), dir.str("fn.so"), kBase + 0x100, &t.table, &handle, &fn, &error))
      << error;
  t.cpu.R[0] = 0xFFFFFFF0;
  t.cpu.R[1] = 3;
  t.cpu.R[14] = kBase + 0xF00;
  fn();
  EXPECT_EQ(t.cpu.R[2], 0xFFFFFFD0u);
  EXPECT_EQ(t.cpu.R[3], 0xFFFFFFFFu);
  EXPECT_EQ(t.cpu.R[4], 0xFFFFFFD0u);
  EXPECT_EQ(t.cpu.R[5], 2u);
  EXPECT_EQ(t.cpu.R[6], 0xFFFFFFFFu);
  EXPECT_EQ(t.cpu.R[15], kBase + 0xF00);
  EXPECT_GT(g_ticks_a, 0u);
  dlclose(handle);
}

}  // namespace
