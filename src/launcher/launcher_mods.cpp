/*
 * Connects the launcher's mod pages to the callback table the game supplies. Lists are rebuilt
 * from the table on request: entries are read and terminated, filtered by visibility and search
 * text, and the selection in the model is moved when it no longer names a listed entry. Actions
 * such as installing, removing or toggling call the table and leave failure texts in mod_status
 * for the page to show. The rest are helpers for option values, author links and file patterns,
 * plus the opener that hands links and folders to the desktop.
 */
#include "launcher/launcher_mods.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_text.h"

extern char** environ;

namespace {

void status(LauncherModel* model, const char* text) {
  std::snprintf(model->mod_status, sizeof model->mod_status, "%s", text);
}

const RecompLauncherCModCallbacks* table_of(const LauncherModel* model) { return model ? model->mods : nullptr; }

// Clears the record first, so fields the callback leaves alone read as empty or zero. On false the
// contents must not be used.
bool read_feature(const RecompLauncherCModCallbacks* t, int index, RecompLauncherCModFeature* out) {
  std::memset(out, 0, sizeof *out);
  if (!t->get_feature(t->user_data, index, out)) return false;
  // Texts come from the game: keep them terminated within their arrays.
  out->id[sizeof out->id - 1] = out->package_id[sizeof out->package_id - 1] = '\0';
  out->package_version[sizeof out->package_version - 1] = out->package_name[sizeof out->package_name - 1] = '\0';
  out->name[sizeof out->name - 1] = out->author[sizeof out->author - 1] = '\0';
  out->description[sizeof out->description - 1] = out->source_label[sizeof out->source_label - 1] = '\0';
  out->source_url[sizeof out->source_url - 1] = out->group[sizeof out->group - 1] = '\0';
  out->notice[sizeof out->notice - 1] = '\0';
  return true;
}

bool read_package(const RecompLauncherCModCallbacks* t, int index, RecompLauncherCModPackage* out) {
  std::memset(out, 0, sizeof *out);
  if (!t->get_package(t->user_data, index, out)) return false;
  out->id[sizeof out->id - 1] = out->version[sizeof out->version - 1] = out->name[sizeof out->name - 1] = '\0';
  out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = '\0';
  out->license[sizeof out->license - 1] = out->source_label[sizeof out->source_label - 1] = '\0';
  out->source_url[sizeof out->source_url - 1] = out->notice[sizeof out->notice - 1] = '\0';
  return true;
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Case-insensitive search in the texts joined by single spaces, so a query can run across two
// fields: "e s" matches the name "Blue" followed by the id "Sky". An empty query matches
// everything.
bool joined_matches(const char* query, std::initializer_list<const char*> texts, const char* tail = nullptr) {
  if (!query || !query[0]) return true;
  std::string joined;
  bool first = true;
  for (const char* t : texts) {
    if (!first) joined += ' ';
    first = false;
    joined += t ? t : "";
  }
  if (tail) {
    joined += ' ';
    joined += tail;
  }
  return lowered(joined).find(lowered(query)) != std::string::npos;
}

// Returns 1 once the process has started, which does not tell whether the link opened. No shell is
// involved, so the url arrives as one argument whatever characters it holds.
int spawn_xdg_open(const char* url) {
  char program[] = "xdg-open";
  // argv takes writable strings, hence the local copies of the program name and the url.
  std::string arg = url;
  char* argv[] = {program, arg.data(), nullptr};
  // Only the standard descriptors go along: the launcher's sockets and files stay its own.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  // Runs in the child, so the launcher's own descriptors stay open.
  if (posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 0;
  // xdg-open may take its time handing the link over; it is reaped off the UI thread so the
  // frame never waits for it and it leaves no zombie.
  try {
    // pid is captured by value because this function returns while the thread is still waiting.
    std::thread([pid] {
      int st = 0;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is one look that does not block, so the frame still never waits.
    int st = 0;
    waitpid(pid, &st, WNOHANG);
  }
  return 1;
}

// Both openers below call this without a check, so it must never be null.
int (*g_url_opener)(const char*) = spawn_xdg_open;

}  // namespace

void mod_set_failure(LauncherModel* model) {
  if (model) launcher_mod_failure_status(model->mods, model->mod_status, sizeof model->mod_status);
}

// Works as all or nothing: the features are read before the first change, and when one call fails
// those already changed are set back to their earlier state.
void set_all_mod_features(LauncherModel* model, bool enable) {
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t || !t->feature_count || !t->get_feature || !t->set_feature_enabled) return;
  const char* done = enable ? "All mod features enabled. Changes apply on PLAY."
                            : "All mod features disabled. Changes apply on PLAY.";
  const int n = t->feature_count(t->user_data);
  if (n < 1) {
    status(model, done);
    return;
  }
  // Sized once and not resized afterwards, because changed keeps pointers into it.
  std::vector<RecompLauncherCModFeature> features(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    if (!read_feature(t, i, &features[size_t(i)])) {
      mod_set_failure(model);
      return;
    }
  std::vector<const RecompLauncherCModFeature*> changed;
  for (const auto& f : features) {
    if (launcher_mod_feature_concealed(t, &f)) continue;
    // A feature already in the wanted state is skipped, so it is not touched by the rollback
    // either.
    if ((f.enabled != 0) == enable) continue;
    if (!t->set_feature_enabled(t->user_data, f.package_id, f.id, enable ? 1 : 0)) {
      char kept[256] = "";
      // The message is copied before the rollback, whose own calls into the table may replace it.
      if (t->last_error) launcher_text_copy_clean(kept, sizeof kept, t->last_error(t->user_data));
      // Undone in reverse order: if A and B were enabled and C fails, B is set back first and then
      // A.
      for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        (void)t->set_feature_enabled(t->user_data, (*it)->package_id, (*it)->id, (*it)->enabled ? 1 : 0);
      if (kept[0])
        status(model, kept);
      else
        mod_set_failure(model);
      return;
    }
    changed.push_back(&f);
  }
  status(model, done);
}

// Orders by group, then name, package id and feature id, comparing bytes, so upper case sorts
// before lower case. Equal items give false in both directions, as the sort requires.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  const char* keys_a[] = {a.feature.group, a.feature.name, a.feature.package_id, a.feature.id};
  const char* keys_b[] = {b.feature.group, b.feature.name, b.feature.package_id, b.feature.id};
  for (int k = 0; k < 4; ++k)
    if (const int c = std::strcmp(keys_a[k], keys_b[k])) return c < 0;
  return false;
}

// mod_selected_feature is an index into the game's own feature numbering, not a position in the
// returned list; item.index carries that number through the sorting.
ModFeatureList mod_build_feature_list(LauncherModel* model) {
  ModFeatureList list;
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t || !t->feature_count || !t->get_feature) return list;
  const int n = t->feature_count(t->user_data);
  if (n < 1) {
    model->mod_selected_feature = 0;
    return list;
  }
  if (model->mod_selected_feature >= n) model->mod_selected_feature = n - 1;
  int first_listed = -1;
  bool selected_listed = false;
  for (int i = 0; i < n; ++i) {
    ModFeatureListItem item;
    item.index = i;
    if (!read_feature(t, i, &item.feature) || !launcher_mod_feature_listed(t, &item.feature)) continue;
    // Counted before the search is applied, so a caller can tell an empty list from a search
    // without hits.
    ++list.listed;
    if (first_listed < 0) first_listed = i;
    if (model->mod_selected_feature == i) selected_listed = true;
    if (mod_feature_text_matches(model->mod_search, item.feature)) list.items.push_back(item);
  }
  std::stable_sort(list.items.begin(), list.items.end(), mod_feature_less);
  // A selection that is still listed stays, even when the search hides it. Otherwise the first
  // item shown is chosen, which is why the sort comes first, or the first listed one when the
  // search has no hits.
  if (!selected_listed && list.listed > 0)
    model->mod_selected_feature = list.items.empty() ? first_listed : list.items.front().index;
  return list;
}

// Keeps the game's order and returns package numbers instead of copies: listed holds the visible
// packages, shown those that also match the search.
ModPackageList mod_build_package_list(LauncherModel* model) {
  ModPackageList list;
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t || !t->package_count || !t->get_package) return list;
  const int n = t->package_count(t->user_data);
  bool selected_listed = false;
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModPackage p;
    if (!read_package(t, i, &p) || !launcher_mod_package_listed(t, p.id)) continue;
    list.listed.push_back(i);
    if (model->mod_selected_package == i) selected_listed = true;
    if (mod_text_matches(model->mod_search, p)) list.shown.push_back(i);
  }
  // Unlike the feature list, this falls back to the first listed package whether or not it matches
  // the search.
  if (!selected_listed && !list.listed.empty()) model->mod_selected_package = list.listed.front();
  return list;
}

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& p) {
  return joined_matches(query, {p.name, p.id, p.author, p.description});
}

