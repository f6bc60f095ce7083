// The program entry: usage text, bare launch, default save path and the order of the start-up steps.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frontend/test_files.h"
#include "game/entry.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/run_game.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/start_refusal.h"
#include "support/as_nobody.h"
#include "support/guest_image.h"

using namespace halvern::test;
namespace fs = std::filesystem;

namespace {

// What the fake steps saw, and what they answer.
struct Record {
  // Names of the steps in the order they ran; a step that was skipped leaves no entry.
  std::vector<std::string> calls;
  std::vector<std::string> preboot_list, run_list;
  std::string save_path_seen;
  // 42 differs from the 0 and 1 that game_main gives for its own endings, so seeing it proves that
  // the run step's result was passed through.
  int preboot_rc = 0, validate_rc = 0, run_rc = 42;
  std::vector<std::string> preboot_appends;
} g;

// The list comes by reference: what this step appends is carried on to the later steps, as the run
// lists below show.
int fake_preboot(std::vector<std::string>& list, const halvern::RunOptions& o) {
  g.calls.push_back("preboot");
  // Copied before the append, so preboot_list shows what game_main passed in and run_list shows
  // what came out at the end.
  g.preboot_list = list;
  // Building a std::string from a null pointer is undefined, so a null save path is recorded as a
  // visible word.
  g.save_path_seen = o.save_path ? o.save_path : "<null>";
  list.insert(list.end(), g.preboot_appends.begin(), g.preboot_appends.end());
  return g.preboot_rc;
}
int fake_validate(std::vector<std::string>&, const halvern::RunOptions&) {
  g.calls.push_back("validate");
  return g.validate_rc;
}
void fake_hooks() { g.calls.push_back("hooks"); }
int fake_run(int count, char** args, const halvern::RunOptions& o) {
  g.calls.push_back("run");
  // The strings are copied here, because the checks read them after game_main has returned.
  g.run_list.assign(args, args + count);
  EXPECT_STREQ(o.title, "Orvikan");
  return g.run_rc;
}

// Four steps are given; the remaining members of EntrySteps keep their defaults. Tests that need
// the box or the launcher build their own set.
const ovk::EntrySteps kFake{&fake_preboot, &fake_validate, &fake_hooks, &fake_run};

int run_main(std::vector<std::string> args) {
  // This wipes the answers as well as the records. A test that needs another preboot_rc,
  // validate_rc or preboot_appends must set it after a reset and call game_main itself.
  g = Record{};
  Argv argv(std::move(args));
  return ovk::game_main(argv.argc(), argv.argv(), kFake);
}

std::string usage() { return std::string(ovk::kUsageText) + "\n"; }

}  // namespace

TEST(Entry, UsageTextOfTheProgramIsByteForByte) {
  const std::string expected =
      "OrvikanRecomp [--rom <USA ROM>] [--bios <GBA BIOS>] [game.toml]\nOptions:\n  --launcher         Force GUI "
      "launcher\n  --window           Run in windowed mode\n  --fullscreen       Run in fullscreen mode\n  --scale "
      "<1..8>     Window scale factor\n  --volume <0..100>  Audio volume\n  --save <path>      Save file path "
      "(default: saves/orvikan_usa.sav)\n  --no-window        Headless validation mode\n  --frames <count>   Stop "
      "after specified frame count\n\nFaithful 240x160 presentation; cartridge and BIOS hashes are verified.\n";
  for (const char* flag : {"--help", "-h"}) {
    // This runs the built executable through a shell, hence the quotes round its path. The flag
    // comes after "--rom x" to show that help wins over other arguments, and standard error is
    // dropped so that only standard output is compared.
    std::string cmd = std::string("'") + HALVERN_ORVIKAN_EXE + "' --rom x " + flag + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    // The text is longer than the buffer, so it is gathered in pieces until fread returns 0.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns a wait status, not the exit code. WEXITSTATUS has a meaning only when
    // WIFEXITED holds, so that is checked first.
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << flag;
    EXPECT_EQ(out, expected) << flag;
  }
}

TEST(Entry, HelpDetection) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  // The match is exact and case-sensitive and starts at entry 1, so "-h" counts even where it
  // stands as the value of --save, but not as entry 0.
  const Case cases[] = {
      {{"prog", "-h"}, true},
      {{"prog", "--rom", "x", "--help"}, true},
      {{"prog", "--save", "-h"}, true},  // also as a value
      {{"prog", "-hx"}, false},
      {{"prog", "--helpme"}, false},
      {{"prog", "-H"}, false},
      {{"-h"}, false},  // the program path is not an argument
  };
  TempDir dir;
  ScopedCwd cwd(dir.path());
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // A launch can create a saves folder beside the program, so "prog" is placed in the temporary
    // folder. The lone "-h" stays relative and resolves against the working folder, which is the
    // same one.
    if (args[0] == "prog") args[0] = dir.file("prog");
    testing::internal::CaptureStdout();
    int rc = run_main(args);
    // The capture ends before the checks; otherwise the report of a failed check would go into the
    // captured text.
    std::string out = testing::internal::GetCapturedStdout();
    if (c.help) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(out, usage());
      EXPECT_TRUE(g.calls.empty()) << "nothing else happens";
    } else {
      // 42 comes from fake_run, so these arguments went through the whole start-up.
      EXPECT_EQ(rc, 42) << testing::PrintToString(c.args);
      EXPECT_EQ(out, "");
    }
  }
}

