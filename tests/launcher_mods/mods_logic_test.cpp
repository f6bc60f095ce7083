// Mod page logic over a fake mod table: enable and disable all with the rollback, the grouped
// sort and the selection, search, integer commits, the author line's links, file slots and
// opening links.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/mods/launcher_mods.h"
#include "support/url_recorder.h"

namespace {

// The constructor takes only the four texts, so that tests can write a feature as a row of
// strings. Flags, tier and description are set on the element afterwards.
struct Feat {
  Feat(std::string p, std::string i, std::string g, std::string n)
      : package(std::move(p)), id(std::move(i)), group(std::move(g)), name(std::move(n)) {}
  std::string package, id, group, name;
  int enabled = 0;
  int concealed = 0;
  int tier = 0;
  std::string description;
};

// The model's view of installed mods and, in calls, a log of the requests in the order they came.
// The log is what proves which features were asked and in what sequence, refused requests
// included.
struct FakeMods {
  std::vector<Feat> features;
  std::vector<RecompLauncherCModPackage> packages;
  std::vector<std::string> calls;
  std::string refuse;  // feature id whose set_feature_enabled fails
  // No index equals -1, so by default every read succeeds.
  int read_fail = -1;
  const char* error = "";
  int install_rc = 1, file_rc = 1, remove_rc = 1;
  // Each entry is followed by a semicolon, the last one too, so the expected strings end with one.
  std::string joined() const {
    std::string s;
    for (const auto& c : calls) s += c + ";";
    return s;
  }
};

FakeMods* M(void* u) { return static_cast<FakeMods*>(u); }

// The table holds the address of fake and reads it at each call, so tests change the fake without
// building the table again. Callbacks not set here, such as apply_for_play, stay null until a test
// adds them.
RecompLauncherCModCallbacks mod_table(FakeMods& fake) {
  RecompLauncherCModCallbacks t;
  std::memset(&t, 0, sizeof t);
  t.user_data = &fake;
  t.feature_count = [](void* u) { return int(M(u)->features.size()); };
  t.get_feature = [](void* u, int i, RecompLauncherCModFeature* out) {
    if (i == M(u)->read_fail) return 0;
    const Feat& f = M(u)->features[size_t(i)];
    std::snprintf(out->package_id, sizeof out->package_id, "%s", f.package.c_str());
    std::snprintf(out->id, sizeof out->id, "%s", f.id.c_str());
    std::snprintf(out->group, sizeof out->group, "%s", f.group.c_str());
    std::snprintf(out->name, sizeof out->name, "%s", f.name.c_str());
    std::snprintf(out->description, sizeof out->description, "%s", f.description.c_str());
    out->enabled = f.enabled;
    out->concealed = f.concealed;
    out->tier = f.tier;
    return 1;
  };
  t.set_feature_enabled = [](void* u, const char* package, const char* id, int enabled) {
    // Logged before the refusal is looked at, which is why a refused request such as "p/c=1" still
    // appears in the expected text.
    M(u)->calls.push_back(std::string(package) + "/" + id + "=" + std::to_string(enabled));
    // The refusal leaves the stored flag as it was and works in both directions, for switching on
    // and off.
    if (M(u)->refuse == id) return 0;
    // The stored flag follows the request, so a second call on the same fake starts from the state
    // the first one left. Rows that share package and id change together.
    for (Feat& f : M(u)->features)
      if (f.id == id && f.package == package) f.enabled = enabled;
    return 1;
  };
  t.last_error = [](void* u) { return M(u)->error; };
  t.package_count = [](void* u) { return int(M(u)->packages.size()); };
  t.get_package = [](void* u, int i, RecompLauncherCModPackage* out) {
    *out = M(u)->packages[size_t(i)];
    return 1;
  };
  t.install_package = [](void* u, const char* path) {
    M(u)->calls.push_back(std::string("install ") + path);
    return M(u)->install_rc;
  };
  t.set_feature_file = [](void* u, const char* p, const char* f, const char* slot, const char* path) {
    M(u)->calls.push_back(std::string("file ") + p + "/" + f + " " + slot + "=" + path);
    return M(u)->file_rc;
  };
  // Logs the request but keeps the package in the list, so a selection that moves afterwards was
  // moved by the code under test.
  t.remove_package = [](void* u, const char* id, const char* version) {
    M(u)->calls.push_back(std::string("remove ") + id + "@" + version);
    return M(u)->remove_rc;
  };
  return t;
}

class ModLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    table = mod_table(fake);
    // The model gets the address of the fixture's table, not a copy, so a test can swap a callback
    // or the hide setting later and the model sees it.
    model->mods = &table;
  }
  // Members are destroyed in reverse order: the model goes first, then the table it points to,
  // then the fake behind that table.
  FakeMods fake;
  RecompLauncherCModCallbacks table{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
};

