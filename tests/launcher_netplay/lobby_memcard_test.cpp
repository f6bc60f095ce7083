// The PlayStation memory-card badge of the lobby room's seat 1: its states over the fake
// service, its colours as drawn, its tooltips and what each click asks of the service.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher_netplay/fake_netplay.h"
#include "launcher/emoji/launcher_emoji_text.h"
#include "launcher/netplay/launcher_imgui_netplay.h"
#include "launcher/netplay/launcher_lobby_memcard.h"
#include "launcher/emoji/recomp_emoji.h"
#include "support/imgui_headless.h"

namespace online_test {
namespace {

using halvern::test::HeadlessImGui;

// These texts are compared with the badge's tooltip as whole strings, line breaks included, so
// rewording or rewrapping a tooltip in the launcher needs the same change here.
const char* const kLit =
    "P2's memory card is in: Gus brings their slot-1 card and it becomes\nslot 2 for everyone this match. The host's "
    "slot-2 card is not used.";
// Follows kLit only for a viewer whose click would switch the card off: the host and the card's
// owner. Another guest gets kLit alone.
const char* const kOff = "\nClick to turn it off.";
const char* const kOlder = "Gus's launcher cannot bring a memory card (older build).";
const char* const kHostOff =
    "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices only.";
const char* const kBring =
    "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games like Yu-Gi-Oh! "
    "where each\nplayer duels from their own card). Click to turn it on.";

// Builds the guest of seat 1 with a control character inside his name. The expected texts say
// plain "Gus", so each comparison that contains the name also checks that the character is dropped
// before display. The escape ends at "u" because that is no hex digit; a name going on with a to f
// would be swallowed by it.
RecompLauncherCNetplayMember card_member(int capable, int has, int offered, int self) {
  RecompLauncherCNetplayMember m = member(1, "G\x07us", self);
  m.memcard_capable = capable;
  m.has_memcard = has;
  m.memcard_offered = offered;
  return m;
}

class MemcardBadge : public NetplayTest {
 protected:
  // The base set-up runs first, so the profile, the table slots and the lobby state below are laid
  // over what it prepares. The PlayStation profile and the offer slot are both needed for a badge
  // to be drawn at all.
  void SetUp() override {
    NetplayTest::SetUp();
    np_pages_reset();
    emoji_sprites_reset();
    model->profile = &kSystemProfilePsx;
    // The lambdas capture nothing, so they convert to plain function pointers and reach the fake
    // through the user pointer. They only log: an offer does not change the member's row, so a
    // test that wants the new state must set it itself.
    table.set_memory_card_offer = [](void* u, int card, int enable) {
      F(u)->log("offer " + std::to_string(card) + " " + std::to_string(enable));
    };
    // Reads the fake at each call, so a test switches guest cards on or off by setting
    // fake.guest_cards, with no need to replace the slot.
    table.guest_memory_cards_allowed = [](void* u) { return F(u)->guest_cards; };
    table.set_guest_memory_cards_allowed = [](void* u, int on) { F(u)->log("guest_cards " + std::to_string(on)); };
    table.max_seats = [](void*) { return 2; };
    fake.in_lobby = 1;
  }
  // Returns the drawing of one frame, to be handed to ui.frame or ui.click. It holds the fixture's
  // this pointer and reads the model afresh each time, so changes made between frames show in the
  // next one.
  std::function<void()> room() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      draw_lobby(model.get(), ui.theme());
      ImGui::End();
    };
  }
  // The host Hana in seat 0 and Gus in seat 1; the user is one of them (or a third guest).
  void seat(const RecompLauncherCNetplayMember& gus, bool user_hosts) {
    // With user_hosts set, Hana is marked as the user, so gus must then come with self 0. For the
    // owner's view pass false and a gus with self 1.
    fake.host = user_hosts ? 1 : 0;
    fake.members = {member(0, "Hana", user_hosts ? 1 : 0, 1), gus};
  }
  const LauncherJournalItem* find(const char* label) const { return ui.journal().find(label); }
  // find returns a single item and cannot show a duplicate; this counts all items with the label,
  // so a badge drawn on a second seat would be noticed.
  int count(const char* label) const {
    int n = 0;
    for (const LauncherJournalItem& it : ui.journal().items) n += it.label == label;
    return n;
  }
  static bool drew_colour(const LauncherJournalItem* it, const ImVec4& colour) {
    return HeadlessImGui::drew_colour(it, colour);
  }
  // Scales the colour's own alpha instead of replacing it: an accent with alpha 1 becomes 0.35 for
  // a factor of 0.35, and one with alpha 0.8 becomes 0.28.
  static ImVec4 alpha(ImVec4 c, float a) {
    c.w *= a;
    return c;
  }
  // The badge's place is known only after a frame has been drawn, so one frame finds it, the mouse
  // goes to its centre, and two more frames are drawn with the mouse there. Look items up again
  // afterwards instead of keeping pointers from before.
  void hover_badge() {
    ui.frame(room());
    const LauncherJournalItem* b = find("[memory card]");
    ASSERT_NE(b, nullptr);
    ImGui::GetIO().MousePos = ImVec2((b->x0 + b->x1) * 0.5f, (b->y0 + b->y1) * 0.5f);
    ui.frame(room());
    ui.frame(room());
  }
  // Calls of the service other than the per-frame offer refresh.
  std::string clicks() const {
    // Keeps the entries that start with "offer" and do not carry -1, and those that start with
    // "guest_cards". A log of "offer 1 -1", "offer 1 1" therefore gives "offer 1 1;", however many
    // frames were drawn.
    std::string out;
    for (const std::string& c : fake.calls)
      if ((c.rfind("offer", 0) == 0 && c.find(" -1") == std::string::npos) || c.rfind("guest_cards", 0) == 0)
        out += c + ";";
    return out;
  }
  HeadlessImGui ui{1100, 880};
};