TEST(Entry, StepsRunInOrderAndExitCodes) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const std::string prog = dir.file("orvikan");
  EXPECT_EQ(run_main({prog, "--frames", "3"}), 42);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"preboot", "validate", "hooks", "run"}));
  EXPECT_EQ(g.run_list, (std::vector<std::string>{prog, "--frames", "3"}));  // not bare: nothing appended

  g = Record{};
  // game_main is called directly because run_main would reset the answer set on the next line.
  Argv quit({prog});
  // A non-zero preboot answer ends the program before validation, and with exit code 0: it counts
  // as a normal way to leave, not as a failure.
  g.preboot_rc = 1;
  EXPECT_EQ(ovk::game_main(quit.argc(), quit.argv(), kFake), 0);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"preboot"}));

  g = Record{};
  // The validator's 7 comes out as 1. Its value is not passed on, unlike that of the run step.
  g.validate_rc = 7;
  Argv refused({prog});
  EXPECT_EQ(ovk::game_main(refused.argc(), refused.argv(), kFake), 1);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"preboot", "validate"}));
}

TEST(Entry, BareLaunch) {
  TempDir exe_dir;
  // The program and the working folder are kept apart, so a path built from the wrong one cannot
  // pass the checks.
  TempDir work;
  ScopedCwd cwd(work.path());
  const std::string prog = exe_dir.file("orvikan");
  const std::string default_save = (exe_dir.path() / "saves" / "orvikan_usa.sav").string();
  // Both forms count as bare: the program path alone, and the path with just --launcher.
  for (std::vector<std::string> args : {std::vector<std::string>{prog}, std::vector<std::string>{prog, "--launcher"}}) {
    SCOPED_TRACE(args.size());
    std::error_code ec;
    // The first round leaves a saves folder and a changed working folder behind. Both are undone
    // so that the second round has to produce them itself.
    fs::remove_all(exe_dir.path() / "saves", ec);
    fs::current_path(work.path());
    EXPECT_EQ(run_main(args), 42);
    EXPECT_EQ(fs::current_path(), exe_dir.path());  // the executable's folder became the working directory
    EXPECT_TRUE(fs::is_directory(exe_dir.path() / "saves"));
    // The preboot step already sees the default path in its options, before "--save" is added to
    // the argument list.
    EXPECT_EQ(g.save_path_seen, default_save);
    std::vector<std::string> expected = args;
    // The additions go after the user's own arguments, so --launcher stays at entry 1.
    expected.insert(expected.end(), {"--save", default_save, "--window"});
    EXPECT_EQ(g.run_list, expected);
  }

  // What the preboot appends does not change the bare-launch decision.
  fs::current_path(work.path());
  g = Record{};
  // With these two the list has three entries when the preboot returns. A decision made on that
  // list would find no bare launch and leave out --save and --window.
  g.preboot_appends = {"--rom", "r.gba"};
  Argv argv({prog});
  EXPECT_EQ(ovk::game_main(argv.argc(), argv.argv(), kFake), 42);
  // The order is fixed: the given arguments, then what the preboot added, then the save path and
  // window flag.
  EXPECT_EQ(g.run_list, (std::vector<std::string>{prog, "--rom", "r.gba", "--save", default_save, "--window"}));
}

TEST(Entry, BareLaunchWithARelativeProgramPathKeepsNamingTheProgram) {
  TempDir exe_dir;
  // The relative path is the temporary folder's name plus "/orvikan", valid from the parent folder
  // only. Once the working folder is the program's own, the same text would look for a folder of
  // that name inside it, so entry 0 has to be made absolute first.
  ScopedCwd cwd(exe_dir.path().parent_path());
  const std::string relative = (exe_dir.path().filename() / "orvikan").string();
  EXPECT_EQ(run_main({relative}), 42);
  EXPECT_EQ(fs::current_path(), exe_dir.path());
  // Files beside the program are found from entry 0 after the change of working folder.
  ASSERT_FALSE(g.preboot_list.empty());
  // Entry 0 is already absolute when the preboot gets it, not just when the run step does.
  EXPECT_EQ(g.preboot_list[0], exe_dir.file("orvikan"));
  EXPECT_EQ(g.run_list[0], exe_dir.file("orvikan"));

  // Started from its own folder: the paths the user is shown carry no "/./".
  EXPECT_EQ(run_main({"./orvikan"}), 42);
  // The run above left the working folder at the program's own. Joining it with "./orvikan" as
  // plain text would give a path with "/./" in it, so the path must be normalised.
  EXPECT_EQ(g.run_list[0], exe_dir.file("orvikan"));
  EXPECT_EQ(g.save_path_seen, (exe_dir.path() / "saves" / "orvikan_usa.sav").string());

  // Not a bare launch: the working folder and entry 0 stay as given.
  fs::current_path(exe_dir.path().parent_path());
  // One extra argument is enough to make the launch not bare, so neither the folder change nor the
  // rewriting of entry 0 takes place.
  EXPECT_EQ(run_main({relative, "--quiet"}), 42);
  EXPECT_EQ(g.run_list[0], relative);
}

