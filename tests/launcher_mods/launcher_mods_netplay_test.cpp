// Mod visibility rules over fake feature records, the netplay lobby snapshot over a fake
// service table, and the text cleaner they share with the pages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/util/binds_ini.h"
#include "launcher/mods/launcher_mod_visibility.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_netplay_callbacks.h"
#include "launcher/util/launcher_text.h"

namespace {

// One row of the fake table. A row with readable set to false still counts in feature_count, but
// reading it fails, so callers have to cope with a gap in the middle of the list.
struct FakeFeature {
  const char* package;
  int concealed;
  int enabled;
  bool readable = true;
};

// The state behind user_data. calls lets a test prove that a question was answered without reading
// a record, and error is handed out as it stands, null included.
struct FakeMods {
  std::vector<FakeFeature> features;
  const char* error = nullptr;
  int calls = 0;
};

// The table keeps the address of fake, so fake must outlive it and later changes to it show
// through. The lambdas capture nothing, which is what lets them convert to C function pointers.
// Slots not assigned here stay null after the memset, and some tests depend on that.
RecompLauncherCModCallbacks mod_table(FakeMods& fake, int hide) {
  RecompLauncherCModCallbacks t;
  std::memset(&t, 0, sizeof t);
  t.user_data = &fake;
  t.feature_count = [](void* u) { return int(static_cast<FakeMods*>(u)->features.size()); };
  t.get_feature = [](void* u, int i, RecompLauncherCModFeature* out) {
    auto* f = static_cast<FakeMods*>(u);
    // Counted before the readable check, so a failed read is a call as well.
    ++f->calls;
    const FakeFeature& ff = f->features[size_t(i)];
    // Returns before out is written, so a caller that ignored the 0 would go on with whatever its
    // record held before.
    if (!ff.readable) return 0;
    std::snprintf(out->package_id, sizeof out->package_id, "%s", ff.package);
    std::snprintf(out->id, sizeof out->id, "feature%d", i);
    out->concealed = ff.concealed;
    out->enabled = ff.enabled;
    return 1;
  };
  t.last_error = [](void* u) { return static_cast<FakeMods*>(u)->error; };
  t.hide_concealed_features = hide;
  return t;
}

// The ids stay empty, since the rules for a single feature are tested on the two flags and the
// table's hide setting alone.
RecompLauncherCModFeature feature(int concealed, int enabled) {
  RecompLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  f.concealed = concealed;
  f.enabled = enabled;
  return f;
}

TEST(ModVisibility, FeatureRules) {
  FakeMods fake;
  const RecompLauncherCModCallbacks showing = mod_table(fake, 0);
  const RecompLauncherCModCallbacks hiding = mod_table(fake, 1);
  struct Case {
    const RecompLauncherCModCallbacks* table;
    int concealed, enabled;
    int is_concealed, listed;
  };
  // The two tables differ for concealed features that are enabled: the showing table lists them
  // (0, 1), the hiding table conceals them (1, 0). A concealed feature that is off is unlisted
  // under both, but counts as concealed only under the hiding one. A null table gives the same
  // answers as the showing one.
  const Case cases[] = {
      {&showing, 0, 0, 0, 1}, {&showing, 0, 1, 0, 1}, {&showing, 1, 0, 0, 0}, {&showing, 1, 1, 0, 1},
      {&hiding, 0, 0, 0, 1},  {&hiding, 1, 0, 1, 0},  {&hiding, 1, 1, 1, 0},  {nullptr, 1, 0, 0, 0},
      {nullptr, 1, 1, 0, 1},  {nullptr, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.table == &hiding ? "hiding" : c.table ? "showing" : "no table")
                                    << " concealed=" << c.concealed << " enabled=" << c.enabled);
    const RecompLauncherCModFeature f = feature(c.concealed, c.enabled);
    EXPECT_EQ(launcher_mod_feature_concealed(c.table, &f), c.is_concealed);
    EXPECT_EQ(launcher_mod_feature_listed(c.table, &f), c.listed);
  }
  EXPECT_EQ(launcher_mod_feature_listed(&showing, nullptr), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&hiding, nullptr), 0);
}

