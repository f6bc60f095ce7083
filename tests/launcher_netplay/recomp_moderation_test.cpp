// The moderation list: its file byte for byte, lookups, changes and the blocked-id list.
#include "launcher/netplay/recomp_moderation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every save writes these bytes first, even when the list is empty. Tests compare whole files
// against it, so a change of wording has to be made here and in the size checked in
// FileIsByteExact.
const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n#\n# The key on the left is an opaque account id "
    "from the lobby server.\n# The name on the right is only a LABEL, so this file is readable --\n# it is never "
    "matched on, and it is whatever the player was last\n# called. Renaming does not escape this list, and nobody "
    "inherits an\n# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n#   [blocked]  hidden "
    "everywhere, and the matchmaker is asked not to\n#              pair you\n#\n# Written by the launcher; safe to "
    "edit by hand while it is closed.\n";

// The moderation calls take no handle, so all tests in the process share one list. The load in
// SetUp empties it and points later saves at this test's own folder.
class Moderation : public launcher_services::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    recomp_moderation_load(dir().c_str());
  }
  fs::path file() const { return dir() / "moderation.ini"; }
  // Binary mode keeps line ends as they are on disk. A missing file gives an empty string, but
  // opening a fifo here would wait for a writer, so test for one first.
  std::string text() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void load(const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the load reads it.
    std::ofstream(file(), std::ios::binary) << content;
    recomp_moderation_load(dir().c_str());
  }
  std::string id_at(int i) {
    char id[64] = "";
    recomp_moderation_get(i, id, sizeof id, nullptr, 0, nullptr);
    return id;
  }
};

TEST_F(Moderation, FileIsByteExact) {
  ASSERT_EQ(kHeader.size(), 561u);
  EXPECT_EQ(recomp_moderation_save(), 0);
  EXPECT_EQ(text(), kHeader);
  // No save call follows these, since each change writes the file itself. The blocked entry is
  // added first yet written last: [ignored] always precedes [blocked], so after a reload ign1 has
  // index 0 and blk1 index 2.
  recomp_moderation_set("blk1", "Mallory", 2);
  recomp_moderation_set("ign1", "Eve", 1);
  recomp_moderation_set("ign2", nullptr, 1);
  EXPECT_EQ(text(), kHeader + "\n[ignored]\nign1 = Eve\nign2 = \n\n[blocked]\nblk1 = Mallory\n");
  recomp_moderation_load(dir().c_str());
  EXPECT_EQ(recomp_moderation_count(), 3);
  EXPECT_EQ(id_at(0), "ign1");
  EXPECT_EQ(id_at(2), "blk1");
  EXPECT_FALSE(fs::exists(dir() / "moderation.ini.tmp"));
}