TEST(Entry, SavePathChoice) {
  TempDir exe_dir;
  TempDir work;
  ScopedCwd cwd(work.path());
  const std::string prog = exe_dir.file("orvikan");

  // Explicit: the first --save/--save-path pair; not a bare launch, nothing appended.
  EXPECT_EQ(run_main({prog, "--save-path", "a.sav", "--save", "b.sav"}), 42);
  // The first pair wins whichever spelling it uses: --save-path stands before --save here, so
  // "b.sav" is ignored.
  EXPECT_EQ(g.save_path_seen, "a.sav");
  EXPECT_EQ(g.run_list.size(), 5u);
  // With an explicit path no default folder is made.
  EXPECT_FALSE(fs::exists(exe_dir.path() / "saves"));

  // Only under the working directory: the relative text.
  work.write("saves/orvikan_usa.sav", std::string("s"));
  // The extra argument keeps the launch from being bare. A bare one would change the working
  // folder and so the meaning of a relative save path.
  run_main({prog, "--quiet"});
  EXPECT_EQ(g.save_path_seen, "saves/orvikan_usa.sav");
  // A save that already exists is used where it is, so no empty folder appears beside the program.
  EXPECT_FALSE(fs::exists(exe_dir.path() / "saves"));

  // Beside the executable beats the working directory; the saves folder there beats both.
  exe_dir.write("orvikan_usa.sav", std::string("s"));
  run_main({prog, "--quiet"});
  EXPECT_EQ(g.save_path_seen, (exe_dir.path() / "orvikan_usa.sav").string());
  exe_dir.write("saves/orvikan_usa.sav", std::string("s"));
  run_main({prog, "--quiet"});
  EXPECT_EQ(g.save_path_seen, (exe_dir.path() / "saves" / "orvikan_usa.sav").string());

  // "--save" as the last argument gives nothing; it is then not explicit.
  fs::remove_all(exe_dir.path() / "saves");
  fs::remove(exe_dir.path() / "orvikan_usa.sav");
  fs::remove_all(work.path() / "saves");
  run_main({prog, "--save"});
  EXPECT_EQ(g.save_path_seen, (exe_dir.path() / "saves" / "orvikan_usa.sav").string());
  EXPECT_TRUE(fs::is_directory(exe_dir.path() / "saves"));
  // Two entries, so not a bare launch: the default path is used through the options, but --save
  // and --window are not appended to the list.
  EXPECT_EQ(g.run_list, (std::vector<std::string>{prog, "--save"}));
}

TEST(Entry, RefusedBareLaunchStillCreatesTheSavesFolder) {
  TempDir exe_dir;
  TempDir work;
  ScopedCwd cwd(work.path());
  // With both display variables and the driver choice unset, the real preboot step cannot open its
  // launcher window, so the start goes on to validation without an image chosen.
  ScopedEnv no_display("DISPLAY", nullptr);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  Argv argv({exe_dir.file("orvikan")});
  testing::internal::CaptureStderr();
  // The real steps are used here, so the refusal comes from the real validation.
  int rc = ovk::game_main(argv.argc(), argv.argv(), ovk::default_entry_steps());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  // Without a display the launcher window does not open and says so first.
  const std::string refusal = "[ovk] Retail BIOS required: select it in the launcher or pass --bios.\n";
  // Without this guard a shorter text would make the unsigned subtraction below wrap, and substr
  // would throw instead of giving a readable failure.
  ASSERT_GE(err.size(), refusal.size());
  EXPECT_EQ(err.substr(err.size() - refusal.size()), refusal);
  // The folder is there although validation refused, so it is made ahead of that step and not by a
  // successful run.
  EXPECT_TRUE(fs::is_directory(exe_dir.path() / "saves"));
}

