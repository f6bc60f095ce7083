// Function discovery in one read-only guest code image: seeds in, functions out.
#pragma once
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/instr.h"
#include "common/types.h"

namespace halvern {

enum class CpuMode : u8 { ARM = 0, THUMB = 1 };

// Key of a guest function: the address as stored (bit 0 kept) times 2 plus the mode.
inline constexpr u64 function_key(u32 addr, CpuMode mode) {
  return static_cast<u64>(addr) * 2u + static_cast<u64>(mode);
}

inline constexpr u32 mode_width(CpuMode mode) { return mode == CpuMode::THUMB ? 2u : 4u; }

struct FunctionSeed {
  u32 addr = 0;
  CpuMode mode = CpuMode::ARM;
  std::string name;         // empty: made up by the walk
  u32 source_addr = 0;      // 0: derived from addr through the code copies
  bool speculative = false;  // a walk that meets data is thrown away
  bool interior_entry = false;
};

// Why a function's walk stopped.
enum class WalkEnd : u8 {
  kEnded,      // at a return or an unconditional branch: control does not fall through
  kUndefined,  // before an undefined instruction
  kNoBytes,    // at the end of the image
  kData,       // at a data range
  kCopyEnd,    // at the end of the code copy the function lies in
  kCap,        // after the walk's most instructions (kMaxWalkInstructions)
};

inline constexpr u32 kMaxWalkInstructions = 4096;

struct Function {
  u32 start = 0;
  u32 source_addr = 0;
  CpuMode mode = CpuMode::ARM;
  std::string name;
  u32 end = 0;             // exclusive; clipped by run
  u32 discovered_end = 0;  // as the walk found it
  std::vector<u32> targets;
  bool indirect_exit = false;
  std::vector<u32> resume_points;
  bool absorbed = false;
  bool headless_frame_boundary = false;
  WalkEnd walk_end = WalkEnd::kEnded;
};

class WalkRegisterModel;

class FunctionFinder {
 public:
  struct DataRange {
    u32 start = 0;
    u32 end = 0;  // exclusive
    std::string name;
  };
  struct CodeCopy {
    u32 dest_addr = 0;
    u32 source_addr = 0;
    u32 length = 0;
    std::string name;
  };
  struct Collision {
    u32 addr = 0;
    u32 function_start = 0;
    std::string function_name;
    std::string kind;  // "branch" or "seed"
    u32 range_start = 0;
    u32 range_end = 0;
    std::string range_name;
  };
  struct SeedBound {
    u8 reg = 0;
    u32 bound = 0;
  };
  struct JumpTable {
    u32 base = 0;
    u32 entry_size = 4;
    u32 count = 0;
    u32 site = 0;
    CpuMode mode = CpuMode::ARM;
    bool exchange = false;
    bool bounded = false;
  };

  // Event counters; nothing reads them.
  enum Stat : u32 {
    kStatWalks,
    kStatInstructions,
    kStatFunctionsAdded,
    kStatSpeculativeDiscards,
    kStatCollisions,
    kStatTablesExamined,
    kStatTablesAccepted,
    kStatTablesHarvested,
    kStatLiteralSeeds,
    kStatHarvestedSeeds,
    kStatCrossModeSeeds,
    kStatWorklistEntries,
    kStatCount = 25,
  };

  FunctionFinder(const u8* image, u64 image_size, u32 base);

  void add_seed(const FunctionSeed& seed);
  void add_data_range(u32 start, u32 end, const std::string& name);
  void add_code_copy(u32 dest_addr, u32 source_addr, u32 length, const std::string& name);
  void add_exclude(u32 addr, const std::string& name);

  void record_collision(u32 addr, u32 function_start, const std::string& function_name,
                        const std::string& kind);

  bool map_addr_to_source(u32 addr, u32* out) const;
  bool can_read_at(u32 addr, u32 n) const;
  u32 read_u32(u32 addr) const;
  u16 read_u16(u32 addr) const;
  u32 read_u32_public(u32 addr) const;
  bool addr_in_data_range(u32 addr) const;
  const DataRange* find_data_range(u32 addr) const;