TEST_F(MemcardBadge, StatesForEachViewer) {
  struct Case {
    const char* what;
    int capable, has, offered, self, host, allowed;  // allowed -1: the service cannot say
    // In these rows lit needs a capable launcher, an offered card and guest cards not switched
    // off. by_member is true for the owner when he has a card, and by_host for the host when the
    // card is lit or guest cards are off.
    bool lit, by_member, by_host, offerable;
    std::string tooltip;
  } cases[] = {
      {"offered, seen by the host", 1, 1, 1, 0, 1, 1, true, false, true, true, std::string(kLit) + kOff},
      {"offered, seen by a guest", 1, 1, 1, 0, 0, 1, true, false, false, true, kLit},
      {"offered, seen by its owner", 1, 1, 1, 1, 0, 1, true, true, false, true, std::string(kLit) + kOff},
      {"older launcher", 0, 0, 0, 0, 1, 1, false, false, false, false, kOlder},
      {"own card not offered", 1, 1, 0, 1, 0, 1, false, true, false, true, kBring},
      {"another's card not offered", 1, 1, 0, 0, 1, 1, false, false, false, true,
       "Gus has a memory card but has not offered it. Only Gus can turn\nthat on."},
      {"no card of his own", 1, 0, 0, 1, 0, 1, false, false, false, false,
       "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match."},
      {"another without a card", 1, 0, 0, 0, 0, 1, false, false, false, false,
       "Gus has no slot-1 memory card to bring."},
      {"guest cards off, host", 1, 1, 1, 0, 1, 0, false, false, true, true,
       std::string(kHostOff) + "\nClick to allow P2's card."},
      {"guest cards off, owner", 1, 1, 1, 1, 0, 0, false, true, false, true, kHostOff},
      {"guest cards off, capable without card, host", 1, 0, 0, 0, 1, 0, false, false, true, true,
       std::string(kHostOff) + "\nClick to allow P2's card."},
      {"guest cards off, older launcher, host", 0, 0, 0, 0, 1, 0, false, false, true, false, kOlder},
      {"service cannot say: the row counts", 1, 1, 1, 0, 0, -1, true, false, false, true, kLit},
  };
  // One case sets this slot to null, so each pass puts the saved pointer back first and the cases
  // do not depend on their order.
  const auto allowed_slot = table.guest_memory_cards_allowed;
  for (const Case& c : cases) {
    fake.guest_cards = c.allowed;
    table.guest_memory_cards_allowed = allowed_slot;
    if (c.allowed < 0) table.guest_memory_cards_allowed = nullptr;
    const NpMemcardBadge b = np_memcard_badge(&table, card_member(c.capable, c.has, c.offered, c.self), true, c.host);
    EXPECT_EQ(b.lit, c.lit) << c.what;
    EXPECT_EQ(b.by_member, c.by_member) << c.what;
    EXPECT_EQ(b.by_host, c.by_host) << c.what;
    EXPECT_EQ(b.offerable, c.offerable) << c.what;
    EXPECT_EQ(b.tooltip, c.tooltip) << c.what;
  }
}

