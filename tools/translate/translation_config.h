// A game's translation configuration: the table of what the translator needs beyond the
// cartridge entry and the BIOS vectors (extra functions, observed functions, code copied
// into RAM, and the per-address copies of routines the game runs from the stack).
//
// The file is a small TOML subset: arrays of tables ([[extra_func]], [[observed_func]],
// [[code_copy]], [[stack_variant]]) holding `key = value` lines, where a value is an
// integer (decimal or 0x hexadecimal) or a "string"; '#' starts a comment. The
// [[extra_func]] tables are those of self-heal's miss proposals, so a reviewed proposal
// can be merged by hand.
#pragma once
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

struct TranslationFunc {
  u32 addr = 0;        // even; the mode says ARM or Thumb
  bool thumb = false;
  std::string name;    // empty: the translator names it
};

// Code the game copies from the cartridge to `dest` and runs there.
struct TranslationCodeCopy {
  std::string name;
  u32 dest = 0;
  u32 offset = 0;  // from the start of the cartridge image
  u32 length = 0;
  bool thumb = true;  // mode of the entry at dest
};

// One translated copy of a stack routine at one stack address; row i is variant i.
struct TranslationStackVariant {
  u32 addr = 0;
  u32 offset = 0;
  u32 length = 0;
};

struct TranslationConfig {
  std::vector<TranslationFunc> extra_funcs;
  std::vector<TranslationFunc> observed_funcs;  // names without the "observed_" prefix
  std::vector<TranslationCodeCopy> code_copies;
  std::vector<TranslationStackVariant> stack_variants;
};

// Reads the file; false with a message naming the file and line when it is malformed.
bool load_translation_config(const std::string& path, TranslationConfig* out, std::string* error);
bool parse_translation_config(const std::string& text, TranslationConfig* out, std::string* error);

}  // namespace halvern
