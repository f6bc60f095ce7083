/*
 * Drives keypad input from recordings, assist scripts and built-in demo schedules, and checks what
 * each yields per frame or pump. Setup reads the environment switches, opens or parses the named
 * files and reports what is enabled; record, replay and script steps then work on that state. The
 * parsers and schedules are also tested directly with tables. Key values are active low
 * throughout: a cleared bit is a pressed key, and 0x3FF means none. Because the switches belong to
 * the whole process, tests must clear them between set-ups.
 */
#include "runtime/frontend/input_trace.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gba/io/gba_io.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope, so
// objects that hold files in it should be declared later.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "halvern-input-XXXXXX").string();
    // mkdtemp replaces the X characters in tmpl itself, so the path can only be taken from tmpl
    // afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    // With an error code the removal reports failure without throwing, which matters inside a
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Captures what the code prints to a stream.
class Capture {
 public:
  Capture() : file_(open_memstream(&buf_, &size_)) {}
  ~Capture() {
    // Closing comes first because the stream still uses the buffer and may update the pointer;
    // after that the buffer belongs to the caller and must be freed.
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // The stream brings buf_ and size_ up to date only on a flush or close. The result holds
    // everything printed since construction.
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  // These two must be declared before file_. Members are initialized in this order, and a later
  // null initializer would wipe out what open_memstream stored.
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// Every switch a test here sets has to be in this list, otherwise its value would leak into the
// next test.
const char* const kEnvNames[] = {"HALVERN_INPUT_RECORD", "HALVERN_INPUT_REPLAY", "HALVERN_ASSIST_SCRIPT",
                                 "HALVERN_DEMO_INPUT", "HALVERN_BOSS_STRATEGY"};

// The switches are read at each set-up call, so the tests set them in this process.
class InputEnv : public ::testing::Test {
 protected:
  // Clearing beforehand also removes values inherited from the shell that started the tests.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* n : kEnvNames) unsetenv(n);
  }
  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
};

constexpr u16 kA = 1, kB = 2, kStart = 8, kRight = 16, kLeft = 32, kUp = 64, kDown = 128, kR = 256, kL = 512;
// Turns a set of pressed keys into the active-low register value: kRight | kA is 0x011, which
// gives 0x3EE.
constexpr u16 pressed(u16 bits) { return static_cast<u16>(0x3FF & ~bits); }

TEST_F(InputEnv, RecordThenReplayRoundTripWritesOnlyChanges) {
  TempDir dir;
  const std::string path = dir.file("keys.trace");
  // Per-pump effective KEYINPUT; frames repeat and values hold over several pumps.
  const std::vector<std::pair<u64, u16>> pumps = {
      {3, 0x3FF}, {4, 0x3FF}, {5, 0x3FE},  {5, 0x3FE},  {6, 0x3FE},
      {9, 0x3FC}, {9, 0x3FF}, {12, 0x3FF}, {20, 0x000}, {21, 0x7FF},  // bits above the keypad are not part of the value
  };
  {
    set("HALVERN_INPUT_RECORD", path);
    InputAutomation a;
    Capture out;
    std::string err;
    ASSERT_TRUE(a.setup(false, &err, out.file())) << err;
    EXPECT_EQ(out.text(), "input_record=ENABLED path=\"" + path + "\"\ninput_replay=DISABLED\n");
    EXPECT_TRUE(a.recording());
    EXPECT_FALSE(a.replay_active());
    // Header is on disk (flushed) before the first record.
    EXPECT_EQ(read_file(path), "# halvern-keyinput-v1\n# frame,keyinput_active_low\n");
    // Ten pumps leave six records. Frames 4, 6 and 12 and the second pump of frame 5 repeat the
    // last value and write nothing. Frame 9 changes twice and gets two lines. At frame 21 the
    // value 0x7FF is reduced to 0x3FF, which still differs from the 0x000 before it.
    for (auto [f, k] : pumps) a.record(f, k);
    // Each record is flushed as it is written.
    EXPECT_EQ(read_file(path),
              "# halvern-keyinput-v1\n# frame,keyinput_active_low\n"
              "3,0x03FF\n5,0x03FE\n9,0x03FC\n9,0x03FF\n20,0x0000\n21,0x03FF\n");
  }
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  clear();
  set("HALVERN_INPUT_REPLAY", path);
  // The record switch was cleared first, since setup refuses recording and replay together.
  InputAutomation r;
  Capture out;
  std::string err;
  ASSERT_TRUE(r.setup(false, &err, out.file())) << err;
  EXPECT_EQ(out.text(), "input_replay=ENABLED path=\"" + path + "\" events=6\n");
  ASSERT_TRUE(r.replay_active());
  // Each record's keys hold from its frame on; at frame 9 the later of the two records wins.
  const std::vector<std::pair<u64, int>> expect = {{0, -1},     {2, -1},     {3, 0x3FF},   {4, 0x3FF},
                                                   {5, 0x3FE},  {8, 0x3FE},  {9, 0x3FF},   {19, 0x3FF},
                                                   {20, 0x000}, {21, 0x3FF}, {500, 0x3FF}, {501, 0x3FF}};
  for (auto [f, want] : expect) {
    // A value no replay can give, so a call that returns true without storing keys would show. An
    // expected -1 marks frames before the first record, where replay supplies nothing.
    u16 keys = 0xFFFF;
    const bool set_keys = r.replay_keys(f, &keys);
    if (want < 0) {
      EXPECT_FALSE(set_keys) << "frame " << f;
    } else {
      EXPECT_TRUE(set_keys) << "frame " << f;
      EXPECT_EQ(keys, want) << "frame " << f;
    }
  }
}

TEST_F(InputEnv, RecordingReplacesAnOldTrace) {
  TempDir dir;
  // The old text is longer than the new file, so leftovers would show up in the comparison below.
  const std::string path = dir.write("keys.trace", "old contents that are much longer than the new header\n");
  set("HALVERN_INPUT_RECORD", path);
  InputAutomation a;
  Capture out;
  std::string err;
  ASSERT_TRUE(a.setup(true, &err, out.file())) << err;
  EXPECT_EQ(out.text(), "");  // quiet
  a.record(7, 0x3F7);
  EXPECT_EQ(read_file(path), "# halvern-keyinput-v1\n# frame,keyinput_active_low\n7,0x03F7\n");
}

// The parser answers 1 for an event, 0 for a line to skip and -1 for a malformed one. Hex digits
// may be in either case and may be few, but the prefix must be a lower-case 0x. Blanks are refused
// everywhere, even before a #.
TEST(InputTraceLine, Table) {
  struct Case {
    const char* line;
    int result;
    u64 frame;
    u16 keys;
  } cases[] = {
      {"", 0, 0, 0},
      {"# halvern-keyinput-v1", 0, 0, 0},
      {"#anything", 0, 0, 0},
      {"0,0x03FF", 1, 0, 0x3FF},
      {"12,0x3fe", 1, 12, 0x3FE},
      {"18446744073709551615,0x0", 1, ~0ull, 0},
      {"5,0x03Ff", 1, 5, 0x3FF},
      {"5,0x0400", -1, 0, 0},   // not below 1024
      {"5,0X03FF", -1, 0, 0},   // upper-case X
      {"5, 0x03FF", -1, 0, 0},  // blank after the comma
      {"5,03FF", -1, 0, 0},
      {"5", -1, 0, 0},
      {"5,0x", -1, 0, 0},
      {"frame,0x3FF", -1, 0, 0},
      {" # not a comment", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // Filled with 99 so that a result of 1 without stored fields cannot pass, not even for frame
    // 0.
    InputTraceEvent e{99, 99};
    EXPECT_EQ(parse_input_trace_line(c.line, &e), c.result) << '"' << c.line << '"';
    if (c.result == 1) {
      EXPECT_EQ(e.frame, c.frame) << c.line;
      EXPECT_EQ(e.keys, c.keys) << c.line;
    }
  }
}

TEST(InputTrace, FrameOrderAndSkippedLines) {
  std::vector<InputTraceEvent> ev;
  std::string bad;
  // Comments and blank lines may stand between events, and a frame may repeat.
  ASSERT_TRUE(parse_input_trace("# h\n\n10,0x3FE\n# mid\n10,0x3FF\n11,0x000\n", &ev, &bad));
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].frame, 10u);
  EXPECT_EQ(ev[1].keys, 0x3FF);

