// The PlayStation memory-card badge on seat 1 (P2) of the lobby room: whether P2's own slot-1
// card is brought into the match, who may switch it, and what hovering it explains.
#pragma once
#include "launcher/model/launcher_netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;

// The slot-1 card value handed to set_memory_card_offer: 0 when the slot-1 card is switched
// off, 1 when it is on without a path or an inspection, else the inspection's validity.
int np_slot1_card_value(const LauncherModel* model);

struct NpMemcardBadge {
  bool allowed;    // guest cards allowed (the row's presence when the service cannot say)
  bool lit;        // the card is offered and allowed
  bool by_member;  // a click offers or withdraws the user's own card
  bool by_host;    // a click turns guest cards on or off
  bool offerable;  // drawn in text colours rather than the border colour when not lit
  char tooltip[320];
};

// The badge of member m (seat 1) as the user sees it.
NpMemcardBadge np_memcard_badge(const RecompLauncherCNetplayCallbacks* table, const RecompLauncherCNetplayMember& m,
                                bool present, bool user_is_host);
// What a click on the badge does; nothing when the user may not switch it.
void np_memcard_badge_click(const LauncherModel* model, const RecompLauncherCNetplayCallbacks* table,
                            const RecompLauncherCNetplayMember& m, const NpMemcardBadge& badge);
// The 26 x 18 badge on the current line (after the name), its tooltip and its click.
void draw_lobby_memcard_badge(LauncherModel* model, const LauncherTheme& theme,
                              const RecompLauncherCNetplayCallbacks* table, const RecompLauncherCNetplayMember& m,
                              bool present, bool user_is_host, float line_height);
