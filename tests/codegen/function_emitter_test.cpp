// The body emitter: switch, hooks, labels, blocks, epilogue, and the analysis behind idle
// back-edges, return sites and BL used as a branch.
#include <gtest/gtest.h>

#include <vector>

#include "armv4t/codegen/function_emitter.h"

namespace {

using halvern::CpuMode;
using halvern::Function;

// Load address of each test image; an instruction's offset in the image is its address minus this.
constexpr u32 kRom = 0x08000000;

// Lays halfwords out little-endian, as the decoder reads them from memory: 0x2001 becomes the
// bytes 01 20.
std::vector<u8> thumb_image(std::initializer_list<u16> hs) {
  std::vector<u8> out;
  for (u16 h : hs) {
    out.push_back(static_cast<u8>(h));
    out.push_back(static_cast<u8>(h >> 8));
  }
  return out;
}

// Same for ARM words, lowest byte first: 0xE12FFF1E becomes 1E FF 2F E1.
std::vector<u8> arm_image(std::initializer_list<u32> ws) {
  std::vector<u8> out;
  for (u32 w : ws)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(w >> (8 * i)));
  return out;
}

// The end is exclusive, so two Thumb instructions at kRom need end kRom + 4.
Function fn(u32 start, u32 end, CpuMode mode, std::vector<u32> resume = {}) {
  Function f;
  f.start = start;
  f.end = end;
  f.mode = mode;
  f.resume_points = std::move(resume);
  return f;
}

// Emits with the image based at kRom. A null mods set means that no function gets the mod hook
// line.
std::string body(const Function& f, const std::vector<u8>& img, const std::unordered_set<u64>* mods = nullptr) {
  return halvern::emit_function_body_str(f, img.data(), img.size(), kRom, {}, nullptr, mods);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}


TEST(FunctionEmitter, WithoutResumePointsNoSwitchAndNoBraces) {
  const auto img = thumb_image({0x2001, 0x4770});  // movs r0, #1; bx lr
  const std::string t = body(fn(kRom, kRom + 4, CpuMode::THUMB), img);
  EXPECT_EQ(t.find("g_runtime_resume_pc"), std::string::npos);
  EXPECT_EQ(t.find("    {\n"), std::string::npos);
  // rfind with position 0 can match only at the very start, so this checks that the entry hook is
  // the first line of the body.
  EXPECT_EQ(t.rfind("    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n", 0), 0u);
  EXPECT_NE(t.find("    /* 08000000  "), std::string::npos);
}

TEST(FunctionEmitter, ResumePointsInListOrderWithLabelsAndBraces) {
  std::vector<u32> nops(6, 0xE1A00000u);
  std::vector<u8> img;
  for (u32 w : nops) {
    const auto b = arm_image({w});
    img.insert(img.end(), b.begin(), b.end());
  }
  const std::string t = body(fn(kRom, kRom + 24, CpuMode::ARM, {kRom + 16, kRom + 8}), img);
  // The resume address is copied and zeroed before the jump, so a later entry doesn't jump again.
  // The cases keep the order of the list, 0x10 before 0x08, and are not sorted. A resumed run
  // skips the entry hook, because the gotos pass over it.
  EXPECT_EQ(t.rfind("    if (g_runtime_resume_pc) {\n"
                    "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n"
                    "        switch (_resume) {\n"
                    "        case 0x08000010u: goto L_08000010;\n"
                    "        case 0x08000008u: goto L_08000008;\n"
                    "        default: break;\n"
                    "        }\n    }\n"
                    "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000000u);\n"
                    "    /* 08000000  ",
                    0),
            0u)
      << t;
  EXPECT_NE(t.find("L_08000008:\n    /* 08000008  "), std::string::npos);
  EXPECT_NE(t.find("L_08000010:\n    /* 08000010  "), std::string::npos);
  // Neither a resume point nor a branch target, so this address gets no label.
  EXPECT_EQ(count(t, "L_0800000C:"), 0u);
  // With resume points each of the six instructions sits in its own block. C++ forbids a goto past
  // an initialised local in the same scope, and separate blocks keep such locals out of the way.
  EXPECT_EQ(count(t, "    {\n"), 6u);
  // The closing braces of the switch don't count here, as they follow another brace and not a
  // call.
  EXPECT_EQ(count(t, ");\n    }\n"), 6u);
}

TEST(FunctionEmitter, ModHookLineOnlyForAKeyInTheSet) {
  const auto img = thumb_image({0x4770});
  const auto f = fn(kRom, kRom + 2, CpuMode::THUMB);
  // A key is the address times two, plus one for Thumb: 0x08000000 gives 0x10000001 for Thumb and
  // 0x10000000 for ARM. The cast comes first so that the doubling can't overflow 32 bits.
  const std::unordered_set<u64> with{u64(kRom) * 2 + 1}, arm_key{u64(kRom) * 2};
  // The mod hook must come before the entry hook: when it returns nonzero the function is left at
  // once and the entry hook doesn't run.
  EXPECT_NE(body(f, img, &with).find("    if (gba_mod_function_entry(0x08000000u, 1u, &g_cpu)) return;\n"
                                     "    if (g_runtime_fn_entry_hook)"),
            std::string::npos);
  EXPECT_EQ(body(f, img, &arm_key).find("gba_mod_function_entry"), std::string::npos);
  EXPECT_EQ(body(f, img, nullptr).find("gba_mod_function_entry"), std::string::npos);
  const auto a = arm_image({0xE12FFF1E});
  EXPECT_NE(body(fn(kRom, kRom + 4, CpuMode::ARM), a, &arm_key).find("gba_mod_function_entry(0x08000000u, 0u, &g_cpu)"),
            std::string::npos);
}

