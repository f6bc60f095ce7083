/*
 * Writes one JSON file per session event into a diagnostics folder and keeps the number of such
 * files bounded. The reason, time and frame form the file name and the first members; the touch
 * text and the game's own text follow. One form takes explicit sources with a fixed folder and
 * time, so names and contents can be compared exactly, while the other builds them from the run's
 * options. The fixture turns the feature on through the environment and gives each test an empty
 * folder.
 */
#include "runtime/frontend/session_diagnostics.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/frontend/run_options.h"
#include "support/full_disk.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "halvern-diag-XXXXXX").string();
    // A fatal failure in SetUp skips the test body, so no test runs with an empty base_.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    setenv("HALVERN_SESSION_DIAGNOSTICS", "1", 1);
  }
  void TearDown() override {
    unsetenv("HALVERN_SESSION_DIAGNOSTICS");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Sources with a touch part but no game writer. The fixed time makes the file name predictable,
  // such as session-1700000000-42-exit.json.
  SessionDiagnosticsSources sources() const {
    SessionDiagnosticsSources s;
    s.touch_handler = true;
    s.touch_json = [] { return std::string("{\"taps\":2}"); };
    s.base = base_;
    s.unix_time = 1700000000;
    return s;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(base_ / "diagnostics")) v.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so sorting is needed before comparing.
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path base_;
};

TEST_F(Diagnostics, NothingWithoutTouchHandlerOrWriter) {
  RunOptions options;  // this game: neither
  write_session_diagnostics(options, "exit", 5, [] { return std::string("{}"); });
  SessionDiagnosticsSources s = sources();
  // The touch text is still supplied, but without the handler flag it does not count as a reason
  // to write. The empty path means no file.
  s.touch_handler = false;
  EXPECT_EQ(write_session_diagnostics(s, "exit", 5), "");
  EXPECT_FALSE(fs::exists(base_ / "diagnostics"));
}

// The run's form: the start options' writer is called with the append form, and the touch member
// comes from the touch service when the game takes touch input.
TEST_F(Diagnostics, StartOptionsWriterAndTouchServiceFillTheRunsFile) {
  const fs::path cwd = fs::current_path();
  // The options carry no folder, so the file goes below the current directory. That is why the
  // test moves there, and moves back before the first fatal check can end it.
  fs::current_path(base_);
  RunOptions options;
  options.diagnostics_writer = [](void (*append)(void*, const char*, u64), void* user) {
    // The length is passed separately: {"hp":7} has 8 characters.
    append(user, "{\"hp\":7}", 8);
  };
  write_session_diagnostics(options, "exit", 9, {});
  // Having a handler is what adds the touch member; what it returns plays no part here.
  options.touch_handler = [](const TouchInputFrame*) -> u16 { return 0; };
  write_session_diagnostics(options, "background", 10, {});
  fs::current_path(cwd);
  const std::vector<std::string> files = names();
  ASSERT_EQ(files.size(), 2u);
  // The time in these names comes from the clock. Within one second "10-background" sorts before
  // "9-exit", but across a second change the order turns, so the files are told apart by their
  // reason.
  const std::string exit_text = read((base_ / "diagnostics" / files[files[0].find("-exit") != std::string::npos ? 0 : 1]).string());
  const std::string bg_text = read((base_ / "diagnostics" / files[files[0].find("-exit") != std::string::npos ? 1 : 0]).string());
  EXPECT_NE(exit_text.find(",\"game\":{\"hp\":7}}\n"), std::string::npos) << exit_text;
  // Whatever the touch service holds is one JSON object, inserted as it is.
  const size_t touch = bg_text.find(",\"touch\":{");
  ASSERT_NE(touch, std::string::npos) << bg_text;
  EXPECT_LT(touch, bg_text.find(",\"game\":{\"hp\":7}}\n")) << bg_text;
}