bool mod_feature_text_matches(const char* query, const RecompLauncherCModFeature& f) {
  // The tier is searchable by these words, so typing "experimental" finds tier 1; other tiers add
  // nothing.
  const char* tier = f.tier == 1 ? "EXPERIMENTAL" : f.tier == 2 ? "DEVELOPER" : nullptr;
  return joined_matches(
      query, {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id, f.notice}, tier);
}

bool mod_option_text_matches(const char* query, const RecompLauncherCModPackage& package,
                             const RecompLauncherCModOption& option) {
  std::string description = option.description;
  description += ' ';
  description += option.group;
  return joined_matches(query, {option.label, package.id, package.author, description.c_str()});
}

// An empty value counts as 0, while text that is not wholly a number, such as "12x", or a number
// out of range gives min. The 0 is not checked against min here.
int64_t mod_integer_parse(const char* value, int64_t min) {
  if (!value || !value[0]) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(value, &end, 10);
  if (errno == ERANGE || end == value || *end != '\0') return min;
  return v;
}

// Limits the value to the range, then rounds it down to a whole number of steps from min. With min
// 5, max 20 and step 5, 17 has offset 12, loses 12 % 5 = 2 and becomes 15.
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step) {
  if (step <= 0) step = 1;
  value = std::min(value, max);
  // min is applied last, so it wins if the range is given the wrong way round.
  value = std::max(value, min);
  // In unsigned arithmetic: value - min may not fit a signed 64-bit number for wide ranges.
  const uint64_t offset = uint64_t(value) - uint64_t(min);
  return int64_t(uint64_t(value) - offset % uint64_t(step));
}