TEST(Entry, StartOptionsOfThisGame) {
  halvern::RunOptions o = ovk::make_run_options();
  EXPECT_STREQ(o.title, "Orvikan");
  EXPECT_STREQ(o.region, "USA");
  EXPECT_STREQ(o.config_name, "game.toml");
  // Only the presence of a hash is checked; its text is not compared.
  EXPECT_NE(o.rom_sha1, nullptr);
  // The view and resize limits equal the console's own 240x160 screen, so the picture is not
  // widened.
  EXPECT_EQ(o.max_view_width, 240);
  EXPECT_EQ(o.resize_max_width, 240);
  EXPECT_EQ(o.resize_max_height, 160);
  EXPECT_FLOAT_EQ(o.view_density_factor, 0.3f);
  EXPECT_TRUE(o.resizable_window);
  EXPECT_TRUE(o.assist_tools_default);
  EXPECT_FALSE(o.assist_tools_gated);
  EXPECT_EQ(o.fast_forward_default, 4);
  EXPECT_EQ(o.rewind_seconds, 0);
  EXPECT_EQ(o.rewind_interval, 15);
  EXPECT_EQ(o.touch_pad_mode, -1);
  EXPECT_FLOAT_EQ(o.gyro_calibration, 1.0f);
  // The four flags share one check, so a failure here does not tell which of them is set.
  EXPECT_FALSE(o.suspend_resume || o.solar_sensor || o.has_gyro || o.resize_capable);
  EXPECT_EQ(o.netplay, nullptr);
  // The path depends on the launch, so it starts out null and game_main fills it in before the
  // preboot step.
  EXPECT_EQ(o.save_path, nullptr);
}

namespace {

struct Refusals {
  std::vector<std::string> shown;
  // Null means that the step does not refuse. The text is kept as a raw line, with its tag and
  // newline, as refuse_start receives it.
  const char* validate_says = nullptr;
  const char* run_says = nullptr;
  int run_rc = 0;
} r;

int refusing_validate(std::vector<std::string>&, const halvern::RunOptions&) {
  if (!r.validate_says) return 0;
  // The text is passed as an argument to "%s", so a percent sign in it is not read as a format.
  halvern::refuse_start("%s", r.validate_says);
  return 1;
}
int refusing_run(int, char**, const halvern::RunOptions&) {
  // The refusal and the result are set apart, so a case can have a run that fails without having
  // refused the start.
  if (r.run_says) halvern::refuse_start("%s", r.run_says);
  return r.run_rc;
}
void record_box(const char* title, const char* text) { r.shown.push_back(std::string(title) + "|" + text); }

}  // namespace

// A bare launch has no terminal: what refused the start is shown in a window too, once.
TEST(Entry, RefusalOfABareLaunchIsShownInAWindow) {
  TempDir exe_dir;
  TempDir work;
  ScopedCwd cwd(work.path());
  const std::string prog = exe_dir.file("orvikan");
  // The fifth step is the box. No step for reopening the launcher is given, so a refusal goes
  // straight to the box.
  const ovk::EntrySteps steps{&fake_preboot, &refusing_validate, &fake_hooks, &refusing_run, &record_box};
  const struct {
    std::vector<std::string> args;
    const char* validate_says;
    const char* run_says;
    int run_rc;
    // What game_main must return, while run_rc above is what the run step answers. They differ
    // when validation refuses: run_rc stays 0 and 1 is expected.
    int rc;
    // The box gets the refusal without its bracketed tag and final newline: "[halvern:runtime]
    // invalid ROM header: bad logo" is shown as "invalid ROM header: bad logo" under the title
    // "Orvikan".
    std::vector<std::string> shown;
  } cases[] = {
      {{prog}, "[ovk] This build has no expected ROM SHA-1; configure it with HALVERN_GAME_ROM_SHA1.\n", nullptr, 0, 1,
       {"Orvikan|This build has no expected ROM SHA-1; configure it with HALVERN_GAME_ROM_SHA1."}},
      {{prog, "--launcher"}, "[ovk] Expected the 8 MiB USA AQVE ROM; select it in the launcher or pass --rom.\n",
       nullptr, 0, 1, {"Orvikan|Expected the 8 MiB USA AQVE ROM; select it in the launcher or pass --rom."}},
      {{prog}, nullptr, "[halvern:runtime] invalid ROM header: bad logo\n", 1, 1, {"Orvikan|invalid ROM header: bad logo"}},
      // A run that ends with a failure of its own, after starting, has no refusal to show.
      {{prog}, nullptr, nullptr, 3, 3, {}},
      {{prog}, nullptr, nullptr, 0, 0, {}},
      // With a terminal's arguments the text on standard error is enough.
      {{prog, "--rom", "x.gba"}, "[ovk] ROM SHA-1 mismatch; expected abc.\n", nullptr, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    // A bare case moves the working folder to the program's, so each case starts again from the
    // neutral one.
    fs::current_path(work.path());
    g = Record{};
    r = Refusals{};
    r.validate_says = c.validate_says;
    r.run_says = c.run_says;
    r.run_rc = c.run_rc;
    Argv argv(c.args);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ovk::game_main(argv.argc(), argv.argv(), steps), c.rc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.shown, c.shown);
    if (c.validate_says) {
      // The tag is dropped for the box alone; standard error still carries it, newline included.
      EXPECT_EQ(err, c.validate_says) << "standard error keeps the exact line";
    }
  }
  // An earlier run's refusal is never shown again.
  fs::current_path(work.path());
  r = Refusals{};
  // This leaves a refusal recorded before game_main starts. The run below then fails without one
  // of its own, so an old text that was not cleared would turn up in the box.
  halvern::refuse_start("[ovk] stale\n");
  r.run_rc = 2;
  Argv argv({prog});
  testing::internal::CaptureStderr();
  EXPECT_EQ(ovk::game_main(argv.argc(), argv.argv(), steps), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.shown.empty());
}

