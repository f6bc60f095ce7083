// The copied-code guard and RAM dispatch on a fixture cartridge whose routines are
// copied into IWRAM as the game does, with stand-in translated variants.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "game/glue/copied_code.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/yield.h"

namespace {

struct Call {
  u32 row;
  u32 resume_pc;
  u32 defer_depth;
};
std::vector<Call> g_calls;
std::function<void()> g_body[ovk::kStackImageCount];
std::vector<u32> g_misses;
std::vector<u32> g_interpreted;

void enter(u32 row) {
  // The prologue of a translated function reads and clears the resume address.
  g_calls.push_back({row, g_runtime_resume_pc, g_headless_frame_yield_defer_depth});
  g_runtime_resume_pc = 0;
  if (g_body[row]) g_body[row]();
}

}  // namespace

// Rows 3, 5 and 6 have no translated copy in this build.
namespace ovk {
void stack_variant_0() { enter(0); }
void stack_variant_1() { enter(1); }
void stack_variant_2() { enter(2); }
void stack_variant_4() { enter(4); }
}  // namespace ovk

extern "C" {
void runtime_dispatch_miss(u32 target) { g_misses.push_back(target); }
int runtime_bridge_interpret(u32 pc, bool, u32, u64) {
  g_interpreted.push_back(pc);
  return 0;
}
}

namespace {

constexpr u32 kRomSize = 0x60000;
constexpr u32 kBlockA = 0x030016C4, kBlockAEnd = 0x030017C7;
constexpr u32 kBlockB = 0x03001944, kBlockBEnd = 0x030019FB;
constexpr u32 kThumb = 1;

class CopiedCode : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = std::make_unique<gba::GbaBus>();
    rom.assign(kRomSize, 0);
    for (u32 i = 0; i < kRomSize; ++i) rom[i] = static_cast<u8>(i * 29 + (i >> 9) + 1);
    // The long stack routine repeats every 32 bytes, so overlapping copies can agree.
    for (u32 i = 0; i < 48; ++i) rom[0x529C + i] = static_cast<u8>(0x40 + (i % 32));
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    halvern::set_active_bus(bus.get());
    std::memset(&g_cpu, 0, sizeof g_cpu);
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_irq_nest_depth = 0;
    g_runtime_resume_pc = 0;
    g_headless_frame_yield_defer_depth = 0;
    ovk::g_strict_static = false;
    g_calls.clear();
    g_misses.clear();
    g_interpreted.clear();
    for (auto& b : g_body) b = nullptr;
    g_runtime_force_interp_hook = ovk::copied_code_interpreter_guard;
    g_runtime_ram_dispatch_hook = ovk::copied_code_ram_dispatch;
    copy_block(kBlockA, 0x57F7C, 640);
    copy_block(kBlockB, 0x5D768, 512);
  }
  void TearDown() override {
    g_runtime_force_interp_hook = nullptr;
    g_runtime_ram_dispatch_hook = nullptr;
    halvern::set_active_bus(nullptr);
  }

  // What the game does: copy cartridge bytes into IWRAM.
  void copy_block(u32 address, u32 rom_offset, u32 length) {
    std::memcpy(bus->iwram + (address - 0x03000000), rom.data() + rom_offset, length);
  }
  void copy_image(u32 row) {
    const ovk::StackImage& img = ovk::kStackImages[row];
    copy_block(img.iwram_address, img.rom_offset, img.length);
  }
  u8& iwram(u32 address) { return bus->iwram[address - 0x03000000]; }
  int guard(u32 pc, int thumb = kThumb) { return ovk::copied_code_interpreter_guard(pc, thumb); }
  int ram(u32 pc, int thumb = kThumb) { return ovk::copied_code_ram_dispatch(pc, thumb); }

  std::unique_ptr<gba::GbaBus> bus;
  std::vector<u8> rom;
};

TEST_F(CopiedCode, AddressesOutsideTheCopiesAreNeverGuarded) {
  iwram(kBlockA) ^= 0xFF;
  for (u32 pc : {0x030016C2u, kBlockAEnd + 1, 0x03001942u, kBlockBEnd + 1, 0x03007D06u, 0x03007D80u, 0x03007D8Au,
                 0x03007DB4u, 0x08000000u, 0x02000000u}) {
    EXPECT_EQ(guard(pc), 0) << std::hex << pc;
    EXPECT_EQ(guard(pc, 0), 0) << std::hex << pc;
    EXPECT_EQ(ram(pc), 0) << std::hex << pc;
  }
  halvern::set_active_bus(nullptr);
  EXPECT_EQ(guard(0x08000000), 0);
  EXPECT_EQ(guard(kBlockA), 1) << "no bus: must interpret";
  EXPECT_EQ(guard(0x03007D40), 1);
  EXPECT_EQ(ram(0x03007D40), 0);
}