// Splits the author text at the link labels; joined together, the pieces give the whole text
// again. "red and blue" with a link labelled "blue" gives "red and " without a url, then "blue"
// with its url.
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const RecompLauncherCModAuthorLink* links,
                                              int link_count) {
  std::vector<ModAuthorPiece> pieces;
  if (!author || !author[0]) return pieces;
  const std::string text = author;
  if (link_count < 1 || !links) {
    pieces.push_back({text, ""});
    return pieces;
  }
  // At most the first eight links are considered, whatever count is passed.
  link_count = std::min(link_count, 8);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < link_count; ++i) {
      // Labels may fill their array without a terminator, so the length is bounded by the array.
      const std::string label(links[i].label, strnlen(links[i].label, sizeof links[i].label));
      // An empty label would match at pos without moving past it, and the loop would never end.
      if (label.empty() || !links[i].url[0]) continue;
      const size_t at = text.find(label, pos);
      // The earliest match wins; at the same position the link that comes first in the array does.
      if (at != std::string::npos && (best == std::string::npos || at < best)) {
        best = at;
        which = i;
      }
    }
    if (which < 0) {
      pieces.push_back({text.substr(pos), ""});
      break;
    }
    if (best > pos) pieces.push_back({text.substr(pos, best - pos), ""});
    const std::string label(links[which].label, strnlen(links[which].label, sizeof links[which].label));
    pieces.push_back({label, std::string(links[which].url, strnlen(links[which].url, sizeof links[which].url))});
    // Searching goes on behind the label, so a label that occurs again is linked again.
    pos = best + label.size();
  }
  return pieces;
}