TEST(FunctionEmitter, EmptyRangeAndRangeBeyondTheImage) {
  const auto img = thumb_image({0x2001, 0x2002});
  // With start equal to end there is no instruction to emit, but the body still has to set R15 and
  // dispatch, so control moves on to the end address.
  EXPECT_EQ(body(fn(kRom + 2, kRom + 2, CpuMode::THUMB), img),
            "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x08000002u);\n"
            "    /* fall-through to 0x08000002 */\n    g_cpu.R[15] = 0x08000002u;\n    runtime_dispatch(0x08000002u);\n"
            "    return;\n");
  // The range asks for four halfwords and the image holds two. Emission stops after the second,
  // yet the fall-through names the declared end, 0x08000008, and not 0x08000004 where the bytes
  // ran out.
  const std::string t = body(fn(kRom, kRom + 8, CpuMode::THUMB), img);
  EXPECT_EQ(count(t, "    /* 0800"), 2u);
  EXPECT_NE(t.find("    /* fall-through to 0x08000008 */\n    g_cpu.R[15] = 0x08000008u;\n"), std::string::npos);
}

// Text emitted where an indirect branch may be a return; it leaves the C function when R15 matches
// a return address pushed by a call.
const char* kReturnTest = "if (runtime_call_should_return(g_cpu.R[15])) return;";