TEST_F(Diagnostics, EnvironmentSwitch) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0x1", false}, {"1", true}, {"yes", true}};
  // 0x1 counts as off although it is not zero as a number, while a word such as yes counts as on.
  for (const Case& c : cases) {
    if (c.value == nullptr)
      unsetenv("HALVERN_SESSION_DIAGNOSTICS");
    else
      setenv("HALVERN_SESSION_DIAGNOSTICS", c.value, 1);
    EXPECT_EQ(session_diagnostics_enabled(), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(Diagnostics, ContentAndGameText) {
  SessionDiagnosticsSources s = sources();
  std::string path = write_session_diagnostics(s, "exit", 42);
  EXPECT_EQ(path, (base_ / "diagnostics" / "session-1700000000-42-exit.json").string());
  EXPECT_EQ(read(path),
            "{\"reason\":\"exit\",\"unix_time\":1700000000,\"frame\":42,\"touch\":{\"taps\":2},\"game\":null}\n");

  // A writer that appends no characters gives the same null as having no writer.
  s.writer = [](DiagnosticsAppendFn append, void* user) { append(user, "", 0); };
  path = write_session_diagnostics(s, "background", 43);
  EXPECT_NE(read(path).find(",\"game\":null}\n"), std::string::npos);

  // The pieces are joined by their lengths, not by their terminators: 6 characters, then 2 of
  // "3}xyz", make {"lv":3}.
  s.writer = [](DiagnosticsAppendFn append, void* user) {
    append(user, "{\"lv\":", 6);
    append(user, "3}xyz", 2);
  };
  path = write_session_diagnostics(s, "terminating", 44);
  EXPECT_EQ(read(path),
            "{\"reason\":\"terminating\",\"unix_time\":1700000000,\"frame\":44,\"touch\":{\"taps\":2},\"game\":{\"lv\":"
            "3}}\n");
  for (const std::string& n : names()) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

TEST_F(Diagnostics, KeepsTheNewestEightAndTouchesNothingElse) {
  fs::create_directories(base_ / "diagnostics");
  // Near misses of the pattern: a wrong extension, a wrong prefix, an upper-case extension and a
  // temporary name. They must be neither deleted nor counted towards the eight.
  const std::vector<std::string> others = {"session-1.txt", "other-1.json", "session-9.JSON", "session-1.json.tmp"};
  for (const std::string& n : others) std::ofstream(base_ / "diagnostics" / n) << "x";
  for (int i = 0; i < 8; ++i)
    std::ofstream(base_ / "diagnostics" / ("session-170000000" + std::to_string(i) + "-1-exit.json")) << "x";
  SessionDiagnosticsSources s = sources();
  s.unix_time = 1800000000;
  // Together with the eight older files this makes nine, so the one with the lowest time,
  // 1700000000, goes.
  ASSERT_NE(write_session_diagnostics(s, "exit", 9), "");
  std::vector<std::string> want = others;
  for (int i = 1; i < 8; ++i) want.push_back("session-170000000" + std::to_string(i) + "-1-exit.json");
  want.push_back("session-1800000000-9-exit.json");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(), want);
}

TEST_F(Diagnostics, FailedWriteLeavesNoFinalFile) {
  // A full disk makes the write fail; the partial temporary file goes too.
  const auto run = test_support::run_on_full_disk([&] { return write_session_diagnostics(sources(), "exit", 1).empty() ? 0 : 1; });
  // The callback turns an empty path into 0, so 0 means the write reported its failure.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "[halvern:runtime] session diagnostics write FAILED: " +
                         (base_ / "diagnostics" / "session-1700000000-1-exit.json.tmp").string() + "\n");
  // Listing works only if the folder exists, so it has been created but holds nothing.
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(Diagnostics, LongNamesAreCut) {
  const std::string reason(200, 'r');
  const std::string path = write_session_diagnostics(sources(), reason.c_str(), 1);
  ASSERT_NE(path, "");
  // Uncut, the name would have 21 + 200 + 5 = 226 characters. It is limited to 95, and the write
  // still succeeds.
  EXPECT_EQ(fs::path(path).filename().string().size(), 95u);
}

}  // namespace
}  // namespace halvern
