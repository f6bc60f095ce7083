// The desktop picker runs its tool as a child with an argument array; without a display or tool
// it answers at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frontend/test_files.h"
#include "runtime/frontend/asset_resolution.h"

using namespace halvern;
using namespace halvern::test;

namespace {

// A stand-in "zenity" that records its arguments one per line and prints an answer.
void fake_tool(const TempDir& dir, const std::string& name, const std::string& answer, int rc) {
  // The list is written with ">", so the file holds the arguments of the latest call alone.
  // PICKER_ARGS is read when the script runs, so it must be set before the picker is called.
  std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PICKER_ARGS\"\n";
  // An empty answer leaves standard output empty. The answer goes between single quotes in the
  // script, so it must not contain one.
  if (!answer.empty()) script += "printf '%s\\n' '" + answer + "'\n";
  script += "exit " + std::to_string(rc) + "\n";
  std::string path = dir.write("bin/" + name, script);
  chmod(path.c_str(), 0755);
}

}  // namespace

TEST(DesktopPicker, NoDisplayOrNoToolAnswersAtOnce) {
  TempDir dir;
  fake_tool(dir, "zenity", "/picked.bin", 0);
  ScopedEnv path("PATH", (dir.path() / "bin").c_str());
  ScopedEnv args("PICKER_ARGS", dir.file("args.txt").c_str());
  {
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(desktop_file_picker().open_file("t", {{"All Files", "*.*"}}), std::nullopt);
    // The tool was on PATH and would have written this file, so its absence shows that nothing was
    // started.
    EXPECT_FALSE(std::filesystem::exists(dir.file("args.txt")));
  }
  ScopedEnv display("DISPLAY", ":77");
  // Now a display is set and PATH names a folder that does not exist, so the lack of a tool is
  // what gives the empty answer.
  ScopedEnv empty_path("PATH", dir.file("nothing-here").c_str());
  EXPECT_EQ(desktop_file_picker().open_file("t", {{"All Files", "*.*"}}), std::nullopt);
}

TEST(DesktopPicker, ZenityGetsAnArgumentArray) {
  TempDir dir;
  fake_tool(dir, "zenity", "/picked/it.bin", 0);
  ScopedEnv path("PATH", (dir.path() / "bin").c_str());
  ScopedEnv args("PICKER_ARGS", dir.file("args.txt").c_str());
  ScopedEnv display("DISPLAY", ":77");
  // A shell would run the substitution and create "pwned" in the working folder. As one array
  // entry the title must arrive byte for byte.
  const std::string title = "Pick $(touch pwned) \"x\" ; y";
  auto chosen = desktop_file_picker().open_file(title, parse_dialog_filter(kBiosDialogFilter));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "/picked/it.bin");
  EXPECT_EQ(read_text(dir.file("args.txt")),
            "--file-selection\n--title=" + title +
                "\n--file-filter=GBA BIOS (*.bin;*.BIN) | *.bin *.BIN\n--file-filter=All Files (*.*) | *.*\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  desktop_file_picker().message_box("GBA BIOS", "line one\n<b>two</b>", MessageIcon::Error);
  // The text is one argument holding a newline, so it fills two recorded lines. With --no-markup
  // the tag is plain text.
  EXPECT_EQ(read_text(dir.file("args.txt")), "--error\n--no-markup\n--title=GBA BIOS\n--text=line one\n<b>two</b>\n");
}

TEST(DesktopPicker, CancelAndKdialog) {
  TempDir dir;
  ScopedEnv args("PICKER_ARGS", dir.file("args.txt").c_str());
  ScopedEnv display("DISPLAY", ":77");
  ScopedEnv path("PATH", (dir.path() / "bin").c_str());
  fake_tool(dir, "zenity", "", 1);  // cancelled
  EXPECT_EQ(desktop_file_picker().open_file("t", {{"All Files", "*.*"}}), std::nullopt);

  // With zenity gone from the one folder on PATH, the next call has to fall back to kdialog.
  std::filesystem::remove(dir.path() / "bin" / "zenity");
  fake_tool(dir, "kdialog", "/k/rom.gba", 0);
  auto chosen = desktop_file_picker().open_file("Select the game ROM (.gba)", parse_dialog_filter(kRomDialogFilter));
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "/k/rom.gba");
  // Here the patterns come before the label, the reverse of the zenity form, and "." is the start
  // folder.
  EXPECT_EQ(read_text(dir.file("args.txt")),
            "--title\nSelect the game ROM (.gba)\n--getopenfilename\n.\n*.gba *.GBA|GBA ROM (*.gba;*.GBA)\n"
            "*.*|All Files (*.*)\n");
}