  InputReplayer r;
  r.set_events(ev);
  u16 keys = 0;
  ASSERT_TRUE(r.keys_for_frame(10, &keys));
  EXPECT_EQ(keys, 0x3FF);  // equal frames: the second applies

  // Frames may stay equal but not go back. The offending line is handed out unchanged, for use in
  // the error message.
  EXPECT_FALSE(parse_input_trace("10,0x3FE\n9,0x3FF\n", &ev, &bad));
  EXPECT_EQ(bad, "9,0x3FF");
  EXPECT_FALSE(parse_input_trace("10,0x3FE\n10,0x400\n", &ev, &bad));
  EXPECT_EQ(bad, "10,0x400");
}

TEST_F(InputEnv, SetupFailuresReportTheirMessage) {
  TempDir dir;
  const std::string header = "# halvern-keyinput-v1\n# frame,keyinput_active_low\n";
  const std::string only_header = dir.write("empty.trace", header);
  // 0x0400 is 1024, the first value out of range. The valid line before it does not save the
  // trace.
  const std::string bad_value = dir.write("bad.trace", header + "1,0x3FF\n2,0x0400\n");
  const std::string good = dir.write("good.trace", header + "1,0x3FF\n");
  const std::string missing = dir.file("missing.trace");
  const std::string no_dir = dir.file("no/such/folder/keys.trace");
  // Nodes a recording must not replace: as for every crash-safe file, only a regular file is.
  const std::string fifo = dir.file("fifo.trace");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string gone = dir.file("gone.trace");
  // A link whose target does not exist: following it reports a missing file, although the link
  // itself is there.
  fs::create_symlink("nowhere", gone);
  struct Case {
    std::string record, replay, script, message;
  } cases[] = {
      {good, good, "", "[halvern:runtime] HALVERN_INPUT_RECORD and HALVERN_INPUT_REPLAY are mutually exclusive\n"},
      {no_dir, "", "",
       "[halvern:runtime] could not create input trace " + no_dir + ": cannot create: No such file or directory\n"},
      {fifo, "", "", "[halvern:runtime] could not create input trace " + fifo + ": not a regular file\n"},
      {gone, "", "",
       "[halvern:runtime] could not create input trace " + gone + ": not a regular file: No such file or directory\n"},
      {"", missing, "", "[halvern:runtime] could not open input trace " + missing + "\n"},
      {"", only_header, "", "[halvern:runtime] input trace has no events: " + only_header + "\n"},
      {"", bad_value, "", "[halvern:runtime] invalid input trace line: 2,0x0400\n"},
      {"", good, "10:fast_on;;20:save3", "[halvern:runtime] invalid Assist script event: \n"},
      {"", "", "10:warp", "[halvern:runtime] invalid Assist script event: 10:warp\n"},
  };
  for (const Case& c : cases) {
    // Each case starts without switches, because one left from the case before could trigger a
    // different error first.
    clear();
    if (!c.record.empty()) set("HALVERN_INPUT_RECORD", c.record);
    if (!c.replay.empty()) set("HALVERN_INPUT_REPLAY", c.replay);
    if (!c.script.empty()) set("HALVERN_ASSIST_SCRIPT", c.script);
    InputAutomation a;
    Capture out;
    std::string err;
    EXPECT_FALSE(a.setup(false, &err, out.file())) << c.message;
    // The message is compared whole, including its line break. A stray semicolon in a script gives
    // an empty event text after the colon.
    EXPECT_EQ(err, c.message);
  }
  // symlink_status looks at the node itself. Both nodes must survive the refused recordings
  // unchanged.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  EXPECT_EQ(fs::read_symlink(gone), "nowhere");
}