namespace {

// The launcher over a refused bare launch: what it saw and what it answers; the validation
// refuses as often as told.
struct Reopen {
  // 0 stands for PLAY, 1 for leaving the launcher and -1 for no launcher shown.
  int answer = -1;
  int refusals = 1;
  std::vector<std::string> list_seen;
  std::string refusal_seen;
} re;

int refusing_times(std::vector<std::string>&, const halvern::RunOptions&) {
  g.calls.push_back("validate");
  // The counter goes down with each refusal. With 1 the first validation refuses and the second
  // passes; with 2 the one after PLAY refuses as well.
  if (re.refusals <= 0) return 0;
  --re.refusals;
  halvern::refuse_start("[ovk] Retail BIOS required: select it in the launcher or pass --bios.\n");
  return 1;
}
int fake_reopen(std::vector<std::string>& list, const halvern::RunOptions&, const std::string& refusal) {
  g.calls.push_back("reopen");
  // Taken before the insert below, so it shows the list that the launcher was given, not the one
  // it handed back.
  re.list_seen = list;
  re.refusal_seen = refusal;
  // Only PLAY changes the list; the other answers leave it as it came.
  if (re.answer == 0) list.insert(list.end(), {"--rom", "chosen.gba"});
  return re.answer;
}

}  // namespace

// A bare launch refused after the preboot: the launcher is offered in place of the box; leaving
// it ends with 0, PLAY validates again, and without a launcher the box and exit code stay.
TEST(Entry, RefusedBareLaunchOffersTheLauncherFirst) {
  TempDir exe_dir;
  TempDir work;
  ScopedCwd cwd(work.path());
  const std::string prog = exe_dir.file("orvikan");
  const std::string says = "Retail BIOS required: select it in the launcher or pass --bios.";
  // The sixth step reopens the launcher. It is tried before the box, and the box is used when it
  // gives no way to go on.
  const ovk::EntrySteps steps{&fake_preboot, &refusing_times, &fake_hooks, &fake_run, &record_box, &fake_reopen};
  using Calls = std::vector<std::string>;
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Example "PLAY" (0, 1, 42): the first validation lowers refusals to 0, the launcher answers
    // 0, the second validation passes and fake_run gives 42. With refusals at 2 the second
    // validation refuses too; the launcher is not offered again, the box shows the text and 1 is
    // returned.
    int answer, refusals, rc;
    Calls calls;
    std::vector<std::string> shown;
  } cases[] = {
      {"left the launcher", {prog}, 1, 1, 0, {"preboot", "validate", "reopen"}, {}},
      {"PLAY", {prog}, 0, 1, 42, {"preboot", "validate", "reopen", "validate", "hooks", "run"}, {}},
      {"PLAY, refused again", {prog}, 0, 2, 1, {"preboot", "validate", "reopen", "validate"}, {"Orvikan|" + says}},
      {"no launcher shown", {prog}, -1, 1, 1, {"preboot", "validate", "reopen"}, {"Orvikan|" + says}},
      {"arguments given", {prog, "--volume", "50"}, 1, 1, 1, {"preboot", "validate"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::current_path(work.path());
    g = Record{};
    g.preboot_appends = {"--scale", "3"};  // what a skipped launcher appends
    r = Refusals{};
    re = Reopen{};
    re.answer = c.answer;
    re.refusals = c.refusals;
    Argv argv(c.args);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ovk::game_main(argv.argc(), argv.argv(), steps), c.rc);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.calls, c.calls);
    EXPECT_EQ(r.shown, c.shown);
    // The case with arguments never reaches the launcher, so its fields stay empty and are not
    // compared.
    if (c.args.size() == 1) {
      EXPECT_EQ(re.list_seen, std::vector<std::string>{prog}) << "the list as given, not the skipped one's";
      EXPECT_EQ(re.refusal_seen, says);
    }
    if (c.rc == 42) {
      // "--scale 3" from the first preboot is gone. The launcher worked on the original list, and
      // the default save path and window flag were added to its result.
      EXPECT_EQ(g.run_list, (std::vector<std::string>{prog, "--rom", "chosen.gba", "--save",
                                                      (exe_dir.path() / "saves" / "orvikan_usa.sav").string(),
                                                      "--window"}));
    }
  }
}

