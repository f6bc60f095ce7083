// Differential test: random instructions of every class run once in the reference
// interpreter and once as generated code, compiled at test time into a shared library
// (with tcc as C, and with g++ as C++) and loaded into this process. Registers, banks,
// SPSRs, memory, the ordered bus accesses and the cycles must agree.
//
// Differences that the translation allows on purpose, kept out of the comparison:
// - SWI: translated code sets R15 to the next instruction, calls runtime_swi and charges
//   nothing itself (the SWI entry charges its own cycles); the interpreter leaves the state
//   to its caller and reports the base count of 3.
// - The order of a wait-cycle query relative to its access is not compared, only the list
//   of queries in order: translated code asks before each access, the interpreter when
//   it has the address.
// Forms the ARM7TDMI leaves unpredictable are generated too (R15 as a write-back base, offset
// register, block-transfer base or multiply, swap or MRS destination, status words with bits
// 8-27, SPSR accesses in user and system mode, empty register lists): both sides must treat
// them alike.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>

#include "armv4t/arm_decoder.h"
#include "armv4t/codegen/arm_codegen.h"
#include "armv4t/format.h"
#include "armv4t/interpreter.h"
#include "armv4t/thumb_decoder.h"
#include "codegen_runtime.h"
#include "support/armv4t_machine.h"

extern char** environ;

namespace {

using namespace codegen_test;
using armv4t::Instr;
using armv4t::IrOp;

// Everything the generated code may call, referenced so the linker keeps it in this
// executable, where the loaded library finds it.
const void* const kInterface[] = {
    reinterpret_cast<const void*>(&arm_cond_passes),      reinterpret_cast<const void*>(&arm_set_nz),
    reinterpret_cast<const void*>(&arm_set_nzc_logic),    reinterpret_cast<const void*>(&arm_set_nzcv_add),
    reinterpret_cast<const void*>(&arm_set_nzcv_adc),     reinterpret_cast<const void*>(&arm_set_nzcv_sub),
    reinterpret_cast<const void*>(&arm_set_nzcv_sbc),     reinterpret_cast<const void*>(&runtime_mrs_cpsr),
    reinterpret_cast<const void*>(&runtime_mrs_spsr),     reinterpret_cast<const void*>(&runtime_msr_cpsr),
    reinterpret_cast<const void*>(&runtime_msr_spsr),     reinterpret_cast<const void*>(&runtime_read_user_reg),
    reinterpret_cast<const void*>(&runtime_write_user_reg), reinterpret_cast<const void*>(&runtime_restore_cpsr_from_spsr),
    reinterpret_cast<const void*>(&runtime_exception_return), reinterpret_cast<const void*>(&runtime_dispatch),
    reinterpret_cast<const void*>(&runtime_dispatch_with_exchange), reinterpret_cast<const void*>(&runtime_call_push_return),
    reinterpret_cast<const void*>(&runtime_call_should_return), reinterpret_cast<const void*>(&runtime_call_cancel_return),
    reinterpret_cast<const void*>(&runtime_trace_event),  reinterpret_cast<const void*>(&runtime_insn_fp),
    reinterpret_cast<const void*>(&runtime_mul_cycles),   reinterpret_cast<const void*>(&runtime_unimplemented_op),
    reinterpret_cast<const void*>(&g_runtime_trace_enabled), reinterpret_cast<const void*>(&g_runtime_insn_trace),
    reinterpret_cast<const void*>(&g_cpu),
};

constexpr u32 kModes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};
constexpr u32 kArmAddr = 0x08001000;
constexpr u32 kThumbAddr = 0x08002000;

struct Case {
  Instr in;
  u32 mode = 0x1F;
  std::string cls;
};

using Rng = std::mt19937;

u32 bits(Rng& r, u32 n) { return n >= 32 ? static_cast<u32>(r()) : static_cast<u32>(r()) & ((1u << n) - 1u); }
u32 cond(Rng& r) { return bits(r, 4) % 15; }

bool is_dp(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }
bool is_mul(IrOp op) { return op >= IrOp::MUL && op <= IrOp::SMLAL; }

