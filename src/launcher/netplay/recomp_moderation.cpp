#include "launcher/netplay/recomp_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/file_io.h"
#include "launcher/util/launcher_text.h"

namespace {

constexpr char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Lines are taken in pieces of at most this many characters, as a fixed line buffer reads them.
constexpr size_t kLinePiece = 511;

int g_loaded = 0;
// The file exists but could not be read: saving now would replace the entries it holds.
bool g_read_failed = false;
char g_path[1024];
int g_count = 0;
ModerationEntry g_entries[kModerationMaxEntries];

bool is_trimmed_away(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && is_trimmed_away(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// C0 and DEL only: they would break the file's lines. C1 characters stay in ids (an older
// file may hold them), which are matched byte for byte and never shown as they are.
bool has_control(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F) return true;
  return false;
}

// Whether the file can hold the id so that the reader gives it back unchanged: the reader
// splits at the first '=', skips lines that begin with '#' or ';', takes '[' as a section and
// trims blanks at both ends. The format has no escapes, so such an id is refused instead.
bool storable_id(const char* id) {
  const size_t n = std::strlen(id);
  if (n == 0 || n > size_t(kModerationIdMax) || has_control(id) || std::strchr(id, '=')) return false;
  if (id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
  return id[0] != ' ' && id[n - 1] != ' ';
}

// A label is shown to the user and written into the file.
void store_label(char out[kModerationLabelMax + 1], const char* label) {
  launcher_text_copy_clean(out, kModerationLabelMax + 1, label);
}

int find(const char* id) {
  if (!id || !*id) return -1;
  for (int i = 0; i < g_count; ++i)
    if (std::strcmp(g_entries[i].account_id, id) == 0) return i;
  return -1;
}

void read_line(const std::string& raw, int& level) {
  const std::string line = trim(raw);
  if (line.empty() || line[0] == '#' || line[0] == ';') return;
  if (line[0] == '[') {
    level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
    return;
  }
  if (level == 0 || g_count >= kModerationMaxEntries) return;
  const size_t eq = line.find('=');
  const std::string id = trim(line.substr(0, eq));
  const std::string label = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
  if (id.empty() || id.size() > size_t(kModerationIdMax) || has_control(id.c_str())) return;
  ModerationEntry& e = g_entries[g_count++];
  std::memcpy(e.account_id, id.c_str(), id.size() + 1);
  store_label(e.label, label.c_str());
  e.level = level;
}

}  // namespace

int recomp_moderation_load(const char* dir) {
  g_count = 0;
  g_loaded = 1;
  g_read_failed = false;
  std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", dir && *dir ? dir : ".");
  std::string text;
  std::string error;
  const halvern::FileRead read = halvern::read_regular_file(g_path, halvern::kMaxConfigFileBytes, text, &error);
  if (read == halvern::FileRead::Failed) {
    g_read_failed = true;
    std::fprintf(stderr, "[ltx] %s; the moderation list is left as it is and changes are not saved\n",
                 error.c_str());
  }
  if (read != halvern::FileRead::Ok) return 0;
  int level = 0;
  size_t start = 0;
  while (start < text.size() && g_count < kModerationMaxEntries) {
    size_t lf = text.find('\n', start);
    const size_t end = lf == std::string::npos ? text.size() : lf + 1;
    for (size_t p = start; p < end; p += kLinePiece) read_line(text.substr(p, std::min(kLinePiece, end - p)), level);
    start = end;
  }
  return 0;
}

int recomp_moderation_save(void) {
  if (!g_loaded || g_read_failed) return -1;
  std::string out = kHeader;
  for (int level = 1; level <= 2; ++level) {
    bool any = false;
    for (int i = 0; i < g_count; ++i) {
      if (g_entries[i].level != level) continue;
      if (!any) out += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
      any = true;
      out += g_entries[i].account_id;
      out += " = ";
      out += g_entries[i].label;
      out += '\n';
    }
  }
  return halvern::write_file_atomic(g_path, out.data(), out.size()) ? 0 : -1;
}

int recomp_moderation_unsaved(void) { return g_read_failed ? 1 : 0; }

int recomp_moderation_level(const char* account_id) {
  const int i = find(account_id);
  return i < 0 ? 0 : g_entries[i].level;
}

int recomp_moderation_is_ignored(const char* account_id) { return find(account_id) >= 0 ? 1 : 0; }

int recomp_moderation_is_blocked(const char* account_id) { return recomp_moderation_level(account_id) == 2 ? 1 : 0; }

void recomp_moderation_set(const char* account_id, const char* label, int level) {
  // A longer id would be stored cut and then match a different player; one the file cannot
  // hold would come back as another id, a comment or a section.
  if (!account_id || !storable_id(account_id)) return;
  const int i = find(account_id);
  if (i >= 0) {
    if (level == 0) {
      g_entries[i] = g_entries[g_count - 1];
      --g_count;
    } else {
      if (label && *label) store_label(g_entries[i].label, label);
      g_entries[i].level = level;
    }
    recomp_moderation_save();
    return;
  }
  if (level == 0 || g_count >= kModerationMaxEntries) return;
  ModerationEntry& e = g_entries[g_count++];
  std::memcpy(e.account_id, account_id, std::strlen(account_id) + 1);
  store_label(e.label, label);
  e.level = level;
  recomp_moderation_save();
}

int recomp_moderation_count(void) { return g_count; }

int recomp_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                          int* level_out) {
  if (index < 0 || index >= g_count) return 0;
  const ModerationEntry& e = g_entries[index];
  if (id_out && id_size) std::snprintf(id_out, id_size, "%s", e.account_id);
  if (label_out && label_size) std::snprintf(label_out, label_size, "%s", e.label);
  if (level_out) *level_out = e.level;
  return 1;
}

unsigned recomp_moderation_blocked_list(char* out, size_t size) {
  if (out && size) out[0] = '\0';
  size_t total = 0;
  size_t written = 0;
  bool cut = false;
  bool first = true;
  for (int i = 0; i < g_count; ++i) {
    if (g_entries[i].level != 2) continue;
    const size_t n = std::strlen(g_entries[i].account_id);
    const size_t sep = first ? 0 : 1;
    total += sep + n;
    if (out && !cut) {
      if (size >= written + sep + n + 1) {
        if (sep) out[written++] = ';';
        std::memcpy(out + written, g_entries[i].account_id, n);
        written += n;
        out[written] = '\0';
      } else {
        cut = true;
      }
    }
    first = false;
  }
  return unsigned(total);
}
