/*
 * Checks two per-frame diagnostics: a ring of frame timestamps dumped as CSV, and a dumper that
 * writes chosen frames as PNG files. The ring tests record frames, call dump and read the file
 * back, with stderr captured around it because a dump reports there. The dumper tests set
 * environment variables first, since from_env takes its settings from them.
 */
#include "runtime/frontend/frame_diagnostics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "frontend/test_files.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;

std::vector<std::string> csv_lines(const std::string& path) {
  std::istringstream in(read_text(path));
  std::vector<std::string> lines;
  // A final newline yields no extra empty entry, so the size is the header plus one per row.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FramePhaseRing, DurationsBetweenThePointsOfTheFrameWork) {
  TempDir dir;
  FramePhaseRing ring(dir.file("phase.csv"));
  const u64 ms = 1000000;
  ring.record(7, 10 * ms, 11 * ms, 13 * ms, 16 * ms, 20 * ms, 25 * ms);
  // Times are in nanoseconds and columns in whole microseconds, rounded down: 1999 ns of pump
  // gives 1, and the pacer's 8998001 ns gives 8998.
  ring.record(8, 30 * ms, 30 * ms, 29 * ms, 31 * ms, 31 * ms + 1999, 40 * ms);
  testing::internal::CaptureStderr();
  ring.dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frame-phase] dumped 2 frames -> " + dir.file("phase.csv") + "\n");
  EXPECT_EQ(csv_lines(dir.file("phase.csv")),
            (std::vector<std::string>{"frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us",
                                      // no earlier frame: no guest time
                                      "7,0,1000,2000,3000,4000,5000,0",
                                      // guest time since the last end; a time that went back counts 0
                                      "8,5000,0,0,2000,1,8998,0"}));
}

TEST(FramePhaseRing, KeepsTheLastFramesInOrder) {
  TempDir dir;
  FramePhaseRing ring(dir.file("phase.csv"));
  for (u64 f = 0; f < 20000; ++f) ring.record(f, 1, 2, 3, 4, 5, 6);
  testing::internal::CaptureStderr();
  ring.dump();
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = csv_lines(dir.file("phase.csv"));
  // One header line plus the 16384 newest rows; 20000 - 16384 = 3616 is the oldest frame left.
  ASSERT_EQ(lines.size(), 1u + 16384u);
  EXPECT_EQ(lines[1].substr(0, 5), "3616,");
  EXPECT_EQ(lines.back().substr(0, 6), "19999,");
}

TEST(FramePhaseRing, DisabledOrEmptyWritesNothing) {
  TempDir dir;
  FramePhaseRing off;
  off.record(1, 1, 2, 3, 4, 5, 6);
  off.dump();
  // This ring has a path but no records, so dump must neither print nor create the file.
  FramePhaseRing empty(dir.file("phase.csv"));
  testing::internal::CaptureStderr();
  empty.dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(dir.file("phase.csv")));
}

TEST(FrameDumps, FromTheFirstFrameUntilTheCountThenStop) {
  TempDir dir;
  test::ScopedEnv folder("HALVERN_FRAMEDUMP_DIR", dir.path().c_str());
  test::ScopedEnv start("HALVERN_FRAMEDUMP_START", "0x2");
  test::ScopedEnv count("HALVERN_FRAMEDUMP_COUNT", "3");
  FrameDumpState dumps = FrameDumpState::from_env();
  const std::vector<u8> frame(240 * 160 * 3, 0x40);
  std::vector<bool> stops;
  for (u64 f = 0; f < 7; ++f) stops.push_back(dumps.dump(f, frame.data(), 240, 160));
  // Start 2 (given in hex) and count 3 select frames 2, 3 and 4; true comes once, with the frame
  // that completes the count.
  EXPECT_EQ(stops, (std::vector<bool>{false, false, false, false, true, false, false}));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f_000002.png", "f_000003.png", "f_000004.png"}));
}

TEST(FrameDumps, OffWithoutAFolder) {
  test::ScopedEnv start("HALVERN_FRAMEDUMP_START", "0");
  // A start frame alone must not turn dumping on.
  unsetenv("HALVERN_FRAMEDUMP_DIR");
  FrameDumpState dumps = FrameDumpState::from_env();
  const u8 px[3] = {};
  EXPECT_FALSE(dumps.dump(0, px, 1, 1));
  EXPECT_EQ(dumps.count, 200);
  EXPECT_EQ(dumps.dumped, 0);
}

}  // namespace
}  // namespace halvern
