// The players the user ignores or blocks in online play, kept in moderation.ini. Players are
// keyed by the lobby server's account id; the label beside it is never matched.
#pragma once
#include <cstddef>

inline constexpr int kModerationMaxEntries = 512;
inline constexpr int kModerationIdMax = 40;     // account id characters
inline constexpr int kModerationLabelMax = 63;  // label characters

struct ModerationEntry {
  char account_id[kModerationIdMax + 1];
  char label[kModerationLabelMax + 1];
  int level;  // 1 ignored, 2 blocked
};

// Clears the list and reads dir + "/moderation.ini" ("." for a null or empty dir); always 0.
int recomp_moderation_load(const char* dir);
// Rewrites the whole file: 0, or -1 before any load, while the file the load found could not
// be read (it is never replaced then), or when it cannot be written.
int recomp_moderation_save(void);
// 1 while changes are kept in memory only because the file could not be read.
int recomp_moderation_unsaved(void);
// Level of the first entry with the id (0 none, 1 ignored, 2 blocked).
int recomp_moderation_level(const char* account_id);
// A blocked player counts as ignored too.
int recomp_moderation_is_ignored(const char* account_id);
int recomp_moderation_is_blocked(const char* account_id);
// Adds, changes (level 1 or 2) or removes (level 0) one entry, then saves.
void recomp_moderation_set(const char* account_id, const char* label, int level);
int recomp_moderation_count(void);
// 1 with the entry's id, label and level copied out (each output optional), 0 for a bad index.
int recomp_moderation_get(int index, char* id_out, size_t id_size, char* label_out, size_t label_size,
                          int* level_out);
// The blocked ids joined by ';' into out as far as they fit whole; the result is the length
// of the complete text, so a result of size or more means it was cut.
unsigned recomp_moderation_blocked_list(char* out, size_t size);