namespace {

// The real run behind a bare launch: the launcher's part hands over the images and what the
// case adds; every step of set-up that refuses must reach the box.
std::vector<std::string> g_handed_over;
// Handing the arguments over here instead of in argv keeps the launch bare: game_main sees the
// program path alone, as it does when a user picks the images in the launcher.
int handing_preboot(std::vector<std::string>& list, const halvern::RunOptions&) {
  list.insert(list.end(), g_handed_over.begin(), g_handed_over.end());
  return 0;
}
// Validation passes at once, so a refusal in the tests below comes from run_game itself.
int passing_validate(std::vector<std::string>&, const halvern::RunOptions&) { return 0; }
void no_hooks() {}

}  // namespace

TEST(Entry, EveryRefusalOfRunSetUpReachesTheBox) {
  TempDir exe_dir;
  TempDir work;
  ScopedCwd cwd(work.path());
  // No display for the window the bare launch asks for.
  ScopedEnv video("SDL_VIDEODRIVER", "none-here");
  const std::string prog = exe_dir.file("orvikan");
  const std::string save = exe_dir.file("saves/orvikan_usa.sav");
  const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom("demo");
  const std::vector<std::uint8_t> bios = halvern::test::load_guest_rom("test_bios");
  // The expected hashes are computed from the test images, so the identity checks can succeed and
  // each case gets as far as the fault it sets up.
  const std::vector<std::string> images = {
      "--rom", halvern::test::guest_path("demo", ".gba"), "--bios", halvern::test::guest_path("test_bios", ".gba"),
      "--bios-sha1", gba::sha1(bios.data(), bios.size()).hex(), "--rom-sha1", gba::sha1(rom.data(), rom.size()).hex()};
  // What lies at the save path before the run: nothing, a folder in place of the file, or a file
  // too big for the chip.
  enum class Save { None, Folder, Large };
  const struct {
    const char* name;
    std::vector<std::string> args;
    Save save;
    const char* save_type;
    // All cases run without a usable video driver, yet only the last expects the window message.
    // The other refusals must therefore come before the window is opened.
    std::string shown;
  } cases[] = {
      {"run settings", {"--volume", "900"}, Save::None, nullptr, "invalid --volume value (expected 0..100)"},
      {"save type", {}, Save::None, "flash2m",
       "unknown HALVERN_SAVE_TYPE=\"flash2m\" (expected sram|eeprom|flash512|flash1m)"},
      {"unreadable save", {}, Save::Folder, nullptr, save + ": not a regular file"},
      {"save larger than the chip", {}, Save::Large, nullptr,
       "save file too large: " + save + " (40000 bytes, SRAM is 32768 bytes)"},
      {"window without a display", {}, Save::None, nullptr,
       "--window requested but SDL2 is not available in this build"},
  };
  const ovk::EntrySteps steps{&handing_preboot, &passing_validate, &no_hooks, &halvern::run_game, &record_box};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::current_path(work.path());
    // An earlier case may have left a folder or a large file at the save path, so the whole folder
    // is made anew.
    fs::remove_all(exe_dir.path() / "saves");
    fs::create_directories(exe_dir.path() / "saves");
    if (c.save == Save::Folder) fs::create_directories(save);
    // 40000 bytes is more than the 32768 that SRAM holds, so the load is refused and both numbers
    // appear in the message.
    if (c.save == Save::Large) exe_dir.write("saves/orvikan_usa.sav", std::string(40000, 'S'));
    ScopedEnv save_type("HALVERN_SAVE_TYPE", c.save_type);
    g_handed_over = images;
    g_handed_over.insert(g_handed_over.end(), c.args.begin(), c.args.end());
    r = Refusals{};
    Argv argv({prog});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ovk::game_main(argv.argc(), argv.argv(), steps), 1);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The comparison is with a list of one, so a refusal shown twice fails as well as one not
    // shown.
    EXPECT_EQ(r.shown, std::vector<std::string>{"Orvikan|" + c.shown}) << err;
    // A search, not an equality: the run may write other lines too. The runtime's own tag stands
    // here before the text that the box shows without one.
    EXPECT_NE(err.find("[halvern:runtime] " + c.shown + "\n"), std::string::npos) << err;
  }
}