TEST(ModVisibility, PackagesAndCounts) {
  FakeMods fake;
  // only-hidden has nothing but concealed rows, mixed has one open row among its two, and
  // unreadable has one row that fails to read and one that is concealed. Under the hiding table
  // the second row of mixed and the row of plain remain, which makes the count 2.
  fake.features = {
      {"only-hidden", 1, 1},  {"only-hidden", 1, 0}, {"mixed", 1, 0}, {"mixed", 0, 0},
      {"plain", 0, 1},        {"unreadable", 0, 1, false}, {"unreadable", 1, 1},
  };
  const RecompLauncherCModCallbacks hiding = mod_table(fake, 1);
  EXPECT_EQ(launcher_mod_package_listed(&hiding, "only-hidden"), 0);
  EXPECT_EQ(launcher_mod_package_listed(&hiding, "mixed"), 1);
  // A package without a single feature row has nothing concealed in it, so it stays listed.
  EXPECT_EQ(launcher_mod_package_listed(&hiding, "no-features"), 1);
  EXPECT_EQ(launcher_mod_package_listed(&hiding, "unreadable"), 0);  // the failed read is skipped
  EXPECT_EQ(launcher_mod_package_listed(&hiding, nullptr), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&hiding), 2);

  // With nothing hidden, four rows count: the enabled row of only-hidden, the open row of mixed,
  // plain, and the readable row of unreadable. The two concealed rows that are off do not.
  const RecompLauncherCModCallbacks showing = mod_table(fake, 0);
  // Reset so that the check below covers this one question: a table that hides nothing must answer
  // 1 without reading a record.
  fake.calls = 0;
  EXPECT_EQ(launcher_mod_package_listed(&showing, "only-hidden"), 1);
  EXPECT_EQ(fake.calls, 0);
  // Enabled concealed features count while they are not hidden.
  EXPECT_EQ(launcher_mod_listed_feature_count(&showing), 4);

  // Without a reader no row can be judged, and the two functions then fall to opposite sides: the
  // package stays listed, while the feature count is 0. A null table gives the same pair of
  // answers.
  RecompLauncherCModCallbacks no_reader = hiding;
  no_reader.get_feature = nullptr;
  EXPECT_EQ(launcher_mod_package_listed(&no_reader, "only-hidden"), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&no_reader), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
  EXPECT_EQ(launcher_mod_package_listed(nullptr, "x"), 1);
  FakeMods empty;
  const RecompLauncherCModCallbacks none = mod_table(empty, 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&none), 0);
}

TEST(ModVisibility, OffersFeaturesAndFailureStatus) {
  FakeMods fake;
  RecompLauncherCModCallbacks t = mod_table(fake, 0);
  // mod_table leaves the option and switch callbacks null, so the table offers nothing until they
  // are filled in below.
  EXPECT_EQ(launcher_mod_offers_features(&t), 0);
  t.get_feature_option = [](void*, const char*, const char*, int, RecompLauncherCModOption*) { return 1; };
  t.set_feature_enabled = [](void*, const char*, const char*, int) { return 1; };
  t.set_feature_option = [](void*, const char*, const char*, const RecompLauncherCModOption*, const char*) {
    return 1;
  };
  EXPECT_EQ(launcher_mod_offers_features(&t), 1);
  EXPECT_EQ(launcher_mod_offers_features(nullptr), 0);

  // has_slot set to false removes the last_error callback itself, which is a different case from a
  // callback that returns null or an empty text. All three must end in the fallback text.
  struct Case {
    const char* error;
    bool has_slot;
    const char* status;
  };
  // In the last case the line feed and the escape byte are dropped, while the printable rest of
  // the escape sequence, "[31m", stays.
  const Case cases[] = {
      {"Package is damaged", true, "Package is damaged"},
      {"", true, "The mod operation failed."},
      {nullptr, true, "The mod operation failed."},
      {"ignored", false, "The mod operation failed."},
      {"line\none\x1b[31m", true, "lineone[31m"},
  };
  for (const Case& c : cases) {
    fake.error = c.error;
    // A copy for each case, so that a removed callback does not carry over into the next one. It
    // still points at the same fake and therefore sees the error set above.
    RecompLauncherCModCallbacks table = t;
    if (!c.has_slot) table.last_error = nullptr;
    char status[256];
    launcher_mod_failure_status(&table, status, sizeof status);
    EXPECT_STREQ(status, c.status);
  }
  // Eight bytes hold seven characters and the terminator, so the fallback text is cut to "The
  // mod".
  char small[8];
  launcher_mod_failure_status(nullptr, small, sizeof small);
  EXPECT_STREQ(small, "The mod");
}