TEST_F(CopiedCode, IwramBlocksRunTranslatedOnlyWhileEveryByteMatches) {
  struct Block {
    u32 first, last, length;
  };
  for (const Block& b : {Block{kBlockA, kBlockAEnd, 640}, Block{kBlockB, kBlockBEnd, 512}}) {
    for (u32 pc : {b.first, b.first + 2, b.last - 1}) {
      EXPECT_EQ(guard(pc), 0) << std::hex << pc;
      EXPECT_EQ(guard(pc, 0), 1) << "ARM state";
      EXPECT_EQ(guard(pc | 1), 1) << "odd address";
    }
    // One changed byte anywhere in the compared block, even beyond the guarded range.
    for (u32 offset : {0u, b.length / 2, b.length - 1}) {
      iwram(b.first + offset) ^= 0x5A;
      for (u32 pc : {b.first, b.first + 0x40, b.last - 1}) EXPECT_EQ(guard(pc), 1) << std::hex << pc << "+" << offset;
      EXPECT_EQ(guard(b.last + 1), 0);
      iwram(b.first + offset) ^= 0x5A;
    }
    EXPECT_EQ(guard(b.first), 0);
  }
  // A cartridge one byte short of block B's end.
  bus->rom_size = 0x5D967;
  EXPECT_EQ(guard(kBlockB), 1);
  EXPECT_EQ(guard(kBlockA), 0);
  bus->rom_size = 0x581FB;
  EXPECT_EQ(guard(kBlockA), 1);
}

TEST_F(CopiedCode, OneMatchingStackImageRunsItsVariant) {
  copy_image(0);  // 0x03007D40 lies in rows 0, 4 and 5; only row 0 holds its bytes
  EXPECT_EQ(guard(0x03007D40), 0);
  EXPECT_EQ(ram(0x03007D40), 1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].row, 0u);
  EXPECT_EQ(g_calls[0].resume_pc, 0x03007D40u) << "a later instruction resumes there";
  EXPECT_EQ(g_calls[0].defer_depth, 1u) << "the headless frame yield waits while a variant runs";
  EXPECT_EQ(g_headless_frame_yield_defer_depth, 0u);

  EXPECT_EQ(ram(0x03007D38), 1);
  EXPECT_EQ(g_calls.back().resume_pc, 0u) << "the first instruction starts from the entry";
  // The image's last halfword is no entry point; the guard sends it to the interpreter.
  EXPECT_EQ(ram(0x03007D38 + 46), 0);
  EXPECT_EQ(guard(0x03007D38 + 46), 1);

  // Any changed byte: the interpreter takes it.
  iwram(0x03007D38 + 47) ^= 1;
  EXPECT_EQ(guard(0x03007D40), 1);
  EXPECT_EQ(ram(0x03007D40), 0);
}

TEST_F(CopiedCode, TwoMatchingImagesGoToTheInterpreter) {
  copy_image(4);
  copy_image(0);  // agrees with row 4 where they overlap
  EXPECT_EQ(guard(0x03007D40), 1);
  EXPECT_EQ(ram(0x03007D40), 0);
  EXPECT_TRUE(g_calls.empty());
  // Where only row 4 covers the address, it runs.
  EXPECT_EQ(guard(0x03007D18), 0);
  EXPECT_EQ(ram(0x03007D18), 1);
  EXPECT_EQ(g_calls.at(0).row, 4u);
}