TEST_F(Moderation, ReaderRules) {
  // Five entries survive. "before", "a", "b" and "c" are dropped because no exact [ignored] or
  // [blocked] heading covers them: case and inner spaces count, a trailing CR does not. A line
  // without "=" is an id with an empty label, and an empty id is skipped. A control character
  // rejects an id but is only removed from a label. The bell literal is split because "\x07be"
  // would be read as one longer hex escape.
  load("# c\n"
       "before = x\n"
       "[Ignored]\n"
       "a = A\n"
       "[ ignored ]\n"
       "b = B\n"
       "[ignored]\r\n"
       "  onlyid  \r\n"
       "trailing =\n"
       "= nolabel\n"
       "; semi = x\n" +
       std::string(40, 'f') + " = forty\n" + std::string(41, 'g') + " = fortyone\n" +
       "ctl\x01id = x\n"
       "lbl = has\x07" "bell\n"
       "[blocked]\n"
       "onlyid = again\n"
       "[other]\n"
       "c = C\n");
  ASSERT_EQ(recomp_moderation_count(), 5);
  char label[64];
  int level = 0;
  EXPECT_EQ(id_at(0), "onlyid");
  EXPECT_EQ(id_at(1), "trailing");
  EXPECT_EQ(id_at(2), std::string(40, 'f'));
  EXPECT_EQ(id_at(3), "lbl");
  EXPECT_EQ(id_at(4), "onlyid");
  // Null with size 0 skips an output the caller does not want. The result is 1 for a valid index
  // and 0 outside the list.
  ASSERT_EQ(recomp_moderation_get(0, nullptr, 0, label, sizeof label, &level), 1);
  EXPECT_STREQ(label, "");
  EXPECT_EQ(level, 1);
  recomp_moderation_get(3, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "hasbell");
  // Lookups use the first entry of an id.
  EXPECT_EQ(recomp_moderation_level("onlyid"), 1);
  EXPECT_EQ(recomp_moderation_level("a"), 0);
  EXPECT_EQ(recomp_moderation_get(5, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(recomp_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST_F(Moderation, HoldsFiveHundredTwelveFullLengthEntries) {
  std::string content = "[blocked]\n";
  // Padding to 40 characters gives the longest id accepted. The "x" after the digits keeps ids
  // distinct, so player 1 never equals player 11.
  auto id_of = [](int i) {
    std::string id = "player-" + std::to_string(i);
    return id + std::string(40 - id.size(), 'x');
  };
  // Of the 520 lines, entries 0 to 511 are kept and the last eight are dropped. A label of 63
  // bytes just fills a 64-byte buffer with its terminator.
  for (int i = 0; i < 520; ++i) content += id_of(i) + " = " + std::string(63, 'L') + "\n";
  load(content);
  ASSERT_EQ(recomp_moderation_count(), 512);
  EXPECT_EQ(id_at(511), id_of(511));
  EXPECT_EQ(recomp_moderation_is_blocked(id_of(511).c_str()), 1);
  EXPECT_EQ(recomp_moderation_is_blocked(id_of(512).c_str()), 0);
  // A full list refuses new ids but still changes existing ones.
  recomp_moderation_set("newcomer", "N", 1);
  EXPECT_EQ(recomp_moderation_count(), 512);
  // This moves entry 3 from blocked to ignored, and the empty label leaves the old one in place.
  // After the reload it comes first, so the label read at index 0 below is this entry's.
  recomp_moderation_set(id_of(3).c_str(), "", 1);
  EXPECT_EQ(recomp_moderation_level(id_of(3).c_str()), 1);
  // Every entry survives a save and a load whole.
  recomp_moderation_load(dir().c_str());
  ASSERT_EQ(recomp_moderation_count(), 512);
  EXPECT_EQ(recomp_moderation_level(id_of(3).c_str()), 1);
  char label[64];
  recomp_moderation_get(0, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_EQ(std::string(label), std::string(63, 'L'));
  const unsigned need = recomp_moderation_blocked_list(nullptr, 0);
  // Entry 3 is no longer blocked, which leaves 511 ids of 40 bytes and 510 separators, 20950 in
  // total. The terminator is not counted, hence need + 1 below.
  EXPECT_EQ(need, 511u * 40 + 510);
  std::string joined(need + 1, '\0');
  EXPECT_EQ(recomp_moderation_blocked_list(joined.data(), joined.size()), need);
  EXPECT_EQ(std::strlen(joined.c_str()), need);
}

TEST_F(Moderation, ChangesAndRemovals) {
  recomp_moderation_set("one", "One", 1);
  recomp_moderation_set("two", "Two", 1);
  recomp_moderation_set("three", "Three", 2);
  recomp_moderation_set("one", nullptr, 0);  // the last entry moves into its place
  ASSERT_EQ(recomp_moderation_count(), 2);
  // "three" went from index 2 to 0 while "two" stayed at 1. Indexes do not survive a removal, so a
  // loop that removes entries must look at the same index again.
  EXPECT_EQ(id_at(0), "three");
  EXPECT_EQ(id_at(1), "two");
  recomp_moderation_set("two", "", 2);
  char label[64];
  recomp_moderation_get(1, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "Two");
  EXPECT_EQ(recomp_moderation_is_blocked("two"), 1);
  // Blocked implies ignored, but not the other way round, as "ign" shows below.
  EXPECT_EQ(recomp_moderation_is_ignored("two"), 1);
  recomp_moderation_set("ign", "Quiet", 1);
  EXPECT_EQ(recomp_moderation_is_blocked("ign"), 0);
  EXPECT_EQ(recomp_moderation_is_ignored("ign"), 1);
  EXPECT_EQ(recomp_moderation_is_ignored("nobody"), 0);
  EXPECT_EQ(recomp_moderation_level(""), 0);
  EXPECT_EQ(recomp_moderation_level(nullptr), 0);
  // Level 0 for an unknown id adds nothing, and empty or null ids are refused, so the count stays
  // at "three", "two" and "ign".
  recomp_moderation_set("absent", "x", 0);
  recomp_moderation_set("", "x", 1);
  recomp_moderation_set(nullptr, "x", 1);
  EXPECT_EQ(recomp_moderation_count(), 3);
  // Ids are matched byte for byte.
  EXPECT_EQ(recomp_moderation_level("TWO"), 0);
}

TEST_F(Moderation, PeerTextIsCleanedAndIdsAreNeverCut) {
  recomp_moderation_set(std::string(40, 'i').c_str(), "Forty", 1);
  // One byte over the limit is refused outright, because a shortened id could match another
  // player.
  recomp_moderation_set(std::string(41, 'j').c_str(), "TooLong", 1);
  recomp_moderation_set("evil\nid", "x", 1);
  // If the line breaks were kept, this label would write its own [blocked] section and list
  // "victim" on the next load. With them removed it stays on one line.
  recomp_moderation_set("peer", "Bad\r\n[blocked]\nvictim = x", 1);
  // 62 ASCII characters then a two-byte character: the cut keeps no half of it.
  recomp_moderation_set("utf", (std::string(62, 'u') + "\xC3\xA9").c_str(), 1);
  ASSERT_EQ(recomp_moderation_count(), 3);
  EXPECT_EQ(id_at(0), std::string(40, 'i'));
  char label[64];
  recomp_moderation_get(1, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "Bad[blocked]victim = x");
  recomp_moderation_get(2, nullptr, 0, label, sizeof label, nullptr);
  // 62 + 2 is 64 bytes, one more than a label holds, so both bytes of the last character go.
  EXPECT_EQ(std::string(label), std::string(62, 'u'));
  recomp_moderation_load(dir().c_str());
  EXPECT_EQ(recomp_moderation_count(), 3);
  EXPECT_EQ(recomp_moderation_level("victim"), 0);
}

TEST_F(Moderation, IdsTheFileCannotHoldAreRefused) {
  // Each would come back from the file as another id, a comment, a section or nothing.
  for (const char* id : {"acct=7", "=7", "#x", ";x", "[blocked]", " lead", "trail ", "tab\t", "tab\tin"}) {
    // Saved as it stands, "acct=7" would be split at its first "=" and come back as "acct", and "
    // lead" would lose its space.
    recomp_moderation_set(id, "7 = x", 2);
    EXPECT_EQ(recomp_moderation_level(id), 0) << id;
  }
  EXPECT_EQ(recomp_moderation_count(), 0);
  // A refused id does not trigger a save, and the load in SetUp creates no file either.
  EXPECT_FALSE(fs::exists(file()));
  // The same characters inside an id are read back as they were.
  const char* kept[] = {"a b", "x#y", "x;y", "x[y]", "acct"};
  for (const char* id : kept) recomp_moderation_set(id, "L", 2);
  recomp_moderation_load(dir().c_str());
  ASSERT_EQ(recomp_moderation_count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(id_at(i), kept[i]);
  EXPECT_EQ(recomp_moderation_level("acct"), 2);
}

TEST_F(Moderation, AFileThatCannotBeReadIsNeverReplaced) {
  const std::string listed = "[blocked]\nkeep1 = One\nkeep2 = Two\n";
  struct Case {
    const char* what;
    // ASSERT_EQ needs a function returning void. A failure inside it leaves only the lambda, not
    // the test.
    std::function<void()> make;
    std::function<std::string()> contents;
  };
  // Valid entries come first, followed by a comment of over 1048576 bytes. A reader that stopped
  // at the cap would still find two entries, so the count of 0 below shows the file is rejected
  // whole.
  const std::string big = listed + "# " + std::string(size_t(1) << 20, 'p') + "\n";
  const Case cases[] = {
      {"over the cap", [&] { std::ofstream(file(), std::ios::binary) << big; }, [&] { return text(); }},
      {"a fifo", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); },
       [&] { return fs::is_fifo(file()) ? std::string("fifo") : text(); }},
      {"a folder", [&] { fs::create_directory(file()); fs::create_directory(file() / "inside"); },
       [&] { return fs::is_directory(file() / "inside") ? std::string("folder") : text(); }},
      {"no permission",
       [&] {
         std::ofstream(file(), std::ios::binary) << listed;
         fs::permissions(file(), fs::perms::none);
       },
       [&] {
         // Access has to be restored before reading, or text() would return an empty string.
         fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
         return text();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Root reads a file whatever its permission bits say.
    if (std::string(c.what) == "no permission" && ::geteuid() == 0) continue;
    // The previous case may have left a folder with content, which a plain remove would not
    // delete.
    fs::remove_all(file());
    c.make();
    recomp_moderation_load(dir().c_str());
    EXPECT_EQ(recomp_moderation_count(), 0);
    // After a failed load, adding, changing and removing work in memory only. Both the saves made
    // by these calls and the explicit one below must leave the path untouched.
    recomp_moderation_set("newcomer", "New", 2);
    recomp_moderation_set("quiet", "Q", 1);
    recomp_moderation_set("quiet", nullptr, 0);
    EXPECT_EQ(recomp_moderation_is_blocked("newcomer"), 1);  // still holds for this run
    EXPECT_EQ(recomp_moderation_unsaved(), 1);
    EXPECT_EQ(recomp_moderation_save(), -1);
    const std::string now = c.contents();
    EXPECT_TRUE(now == big || now == listed || now == "fifo" || now == "folder") << now.substr(0, 80);
    EXPECT_FALSE(fs::exists(dir() / "moderation.ini.tmp"));
  }
  // Once the file reads again, changes are saved again.
  fs::remove_all(file());
  // A load replaces the list instead of merging, so the "newcomer" held in memory from the loop is
  // gone. It also clears the unsaved state.
  load(listed);
  ASSERT_EQ(recomp_moderation_count(), 2);
  EXPECT_EQ(recomp_moderation_unsaved(), 0);
  recomp_moderation_set("newcomer", "New", 2);
  EXPECT_EQ(text(), kHeader + "\n[blocked]\nkeep1 = One\nkeep2 = Two\nnewcomer = New\n");
}

TEST_F(Moderation, OtherLevelsStayInMemoryOnly) {
  // Level 5 counts as ignored but not as blocked. Neither section takes it, so the saved file is
  // just the header and a reload forgets the entry.
  recomp_moderation_set("odd", "Odd", 5);
  EXPECT_EQ(recomp_moderation_is_ignored("odd"), 1);
  EXPECT_EQ(recomp_moderation_is_blocked("odd"), 0);
  EXPECT_EQ(text(), kHeader);
  recomp_moderation_load(dir().c_str());
  EXPECT_EQ(recomp_moderation_count(), 0);
}

TEST_F(Moderation, BlockedListJoinsWhatFits) {
  recomp_moderation_set("a", nullptr, 2);
  recomp_moderation_set("q", nullptr, 1);
  recomp_moderation_set("bb", nullptr, 2);
  recomp_moderation_set("ccc", nullptr, 2);
  struct Case {
    size_t size;
    const char* text;
  };
  // The size includes the terminator: "a;bb;ccc" has 8 bytes and needs 9. With 8, "ccc" is left
  // out whole instead of being cut, and with 4 only "a" fits. "q" is merely ignored, so it never
  // appears.
  const Case cases[] = {{64, "a;bb;ccc"}, {9, "a;bb;ccc"}, {8, "a;bb"}, {5, "a;bb"}, {4, "a"}, {1, ""}};
  for (const Case& c : cases) {
    char out[64];
    // The filler makes sure the terminator found below was written by the call.
    std::memset(out, 'Z', sizeof out);
    // The full length is returned whatever fits, so a result not smaller than the buffer size
    // tells the caller that ids were left out.
    EXPECT_EQ(recomp_moderation_blocked_list(out, c.size), 8u) << c.size;
    EXPECT_STREQ(out, c.text) << c.size;
  }
  EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 0), 8u);
}

TEST_F(Moderation, EmptyListAndMissingFolder) {
  char out[4] = "xy";
  EXPECT_EQ(recomp_moderation_blocked_list(out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  // With no folder to write to, saving reports -1, yet changes still apply in memory.
  recomp_moderation_load((dir() / "missing").c_str());
  EXPECT_EQ(recomp_moderation_save(), -1);
  recomp_moderation_set("kept", "in memory", 1);
  EXPECT_EQ(recomp_moderation_is_ignored("kept"), 1);
}

}  // namespace
