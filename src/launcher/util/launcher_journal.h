// A per-frame record of the launcher's controls (label, screen rectangle, enabled), kept only
// while a journal is attached, so headless tests can find and press "PLAY" or a settings row.
#pragma once
#include <string>
#include <vector>

struct LauncherJournalItem {
  std::string label;
  float x0, y0, x1, y1;
  bool enabled;
};

struct LauncherJournal {
  std::vector<LauncherJournalItem> items;  // this frame's controls, in drawing order
  int frames = 0;                          // frames begun while attached
  // The first item with this label; null when the frame drew none.
  const LauncherJournalItem* find(const char* label) const;
};

// Attach (or detach with null); items are kept until launcher_journal_new_frame.
void launcher_journal_attach(LauncherJournal* journal);
void launcher_journal_new_frame();
// Records ImGui's last item under label (the visible text, "##" ids cut off). Cheap when no
// journal is attached.
void launcher_journal_item(const char* label);