// The program installed by another user: its save folder, or the program's folder where that is
// to be made, cannot be written. The bare launch is refused before the first frame, and the box
// says where and why. Root ignores permissions, so each run is a child that has given them up.
TEST(Entry, SaveTheUserCannotWriteIsRefusedInTheBox) {
  ScopedEnv video("SDL_VIDEODRIVER", "none-here");
  const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom("demo");
  const std::vector<std::uint8_t> bios = halvern::test::load_guest_rom("test_bios");
  const struct {
    const char* name;
    bool saves_folder;  // there, read-only; else to be made in the read-only program folder
    // A format whose "%s" takes the program folder, which is known only once the case has made its
    // temporary folder.
    const char* shown;
  } cases[] = {
      {"save folder read-only", true, "could not write save file %s/saves/orvikan_usa.sav: Permission denied"},
      {"program folder read-only", false, "could not create save directory %s/saves: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir exe_dir;
    TempDir work;
    const std::string prog = exe_dir.file("orvikan");
    // The images where the ordinary user can read them.
    g_handed_over = {"--rom",       exe_dir.write("demo.gba", rom),
                     "--bios",      exe_dir.write("bios.bin", bios),
                     "--bios-sha1", gba::sha1(bios.data(), bios.size()).hex(),
                     "--rom-sha1",  gba::sha1(rom.data(), rom.size()).hex()};
    // The execute bits stay in both modes, so the other user can enter the folder and read the
    // images. Only in the second case does the program folder itself lose write permission.
    chmod(exe_dir.path().c_str(), c.saves_folder ? 0755 : 0555);
    if (c.saves_folder) {
      fs::create_directories(exe_dir.path() / "saves");
      // The mode is set after the folder has been created, and the program folder stays at 0755,
      // so the refusal can come only from the saves folder.
      chmod((exe_dir.path() / "saves").c_str(), 0555);
    }
    chmod(work.path().c_str(), 0755);
    // The body runs in the child, so what record_box stores in r there does not reach this
    // process. The shown texts travel back through the string, the result through the exit code.
    const auto run = test_support::run_as_nobody([&](std::string& text) {
      // 4 differs from the expected 1, so a failed change of folder is not taken for the refusal
      // under test.
      if (chdir(work.path().c_str()) != 0) return 4;
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      r = Refusals{};
      const ovk::EntrySteps steps{&handing_preboot, &passing_validate, &no_hooks, &halvern::run_game, &record_box};
      Argv argv({prog});
      const int rc = ovk::game_main(argv.argc(), argv.argv(), steps);
      for (const std::string& shown : r.shown) text += shown + "\n";
      return rc;
    });
    const std::string& shown = run.text;
    // Write permission comes back before the checks and before the temporary folder is removed. In
    // the second case there is no saves folder, so the next call fails without effect.
    chmod(exe_dir.path().c_str(), 0755);
    chmod((exe_dir.path() / "saves").c_str(), 0755);
    EXPECT_EQ(run.exit_code, 1);
    char expected[512];
    std::snprintf(expected, sizeof expected, c.shown, exe_dir.path().c_str());
    EXPECT_EQ(shown, std::string("Orvikan|") + expected + "\n");
  }
}

namespace {

// The real run with the save's folder turned into a file under it at frame 10, so that every
// flush from then on fails, the final one included; a window's user presses Escape at frame 30.
std::string g_saves_to_break;
bool g_escape_at_30 = false;
// The hook receives an untyped pointer to the frame's record. Both actions compare for equality,
// so each happens once in a run, and the break at 10 comes before the exit at 30.
void break_the_saves(const void* record) {
  const u64 frame = static_cast<const halvern::FrameStartRecord*>(record)->frame;
  if (frame == 10 && !g_saves_to_break.empty()) {
    std::error_code ec;
    // The folder is replaced by a plain file of the same name. A later attempt to create the
    // folder or write below it then fails with "Not a directory", which also holds for root,
    // unlike a permission.
    fs::remove_all(g_saves_to_break, ec);
    // The temporary stream is closed at the end of the statement, so the file is in place before
    // the frame goes on.
    std::ofstream(g_saves_to_break) << "in the way";
  }
  if (frame == 30 && g_escape_at_30) {
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.state = SDL_PRESSED;
    escape.key.keysym.sym = SDLK_ESCAPE;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    // SDL copies the event into its queue, so a local variable is enough.
    SDL_PushEvent(&escape);
  }
}
int run_losing_the_save(int count, char** args, const halvern::RunOptions& options) {
  // The options come in as const, so a copy takes the hook; the other settings pass on as
  // game_main made them.
  halvern::RunOptions o = options;
  o.on_frame_start = &break_the_saves;
  return halvern::run_game(count, args, o);
}

}  // namespace

// A save not written at exit: every windowed run says so in the box, whatever its arguments (its
// user may have no terminal to read); a headless one has standard error and its exit code alone.
TEST(Entry, ASaveNotWrittenAtExitIsShownAfterEveryWindowedRun) {
  // The dummy driver opens a window without a screen, so the windowed runs really start, unlike
  // with the unknown driver name used above.
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  const std::vector<std::uint8_t> rom = halvern::test::load_guest_rom("demo");
  const std::vector<std::uint8_t> bios = halvern::test::load_guest_rom("test_bios");
  const std::vector<std::string> images = {
      "--rom", halvern::test::guest_path("demo", ".gba"), "--bios", halvern::test::guest_path("test_bios", ".gba"),
      "--bios-sha1", gba::sha1(bios.data(), bios.size()).hex(), "--rom-sha1", gba::sha1(rom.data(), rom.size()).hex()};
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the images
    // Also decides how the run ends: Escape at frame 30 for a window, the --frames limit for a
    // headless run.
    bool window;
    bool break_save;
    int rc;
    bool shown;
  } cases[] = {
      {"--rom in a window", {"--window"}, true, true, 1, true},
      {"--rom, a window by default", {}, true, true, 1, true},
      {"bare launch", {}, true, true, 1, true},
      {"--rom headless", {"--no-window", "--frames", "30"}, false, true, 1, false},
      {"--rom in a window, save written", {"--window"}, true, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir exe_dir;
    TempDir work;
    ScopedCwd cwd(work.path());
    const std::string prog = exe_dir.file("orvikan");
    // The case is picked by its name, so a change of that text in the table must be made here too.
    const bool bare = std::string(c.name) == "bare launch";
    const std::string saves = (exe_dir.path() / "saves").string();
    // The bare launch has to find the default name by itself; the others are given s.sav through
    // --save.
    const std::string save = saves + (bare ? "/orvikan_usa.sav" : "/s.sav");
    // The folder exists at the start, so set-up succeeds and the failure comes only after frame
    // 10.
    fs::create_directories(saves);
    std::vector<std::string> args = {prog};
    g_handed_over.clear();
    if (bare) {
      g_handed_over = images;
    } else {
      args.insert(args.end(), images.begin(), images.end());
      args.insert(args.end(), {"--save", save});
      args.insert(args.end(), c.args.begin(), c.args.end());
    }
    g_saves_to_break = c.break_save ? saves : "";
    g_escape_at_30 = c.window;
    r = Refusals{};
    // The recorded refusal is shared by the whole process, so one left by an earlier test is
    // dropped here.
    halvern::clear_start_refusal();
    const ovk::EntrySteps steps{&handing_preboot, &passing_validate, &no_hooks, &run_losing_the_save, &record_box};
    Argv argv(args);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ovk::game_main(argv.argc(), argv.argv(), steps), c.rc);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    g_saves_to_break.clear();
    const std::string failure = "could not create save directory " + saves + ": Not a directory";
    std::vector<std::string> shown;
    // The box names the save file first and then the cause, while standard error carries the cause
    // alone behind the runtime's tag.
    if (c.shown) shown.push_back("Orvikan|The save was not written to " + save + ": " + failure);
    EXPECT_EQ(r.shown, shown) << err;
    if (c.break_save) {
      EXPECT_NE(err.find("[halvern:runtime] " + failure + "\n"), std::string::npos) << err;
    } else {
      // The counterpart: with the folder left in place the save must really be on disk, so the
      // empty box is not hiding a loss.
      EXPECT_TRUE(fs::is_regular_file(save)) << err;
    }
  }
}