TEST_F(InputEnv, EmptyValuesCountAsUnset) {
  TempDir dir;
  // The two header lines are optional on reading; one event is enough.
  const std::string good = dir.write("good.trace", "1,0x3FF\n");
  set("HALVERN_INPUT_RECORD", "");
  set("HALVERN_INPUT_REPLAY", good);
  set("HALVERN_ASSIST_SCRIPT", "");
  InputAutomation a;
  Capture out;
  std::string err;
  ASSERT_TRUE(a.setup(false, &err, out.file())) << err;
  // If the empty record path counted as set, setup would fail because replay is on as well.
  EXPECT_FALSE(a.recording());
  EXPECT_TRUE(a.replay_active());
  EXPECT_FALSE(a.script_active());
  EXPECT_EQ(out.text(), "input_replay=ENABLED path=\"" + good + "\" events=1\n");
}

// One semicolon may end the script, but an empty event anywhere else is an error. Pumps start at 1
// and may repeat but not decrease, and slots run from 1 to 10. The last row has a pump number too
// large for 64 bits.
TEST(AssistScriptParse, Table) {
  struct Case {
    const char* script;
    const char* bad;  // null when valid
    size_t events;
  } cases[] = {
      {"10:fast_on;20:save3;", nullptr, 2},
      {"10:fast_on;20:save3", nullptr, 2},
      {"1:fast_off;1:rewind;2:load10;3:save1", nullptr, 4},
      {"10:fast_on;;20:save3", "", 0},
      {";10:fast_on", "", 0},
      {"10:fast_on;;", "", 0},
      {"0:fast_on", "0:fast_on", 0},
      {"5:save11", "5:save11", 0},
      {"5:save0", "5:save0", 0},
      {"5:load", "5:load", 0},
      {"5:save3x", "5:save3x", 0},
      {"5:save 3", "5:save 3", 0},
      {"20:fast_on;10:fast_off", "10:fast_off", 0},
      {"10x:fast_on", "10x:fast_on", 0},
      {"+10:fast_on", "+10:fast_on", 0},
      {":fast_on", ":fast_on", 0},
      {"10:FAST_ON", "10:FAST_ON", 0},
      {"10 fast_on", "10 fast_on", 0},
      {"99999999999999999999:rewind", "99999999999999999999:rewind", 0},
  };
  for (const Case& c : cases) {
    std::vector<AssistScriptEvent> ev;
    // Lets an error with an empty event text be told apart from a string that was never written.
    std::string bad = "unset";
    const bool ok = parse_assist_script(c.script, &ev, &bad);
    EXPECT_EQ(ok, c.bad == nullptr) << c.script;
    if (c.bad != nullptr) {
      EXPECT_EQ(bad, c.bad) << c.script;
    } else {
      EXPECT_EQ(ev.size(), c.events) << c.script;
    }
  }
}