TEST(LauncherText, CopyCleanDropsControlsAndKeepsWholeCharacters) {
  // The length of out is also the expected return value: bytes written, without the terminator.
  // The literals are split after some hex escapes because a following letter such as b or d would
  // be read as one more hex digit.
  struct Case {
    std::string text;
    size_t size;
    std::string out;
  };
  // size includes the terminator. With 6, five bytes are free: one three-byte character fits and
  // the second is left out whole. A dropped control uses no room, so size 3 still yields "ab". In
  // the last case, removing C2 85 brings C2 and 9F together, removing those brings C2 and 80
  // together, and once they are gone "xy" is left.
  const Case cases[] = {
      {"plain", 16, "plain"},
      {"a\tb\r\nc\x7f" "d", 16, "abcd"},
      {"abc\xC3\xA9", 5, "abc"},             // two-byte character cut after its lead byte
      {"abc\xC3\xA9", 6, "abc\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},  // a three-byte character cut short
      {"\xF0\x9F\x98\x80", 4, ""},
      {"abcdef", 4, "abc"},
      // C1 controls (U+0080..U+009F) go too; the same bytes inside other characters stay.
      {"a\xC2\x80" "b\xC2\x85" "c\xC2\x9F" "d", 16, "abcd"},
      {"\xC2\xA0\xC3\x85\xE2\x80\x85\xC2\xC2\x9B", 16, "\xC2\xA0\xC3\x85\xE2\x80\x85\xC2"},
      {"\xC2\x9B" "abc", 3, "ab"},
      // Dropping a control never joins its neighbours into another: the copy is clean again.
      {"\xC2\xC2\x80\x80" "a", 16, "a"},
      {"x\xC2\xC2\xC2\x85\x9F\x80y", 16, "xy"},
  };
  for (const Case& c : cases) {
    char out[32];
    EXPECT_EQ(launcher_text_copy_clean(out, c.size, c.text.c_str()), c.out.size());
    EXPECT_EQ(std::string(out), c.out);
  }
  // Filled beforehand, so that the empty text afterwards shows that a null source still writes a
  // terminator. With size 0 there is no room even for that, and the count must be 0.
  char out[4] = "xyz";
  EXPECT_EQ(launcher_text_copy_clean(out, sizeof out, nullptr), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(launcher_text_copy_clean(out, 0, "abc"), 0u);
  // Device names written into the binding files go through the same rule.
  EXPECT_EQ(binds_clean("Pad\xC2\x85\x01 \xC3\x85" "ke\xC2\x9F"), "Pad \xC3\x85" "ke");
}

// A lobby service that answers from a member list.
struct FakeLobby {
  // The callbacks read these fields at each call, so a test can change one and take the next
  // snapshot with the same table.
  std::vector<RecompLauncherCNetplayMember> members;
  int max_seats = 4;
  int spectator_table = 0;
  int spectator_capacity = 0;
  int spectator_base = 0;
  int host = 0;
  int kind = 0;
  int psx_link = 0;
};

// slot is the service's own number, so for a spectator it includes the spectator base. mods_ready
// defaults to 1, so that a member counts as missing mods only where a test says so.
RecompLauncherCNetplayMember member(int slot, const char* name, int spectator = 0, int mods_ready = 1, int host = 0) {
  RecompLauncherCNetplayMember m;
  std::memset(&m, 0, sizeof m);
  m.slot = slot;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  m.spectator = spectator;
  m.mods_ready = mods_ready;
  m.host = host;
  return m;
}

// As with the mod table, fake must outlive the result, and callbacks not assigned here stay null.
RecompLauncherCNetplayCallbacks lobby_table(FakeLobby& fake) {
  RecompLauncherCNetplayCallbacks t;
  std::memset(&t, 0, sizeof t);
  t.user_data = &fake;
  t.is_host = [](void* u) { return static_cast<FakeLobby*>(u)->host; };
  t.member_count = [](void* u) { return int(static_cast<FakeLobby*>(u)->members.size()); };
  t.get_member = [](void* u, int i, RecompLauncherCNetplayMember* out) {
    *out = static_cast<FakeLobby*>(u)->members[size_t(i)];
    return 1;
  };
  t.max_seats = [](void* u) { return static_cast<FakeLobby*>(u)->max_seats; };
  t.has_spectator_table = [](void* u) { return static_cast<FakeLobby*>(u)->spectator_table; };
  t.spectator_capacity = [](void* u) { return static_cast<FakeLobby*>(u)->spectator_capacity; };
  t.spectator_base_slot = [](void* u, int) { return static_cast<FakeLobby*>(u)->spectator_base; };
  t.lobby_kind = [](void* u) { return static_cast<FakeLobby*>(u)->kind; };
  t.psx_link_available = [](void* u) { return static_cast<FakeLobby*>(u)->psx_link; };
  return t;
}

// One model serves all snapshots of a test. That matters because np_seats carries over from one
// snapshot to the next. snap is reused too, so each snapshot has to replace what the last one
// left.
class LobbySnapshotTest : public testing::Test {
 protected:
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LobbySnapshot snap{};
};

TEST_F(LobbySnapshotTest, SeatsSpectatorsAndCounts) {
  FakeLobby fake;
  fake.host = 1;
  fake.spectator_table = 1;
  fake.spectator_capacity = 9;  // capped at 4
  fake.spectator_base = 100;
  // A spectator's index is its slot minus the base of 100, so with the capacity capped at 4 the
  // slots 100 to 103 are valid: 101 lands at index 1, while 99 and 104 fall outside. Among the
  // players, slot 6 is recorded although it lies past the four seats, and slot 9 is not.
  fake.members = {
      member(0, "Host", 0, 0, 1),  // the host never counts as missing mods
      member(1, "Guest", 0, 0),
      member(3, ""),               // returned but open
      member(6, "Beyond"),         // outside the 4 seats
      member(9, "Nowhere"),        // dropped
      member(101, "Watcher", 1),
      member(101, "Later", 1),     // replaces the first
      member(99, "Below", 1),      // below the base
      member(104, "Past", 1),      // past the capacity
  };
  const RecompLauncherCNetplayCallbacks t = lobby_table(fake);
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.is_host, 1);
  EXPECT_EQ(snap.seat_count, 4);
  EXPECT_EQ(model->np_seats, 4);
  EXPECT_EQ(snap.spectator_capacity, 4);
  EXPECT_EQ(snap.spectator_base, 100);
  EXPECT_EQ(snap.seat_present[0] + snap.seat_present[1], 2);
  EXPECT_EQ(snap.seat_present[3], 0);
  EXPECT_EQ(snap.seat_present[6], 1);
  EXPECT_STREQ(snap.spectators[1].name, "Later");
  EXPECT_EQ(snap.spectator_present[1], 1);
  EXPECT_EQ(snap.spectator_present[0] + snap.spectator_present[2] + snap.spectator_present[3], 0);
  // Slots 0 and 1 are seated. Slot 3 has no name and slot 6 lies past seat_count, so neither
  // counts. Of the two seated members only the guest is reported as missing mods.
  EXPECT_EQ(snap.seated, 2);
  EXPECT_EQ(snap.missing_mods, 1);
  EXPECT_EQ(snap.zov_urar, 0);
}

TEST_F(LobbySnapshotTest, SeatCountFallbacksAndSpectatorBase) {
  FakeLobby fake;
  // An answer of 1 is not usable as a number of seats, so the snapshot falls back to
  // model->players, here raised from 1 to 2.
  fake.max_seats = 1;
  model->players = 1;
  const RecompLauncherCNetplayCallbacks t = lobby_table(fake);
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.seat_count, 2);  // players clamped to 2..8

  model->np_seats = 1;
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.seat_count, 2);  // a remembered 1 becomes 2
  // This shows the order of the fallbacks: the remembered 12 is used and cut to 8, whereas
  // players, still 1, would have given 2.
  model->np_seats = 12;
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.seat_count, 8);

  // The snapshot is limited to 8 seats, while the model remembers the service's own figure of 10.
  fake.max_seats = 10;
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.seat_count, 8);
  EXPECT_EQ(model->np_seats, 10);

  // A spectator base of 0 leaves no spectator table: the record is dropped.
  fake.spectator_table = 1;
  fake.spectator_capacity = 2;
  // Slot 0 with a base of 0 would also be a valid player seat, so the test checks that the
  // spectator does not turn up there either.
  fake.spectator_base = 0;
  fake.members = {member(0, "Watcher", 1)};
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.spectator_capacity, 0);
  EXPECT_EQ(snap.spectator_present[0], 0);
  EXPECT_EQ(snap.seat_present[0], 0);
}