  bool looks_like_code(u32 addr, CpuMode mode, bool thorough) const;
  bool is_arm_func_prologue(u32 addr) const;
  bool is_thumb_func_prologue(u32 addr) const;

  void discover_one(u32 addr, CpuMode mode, const std::string& name, u32 source_addr,
                    bool speculative);
  void harvest_aot_pointer_table(u32 start);
  void run(u64 max_functions);
  std::vector<FunctionSeed> collect_code_copy_seeds() const;

  const u8* image = nullptr;
  u64 image_size = 0;
  u32 base = 0;
  std::vector<FunctionSeed> seeds;
  std::vector<Function> functions;
  std::unordered_map<u64, u64> function_index;
  std::unordered_set<u64> interior_keys;
  std::vector<JumpTable> jump_tables;
  std::unordered_set<u32> jump_table_bases;
  std::unordered_map<u32, SeedBound> seed_bounds;
  std::array<u64, kStatCount> statistics{};
  std::vector<DataRange> data_ranges;
  std::vector<CodeCopy> code_copies;  // add through add_code_copy; run re-reads them all
  std::vector<Collision> collisions;
  std::unordered_set<u32> excluded;
  std::unordered_map<u32, std::string> excluded_names;
  std::vector<FunctionSeed> pending_cross_mode;
  std::vector<FunctionSeed> pending_literal;
  std::vector<FunctionSeed> pending_harvested;
  std::unordered_set<u32> harvested_tables;
  std::unordered_set<u64> harvested_keys;
  bool literal_pool_pointers = true;
  bool resume_every_instruction = false;
  // Most instructions of one function in the result (0: no bound): a longer function is cut
  // into pieces of its own, each falling through to the next, so that no translated body
  // outgrows what one compiler handles well.
  u32 max_function_instructions = 0;
  u32 harvest_window_start = 0;
  u32 harvest_window_end = 0;
  bool speculative_walk = false;
  bool speculative_hit_data = false;

 private:
  friend class WalkRegisterModel;

  // Where addr's bytes lie: the first code copy holding addr maps it, else addr itself.
  u32 map_through_copies(u32 addr) const;
  // The first code copy holding addr, or null.
  const CodeCopy* copy_holding(u32 addr) const;
  void split_long_functions();
  // Index of the copies by destination: elementary segments, each with the first copy (in
  // list order) that covers it. Rebuilt when the number of copies changes.
  struct CopySegment {
    u64 start;
    u32 copy;  // index into code_copies, or kNoCopy
  };
  static constexpr u32 kNoCopy = 0xFFFFFFFFu;
  void index_code_copies() const;
  mutable std::vector<CopySegment> copy_segments_;
  mutable size_t indexed_copies_ = 0;
  bool in_image(u32 addr) const { return addr >= base && u64(addr - base) < image_size; }
  // Decodes up to n instructions from addr through the code copies; running out of
  // bytes after at least one instruction counts as success.
  bool decodes_at(u32 addr, CpuMode mode, u32 n) const;
  armv4t::Instr decode_at(u32 addr, CpuMode mode) const;

  // Walk state, valid inside discover_one only.
  Function* walk_fn_ = nullptr;
  // Fetches the instruction halfword or word at guest pc of the function being walked.
  bool walk_fetch(u32 pc, u32 w, u32* raw) const;
  void add_branch_target(u32 target, CpuMode target_mode);
  void file_direct_target(u32 target);
  void recover_jump_table(u32 table_base, u32 entry_size, u32 site, bool exchange,
                          u32 case_count);
  u32 walk_start_ = 0;
  u32 walk_source_ = 0;
};

// Environment switches, read once per process.
bool jump_table_detection_enabled();
bool jt_report_enabled();

}  // namespace halvern
