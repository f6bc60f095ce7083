// Remembers which unhandled-I/O accesses were already reported, so each is printed once.
#pragma once
#include "common/types.h"

namespace gba {

class IoWarningLimiter {
 public:
  static constexpr int kMaxKeys = 64;
  enum class Verdict { kPrint, kPrintSuppressionNotice, kSilent };

  // The fields do not overlap: a 2-byte write at offset 0x200 gives 0x2000201.
  static u64 key(u32 offset, u8 width, bool is_write) {
    return (static_cast<u64>(offset) << 16) | (static_cast<u64>(width) << 8) | (is_write ? 1u : 0u);
  }

  // Known keys are searched first, so a repeat stays silent even when the table is full. The 65th
  // distinct key is not stored: it yields the single suppression notice, and later new keys are
  // silent.
  Verdict admit(u64 key) {
    for (int i = 0; i < count_; ++i)
      if (keys_[i] == key) return Verdict::kSilent;
    if (count_ == kMaxKeys) {
      if (suppression_noted_) return Verdict::kSilent;
      suppression_noted_ = true;
      return Verdict::kPrintSuppressionNotice;
    }
    keys_[count_++] = key;
    return Verdict::kPrint;
  }

 private:
  u64 keys_[kMaxKeys] = {};
  int count_ = 0;
  bool suppression_noted_ = false;
};

}  // namespace gba