// The box is as wide as its longest line: every line fits the screen, words stay whole where
// they can and a path longer than a line is cut.
TEST(Entry, RefusalBoxTextFitsTheScreen) {
  // The path is 11 + 100 + 9 = 120 characters, longer than the widest line allowed below, so it
  // has to be cut at each width.
  const std::string path = "/home/user/" + std::string(100, 'p') + "/bios.bin";
  const std::string text = "BIOS identity rejected: " + path + ": SHA-1 does not match the retail BIOS\nsecond line";
  const struct {
    int width;
    // The longest line allowed for that screen width. A width of 0 gives the same 80 columns as
    // 800, and even 200 still leaves 32.
    size_t columns;
  } cases[] = {{800, 80}, {640, 72}, {0, 80}, {200, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string wrapped = ovk::wrap_for_screen(text, c.width);
    std::string joined;
    size_t at = 0;
    // The test is "<=" so that an empty last line after a final newline is looked at too. The loop
    // ends because the last line sets at to one past the size.
    while (at <= wrapped.size()) {
      const size_t end = std::min(wrapped.find('\n', at), wrapped.size());
      const std::string line = wrapped.substr(at, end - at);
      EXPECT_LE(line.size(), c.columns) << line;
      // Lines are joined without a separator. Wrapping may turn a space into a line break or put a
      // break inside the path, so both texts are compared without spaces and newlines.
      joined += line;
      at = end + 1;
    }
    std::string spaceless = text;
    std::erase(spaceless, ' ');
    std::erase(spaceless, '\n');
    std::erase(joined, ' ');
    EXPECT_EQ(joined, spaceless) << "nothing lost";
    // These words take 23 characters, so they fit even in the 32 columns of the narrowest case.
    EXPECT_NE(wrapped.find("BIOS identity rejected:"), std::string::npos) << "short words stay whole";
    // A line break already in the text is kept as a break and not merged into the wrapped line
    // before it.
    EXPECT_NE(wrapped.find("\nsecond line"), std::string::npos);
  }
  // A text that fits comes back unchanged, with no newline added.
  EXPECT_EQ(ovk::wrap_for_screen("short text", 800), "short text");
}
