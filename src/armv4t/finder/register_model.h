// What one function walk knows about the registers: constants, copies, stack slots,
// unsigned bounds, scaled indexes and table addresses. Lives for one walk.
#pragma once
#include "armv4t/finder/function_finder.h"

namespace halvern {

class WalkRegisterModel {
 public:
  WalkRegisterModel(FunctionFinder& finder, CpuMode mode);

  void set_bound(u8 reg, u32 bound);

  // Queries of the walk's control-flow rules (state from before the instruction's update).
  bool constant(u8 reg, u32* out) const;
  bool slot_value(u8 base_reg, s32 offset, u32* out) const;
  bool table_load_pending() const { return pending_load_.on; }

  // Table dispatch check, after the control-flow rules and before update.
  void dispatch_check(const armv4t::Instr& in, u32 a);
  // The tracking rules for the instruction at a.
  void update(const armv4t::Instr& in, u32 a);

  // Read-only views for tests of the model itself.
  bool bound(u8 reg, u32* out) const;

 private:
  struct Const {
    bool known = false;
    u32 value = 0;
  };
  struct Alias {
    bool valid = false;
    u8 base = 0;
  };
  struct Slot {
    bool valid = false;
    u8 base = 0;
    s32 offset = 0;
    u32 value = 0;
  };
  struct Bound {
    bool known = false;
    u32 bound = 0;
  };
  struct Scaled {
    bool valid = false;
    u8 shift = 0;
    bool bound_known = false;
    u32 bound = 0;
    u8 index_reg = 0xFF;
  };
  struct Table {
    bool valid = false;
    u32 base = 0;
    u32 scale = 0;
    bool bound_known = false;
    u32 bound = 0;
  };
  struct PendingCompare {
    bool on = false;
    u8 reg = 0;
    u32 imm = 0;
    u32 addr = 0;
  };
  struct PendingLoad {
    bool on = false;
    u8 reg = 0;
    u32 table_base = 0;
    bool bounded = false;
    u32 case_count = 0;
  };

  u32 r15_operand(u32 a) const;
  u32 r15_stored(u32 a) const;
  u8 translate(u8 reg) const;
  bool value_in_image(u8 reg) const;
  void forget(u8 reg);
  void drop_based_on(u8 reg);
  void give_constant(u8 reg, bool known, u32 value);
  void store_slot(u8 base_reg, s32 offset, u32 value);
  void invalidate_slot(u8 base_reg, s32 offset);
  void invalidate_all_slots();
  void stm_stores(const armv4t::Instr& in, u32 a);
  void literal_load(const armv4t::Instr& in, u32 a);
  void detect_table_load(const armv4t::Instr& in);
  bool thumb_bx_of(u32 addr, u8 reg) const;

  FunctionFinder& f_;
  CpuMode mode_;
  u32 w_;
  Const consts_[16];
  Alias aliases_[16];
  Slot slots_[8];
  Bound bounds_[16];
  Scaled scaled_[16];
  Table tables_[16];
  PendingCompare cmp_;
  PendingLoad pending_load_;
};

}  // namespace halvern