TEST(AssistScriptRun, EventsTakeEffectAtTheirPump) {
  std::vector<AssistScriptEvent> ev;
  std::string bad;
  ASSERT_TRUE(parse_assist_script("2:fast_on;3:save3;3:load10;5:rewind;5:fast_off", &ev, &bad));
  ASSERT_EQ(ev[1].kind, kAssistSave);
  EXPECT_EQ(ev[1].slot, 3);
  EXPECT_EQ(ev[1].text, "save3");
  AssistScript s;
  s.set_events(ev);
  Capture out;
  // One row per pump, from 1 to 6. fast_on at pump 2 lasts until fast_off at pump 5, while save,
  // load and rewind show only in the pump that names them. At pump 3 both a save and a load apply.
  struct Expect {
    bool fast;
    s32 save, load;
    bool rewind;
  } expect[] = {
      {false, 1, 0, false},  // pump 1: the window's own request stays
      {true, 1, 0, false},  {true, 3, 10, false}, {true, 1, 0, false}, {false, 1, 0, true}, {false, 1, 0, false},
  };
  for (const Expect& e : expect) {
    // A new request each pump, with save slot 1 standing for one made in the window. Script events
    // override it only at pump 3.
    AssistRequests req{1, 0, false};
    s.step(&req, out.file());
    // step does the counting, so read afterwards this is the pump just handled.
    const u64 pump = s.pumps();
    EXPECT_EQ(s.fast_forward(), e.fast) << "pump " << pump;
    EXPECT_EQ(req.save_slot, e.save) << "pump " << pump;
    EXPECT_EQ(req.load_slot, e.load) << "pump " << pump;
    EXPECT_EQ(req.rewind, e.rewind) << "pump " << pump;
  }
  EXPECT_EQ(out.text(),
            "assist_script_event pump=2 action=fast_on\n"
            "assist_script_event pump=3 action=save3\n"
            "assist_script_event pump=3 action=load10\n"
            "assist_script_event pump=5 action=rewind\n"
            "assist_script_event pump=5 action=fast_off\n");
}