TEST_F(ModLogic, EnableAllRollsBackInReverseOnARefusal) {
  fake.features = {{"p", "a", "", "A"}, {"p", "b", "", "B"}, {"p", "c", "", "C"}, {"p", "d", "", "D"}};
  // This feature must come out of the failed attempt still enabled: a rollback may only undo what
  // the attempt itself switched.
  fake.features[3].enabled = 1;
  fake.refuse = "c";
  fake.error = "Disk full";
  // Second attempt: a, b switched, c refused; b then a go back; d (already on) is never asked.
  set_all_mod_features(model.get(), true);
  EXPECT_EQ(fake.joined(), "p/a=1;p/b=1;p/c=1;p/b=0;p/a=0;");
  EXPECT_STREQ(model->mod_status, "Disk full");
  // The log shows the requests; these two checks show that the stored flags are back where they
  // began.
  EXPECT_EQ(fake.features[0].enabled, 0);
  EXPECT_EQ(fake.features[1].enabled, 0);

  // The error is taken before the rollback; with none, the fallback text.
  fake.calls.clear();
  fake.error = "";
  // The refusal now comes one step earlier, when only a has been switched, so the rollback is a
  // single request.
  fake.refuse = "b";
  set_all_mod_features(model.get(), true);
  EXPECT_EQ(fake.joined(), "p/a=1;p/b=1;p/a=0;");
  EXPECT_STREQ(model->mod_status, "The mod operation failed.");

  fake.calls.clear();
  // With no refusal the three features that are off are switched, and d is missing from the log
  // because it was on from the start.
  fake.refuse.clear();
  set_all_mod_features(model.get(), true);
  EXPECT_EQ(fake.joined(), "p/a=1;p/b=1;p/c=1;");
  EXPECT_STREQ(model->mod_status, "All mod features enabled. Changes apply on PLAY.");
}

TEST_F(ModLogic, DisableAllSkipsWhatIsAlreadyOffAndHiddenConcealed) {
  fake.features = {{"p", "a", "", "A"}, {"p", "b", "", "B"}};
  set_all_mod_features(model.get(), false);
  // Both features are off already, so nothing is sent, yet the success text is still shown.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(model->mod_status, "All mod features disabled. Changes apply on PLAY.");

  fake.features[0].enabled = fake.features[1].enabled = 1;
  fake.features[1].concealed = 1;
  // b is now both concealed and hidden, so it is passed over and stays enabled.
  table.hide_concealed_features = 1;
  set_all_mod_features(model.get(), false);
  EXPECT_EQ(fake.joined(), "p/a=0;");
  // Not hidden: a concealed feature is treated like any other.
  fake.calls.clear();
  // The step before switched a off and left b on, which is why b is the only one asked this time.
  table.hide_concealed_features = 0;
  set_all_mod_features(model.get(), false);
  EXPECT_EQ(fake.joined(), "p/b=0;");

  // A failed read changes nothing.
  fake.calls.clear();
  fake.features[0].enabled = 1;
  // The record at index 1 fails while a, at index 0, would need switching. The empty log therefore
  // shows that the records are read before the first change is sent.
  fake.read_fail = 1;
  fake.error = "Bad manifest";
  set_all_mod_features(model.get(), false);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(model->mod_status, "Bad manifest");

  // An empty table counts as success. read_fail is still 1, but no index reaches it.
  fake.features.clear();
  set_all_mod_features(model.get(), true);
  EXPECT_STREQ(model->mod_status, "All mod features enabled. Changes apply on PLAY.");
}

