// The translation table reader over arbitrary text, from memory and from a file. What it
// accepts keeps the rules it checks: even addresses, stack routines of four bytes or more.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "translate/translation_config.h"

namespace {

void check(const halvern::TranslationConfig& cfg) {
  for (const auto& f : cfg.extra_funcs)
    if (f.addr & 1) std::abort();
  for (const auto& f : cfg.observed_funcs)
    if (f.addr & 1) std::abort();
  for (const auto& s : cfg.stack_variants)
    if (s.length < 4 || (s.addr & 1) || (s.length & 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  halvern::TranslationConfig from_text, from_file;
  std::string error;
  const bool parsed = halvern::parse_translation_config(text, &from_text, &error);
  if (parsed) check(from_text);
  const std::string file = fuzz_files::path("translation.toml");
  fuzz_files::write(file, text);
  error.clear();
  const bool loaded = halvern::load_translation_config(file, &from_file, &error);
  if (loaded) check(from_file);
  if (loaded && !parsed) std::abort();  // the file reader adds checks, never leniency
  if (!loaded && error.empty()) std::abort();
  fuzz_files::remove(file);
  return 0;
}
