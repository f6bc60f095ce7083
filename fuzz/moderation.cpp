// moderation.ini over an arbitrary file: read it, apply a few changes the input names (ids the
// file cannot hold are refused by the store), write it and require the same list read back.
// The file's text comes first; after a NUL, changes as level byte, id length, id, label length,
// label.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_files.h"
#include "launcher/recomp_moderation.h"

namespace {

using Entry = std::tuple<int, std::string, std::string>;  // level first: the file groups by level

std::vector<Entry> entries() {
  std::vector<Entry> out;
  for (int i = 0; i < recomp_moderation_count(); ++i) {
    char id[kModerationIdMax + 1] = {}, label[kModerationLabelMax + 1] = {};
    int level = 0;
    if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) std::abort();
    // Labels are display text: the file keeps them without outer blanks.
    std::string_view l(label);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    out.emplace_back(level, id, std::string(l));
  }
  // The writer puts the ignored before the blocked, each in list order.
  std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return std::get<0>(a) < std::get<0>(b); });
  return out;
}

std::string take(fuzz_files::Input& in) {
  std::string s;
  for (int n = in.byte() % 48; n > 0 && in.more(); --n) s += static_cast<char>(in.byte());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::Input in(data, size);
  const std::string& dir = fuzz_files::folder();
  const std::string file = fuzz_files::path("moderation.ini");
  fuzz_files::write(file, in.text);
  recomp_moderation_load(dir.c_str());
  while (in.more()) {
    const int level = in.byte() % 3;
    const std::string id = take(in);
    const std::string label = take(in);
    recomp_moderation_set(id.c_str(), label.c_str(), level);
    if (level && !id.empty() && recomp_moderation_level(id.c_str()) == level) {
      char list[4096];
      (void)recomp_moderation_blocked_list(list, sizeof list);
    }
  }
  const std::vector<Entry> first = entries();
  if (recomp_moderation_save() != 0) fuzz_files::mismatch("moderation.ini not written");
  recomp_moderation_load(dir.c_str());
  const std::vector<Entry> second = entries();
  if (second != first) {
    for (const Entry& e : first) std::fprintf(stderr, "read %d [%s] [%s]\n", std::get<0>(e), std::get<1>(e).c_str(), std::get<2>(e).c_str());
    for (const Entry& e : second) std::fprintf(stderr, "again %d [%s] [%s]\n", std::get<0>(e), std::get<1>(e).c_str(), std::get<2>(e).c_str());
  }
  fuzz_files::require_same(first, second, "moderation list");
  fuzz_files::remove(file);
  return 0;
}