// Splits at commas and drops empty pieces: "*.png,,*.jpg" gives two patterns. Spaces are kept as
// part of a pattern.
std::vector<std::string> mod_slot_patterns(const char* patterns) {
  std::vector<std::string> out;
  if (!patterns) return out;
  std::string piece;
  for (const char* p = patterns;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (!*p) break;
    } else {
      piece += *p;
    }
  }
  return out;
}

// Both spellings of the kind mean a folder; the comparison is case-sensitive.
bool mod_slot_is_folder(const RecompLauncherCModFileSlot& slot) {
  return std::strcmp(slot.kind, "directory") == 0 || std::strcmp(slot.kind, "folder") == 0;
}

// The result is the table's own string or a literal, so the caller must not free it or keep it
// longer than the table's string lives.
const char* mod_package_extension(const RecompLauncherCModCallbacks* t) {
  return t && t->package_extension && t->package_extension[0] ? t->package_extension : ".brevmod";
}

const char* mod_package_file_description(const RecompLauncherCModCallbacks* t) {
  return t && t->package_file_description && t->package_file_description[0] ? t->package_file_description
                                                                             : "Brevane mod package (.brevmod)";
}

// A table without an install callback is reported as a failure, not silently ignored.
void mod_install_package(LauncherModel* model, const char* path) {
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t || !path) return;
  if (t->install_package && t->install_package(t->user_data, path))
    status(model, "Package installed. Changes apply when you press PLAY.");
  else
    mod_set_failure(model);
}

// An empty path clears the slot's selection, while a null path does nothing.
void mod_set_feature_file(LauncherModel* model, const RecompLauncherCModFeature& feature,
                          const RecompLauncherCModFileSlot& slot, const char* path) {
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t || !path || !t->set_feature_file) return;
  if (!t->set_feature_file(t->user_data, feature.package_id, feature.id, slot.id, path)) {
    mod_set_failure(model);
    return;
  }
  char label[128];
  launcher_text_copy_clean(label, sizeof label, slot.label);
  std::snprintf(model->mod_status, sizeof model->mod_status,
                path[0] ? "%s verified. Changes apply on PLAY." : "%s selection cleared. Changes apply on PLAY.",
                label);
}

void mod_remove_package(LauncherModel* model, const RecompLauncherCModPackage& package) {
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t) return;
  if (t->remove_package && t->remove_package(t->user_data, package.id, package.version)) {
    // The packages after the removed one may move down a number, so the selection steps back to
    // the one before it; at 0 it stays.
    if (model->mod_selected_package > 0) --model->mod_selected_package;
  } else {
    mod_set_failure(model);
  }
}

// Returns true when there is nothing to apply, so a game without mods can start. On false the
// reason is in mod_status.
bool mod_apply_for_play(LauncherModel* model) {
  const RecompLauncherCModCallbacks* t = table_of(model);
  if (!t || !t->apply_for_play) return true;
  if (t->apply_for_play(t->user_data, launcher_model_effective_rom_path(model))) return true;
  mod_set_failure(model);
  return false;
}

bool launcher_url_openable(const char* url) {
  if (!url) return false;
  auto has_scheme = [url](const char* scheme) {
    const size_t n = std::strlen(scheme);
    // A url shorter than the scheme differs at its terminator, so the loop stops before reading
    // past the end.
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return url[n] != '\0';
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return false;
  return has_scheme("http://") || has_scheme("https://");
}

// Returns 0 for a refused url without calling the opener; otherwise the opener's own result.
int launcher_open_url(const char* url) {
  if (!launcher_url_openable(url)) return 0;
  return g_url_opener(url);
}

int launcher_open_folder(const char* path) {
  // An absolute name can never be read as an opener option; control characters are refused.
  if (!path || path[0] != '/') return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) return 0;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted.
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return g_url_opener(path);
}

// Passing null brings the xdg-open opener back.
void launcher_set_url_opener(int (*opener)(const char* url)) { g_url_opener = opener ? opener : spawn_xdg_open; }