// One random ARM instruction of a class, or nothing when the draw is a form left out.
std::optional<Case> arm_case(const std::string& cls, Rng& r) {
  u32 w = 0;
  const u32 c = cond(r) << 28;
  if (cls == "arm-dp-imm") w = c | 0x02000000u | bits(r, 25);
  else if (cls == "arm-dp-reg") w = c | (bits(r, 25) & ~0x02000090u) | (bits(r, 1) ? 0x10u : 0u);
  else if (cls == "arm-mul") w = c | (bits(r, 4) << 20) | (bits(r, 16) << 4 & 0xFFF00u) | 0x90u | bits(r, 4);
  else if (cls == "arm-mull") w = c | 0x00800000u | (bits(r, 3) << 20) | (bits(r, 16) << 4 & 0xFFF00u) | 0x90u | bits(r, 4);
  else if (cls == "arm-single") w = c | 0x04000000u | (bits(r, 25) & ~(bits(r, 1) ? 0u : 0x10u));
  else if (cls == "arm-half") w = c | (bits(r, 25) & 0x01FFFF0Fu & ~0x02000000u) | 0x90u | (bits(r, 2) << 5);
  else if (cls == "arm-block") w = c | 0x08000000u | bits(r, 25);
  else if (cls == "arm-swap") w = c | 0x01000090u | (bits(r, 1) << 22) | (bits(r, 8) << 12 & 0xFF000u) | bits(r, 4) | (bits(r,4) << 16);
  else if (cls == "arm-psr") {
    switch (bits(r, 2)) {
      case 0: w = c | 0x010F0000u | (bits(r, 1) << 22) | (bits(r, 4) << 12); break;   // MRS
      case 1: w = c | 0x0120F000u | (bits(r, 1) << 22) | (bits(r, 4) << 16) | bits(r, 4); break;  // MSR reg
      default: w = c | 0x0328F000u | (bits(r, 1) << 22) | bits(r, 12); break;  // MSR flags, immediate
    }
  } else if (cls == "arm-branch") {
    switch (bits(r, 2)) {
      case 0: w = c | 0x0A000000u | bits(r, 24); break;
      case 1: w = c | 0x0B000000u | bits(r, 24); break;
      default: w = c | 0x012FFF10u | bits(r, 4); break;
    }
  } else if (cls == "arm-swi") w = c | 0x0F000000u | bits(r, 24);
  Case k;
  k.cls = cls;
  k.in = armv4t::ArmDecoder::decode(w, kArmAddr);
  k.mode = kModes[bits(r, 8) % 7];
  const Instr& in = k.in;
  if (in.undefined || in.op == IrOp::UND || in.op == IrOp::BLX) return std::nullopt;
  if (cls.rfind("arm-dp", 0) == 0 && !is_dp(in.op)) return std::nullopt;
  if ((cls == "arm-mul" || cls == "arm-mull") && !is_mul(in.op)) return std::nullopt;
  if ((cls == "arm-single" || cls == "arm-half") && (in.op < IrOp::LDR || in.op > IrOp::LDRSH)) return std::nullopt;
  if (cls == "arm-psr" && in.op != IrOp::MRS && in.op != IrOp::MSR) return std::nullopt;
  return k;
}

std::optional<Case> thumb_case(Rng& r) {
  const u16 h = static_cast<u16>(bits(r, 16));
  Case k;
  k.cls = "thumb";
  k.in = armv4t::ThumbDecoder::decode(h, kThumbAddr);
  k.mode = kModes[bits(r, 8) % 7];
  const Instr& in = k.in;
  if (in.undefined || in.op == IrOp::UND || in.op == IrOp::BLX) return std::nullopt;
  return k;
}

// Machine state drawn once per case and given to both sides.
struct Start {
  ArmCpuState cpu{};
  std::vector<u8> ewram;
};

Start random_start(const Case& k, Rng& r) {
  Start s;
  for (u32& v : s.cpu.R) v = bits(r, 32);
  // Most registers point into EWRAM so that transfers hit memory.
  for (int i = 0; i < 15; ++i)
    if (bits(r, 2) != 0) s.cpu.R[i] = 0x02000000u | (bits(r, 18) & ~bits(r, 2));
  auto rand_bank = [&](u32* p, int n) {
    for (int i = 0; i < n; ++i) p[i] = bits(r, 1) ? (0x02000000u | bits(r, 18)) : bits(r, 32);
  };
  rand_bank(s.cpu.r13_bank, 6);
  rand_bank(s.cpu.r14_bank, 6);
  rand_bank(s.cpu.usr_r8_r12, 5);
  rand_bank(s.cpu.fiq_r8_r12, 5);
  for (u32& v : s.cpu.spsr_bank) v = (bits(r, 4) << 28) | (bits(r, 2) << 6) | kModes[bits(r, 8) % 7];
  s.cpu.cpsr = (bits(r, 4) << 28) | (bits(r, 2) << 6) | k.mode | (k.in.thumb ? CPSR_T_BIT : 0u);
  // An MSR that writes the control field takes a valid mode and keeps the state bit.
  if (k.in.op == IrOp::MSR && k.in.op2.is_reg)
    s.cpu.R[k.in.op2.rm] =
        (s.cpu.R[k.in.op2.rm] & ~0xFFu) | (bits(r, 2) << 6) | kModes[bits(r, 8) % 7];
  s.cpu.R[15] = k.in.addr;
  s.ewram.resize(0x40000);
  std::mt19937_64 fill(r());
  for (size_t i = 0; i < s.ewram.size(); i += 8) {
    const u64 v = fill();
    std::memcpy(&s.ewram[i], &v, 8);
  }
  return s;
}