TEST_F(InputEnv, AssistScriptSetupLine) {
  set("HALVERN_ASSIST_SCRIPT", "10:fast_on;20:save3;");
  InputAutomation a;
  Capture out;
  std::string err;
  ASSERT_TRUE(a.setup(false, &err, out.file())) << err;
  EXPECT_TRUE(a.script_active());
  // The closing semicolon does not add a third event.
  EXPECT_EQ(out.text(), "input_replay=DISABLED\nassist_script=ENABLED events=2\n");
}

TEST_F(InputEnv, DemoInputOnlyHeadless) {
  set("HALVERN_DEMO_INPUT", "walk");
  InputAutomation w;
  // The argument says whether there is a window. With one, demo input stays off even though the
  // switch is set.
  w.setup_demo(true);
  EXPECT_FALSE(w.demo_active());
  u16 keys = 0;
  EXPECT_FALSE(w.demo_keys_for_frame(0, &keys));

  InputAutomation h;
  h.setup_demo(false);
  ASSERT_TRUE(h.demo_active());
  EXPECT_EQ(h.demo_mode(), DemoMode::Walk);
  // The strategy used when HALVERN_BOSS_STRATEGY is not set.
  EXPECT_EQ(h.strategy(), "golem_attempt");
  ASSERT_TRUE(h.demo_keys_for_frame(0, &keys));
  EXPECT_EQ(keys, pressed(kRight | kA));
  // A second request for the same frame yields nothing, so several pumps within a frame do not
  // apply the keys again.
  EXPECT_FALSE(h.demo_keys_for_frame(0, &keys));  // once per frame
  ASSERT_TRUE(h.demo_keys_for_frame(2, &keys));
  EXPECT_EQ(keys, pressed(kRight));

  // Set but empty still turns demo input on, with the default schedule.
  set("HALVERN_DEMO_INPUT", "");
  set("HALVERN_BOSS_STRATEGY", "stand_fire");
  InputAutomation e;
  e.setup_demo(false);
  EXPECT_TRUE(e.demo_active());
  EXPECT_EQ(e.demo_mode(), DemoMode::Default);
  EXPECT_EQ(e.strategy(), "stand_fire");

  // Unset differs from empty here: only a missing variable turns demo input off.
  unsetenv("HALVERN_DEMO_INPUT");
  InputAutomation off;
  off.setup_demo(false);
  EXPECT_FALSE(off.demo_active());
}