TEST_F(LobbySnapshotTest, TextsEndWithinTheirFields) {
  FakeLobby fake;
  RecompLauncherCNetplayMember full = member(0, "Full", 0, 1);
  // Fills the fields to their last byte, leaving no terminator. The copy must give up the last
  // byte for one, which leaves 63 of the n's, 39 of the a's and three letters of the country.
  std::memset(full.name, 'n', sizeof full.name);
  std::memset(full.account_id, 'a', sizeof full.account_id);
  std::memcpy(full.country, "FRXX", 4);
  // Copied after the texts were filled, so seat and spectator carry the same unterminated fields.
  // They end up in separate arrays of the snapshot, and both are checked.
  RecompLauncherCNetplayMember watcher = full;
  watcher.slot = 100;
  watcher.spectator = 1;
  fake.members = {full, watcher};
  fake.spectator_table = 1;
  fake.spectator_capacity = 1;
  fake.spectator_base = 100;
  const RecompLauncherCNetplayCallbacks t = lobby_table(fake);
  np_lobby_snapshot(model.get(), &t, &snap);
  for (const RecompLauncherCNetplayMember* m : {&snap.seats[0], &snap.spectators[0]}) {
    EXPECT_EQ(std::string(m->name), std::string(63, 'n'));
    EXPECT_EQ(std::string(m->account_id), std::string(39, 'a'));
    EXPECT_STREQ(m->country, "FRX");
    EXPECT_EQ(m->mods_ready, 1);
  }
}

// zov_urar is 1 for four seats together with either psx_link or kind 1. Three seats give 0 even
// though kind is still 1 at that point.
TEST_F(LobbySnapshotTest, TwoConsoleLobbiesAndAnEmptyTable) {
  FakeLobby fake;
  const RecompLauncherCNetplayCallbacks t = lobby_table(fake);
  fake.max_seats = 4;
  fake.psx_link = 1;
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.zov_urar, 1);
  fake.psx_link = 0;
  fake.kind = 1;
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.zov_urar, 1);
  fake.max_seats = 3;
  np_lobby_snapshot(model.get(), &t, &snap);
  EXPECT_EQ(snap.zov_urar, 0);

  RecompLauncherCNetplayCallbacks empty;
  std::memset(&empty, 0, sizeof empty);
  // The snapshots above stored their seat count here, and it would be preferred over players.
  // Cleared, it lets the 5 come through, since a table without callbacks reports no seats.
  model->np_seats = 0;
  model->players = 5;
  np_lobby_snapshot(model.get(), &empty, &snap);
  EXPECT_EQ(snap.seat_count, 5);
  EXPECT_EQ(snap.seated, 0);
  EXPECT_EQ(snap.is_host, 0);
}

}  // namespace