TEST_F(ModLogic, PlayAppliesTheModsToTheImageThatRuns) {
  // Static, because a lambda without captures can reach only such variables, and a C callback slot
  // takes no other kind.
  static std::string rom;
  static int rc = 0;
  table.apply_for_play = [](void*, const char* path) {
    rom = path;
    return rc;
  };
  std::snprintf(model->rom_path, sizeof model->rom_path, "/games/orvikan.gba");
  // Both paths are set so that the recorded one tells them apart: the patched image takes
  // precedence over the chosen one.
  std::snprintf(model->patched_rom_path, sizeof model->patched_rom_path, "/cache/patched.gba");
  fake.error = "Mod conflict";
  EXPECT_FALSE(mod_apply_for_play(model.get()));
  EXPECT_EQ(rom, "/cache/patched.gba");
  EXPECT_STREQ(model->mod_status, "Mod conflict");
  rc = 1;
  EXPECT_TRUE(mod_apply_for_play(model.get()));
  // With no callback, and below with no mod table at all, there is nothing to apply, so PLAY goes
  // ahead.
  table.apply_for_play = nullptr;
  EXPECT_TRUE(mod_apply_for_play(model.get()));
  model->mods = nullptr;
  EXPECT_TRUE(mod_apply_for_play(model.get()));
}

// Reduces a list to its ids in order. Rows that share an id cannot be told apart this way, so the
// test below also compares their index.
std::vector<std::string> ids(const ModFeatureList& list) {
  std::vector<std::string> out;
  for (const auto& i : list.items) out.push_back(i.feature.id);
  return out;
}

TEST_F(ModLogic, GeneralGroupSortsFirstAndTiesKeepTableOrder) {
  // The empty group comes first, then Audio, then Visuals, with names in order inside each. g2 and
  // g3 are both called Alpha: g3 is later in the table but comes out first, because its package p
  // sorts before q. The two rows named Same are equal in every key.
  fake.features = {{"p", "v1", "Visuals", "Bloom"},  {"p", "g1", "", "Zoom"},        {"p", "a1", "Audio", "Reverb"},
                   {"q", "g2", "", "Alpha"},         {"p", "g3", "", "Alpha"},       {"p", "a2", "Audio", "Echo"},
                   {"p", "t1", "", "Same"},          {"p", "t1", "", "Same"}};
  const ModFeatureList list = mod_build_feature_list(model.get());
  EXPECT_EQ(list.listed, 8);
  EXPECT_EQ(ids(list), (std::vector<std::string>{"g3", "g2", "t1", "t1", "g1", "a2", "a1", "v1"}));
  EXPECT_EQ(list.items[2].index, 6);  // equal keys keep the table's order
  EXPECT_EQ(list.items[3].index, 7);
}

TEST_F(ModLogic, FeatureSelectionIsSettled) {
  fake.features = {{"p", "a", "", "Zed"}, {"p", "b", "", "Bee"}, {"p", "c", "", "Cee"}, {"p", "d", "", "Dee"},
                   {"p", "e", "", "Eee"}};
  // Past the five features, so the selection is brought back to the last index, 4.
  model->mod_selected_feature = 7;
  mod_build_feature_list(model.get());
  EXPECT_EQ(model->mod_selected_feature, 4);

  // A selection on an unlisted (concealed, disabled) feature moves to the first sorted item.
  fake.features[2].concealed = 1;
  // The selection is an index into the table, not into the sorted list. Index 2 has just become
  // unlisted, and the first item by name, Bee, sits at table index 1.
  model->mod_selected_feature = 2;
  mod_build_feature_list(model.get());
  EXPECT_EQ(model->mod_selected_feature, 1);  // "Bee"

  // A search that leaves nothing: the first listed index.
  std::snprintf(model->mod_search, sizeof model->mod_search, "nothing-matches");
  // c is still concealed, so four features are listed, a count the search does not change. With no
  // item left to pick, the selection goes to table index 0, which is Zed and not the first by
  // name.
  model->mod_selected_feature = 2;
  const ModFeatureList list = mod_build_feature_list(model.get());
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.listed, 4);
  EXPECT_EQ(model->mod_selected_feature, 0);

  fake.features.clear();
  model->mod_selected_feature = 3;
  mod_build_feature_list(model.get());
  EXPECT_EQ(model->mod_selected_feature, 0);
}