// A disabled slot gives 0 even with a good card. An enabled one gives 0 only when a card with a
// path was inspected and failed: the third and fourth cases differ just in the inspected flag and
// give 1 and 0.
TEST_F(MemcardBadge, SlotOneCardValue) {
  struct Case {
    int enabled;
    const char* path;
    int inspected, ok, value;
  } cases[] = {{0, "card.mcd", 1, 1, 0}, {1, "", 1, 1, 1}, {1, "card.mcd", 0, 0, 1}, {1, "card.mcd", 1, 0, 0},
               {1, "card.mcd", 1, 1, 1}};
  for (const Case& c : cases) {
    model->settings.memcard_enabled[0] = c.enabled;
    std::snprintf(model->settings.memcard_path[0], sizeof model->settings.memcard_path[0], "%s", c.path);
    model->memcard_inspected[0] = uint8_t(c.inspected);
    model->memcard_ok[0] = uint8_t(c.ok);
    EXPECT_EQ(np_slot1_card_value(model.get()), c.value) << c.enabled << c.path << c.inspected << c.ok;
  }
}

TEST_F(MemcardBadge, HostSeesALitCardAndTurnsGuestCardsOff) {
  seat(card_member(1, 1, 1, 0), true);
  ui.frame(room());
  ASSERT_EQ(count("[memory card]"), 1) << "seat 1 only";
  const LauncherJournalItem* badge = find("[memory card]");
  const LauncherJournalItem* name = find("Gus");
  ASSERT_NE(name, nullptr);
  EXPECT_NEAR(badge->x1 - badge->x0, 26, 0.5f);
  EXPECT_NEAR(badge->y1 - badge->y0, 18, 0.5f);
  EXPECT_GT(badge->x0, name->x1) << "on the name line, after the name";
  EXPECT_NEAR((badge->y0 + badge->y1) * 0.5f, (name->y0 + name->y1) * 0.5f, 1.0f);
  // The lit badge rests at 0.35 of the accent's alpha and rises to 0.55 under the mouse, which is
  // checked after hover_badge below.
  EXPECT_TRUE(drew_colour(badge, alpha(ui.theme().accent, 0.35f)));
  EXPECT_NE(fake.count("offer 0 -1"), 0) << "the user's own slot-1 card is off";

  hover_badge();
  EXPECT_TRUE(drew_colour(find("[memory card]"), alpha(ui.theme().accent, 0.55f)));
  EXPECT_NE(find((std::string(kLit) + kOff).c_str()), nullptr);
  ASSERT_TRUE(ui.click("[memory card]", room()));
  // The host's click flips the switch for guest cards and leaves Gus's own offer alone, so no
  // "offer" entry may appear.
  EXPECT_EQ(clicks(), "guest_cards 0;");
}