TEST_F(CopiedCode, TheRunningVariantsImageDecidesAtItsIrqDepth) {
  copy_image(4);
  copy_image(0);
  std::vector<int> inside;
  g_body[4] = [&] {
    inside.push_back(guard(0x03007D40));  // rows 0 and 4 both match, row 4 runs
    inside.push_back(guard(0x03007D18 + 46));  // last halfword of the running image
    iwram(0x03007D20) ^= 1;
    inside.push_back(guard(0x03007D40));  // the running image no longer matches
    iwram(0x03007D20) ^= 1;
    g_irq_nest_depth = 1;  // an IRQ during the variant: the general rule
    inside.push_back(guard(0x03007D40));
    g_irq_nest_depth = 0;
    inside.push_back(guard(0x03007D40, 0));
  };
  EXPECT_EQ(ram(0x03007D18), 1);
  EXPECT_EQ(inside, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(guard(0x03007D40), 1) << "after the run the general rule holds again";
}

TEST_F(CopiedCode, ArmStateOddAddressesAndUntranslatedRows) {
  copy_image(1);
  copy_image(3);
  for (u32 pc : {kBlockA, kBlockB, 0x03007D50u, 0x03007D8Cu}) {
    EXPECT_EQ(guard(pc, 0), 1) << std::hex << pc;
    EXPECT_EQ(ram(pc, 0), 0) << std::hex << pc;
  }
  EXPECT_EQ(guard(0x03007D8D), 1);
  EXPECT_EQ(ram(0x03007D8D), 0);
  EXPECT_EQ(guard(0x03007D50), 0) << "row 3's bytes match";
  EXPECT_EQ(ram(0x03007D50), 0) << "but it has no translated copy here";
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(CopiedCode, BranchWithinTheImageReentersWithoutNesting) {
  copy_image(0);
  const u64 tails = ovk::copied_code_tail_reentries();
  int entries = 0;
  g_body[0] = [&] {
    if (++entries == 1) {
      // A translated branch to its own image: dispatch, then return.
      runtime_dispatch(0x03007D5E | 1);
    }
  };
  EXPECT_EQ(ram(0x03007D38), 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].resume_pc, 0u);
  EXPECT_EQ(g_calls[1].resume_pc, 0x03007D5Eu);
  EXPECT_EQ(g_calls[1].defer_depth, 1u);
  EXPECT_EQ(ovk::copied_code_tail_reentries(), tails + 1);
  EXPECT_TRUE(g_interpreted.empty());

  // A branch into another row's image nests a second run.
  copy_image(1);
  entries = 0;
  g_calls.clear();
  g_body[0] = [&] {
    if (++entries == 1) runtime_dispatch(0x03007D8E | 1);
  };
  EXPECT_EQ(ram(0x03007D38), 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].row, 1u);
  EXPECT_EQ(g_calls[1].defer_depth, 2u);
  EXPECT_GE(ovk::copied_code_max_nesting(), 2u);
  EXPECT_EQ(ovk::copied_code_tail_reentries(), tails + 1);

  // The same image from inside an IRQ handler is a new run, not a re-entry.
  entries = 0;
  g_calls.clear();
  g_body[0] = [&] {
    if (++entries == 1) {
      g_irq_nest_depth = 1;
      runtime_dispatch(0x03007D5E | 1);
      g_irq_nest_depth = 0;
    }
  };
  EXPECT_EQ(ram(0x03007D38), 1);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].defer_depth, 2u);
  EXPECT_EQ(ovk::copied_code_tail_reentries(), tails + 1);
}

TEST_F(CopiedCode, AnUnwindThroughAVariantRestoresTheRunState) {
  copy_image(4);
  copy_image(0);
  g_body[4] = [] { throw halvern::RuntimeDispatchYield{}; };
  EXPECT_THROW(ram(0x03007D18), halvern::RuntimeDispatchYield);
  EXPECT_EQ(g_headless_frame_yield_defer_depth, 0u);
  EXPECT_EQ(guard(0x03007D40), 1) << "no variant is running any more";
  // A later run of the same row is new, not a re-entry of the unwound one.
  g_body[4] = nullptr;
  const u64 tails = ovk::copied_code_tail_reentries();
  EXPECT_EQ(ram(0x03007D18), 1);
  EXPECT_EQ(g_calls.back().row, 4u);
  EXPECT_EQ(ovk::copied_code_tail_reentries(), tails);
}

TEST_F(CopiedCode, StrictStaticReportsEveryMustInterpretAsAMiss) {
  ovk::g_strict_static = true;
  EXPECT_EQ(guard(kBlockA, 0), 1);
  EXPECT_EQ(guard(0x03007D40), 1);  // no image copied
  EXPECT_EQ(guard(kBlockA + 2), 0);
  EXPECT_EQ(guard(0x08000000), 0);
  EXPECT_EQ(g_misses, (std::vector<u32>{kBlockA, 0x03007D40}));
  ovk::g_strict_static = false;
  EXPECT_EQ(guard(0x03007D40), 1);
  EXPECT_EQ(g_misses.size(), 2u);
}

}  // namespace