// The version is fixed at 1.0, which is what follows the @ in the removal log.
RecompLauncherCModPackage package(const char* id, const char* name, const char* author = "") {
  RecompLauncherCModPackage p;
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.id, sizeof p.id, "%s", id);
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.version, sizeof p.version, "1.0");
  std::snprintf(p.author, sizeof p.author, "%s", author);
  return p;
}

TEST_F(ModLogic, PackageSelectionAndRemoval) {
  fake.packages = {package("one", "One"), package("two", "Two"), package("three", "Three")};
  // Past the three packages. Unlike the feature selection, which goes to the last entry, this one
  // goes back to 0.
  model->mod_selected_package = 5;
  ModPackageList list = mod_build_package_list(model.get());
  EXPECT_EQ(list.listed.size(), 3u);
  EXPECT_EQ(model->mod_selected_package, 0);

  std::snprintf(model->mod_search, sizeof model->mod_search, "zzz");
  model->mod_selected_package = 2;
  list = mod_build_package_list(model.get());
  EXPECT_TRUE(list.shown.empty());
  EXPECT_EQ(model->mod_selected_package, 2);  // the details keep the selection

  // Removing the selected last package moves the selection from 2 to 1. Removing the first leaves
  // it at 0 instead of going below.
  mod_remove_package(model.get(), fake.packages[2]);
  EXPECT_EQ(model->mod_selected_package, 1);
  model->mod_selected_package = 0;
  mod_remove_package(model.get(), fake.packages[0]);
  EXPECT_EQ(model->mod_selected_package, 0);
  EXPECT_EQ(fake.joined(), "remove three@1.0;remove one@1.0;");
  fake.remove_rc = 0;
  fake.error = "In use";
  mod_remove_package(model.get(), fake.packages[1]);
  EXPECT_STREQ(model->mod_status, "In use");
}

TEST(ModSearch, JoinedLowerCasedTexts) {
  RecompLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  std::snprintf(f.name, sizeof f.name, "Wide View");
  std::snprintf(f.group, sizeof f.group, "Visuals");
  std::snprintf(f.package_id, sizeof f.package_id, "pkg.wide");
  // The tier is searched by its word: 1 is found as "experimental", and 2, set further down, as
  // "developer".
  f.tier = 1;
  // A query is one stretch of the joined text, not a set of words. "view visuals" finds nothing
  // although both words occur, because name and group do not stand side by side.
  const struct {
    const char* query;
    bool match;
  } cases[] = {{"", true},          {"wide", true},      {"WIDE VIEW", true}, {"view visuals", false},
               {"experimental", true}, {"developer", false}, {"pkg.wide", true}};
  for (const auto& c : cases) EXPECT_EQ(mod_feature_text_matches(c.query, f), c.match) << c.query;
  // Name and id are neighbours in the joined text: a query may span the blank.
  std::snprintf(f.id, sizeof f.id, "wv");
  EXPECT_TRUE(mod_feature_text_matches("view wv", f));
  f.tier = 2;
  EXPECT_TRUE(mod_feature_text_matches("Developer", f));

  // Only ASCII letters are folded.
  RecompLauncherCModPackage p = package("p", "\xC3\x89t\xC3\xA9", "Ren");
  EXPECT_TRUE(mod_text_matches("\xC3\x89T\xC3\xA9", p));
  EXPECT_FALSE(mod_text_matches("\xC3\xA9t\xC3\xA9", p));
  EXPECT_TRUE(mod_text_matches("ren", p));

  RecompLauncherCModOption o;
  std::memset(&o, 0, sizeof o);
  std::snprintf(o.label, sizeof o.label, "Volume");
  std::snprintf(o.group, sizeof o.group, "Mixer");
  // Found through the option's own group, with case folded as for features.
  EXPECT_TRUE(mod_option_text_matches("mixer", p, o));
  EXPECT_TRUE(mod_option_text_matches("ren", p, o));  // through the package's author
  EXPECT_FALSE(mod_option_text_matches("\xC3\xA9t\xC3\xA9", p, o));
}