// Gus's offer still stands, yet the badge is unlit because the host's switch is off. One click
// sends 1 and brings the card back without Gus doing anything.
TEST_F(MemcardBadge, HostAllowsGuestCardsAgain) {
  fake.guest_cards = 0;
  seat(card_member(1, 1, 1, 0), true);
  hover_badge();
  EXPECT_TRUE(drew_colour(find("[memory card]"), ui.theme().text)) << "clickable and hovered";
  EXPECT_NE(find((std::string(kHostOff) + "\nClick to allow P2's card.").c_str()), nullptr);
  ASSERT_TRUE(ui.click("[memory card]", room()));
  EXPECT_EQ(clicks(), "guest_cards 1;");
}

TEST_F(MemcardBadge, OwnerOffersTheSlotOneCard) {
  // These four values together make np_slot1_card_value return 1, which is the first number in the
  // offers expected below. In the host's test the slot is off and the refresh says 0.
  model->settings.memcard_enabled[0] = 1;
  std::snprintf(model->settings.memcard_path[0], sizeof model->settings.memcard_path[0], "%s", "card.mcd");
  model->memcard_inspected[0] = 1;
  model->memcard_ok[0] = 1;
  seat(card_member(1, 1, 0, 1), false);
  ui.frame(room());
  EXPECT_NE(fake.count("offer 1 -1"), 0);
  hover_badge();
  EXPECT_NE(find(kBring), nullptr);
  ASSERT_TRUE(ui.click("[memory card]", room()));
  EXPECT_EQ(clicks(), "offer 1 1;");

  // clicks() reads the whole log, so the first offer has to be cleared away. The row is then
  // marked as offered by hand, since the fake only logged the request.
  fake.calls.clear();
  fake.members[1].memcard_offered = 1;
  ASSERT_TRUE(ui.click("[memory card]", room()));
  EXPECT_EQ(clicks(), "offer 1 0;") << "a second click takes it back";
}

TEST_F(MemcardBadge, AnotherGuestsBadgeOnlyExplains) {
  seat(card_member(1, 1, 0, 0), false);
  fake.members[0].self = 0;  // the user is a third member, seated nowhere
  hover_badge();
  const LauncherJournalItem* badge = find("[memory card]");
  EXPECT_TRUE(drew_colour(badge, ui.theme().text_muted)) << "not clickable: dim even while hovered";
  EXPECT_FALSE(drew_colour(badge, ui.theme().text));
  EXPECT_NE(find("Gus has a memory card but has not offered it. Only Gus can turn\nthat on."), nullptr);
  // The click does land on the badge, so the empty list of calls below shows that the badge
  // ignores it, not that the mouse missed.
  ASSERT_TRUE(ui.click("[memory card]", room()));
  EXPECT_EQ(clicks(), "");
}

TEST_F(MemcardBadge, OlderLauncherIsDrawnInTheBorderColour) {
  seat(card_member(0, 0, 0, 0), true);
  ui.frame(room());
  EXPECT_TRUE(drew_colour(find("[memory card]"), ui.theme().border));
  ASSERT_TRUE(ui.click("[memory card]", room()));
  // With guest cards off the same badge would have by_host set, as the state table shows, even for
  // an older launcher.
  EXPECT_EQ(clicks(), "") << "guest cards are allowed: nothing for the host to switch";
}

TEST_F(MemcardBadge, OnlyPlayStationRoomsWithTheOfferSlot) {
  seat(card_member(1, 1, 1, 0), true);
  model->profile = &kSystemProfileGba;
  ui.frame(room());
  EXPECT_EQ(find("[memory card]"), nullptr);
  EXPECT_EQ(fake.count("offer"), 0);
  model->profile = &kSystemProfilePsx;
  // The profile is right again here, so only the null slot can hide the badge. Finding Gus's name
  // afterwards proves that the room itself was drawn.
  table.set_memory_card_offer = nullptr;
  ui.frame(room());
  EXPECT_EQ(find("[memory card]"), nullptr);
  ASSERT_NE(find("Gus"), nullptr);
}

}  // namespace
}  // namespace online_test