struct Outcome {
  ArmCpuState cpu{};
  std::vector<u8> ewram;
  std::vector<Access> accesses;
  std::vector<Access> queries;
  u64 cycles = 0;
};

halvern::test::FlatBus make_bus(const Start& s) {
  halvern::test::FlatBus b;
  b.ewram = s.ewram;
  b.nonseq_waits[2] = 3;
  b.seq_waits[2] = 2;
  return b;
}

void split_log(const std::vector<Access>& log, Outcome& o) {
  for (const Access& a : log) (a.kind == 'c' ? o.queries : o.accesses).push_back(a);
}

Outcome run_interpreter(const Case& k, const Start& s) {
  halvern::test::FlatBus flat = make_bus(s);
  RecordingBus bus(flat);
  armv4t::CPUState c;
  std::memcpy(c.r, s.cpu.R, sizeof c.r);
  armv4t::unpack_psr(c.cpsr, s.cpu.cpsr);
  c.thumb = (s.cpu.cpsr & CPSR_T_BIT) != 0;
  std::memcpy(c.r13_bank, s.cpu.r13_bank, sizeof c.r13_bank);
  std::memcpy(c.r14_bank, s.cpu.r14_bank, sizeof c.r14_bank);
  std::memcpy(c.spsr_bank, s.cpu.spsr_bank, sizeof c.spsr_bank);
  std::memcpy(c.usr_r8_r12, s.cpu.usr_r8_r12, sizeof c.usr_r8_r12);
  std::memcpy(c.fiq_r8_r12, s.cpu.fiq_r8_r12, sizeof c.fiq_r8_r12);
  u32 cycles = 0;
  const armv4t::StepResult res = armv4t::Interpreter::step(c, bus, k.in, &cycles);
  Outcome o;
  std::memcpy(o.cpu.R, c.r, sizeof c.r);
  o.cpu.cpsr = armv4t::pack_psr(c.cpsr);
  std::memcpy(o.cpu.r13_bank, c.r13_bank, sizeof c.r13_bank);
  std::memcpy(o.cpu.r14_bank, c.r14_bank, sizeof c.r14_bank);
  std::memcpy(o.cpu.spsr_bank, c.spsr_bank, sizeof c.spsr_bank);
  std::memcpy(o.cpu.usr_r8_r12, c.usr_r8_r12, sizeof c.usr_r8_r12);
  std::memcpy(o.cpu.fiq_r8_r12, c.fiq_r8_r12, sizeof c.fiq_r8_r12);
  o.cycles = cycles;
  if (res == armv4t::StepResult::Swi) {
    o.cpu.R[15] = k.in.addr + (k.in.thumb ? 2 : 4);  // allowed difference, see the top
    o.cycles = 0;
  }
  o.ewram = flat.ewram;
  split_log(bus.log, o);
  return o;
}

Outcome run_generated(void (*fn)(void), const Start& s) {
  halvern::test::FlatBus flat = make_bus(s);
  RecordingBus bus(flat);
  reset_runtime(&bus);
  g_cpu = s.cpu;
  fn();
  Outcome o;
  o.cpu = g_cpu;
  o.cycles = g_rec.cycles;
  o.ewram = flat.ewram;
  split_log(bus.log, o);
  return o;
}

std::string describe(const ArmCpuState& c) {
  std::string out;
  char b[64];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, "r%d=%08X ", i, c.R[i]);
    out += b;
  }
  std::snprintf(b, sizeof b, "cpsr=%08X", c.cpsr);
  out += b;
  for (int i = 0; i < 6; ++i) {
    std::snprintf(b, sizeof b, " [%d] r13=%08X r14=%08X spsr=%08X", i, c.r13_bank[i], c.r14_bank[i], c.spsr_bank[i]);
    out += b;
  }
  for (int i = 0; i < 5; ++i) {
    std::snprintf(b, sizeof b, " u%d=%08X f%d=%08X", 8 + i, c.usr_r8_r12[i], 8 + i, c.fiq_r8_r12[i]);
    out += b;
  }
  return out;
}

std::string describe(const std::vector<Access>& log) {
  std::string out;
  for (const Access& a : log) out += to_string(a) + "; ";
  return out;
}