TEST(ModInteger, ParseAndCommit) {
  // The second argument is the fallback. It is returned for text left over after the number and
  // for a number that does not fit 64 bits, but an empty text gives 0 and not the fallback.
  EXPECT_EQ(mod_integer_parse("12", 0), 12);
  EXPECT_EQ(mod_integer_parse("  -7", 0), -7);
  EXPECT_EQ(mod_integer_parse("+8", 0), 8);
  EXPECT_EQ(mod_integer_parse("12abc", 5), 5);
  EXPECT_EQ(mod_integer_parse("", 5), 0);
  EXPECT_EQ(mod_integer_parse("99999999999999999999", 3), 3);

  // The value is first brought into the range, then down to the nearest step counted from min, not
  // from 0: 8 with min 1 and step 4 gives 1 + 4 = 5, while 9 is already on a step. A step of 0 or
  // less leaves the value alone. In the last case the distance from min is larger than a signed
  // 64-bit number can hold; its remainder by 7 is 1, hence the result.
  const struct {
    int64_t value, min, max, step, out;
  } cases[] = {
      {12, 0, 100, 5, 10},   {250, 0, 100, 5, 100}, {-3, 0, 100, 5, 0},   {15, 0, 100, 5, 15},
      {7, 0, 100, 0, 7},     {7, 0, 100, -2, 7},    {9, 1, 100, 4, 9},    {8, 1, 100, 4, 5},
      {50, 10, 5, 1, 10},  // min wins over a smaller max
      {INT64_MAX, INT64_MIN, INT64_MAX, 7, INT64_MAX - 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.out) << c.value << " " << c.step;
}

RecompLauncherCModAuthorLink link(const char* label, const char* url) {
  RecompLauncherCModAuthorLink l;
  std::memset(&l, 0, sizeof l);
  std::snprintf(l.label, sizeof l.label, "%s", label);
  std::snprintf(l.url, sizeof l.url, "%s", url);
  return l;
}

// Writes plain pieces in square brackets and links in angle brackets with their address, so one
// string shows where the line was split, in which order, and what each piece opens.
std::string render(const std::vector<ModAuthorPiece>& pieces) {
  std::string s;
  for (const auto& p : pieces) s += p.url.empty() ? "[" + p.text + "]" : "<" + p.text + "|" + p.url + ">";
  return s;
}

TEST(ModAuthor, LineSplitsIntoLinks) {
  // The links are listed in the opposite order to the names in the line, so the order of the
  // pieces must come from the text.
  const RecompLauncherCModAuthorLink links[] = {link("Bob", "https://b.example"), link("Ann", "https://a.example")};
  EXPECT_EQ(render(mod_author_pieces("Ann and Bob", links, 2)), "<Ann|https://a.example>[ and ]<Bob|https://b.example>");
  // The count decides, not the array: with 0 the line stays one plain piece.
  EXPECT_EQ(render(mod_author_pieces("Ann and Bob", links, 0)), "[Ann and Bob]");
  EXPECT_EQ(render(mod_author_pieces("", links, 2)), "");
  EXPECT_EQ(render(mod_author_pieces("Bob, Bob", links, 2)), "<Bob|https://b.example>[, ]<Bob|https://b.example>");
  // A link without an address is ignored; on equal positions the first link wins.
  const RecompLauncherCModAuthorLink more[] = {link("Cy", ""), link("Cy", "https://c2.example"),
                                               link("Cyd", "https://c3.example")};
  // Both labels match at position 3. The first entry has no address, so the second one is used
  // ahead of the longer third label. Labels need not end at a word boundary, which leaves the "d"
  // behind as plain text.
  EXPECT_EQ(render(mod_author_pieces("by Cyd", more, 3)), "[by ]<Cy|https://c2.example>[d]");
  const RecompLauncherCModAuthorLink plain[] = {link("Dee", "")};
  EXPECT_EQ(render(mod_author_pieces("Dee", plain, 1)), "[Dee]");
}

TEST_F(ModLogic, FileSlotsAndInstall) {
  // Empty parts between commas are dropped, but blanks around a pattern are kept, as the next line
  // shows.
  EXPECT_EQ(mod_slot_patterns("*.png,*.jpg,"), (std::vector<std::string>{"*.png", "*.jpg"}));
  EXPECT_EQ(mod_slot_patterns(",, *.a ,"), (std::vector<std::string>{" *.a "}));
  EXPECT_TRUE(mod_slot_patterns("").empty());
  RecompLauncherCModFileSlot slot;
  std::memset(&slot, 0, sizeof slot);
  for (const char* kind : {"directory", "folder"}) {
    std::snprintf(slot.kind, sizeof slot.kind, "%s", kind);
    EXPECT_TRUE(mod_slot_is_folder(slot));
  }
  // The kind is compared with case, so the capital letter makes this an ordinary file slot.
  std::snprintf(slot.kind, sizeof slot.kind, "Folder");
  EXPECT_FALSE(mod_slot_is_folder(slot));

  std::snprintf(slot.id, sizeof slot.id, "music");
  // This call turns the doubled percent sign into one, so the label really contains "%s". The
  // status must show it unchanged, which would fail if the label were ever used as a format
  // string.
  std::snprintf(slot.label, sizeof slot.label, "Music %%s folder");
  RecompLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  std::snprintf(f.package_id, sizeof f.package_id, "p");
  std::snprintf(f.id, sizeof f.id, "f");
  mod_set_feature_file(model.get(), f, slot, "/music");
  EXPECT_STREQ(model->mod_status, "Music %s folder verified. Changes apply on PLAY.");
  // An empty path still goes to the callback, as the log shows. Only the wording of the status
  // changes, from verified to cleared.
  mod_set_feature_file(model.get(), f, slot, "");
  EXPECT_STREQ(model->mod_status, "Music %s folder selection cleared. Changes apply on PLAY.");
  EXPECT_EQ(fake.joined(), "file p/f music=/music;file p/f music=;");
  fake.file_rc = 0;
  mod_set_feature_file(model.get(), f, slot, "/x");
  EXPECT_STREQ(model->mod_status, "The mod operation failed.");

  mod_install_package(model.get(), "/tmp/a.brevmod");
  EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
  fake.install_rc = 0;
  // A line feed in the service's error is dropped on its way to the status line, which joins the
  // two words.
  fake.error = "Bad\nmanifest";
  mod_install_package(model.get(), "/tmp/b.brevmod");
  EXPECT_STREQ(model->mod_status, "Badmanifest");
  // A table that cannot install is reported like a failed installation, and with no error text the
  // fallback appears.
  table.install_package = nullptr;
  fake.error = "";
  mod_install_package(model.get(), "/tmp/c.brevmod");
  EXPECT_STREQ(model->mod_status, "The mod operation failed.");

  // The table names no extension of its own here, so the default applies until one is set below.
  EXPECT_STREQ(mod_package_extension(&table), ".brevmod");
  EXPECT_STREQ(mod_package_file_description(&table), "Brevane mod package (.brevmod)");
  table.package_extension = ".ovkmod";
  EXPECT_STREQ(mod_package_extension(&table), ".ovkmod");
}

TEST(ModLinks, OnlyHttpLinksOpen) {
  online_test::UrlRecorder links;
  // The scheme is matched without regard to case, but it needs something after it, and a line feed
  // anywhere refuses the link. "--help" is there because a program started with it would take it
  // for an option.
  const struct {
    const char* url;
    bool opens;
  } cases[] = {{"https://a.example/x", true},
               {"HTTP://b.example", true},
               {"http://", false},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"ftp://c.example", false},
               {"--help", false},
               {"https://d.example/\nx", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(launcher_open_url(c.url), c.opens ? 1 : 0) << c.url;
  EXPECT_EQ(launcher_open_url(nullptr), 0);
  // The return values alone would not prove that a refused link stayed unopened. The recorder must
  // hold the two accepted links, in order and unchanged.
  EXPECT_EQ(links.opened(), (std::vector<std::string>{"https://a.example/x", "HTTP://b.example"}));
}

// A stand-in xdg-open first on PATH, in a folder of the test's own.
class RealOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be an array of its own and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/launcher_xdg_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The result may be null when PATH is unset, and it is copied because the setenv below may
    // invalidate it. TearDown puts the copy back.
    const char* old = std::getenv("PATH");
    saved_path_ = old ? old : "";
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
    // Clears any replacement opener, so that links go to the xdg-open found through the PATH set
    // above.
    launcher_set_url_opener(nullptr);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void script(const std::string& body) {
    {
      // The inner block closes the stream, so the whole script is on disk before it is made
      // executable and can be started.
      std::ofstream out(dir_ / "xdg-open");
      out << "#!/bin/sh\n" << body;
    }
    ::chmod((dir_ / "xdg-open").c_str(), 0755);
  }
  // The opener no longer waits for xdg-open: the stand-in's output appears in its own time.
  bool wait_for(const std::filesystem::path& p) {
    // Polls every 10 ms for at most about 10 s, and returns at once when the file is already
    // there.
    for (int i = 0; i < 1000 && !std::filesystem::exists(p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(p);
  }
  std::filesystem::path dir_;
  std::string saved_path_;
};

// A link full of shell characters must arrive as one argument, and a refused one not at all.
TEST_F(RealOpener, XdgOpenGetsTheLinkAsOneArgument) {
  namespace fs = std::filesystem;
  const fs::path log = dir_ / "args";
  // Writes the number of arguments, then each argument on its own line. The output goes to a
  // temporary name and is renamed at the end, because wait_for checks only that the file exists
  // and could otherwise read a half-written one.
  script("printf '%s\\n' \"$#\" \"$@\" > '" + log.string() + ".tmp'; mv '" + log.string() + ".tmp' '" + log.string() +
         "'\n");
  // If the link passed through a shell, the touch would run and leave a file named pwned, and the
  // blanks and the semicolon would break the link into several pieces.
  const std::string url = "https://a.example/x?q=1&r=$(touch pwned);echo 'hi' two";
  EXPECT_EQ(launcher_open_url(url.c_str()), 1);
  ASSERT_TRUE(wait_for(log));
  std::ifstream in(log);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);
  // Looks in the test's folder and then in the working directory, where a relative touch would put
  // the file.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));

  // Removed so that a log found later could only come from a second start of the script.
  fs::remove(log);
  EXPECT_EQ(launcher_open_url("file:///etc/passwd"), 0);
  // There is no event to wait for when nothing should happen, so the test allows a short time for
  // a wrongly started script to write its log.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(log));
}

// The frame does not wait for xdg-open, and xdg-open sees none of the launcher's descriptors
// beyond the standard three.
TEST_F(RealOpener, XdgOpenNeitherBlocksNorInheritsDescriptors) {
  namespace fs = std::filesystem;
  const fs::path go = dir_ / "go", done = dir_ / "fds";
  // Waits (at most 5 s) for the test's go-ahead, then lists the descriptors it was started with.
  script("i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n"
         "ls -l /proc/$$/fd > '" + done.string() + ".tmp'; mv '" + done.string() + ".tmp' '" + done.string() + "'\n");
  // The name is what the listing would show as the target of an inherited descriptor, so it must
  // not occur there for another reason.
  const fs::path marker = dir_ / "launcher-private";
  std::ofstream(marker) << "x";
  const int inherited = ::open(marker.c_str(), O_RDONLY);  // no O_CLOEXEC: spawn would pass it on
  ASSERT_GE(inherited, 0);
  EXPECT_EQ(launcher_open_url("https://a.example/"), 1);
  // The script writes nothing before the go file exists or its own wait runs out. An opener that
  // waited for it would therefore come back with the result already in place, and the limit on the
  // wait keeps the test from hanging in that case.
  EXPECT_FALSE(fs::exists(done)) << "the opener returned only after xdg-open had finished";
  ::close(inherited);
  // Lets the script go on. The descriptor closed just before was the test's own; a copy inherited
  // by the script would have been made at its start and would still show in the listing.
  std::ofstream(go) << "";
  ASSERT_TRUE(wait_for(done));
  std::ifstream in(done);
  const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(listing.find("launcher-private"), std::string::npos) << listing;
}

}  // namespace