// Walking turns every 180 frames and starts over at 720. In the menu schedule frame 36 gives 36 /
// 6 = 6, which is even, and 36 / 12 = 3, the Down entry. The campaign modes leave the menus at
// frame 9000, while an unknown name stays in them: 9000 / 12 = 750, and 750 mod 12 = 6 gives B.
// With campaign-clear the strategy takes over at 14500, so 14499 is the last frame before it.
TEST(DemoSchedule, Table) {
  struct Case {
    const char* mode;
    const char* strategy;
    u64 frame;
    // Listed as pressed keys, with 0 for none; the comparison below converts them to active low,
    // so kStart becomes 0x3F7.
    u16 pressed_bits;
  } cases[] = {
      {"walk", "", 0, kRight | kA},
      {"walk", "", 2, kRight},
      {"walk", "", 180, kDown | kA},
      {"walk", "", 719, kUp},
      {"walk", "", 720, kRight | kA},
      // Menu schedule: nothing on odd (f / 6), else menu buttons[(f / 12) mod 12].
      {"campaign", "", 0, kStart},
      {"campaign", "", 6, 0},
      {"campaign", "", 12, kA},
      {"campaign", "", 36, kDown},
      {"campaign-clear", "", 8999, 0},
      {"campaign-clear", "", 132, kB},
      {"nonsense", "", 9000, kB},  // other names keep the menu schedule
      {"nonsense", "", 9000 + 6, 0},
      {"campaign", "", 9000, kRight | kA},
      {"campaign", "", 9000 + 250, kDown},
      {"campaign-safe", "", 9000, kRight | kB},
      {"campaign-safe", "", 9000 + 20, kRight | kB | kA},
      {"campaign-safe", "", 9000 + 25, kRight | kA},
      {"campaign-clear", "", 14499, kRight},
      {"campaign-traverse", "", 9000 + 18, kRight | kL | kA},
      {"campaign-traverse", "", 9000 + 75, kRight},
      {"campaign-traverse", "", 9000 + 80, kRight | kB},
      {"campaign-combat", "", 9000 + 30, kRight | kL | kA},
      {"campaign-combat", "", 9000 + 40, kRight | kL},
      {"campaign-combat", "", 9000 + 51, kRight},
      {"campaign-combat", "", 9000 + 60, kRight | kB},
      // Strategy schedules from frame 14500.
      {"campaign-clear", "golem_attempt", 14500 + 30, kA | kR},
      {"campaign-clear", "golem_attempt", 14500 + 18, kA},
      {"campaign-clear", "golem_attempt", 14500 + 50, 0},
      {"campaign-clear", "golem_attempt", 20000, kRight},
      {"campaign-clear", "golem_attempt", 20053, kRight},
      {"campaign-clear", "golem_attempt", 20054, kA},
      {"campaign-clear", "golem_attempt", 20058, 0},
      {"campaign-clear", "golem_attempt", 20700 + 30, kA | kR},
      {"campaign-clear", "golem_attempt", 24200 + 3, kA},
      {"campaign-clear", "golem_attempt", 24320, kRight},
      {"campaign-clear", "golem_attempt", 24320 + 60, kRight | kB},
      {"campaign-clear", "golem_attempt", 24320 + 70, 0},
      {"campaign-clear", "golem_attempt", 24320 + 138, kA},
      {"campaign-clear", "stand_fire", 14500, kB},
      {"campaign-clear", "stand_fire", 14500 + 20, kB},
      {"campaign-clear", "jump_fire", 14500 + 20, kB | kA},
      {"campaign-clear", "retreat_jump_fire", 14500 + 179, kLeft},
      {"campaign-clear", "retreat_jump_fire", 14500 + 20, kLeft | kB | kA},
      {"campaign-clear", "retreat_jump_fire", 14500 + 200, kB},
      {"campaign-clear", "jump_slash", 14500 + 30, kA | kB},
      {"campaign-clear", "jump_slash", 14500 + 36, kA},
      {"campaign-clear", "charge_jump", 14500 + 30, kB | kA},
      {"campaign-clear", "charge_jump", 14500 + 72, 0},
      {"campaign-clear", "saber_jump", 14500 + 37, kA | kR},
      {"campaign-clear", "saber_charge_jump", 14500 + 10, kR},
      {"campaign-clear", "saber_charge_jump", 14500 + 65, kR | kA},
      {"campaign-clear", "something_else", 14500 + 30, kRight | kB | kA},
  };
  for (const Case& c : cases) {
    // The last row uses a strategy name without a schedule of its own and still expects keys, so
    // an unknown strategy does not mean an idle pad.
    EXPECT_EQ(demo_keys(demo_mode_from_name(c.mode), c.strategy, c.frame), pressed(c.pressed_bits))
        << c.mode << " " << c.strategy << " frame " << c.frame;
  }
}

TEST(ReplayApply, SetsTheKeypad) {
  TempDir dir;
  InputAutomation a;
  setenv("HALVERN_INPUT_REPLAY", dir.write("t", "4,0x3F0\n").c_str(), 1);
  Capture out;
  std::string err;
  ASSERT_TRUE(a.setup(true, &err, out.file())) << err;
  // Setup has already loaded the trace, so the switch can go at once; this test has no fixture to
  // clear it.
  unsetenv("HALVERN_INPUT_REPLAY");
  gba::GbaIo io;
  io.set_keyinput(0x3FF);
  // Frame 3 lies before the only record, so the keypad keeps the value set by hand. From frame 4
  // on, the register at 0x130 shows the recorded keys.
  a.apply_replay(3, io);
  EXPECT_EQ(io.read16(0x130), 0x3FF);
  a.apply_replay(4, io);
  EXPECT_EQ(io.read16(0x130), 0x3F0);
}

}  // namespace
}  // namespace halvern