TEST(FunctionEmitter, ReturnSites) {
  struct Case {
    const char* what;
    bool thumb;
    std::vector<u32> code;
    bool returns;
  };
  // A bx counts as a return only when its register surely holds a return address: copied from LR
  // without a condition, or popped just before. The copy in r0 survives the BL in the first case.
  // In the third, any write to r1 after the pop ends the match, even the adds of 0. A conditional
  // mov may not have run, so it proves nothing.
  const std::vector<Case> cases = {
      {"mov r0, lr ... bl ... bx r0", true, {0x4670, 0xF000, 0xF800, 0x4700}, true},
      {"pop {r1}; bx r1", true, {0xBC02, 0x4708}, true},
      {"pop {r1}; adds; bx r1", true, {0xBC02, 0x3100, 0x4708}, false},
      {"bx r1 alone", true, {0x4708}, false},
      {"conditional mov r0, lr; bx r0", false, {0x01A0000E, 0xE12FFF10}, false},
      {"mov r0, lr; bx r0", false, {0xE1A0000E, 0xE12FFF10}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> img;
    for (u32 w : c.code) {
      // Codes are kept as 32-bit values for both states; a Thumb entry is one halfword, so a BL
      // takes two entries.
      const auto b = c.thumb ? thumb_image({static_cast<u16>(w)}) : arm_image({w});
      img.insert(img.end(), b.begin(), b.end());
    }
    const u32 w = c.thumb ? 2 : 4;
    const std::string t =
        body(fn(kRom, kRom + w * static_cast<u32>(c.code.size()), c.thumb ? CpuMode::THUMB : CpuMode::ARM), img);
    EXPECT_EQ(t.find(kReturnTest) != std::string::npos, c.returns) << t;
  }
}

TEST(FunctionEmitter, IdleBackEdgesAndLabels) {
  // ldr r0, [r1]; cmp r0, #0; beq start
  const std::string idle = body(fn(kRom, kRom + 6, CpuMode::THUMB), thumb_image({0x6808, 0x2800, 0xD0FC}));
  // The beq at 0x08000004 reads PC as 0x08000008, and its offset of -8 leads back to 0x08000000,
  // the loop head.
  EXPECT_NE(idle.find("L_08000000:\n"), std::string::npos);
  // The mark must stand before the goto, or it would never be reached.
  EXPECT_NE(idle.find("runtime_idle_backedge(0x08000000u);\n        goto L_08000000;\n"), std::string::npos) << idle;
  // With a store in the body the loop is no idle loop, but its head keeps the label.
  const std::string busy = body(fn(kRom, kRom + 6, CpuMode::THUMB), thumb_image({0x6008, 0x2800, 0xD0FC}));
  EXPECT_NE(busy.find("L_08000000:\n"), std::string::npos);
  EXPECT_EQ(busy.find("runtime_idle_backedge"), std::string::npos);
  EXPECT_NE(busy.find("goto L_08000000;"), std::string::npos);
  // A branch to itself is not backward: no label, no mark.
  const std::string self = body(fn(kRom, kRom + 2, CpuMode::THUMB), thumb_image({0xE7FE}));
  // 0xE7FE has an offset of -4, which cancels the PC being 4 ahead, so the target is the branch's
  // own address.
  EXPECT_EQ(self.find("L_08000000:"), std::string::npos);
  EXPECT_EQ(self.find("goto"), std::string::npos);
}

TEST(FunctionEmitter, BlToADeadLinkRegisterIsABranch) {
  // 0x08000000 bl 0x08000010; nop; nop; nop; 0x08000010 target
  auto image_with_target = [](u32 first) {
    // The BL at 0x08000000 reads PC as 0x08000008 and adds 2 words, which gives 0x08000010, the
    // place of the word passed in.
    return arm_image({0xEB000002, 0xE1A00000, 0xE1A00000, 0xE1A00000, first, 0xE12FFF1E});
  };
  // Covers only the BL and one nop, so the target lies outside the function and has to be looked
  // up in the image.
  const auto f = fn(kRom, kRom + 8, CpuMode::ARM);
  const std::string branch = body(f, image_with_target(0xE1A0E00F));  // mov lr, pc
  // The target overwrites LR before reading it, so nobody can return through it. LR is still set,
  // as the real instruction does, but no return address is pushed.
  EXPECT_NE(branch.find("    g_cpu.R[14] = 0x08000004u;\n    g_cpu.R[15] = 0x08000010u;\n    runtime_tick("),
            std::string::npos)
      << branch;
  EXPECT_EQ(branch.find("runtime_call_push_return"), std::string::npos);
  // Storing LR reads it, so the target may return to 0x08000004 and the BL stays a call.
  const std::string call = body(f, image_with_target(0xE92D4000));  // push {lr}
  EXPECT_NE(call.find("runtime_call_push_return(0x08000004u);"), std::string::npos);
  // Code copied from elsewhere is never tested.
  auto copied = f;
  // Only the run address moves; source_addr still points at the image. The target word is the same
  // mov lr, pc that made a branch above, yet the call must remain.
  copied.start = 0x03000000;
  copied.end = 0x03000008;
  copied.source_addr = kRom;
  const auto img = image_with_target(0xE1A0E00F);
  const std::string c = halvern::emit_function_body_str(copied, img.data(), img.size(), kRom, {}, nullptr, nullptr);
  EXPECT_NE(c.find("runtime_call_push_return("), std::string::npos);
}

TEST(FunctionEmitter, LinkRegisterScan) {
  const auto dead = arm_image({0xE1A0E00F});
  // True means that LR is overwritten before any read on the paths followed. Whatever can't be
  // shown gives false, which keeps a BL an ordinary call.
  EXPECT_TRUE(halvern::link_register_dead_at(dead.data(), dead.size(), kRom, kRom, false));
  // Outside the cartridge and BIOS ranges, and outside the image.
  EXPECT_FALSE(halvern::link_register_dead_at(dead.data(), dead.size(), 0x02000000, 0x02000000, false));
  // kRom + 4 is the first address past this one-word image.
  EXPECT_FALSE(halvern::link_register_dead_at(dead.data(), dead.size(), kRom, kRom + 4, false));
  EXPECT_FALSE(halvern::link_register_dead_at(nullptr, 0, kRom, kRom, false));
  // Reading LR first.
  const auto reads = arm_image({0xE1A0000E, 0xE1A0E00F});
  // The mov r0, lr comes first, so the later overwrite no longer matters.
  EXPECT_FALSE(halvern::link_register_dead_at(reads.data(), reads.size(), kRom, kRom, false));
  // A conditional branch whose both paths reach an unconditional BL.
  const auto both = arm_image({0x0A000000, 0xEBFFFFFE, 0xEBFFFFFE});
  // The beq at offset 0 goes to offset 8 when taken and to offset 4 when not. Both hold a BL,
  // which writes LR, so each path must be followed before the answer can be true.
  EXPECT_TRUE(halvern::link_register_dead_at(both.data(), both.size(), kRom, kRom, false));
  // The budget of 256 instructions ends a long straight run.
  std::vector<u8> longrun;
  for (int i = 0; i < 300; ++i) {
    const auto b = arm_image({0xE1A00000});
    longrun.insert(longrun.end(), b.begin(), b.end());
  }
  const auto tail = arm_image({0xE1A0E00F});
  longrun.insert(longrun.end(), tail.begin(), tail.end());
  // The write to LR is instruction 301, past the budget, so the scan gives up with false.
  EXPECT_FALSE(halvern::link_register_dead_at(longrun.data(), longrun.size(), kRom, kRom, false));
  // Starting 100 instructions later leaves 200 nops before the write, which is within the budget.
  EXPECT_TRUE(halvern::link_register_dead_at(longrun.data(), longrun.size(), kRom, kRom + 4 * 100, false));
  // Thumb: the first half of a BL sets LR.
  const auto th = thumb_image({0x2001, 0xF000, 0xF800});
  // The start address carries the Thumb bit, and the scan must still find the halfword at kRom.
  EXPECT_TRUE(halvern::link_register_dead_at(th.data(), th.size(), kRom, kRom | 1, true));
}

}  // namespace
