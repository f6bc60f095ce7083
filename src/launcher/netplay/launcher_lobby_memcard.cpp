/*
 * Builds, draws and handles clicks on the small memory card badge beside a lobby member's name.
 * Each draw derives a fresh NpMemcardBadge from the member record and the host's permission,
 * paints it, and passes that same badge to the click handler, so a click acts on the state just
 * shown. Nothing is stored here: a click only calls a netplay callback, and the badge changes once
 * the inputs it is built from do.
 */
#include "launcher/netplay/launcher_lobby_memcard.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/util/launcher_text.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

// An enabled card with no path, or one not inspected yet, counts as present (1). Only an
// inspection that has run and failed turns an enabled card into 0.
int np_slot1_card_value(const LauncherModel* model) {
  if (!model || !model->settings.memcard_enabled[0]) return 0;
  if (!model->settings.memcard_path[0][0] || !model->memcard_inspected[0]) return 1;
  return model->memcard_ok[0] ? 1 : 0;
}

NpMemcardBadge np_memcard_badge(const RecompLauncherCNetplayCallbacks* t, const RecompLauncherCNetplayMember& m,
                                bool present, bool user_is_host) {
  NpMemcardBadge b{};
  // Without the callback, permission falls back to `present`.
  b.allowed = t && t->guest_memory_cards_allowed ? t->guest_memory_cards_allowed(t->user_data) != 0 : present;
  b.lit = m.memcard_offered && b.allowed;
  const bool capable = m.memcard_capable != 0;
  const bool card = capable && m.has_memcard;
  if (card) {
    b.by_member = present && m.self;
    // While guest cards are allowed, the host can click only to shut off a card already offered;
    // an unoffered one is the member's to turn on.
    b.by_host = user_is_host && (!b.allowed || m.memcard_offered);
  } else {
    b.by_host = user_is_host && !b.allowed;
  }
  // With cards disallowed, a capable member counts as offerable even without a card. Once allowed,
  // the same member does not, and the badge dims to the border colour.
  b.offerable = card || (!b.allowed && capable);

  // Names from peers: control characters removed, and only ever an argument.
  char name[64];
  launcher_text_copy_clean(name, sizeof name, m.name);
  const char* hint = b.by_member || b.by_host ? "\nClick to turn it off." : "";
  char* out = b.tooltip;
  const size_t n = sizeof b.tooltip;
  // Order matters: lit wins over everything, and an incapable launcher is reported before the
  // host's permission is.
  if (b.lit) {
    std::snprintf(out, n,
                  "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
                  "The host's slot-2 card is not used.%s",
                  name, hint);
  } else if (!capable) {
    std::snprintf(out, n, "%s's launcher cannot bring a memory card (older build).", name);
  } else if (!b.allowed) {
    std::snprintf(out, n,
                  "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
                  "only.%s",
                  user_is_host ? "\nClick to allow P2's card." : "");
  } else if (card) {
    if (m.self)
      std::snprintf(out, n, "%s",
                    "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games "
                    "like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
    else
      std::snprintf(out, n, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
  } else if (m.self) {
    std::snprintf(out, n, "%s", "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  } else {
    std::snprintf(out, n, "%s has no slot-1 memory card to bring.", name);
  }
  return b;
}

void np_memcard_badge_click(const LauncherModel* model, const RecompLauncherCNetplayCallbacks* t,
                            const RecompLauncherCNetplayMember& m, const NpMemcardBadge& b) {
  if (!t) return;
  // The member's own toggle comes first, so a host clicking their own card changes the offer, not
  // the permission. It flips memcard_offered rather than lit, so an offer can be withdrawn even
  // while the host disallows cards.
  if (b.by_member) {
    if (t->set_memory_card_offer) t->set_memory_card_offer(t->user_data, np_slot1_card_value(model), m.memcard_offered ? 0 : 1);
  } else if (b.by_host) {
    // by_host with cards allowed implies an offered, hence lit, badge, so lit sends 0; unlit here
    // means disallowed, so it sends 1.
    if (t->set_guest_memory_cards_allowed) t->set_guest_memory_cards_allowed(t->user_data, b.lit ? 0 : 1);
  }
}

void draw_lobby_memcard_badge(LauncherModel* model, const LauncherTheme& theme,
                              const RecompLauncherCNetplayCallbacks* t, const RecompLauncherCNetplayMember& m,
                              bool present, bool user_is_host, float line_height) {
  const NpMemcardBadge b = np_memcard_badge(t, m, present, user_is_host);
  const bool clickable = b.by_member || b.by_host;
  constexpr float kW = 26, kH = 18;
  ImGui::SameLine();
  // On the name line, centred on its height.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (line_height - kH) * 0.5f);
  // The ID is constant, so a caller drawing several badges in one window needs a separate ID scope
  // for each.
  const bool pressed = ImGui::InvisibleButton("##memcard_badge", ImVec2(kW, kH));
  const bool hovered = ImGui::IsItemHovered();
  launcher_journal_item("[memory card]");
  const ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float round = kH * 0.18f;
  ImVec4 ink;
  if (b.lit) {
    ImVec4 fill = theme.accent;
    // Scales the theme's own alpha: an opaque accent fills at 0.35, or 0.55 when hovered.
    fill.w *= hovered ? 0.55f : 0.35f;
    dl->AddRectFilled(a, z, ImGui::GetColorU32(fill), round);
    ink = theme.accent;
  } else if (b.offerable) {
    ink = hovered && clickable ? theme.text : theme.text_muted;
  } else {
    ink = theme.border;
  }
  const ImU32 c = ImGui::GetColorU32(ink);
  dl->AddRect(a, z, c, round, 0, 1.5f);
  // A label strip along the top and the contacts along the bottom.
  dl->AddRectFilled(ImVec2(a.x + 5, a.y + 4), ImVec2(z.x - 5, a.y + 7), c);
  dl->AddRectFilled(ImVec2(a.x + 8, z.y - 6), ImVec2(z.x - 8, z.y - 4), c);
  if (hovered) {
    launcher_tooltip(b.tooltip);
    if (clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // The invisible button reports presses even on an inert badge, hence the clickable test.
  if (pressed && clickable) np_memcard_badge_click(model, t, m, b);
}