int run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Differential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    volatile uintptr_t keep = 0;
    for (const void* p : kInterface) keep = keep + reinterpret_cast<uintptr_t>(p);
    Rng rng(20261218);
    const char* classes[] = {"arm-dp-imm", "arm-dp-reg", "arm-mul",  "arm-mull",   "arm-single", "arm-half",
                             "arm-block",  "arm-swap",   "arm-psr",  "arm-branch", "arm-swi"};
    for (const char* cls : classes) {
      int got = 0;
      while (got < kPerClass)
        if (auto k = arm_case(cls, rng)) {
          cases_.push_back(*k);
          ++got;
        }
    }
    for (int got = 0; got < 4 * kPerClass;)
      if (auto k = thumb_case(rng)) {
        cases_.push_back(*k);
        ++got;
      }
    std::string head = "#include \"runtime/core/runtime_api.h\"\n"
                       "#pragma GCC diagnostic ignored \"-Wunused-variable\"\n"
                       "#pragma GCC diagnostic ignored \"-Wunused-but-set-variable\"\n"
                       "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
    std::string src = head, sub = head;
    for (size_t i = 0; i < cases_.size(); ++i) {
      const Instr& in = cases_[i].in;
      armv4t::CodegenCtx ctx;
      ctx.function_start = in.addr;
      ctx.function_end = in.addr + (in.thumb ? 2 : 4);
      ctx.thumb = in.thumb;
      const std::string fn =
          "void t_" + std::to_string(i) + "(void) {\n" + armv4t::ArmCodegen::emit_instr(in, ctx, nullptr) + "}\n";
      src += fn;
      if (i % kGxxStride == 0) sub += fn;
    }
    src += "#ifdef __cplusplus\n}\n#endif\n";
    sub += "#ifdef __cplusplus\n}\n#endif\n";
    dir_ = std::filesystem::temp_directory_path() / ("halvern_codegen_diff_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "cases.c") << src;
    std::ofstream(dir_ / "cases.cpp") << sub;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Builds the library with one compiler and runs every case against the interpreter.
  void run_with(const std::vector<std::string>& compile, const std::string& lib, size_t stride) {
    ASSERT_EQ(run_program(compile), 0) << "compiling " << lib << " failed";
    void* h = dlopen((dir_ / lib).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    int failures = 0;
    for (size_t i = 0; i < cases_.size() && failures < 20; i += stride) {
      const Case& k = cases_[i];
      auto fn = reinterpret_cast<void (*)(void)>(dlsym(h, ("t_" + std::to_string(i)).c_str()));
      ASSERT_NE(fn, nullptr);
      Rng rng(static_cast<u32>(i) * 7919u + 1);
      const Start s = random_start(k, rng);
      const Outcome want = run_interpreter(k, s);
      const Outcome got = run_generated(fn, s);
      const bool same_cpu = std::memcmp(&want.cpu, &got.cpu, sizeof want.cpu) == 0;
      const bool ok = same_cpu && want.ewram == got.ewram && want.accesses == got.accesses &&
                      want.queries == got.queries && want.cycles == got.cycles;
      if (ok) continue;
      ++failures;
      ADD_FAILURE() << k.cls << " case " << i << ": " << armv4t::format_ir(k.in) << " raw=" << std::hex << k.in.raw
                    << " mode=" << k.mode << std::dec << "\n start " << describe(s.cpu) << "\n interp " << describe(want.cpu)
                    << "\n   code " << describe(got.cpu) << "\n cycles " << want.cycles << " vs " << got.cycles
                    << (want.ewram == got.ewram ? "" : "\n memory differs") << "\n bus interp "
                    << describe(want.accesses) << "\n bus   code " << describe(got.accesses) << "\n waits interp "
                    << describe(want.queries) << "\n waits   code " << describe(got.queries);
    }
    dlclose(h);
  }

  static constexpr int kPerClass = 300;
  // g++ takes seconds for a few thousand functions: it builds every tenth case.
  static constexpr size_t kGxxStride = 10;
  static inline std::vector<Case> cases_;
  static inline std::filesystem::path dir_;
};

TEST_F(Differential, TccBuiltCodeAgreesWithTheInterpreter) {
  const std::string tcc = HALVERN_TCC;
  if (tcc.empty()) GTEST_SKIP() << "no tcc";
  run_with({tcc, "-shared", "-fPIC", "-I" HALVERN_SOURCE_DIR "/src", "-o", (dir_ / "cases_tcc.so").string(),
            (dir_ / "cases.c").string()},
           "cases_tcc.so", 1);
}

TEST_F(Differential, GxxBuiltCodeAgreesWithTheInterpreter) {
  run_with({HALVERN_CXX, "-std=c++20", "-O0", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC",
            "-I" HALVERN_SOURCE_DIR "/src", "-o", (dir_ / "cases_gxx.so").string(), (dir_ / "cases.cpp").string()},
           "cases_gxx.so", kGxxStride);
}

}  // namespace
