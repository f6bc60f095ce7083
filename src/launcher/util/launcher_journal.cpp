/*
 * Records drawn controls into one attached journal, which this code does not own. Each new frame
 * empties it, each item call copies ImGui's last-item data, and find scans the result. An item
 * call belongs right after its widget, before another replaces that data.
 */
#include "launcher/util/launcher_journal.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

namespace {
LauncherJournal* s_journal = nullptr;
}

const LauncherJournalItem* LauncherJournal::find(const char* label) const {
  for (const LauncherJournalItem& item : items)
    if (item.label == label) return &item;
  return nullptr;
}

void launcher_journal_attach(LauncherJournal* journal) { s_journal = journal; }

void launcher_journal_new_frame() {
  if (!s_journal) return;
  s_journal->items.clear();
  ++s_journal->frames;
}

void launcher_journal_item(const char* label) {
  if (!s_journal || !GImGui) return;
  // "Play##main" is recorded as "Play".
  const char* end = label ? std::strstr(label, "##") : nullptr;
  std::string text = label ? (end ? std::string(label, end) : std::string(label)) : std::string();
  const ImGuiContext& g = *GImGui;
  const ImRect& r = g.LastItemData.Rect;
  const bool enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  s_journal->items.push_back({std::move(text), r.Min.x, r.Min.y, r.Max.x, r.Max.y, enabled});
}
