// The guard runs at every yield point, so the range test comes first; inside the
// copies it compares the RAM with the cartridge byte for byte.
#include "game/glue/copied_code.h"

#include <cstdlib>
#include <cstring>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/yield.h"

namespace ovk {

// Rows overlap in RAM: 0x03007D20 lies inside rows 4, 5 and 6, so an address alone does not name a
// row and the bytes must decide. Five rows share one cartridge source, rows 1 and 2 another.
// Together the rows cover exactly kStackRanges, which has to follow any change here.
const StackImage kStackImages[kStackImageCount] = {
    {0x03007D38, 0x529C, 48}, {0x03007D8C, 0x51D4, 36}, {0x03007D90, 0x51D4, 36}, {0x03007D50, 0x529C, 48},
    {0x03007D18, 0x529C, 48}, {0x03007D14, 0x529C, 48}, {0x03007D08, 0x529C, 48},
};

bool g_strict_static = [] {
  const char* v = std::getenv("HALVERN_STRICT_STATIC");
  return v && v[0] != '\0' && v[0] != '0';
}();

namespace {

constexpr u32 kIwramBase = 0x03000000;
constexpr u32 kIwramBytes = 0x8000;

// The compared stretch is longer than the guarded one: the first block guards 260 bytes of
// addresses but compares 640. min_rom_size is rom_offset plus length, here 0x57F7C + 0x280 =
// 0x581FC.
struct IwramBlock {
  u32 first, last;  // guarded addresses, inclusive
  u32 iwram_address;
  u32 length;
  u32 rom_offset;
  u32 min_rom_size;
};

constexpr IwramBlock kBlocks[2] = {
    {0x030016C4, 0x030017C7, 0x030016C4, 640, 0x57F7C, 0x581FC},
    {0x03001944, 0x030019FB, 0x03001944, 512, 0x5D768, 0x5D968},
};

struct Range {
  u32 first, last;
};
constexpr Range kStackRanges[2] = {{0x03007D08, 0x03007D7F}, {0x03007D8C, 0x03007DB3}};

RuntimeGuestFn variant(u32 row) {
  static RuntimeGuestFn const kVariants[kStackImageCount] = {stack_variant_0, stack_variant_1, stack_variant_2,
                                                             stack_variant_3, stack_variant_4, stack_variant_5,
                                                             stack_variant_6};
  return kVariants[row];
}

struct VariantRun {
  s32 row;
  u32 irq_depth;
  u32 entry;
  bool reentry_pending;
};

struct Tails {
  VariantRun* current = nullptr;
  u32 depth = 0;
  u32 max_depth = 0;
  u64 count = 0;
};

// -1 while no variant runs. The interrupt depth is kept with it because code at another depth is
// not the running copy, even when its pc falls inside the same image.
s32 g_active_image = -1;
u32 g_active_irq_depth = 0;
Tails g_tails;

bool in_range(u32 pc, u32 first, u32 last) { return pc >= first && pc <= last; }

bool in_stack_ranges(u32 pc) {
  return in_range(pc, kStackRanges[0].first, kStackRanges[0].last) ||
         in_range(pc, kStackRanges[1].first, kStackRanges[1].last);
}

// The image lies in IWRAM, the cartridge holds its bytes, and the two agree.
bool image_bytes_match(const gba::GbaBus& bus, const StackImage& img) {
  if (!bus.rom || bus.rom_size < static_cast<u64>(img.rom_offset) + img.length) return false;
  if (img.iwram_address < kIwramBase) return false;
  const u32 start = img.iwram_address - kIwramBase;
  if (static_cast<u64>(start) + img.length > kIwramBytes) return false;
  return std::memcmp(bus.iwram + start, bus.rom + img.rom_offset, img.length) == 0;
}

bool image_matches_at(const gba::GbaBus& bus, const StackImage& img, u32 pc) {
  // The subtraction is unsigned, so a pc below the image wraps to a huge offset and fails too.
  // With length 36, offset 32 is accepted and 34 is not; the length test keeps length - 2 from
  // wrapping.
  if (img.length < 2 || pc - img.iwram_address >= img.length - 2) return false;  // last halfword is no entry
  return image_bytes_match(bus, img);
}

// The one row whose image holds pc, or -1 when none or several do.
s32 sole_matching_image(const gba::GbaBus& bus, u32 pc) {
  s32 found = -1;
  for (u32 i = 0; i < kStackImageCount; ++i) {
    if (!image_matches_at(bus, kStackImages[i], pc)) continue;
    // With two matches, picking a translation would be a guess, so neither is taken.
    if (found >= 0) return -1;
    found = static_cast<s32>(i);
  }
  return found;
}

bool block_matches(const gba::GbaBus& bus, const IwramBlock& b) {
  if (!bus.rom || bus.rom_size < b.min_rom_size) return false;
  return std::memcmp(bus.iwram + (b.iwram_address - kIwramBase), bus.rom + b.rom_offset, b.length) == 0;
}

int must_interpret(u32 pc) {
  if (g_strict_static) runtime_dispatch_miss(pc);
  return 1;
}

// Everything a new run changes, put back however the run ends.
class RunScope {
 public:
  // The initialisers save the old state before the body overwrites it. outer_ links to the run
  // that was current, so nested scopes unwind in reverse order.
  RunScope(s32 row, u32 irq_depth, u32 pc)
      : saved_image_(g_active_image), saved_depth_(g_active_irq_depth), run_{row, irq_depth, pc, false},
        outer_(g_tails.current) {
    g_active_image = row;
    g_active_irq_depth = irq_depth;
    g_tails.current = &run_;
    if (++g_tails.depth > g_tails.max_depth) g_tails.max_depth = g_tails.depth;
  }
  ~RunScope() {
    g_tails.current = outer_;
    --g_tails.depth;
    g_active_image = saved_image_;
    g_active_irq_depth = saved_depth_;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  VariantRun& run() { return run_; }

 private:
  s32 saved_image_;
  u32 saved_depth_;
  VariantRun run_;
  VariantRun* outer_;
  halvern::DeferHeadlessFrameYield defer_;
};

}  // namespace

int copied_code_interpreter_guard(u32 pc, int thumb) {
  if (pc < kBlocks[0].first || pc > kStackRanges[1].last) return 0;  // most addresses stop here
  const bool in_block_a = in_range(pc, kBlocks[0].first, kBlocks[0].last);
  const bool in_block_b = in_range(pc, kBlocks[1].first, kBlocks[1].last);
  const bool in_stack = in_stack_ranges(pc);
  if (!in_block_a && !in_block_b && !in_stack) return 0;
  const gba::GbaBus* bus = halvern::active_bus();
  if (!bus) return must_interpret(pc);
  const bool arm_or_odd = thumb == 0 || (pc & 1u) != 0;

  if (!in_stack) {
    const IwramBlock& b = in_block_a ? kBlocks[0] : kBlocks[1];
    return arm_or_odd || !block_matches(*bus, b) ? must_interpret(pc) : 0;
  }
  // While a variant runs at this interrupt depth, its own image answers for the addresses inside
  // it. That spares the search over all rows and also admits the last halfword, which
  // sole_matching_image refuses as an entry.
  if (g_active_image >= 0 && g_active_irq_depth == g_irq_nest_depth) {
    const StackImage& img = kStackImages[g_active_image];
    if (pc - img.iwram_address < img.length)
      return arm_or_odd || !image_bytes_match(*bus, img) ? must_interpret(pc) : 0;
  }
  if (arm_or_odd) return must_interpret(pc);
  return sole_matching_image(*bus, pc) < 0 ? must_interpret(pc) : 0;
}

int copied_code_ram_dispatch(u32 pc, int thumb) {
  if (!in_stack_ranges(pc)) return 0;
  const gba::GbaBus* bus = halvern::active_bus();
  if (!bus || thumb == 0 || (pc & 1u) != 0) return 0;
  const s32 row = sole_matching_image(*bus, pc);
  if (row < 0) return 0;
  const RuntimeGuestFn fn = variant(static_cast<u32>(row));
  if (!fn) return 0;  // not translated in this build

  VariantRun* running = g_tails.current;
  // The running variant asks for its own copy again at the same interrupt depth. Queuing the new
  // entry lets the loop below repeat the call once fn has returned, so the host stack does not
  // grow with each re-entry.
  if (running && running->row == row && running->irq_depth == g_irq_nest_depth) {
    running->entry = pc;
    running->reentry_pending = true;
    ++g_tails.count;
    return 1;
  }

  RunScope scope(row, g_irq_nest_depth, pc);
  VariantRun& run = scope.run();
  const u32 start = kStackImages[row].iwram_address;
  do {
    // Cleared before the call, because fn may queue the next entry by way of this function.
    run.reentry_pending = false;
    // Zero stands for the start of the routine: row 0 entered at 0x03007D38 gets 0, entered at
    // 0x03007D40 it gets 0x03007D40.
    g_runtime_resume_pc = run.entry == start ? 0 : run.entry;
    fn();
  } while (run.reentry_pending);
  return 1;
}

u64 copied_code_tail_reentries() { return g_tails.count; }
u32 copied_code_max_nesting() { return g_tails.max_depth; }

}  // namespace ovk
