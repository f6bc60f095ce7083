// Request reading, reply writing and the order in which commands are recognised.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "runtime/core/yield.h"

namespace {

using halvern::debug::extract_string;
using halvern::debug::extract_uint;
using halvern::debug::TcpDebugServer;

TEST(DebugArguments, ExtractUint) {
  struct Case {
    std::string line;
    bool found;
    u64 value;
  };
  // Digits are read up to the first character that does not fit, so 12abc gives 12. 0x or 0X
  // selects hex, but needs at least one digit after it, and a leading zero does not get in the
  // way. A number of 2^64 wraps to 0 and still counts as found.
  const Case cases[] = {
      {R"({"n":12})", true, 12},
      {R"({"n": "0x1F"})", true, 31},
      {R"({"n":0X1f})", true, 31},
      {R"({"n":007})", true, 7},
      {R"({"n":12abc})", true, 12},
      {R"({"n":0})", true, 0},
      {R"({"n":-3})", false, 0},
      {R"({"n":)", false, 0},
      {R"({"n":0xzz})", false, 0},
      {R"({"n":18446744073709551616})", true, 0},  // wraps
      {R"({"m":5})", false, 0},
      {R"("n" and later "x":9)", true, 9},  // the colon after the key, wherever it is
      {R"({"n"})", false, 0},
  };
  for (const auto& c : cases) {
    // A value none of the cases can produce: when nothing is found, out must keep it.
    u64 out = 777;
    EXPECT_EQ(extract_uint(c.line, "\"n\"", out), c.found) << c.line;
    EXPECT_EQ(out, c.found ? c.value : 777) << c.line;
  }
  u64 out = 0;
  // With an empty key the first colon in the line decides where the number starts.
  EXPECT_TRUE(extract_uint("x:42", "", out));  // an empty key searches from the start
  EXPECT_EQ(out, 42u);
}

TEST(DebugArguments, ExtractString) {
  struct Case {
    std::string line;
    bool found;
    std::string value;
  };
  // The lines are raw strings, so the backslashes reach the parser as written. A backslash just
  // lets the next character through: \" gives a quote, and \n gives the letter n, not a line
  // break. Text without an opening or a closing quote is refused.
  const Case cases[] = {
      {R"({"path":"a\"b"})", true, "a\"b"},
      {R"({"path":  "x\\y"})", true, "x\\y"},
      {R"({"path":"a\nb"})", true, "anb"},  // no escape is decoded further
      {R"({"path":""})", true, ""},
      {R"({"path":x})", false, ""},
      {R"({"path":"open)", false, ""},
      {R"({"nopath":1})", false, ""},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(extract_string(c.line, "\"path\"", out), c.found) << c.line;
    // After a failure the content of out is left unchecked, so callers should not depend on it.
    if (c.found) {
      EXPECT_EQ(out, c.value) << c.line;
    }
  }
}

TEST(DebugReplies, HexAndErrors) {
  std::string out = "x";
  const u8 bytes[] = {0x00, 0xAB};
  // Appends to what is already in the buffer; the x stays in front.
  halvern::debug::json_emit_hex(out, bytes, 2);
  EXPECT_EQ(out, "x\"00ab\"");
  out.clear();
  halvern::debug::json_emit_hex(out, bytes, 0);
  EXPECT_EQ(out, "\"\"");
  // The buffer still holds the two quotes from above, yet the result is the error object alone:
  // emit_error replaces the text instead of appending.
  halvern::debug::emit_error(out, "say \"hi\"\n");
  EXPECT_EQ(out, R"({"ok":false,"error":"say \"hi\"\n"})");
}

TEST(DebugReplies, HttpLookingLines) {
  struct Case {
    std::string line;
    bool http;
  };
  // Two signs are covered: an upper-case method in front of a path, even without a version, and an
  // HTTP version, even after a JSON object. A slash by itself, inside JSON or after a lower-case
  // word, is not enough.
  const Case cases[] = {
      {"GET / HTTP/1.1", true},
      {"POST /api HTTP/1.0", true},
      {"OPTIONS /", true},
      {"GET http://127.0.0.1:7000/ HTTP/1.1", true},
      {"{\"cmd\":\"ping\"} HTTP/1.1", true},
      {"ping", false},
      {"{\"cmd\":\"read_ewram\",\"addr\":\"/\"}", false},
      {"get / x", false},
      {" /", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(halvern::debug::looks_like_http_request(c.line), c.http) << c.line;
}

TEST(DebugDispatch, RecognitionOrder) {
  DebugConsole c;
  int steps = 0, pauses = 0;
  // Reports success without moving the frame counter, so the replies below stay at 41.
  c.ctx.step = [&] { ++steps; return true; };
  c.ctx.pause = [&] { ++pauses; };
  u64 frames = 41;
  c.ctx.sync_frames = &frames;
  struct Case {
    std::string line;
    std::string reply;
  };
  // Commands are recognised by words in the line, not by the value of "cmd" alone. The line that
  // holds both "pause" and "step" is therefore taken as a step, and a further "emu_x" key makes
  // "frame" unknown. Case and a leading space matter as well. Changing the order of recognition
  // would change these replies.
  const std::vector<Case> cases = {
      {"ping", R"({"ok":true,"who":"halvern_native"})"},
      {R"({"cmd":"ping"})", R"({"ok":true,"who":"halvern_native"})"},
      {" ping", R"({"ok":false,"error":"unknown command"})"},
      {"", R"({"ok":false,"error":"unknown command"})"},
      {R"({"cmd":"PING"})", R"({"ok":false,"error":"unknown command"})"},
      {R"({"cmd":"pause","also":"step"})", R"({"ok":true,"frame":41})"},
      {R"({"cmd":"frame"})", R"({"ok":true,"frame":41})"},
      {R"({"cmd":"frame","emu_x":1})", R"({"ok":false,"error":"unknown command"})"},
      {R"({"cmd":"step_to_vblank"})", R"({"ok":true,"frame":41})"},
      {R"({"cmd":"pause"})", R"({"ok":true,"run":"paused"})"},
      {R"({"cmd":"resume"})", R"({"ok":true,"run":"running"})"},
      {R"({"cmd":"continue"})", R"({"ok":true,"run":"running"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.ask(k.line), k.reply) << k.line;
  // The two steps are the mixed pause and step line and step_to_vblank.
  EXPECT_EQ(steps, 2);
  // Just the plain pause line got as far as the callable.
  EXPECT_EQ(pauses, 1);
}

TEST(DebugDispatch, NothingWired) {
  // Has no pointers and no callables, so each command has to notice by itself what it lacks.
  TcpDebugServer::Context empty;
  struct Case {
    std::string line;
    std::string reply;
  };
  // The missing callable or unit is reported before a missing argument: run_frames has no "n" here
  // and savestate_load no "path". Pause, resume, frame and counters answer ok all the same, with
  // fixed texts or zeros. The fp_save reply needs the R"x( delimiter because its text contains a
  // bracket followed by a quote, which would end a plain raw string.
  const std::vector<Case> cases = {
      {R"({"cmd":"run_frames"})", R"({"ok":false,"error":"step callback not wired"})"},
      {R"({"cmd":"step"})", R"({"ok":false,"error":"step callback not wired"})"},
      {R"({"cmd":"step_inst"})", R"({"ok":false,"error":"step_inst callback not wired"})"},
      {R"({"cmd":"misses"})", R"({"ok":false,"error":"misses_query callback not wired"})"},
      {R"({"cmd":"savestate_save","path":"a"})", R"({"ok":false,"error":"savestate_save callback not wired"})"},
      {R"({"cmd":"savestate_load"})", R"({"ok":false,"error":"savestate_load callback not wired"})"},
      {R"({"cmd":"fp_save","path":"a"})",
       R"x({"ok":false,"error":"fp_save callback not wired (insn fingerprinting unavailable)"})x"},
      {R"({"cmd":"runtime_trace"})", R"({"ok":false,"error":"runtime trace unavailable"})"},
      {R"({"cmd":"run_status"})", R"({"ok":false,"error":"no run_status"})"},
      {R"({"cmd":"pause"})", R"({"ok":true,"run":"paused"})"},
      {R"({"cmd":"resume"})", R"({"ok":true,"run":"running"})"},
      {R"({"cmd":"registers"})", R"({"ok":false,"error":"cpu unavailable"})"},
      {R"({"cmd":"read_ewram","addr":0,"len":1})", R"({"ok":false,"error":"bus unavailable"})"},
      {R"({"cmd":"read_io","addr":0,"len":1})", R"({"ok":false,"error":"bus unavailable"})"},
      {R"({"cmd":"set_keyinput","value":1})", R"({"ok":false,"error":"bus unavailable"})"},
      {R"({"cmd":"audio_state"})", R"({"ok":false,"error":"bus unavailable"})"},
      {R"({"cmd":"state_hash"})", R"({"ok":false,"error":"bus unavailable"})"},
      {R"({"cmd":"matrix_state"})", R"({"ok":false,"error":"bus unavailable"})"},
      {R"({"cmd":"ppu_state"})", R"({"ok":false,"error":"ppu unavailable"})"},
      {R"({"cmd":"screenshot"})", R"({"ok":false,"error":"ppu unavailable"})"},
      {R"({"cmd":"frame"})", R"({"ok":true,"frame":0})"},
      {R"({"cmd":"counters"})",
       R"({"ok":true,"steps":0,"irq_entries":0,"swi_entries":0,"halt_steps":0,"vblank_irqs_raised":0,"cycles_elapsed":0,"last_step_cycles":0,"sync_frames":0})"},
      {R"({"cmd":"step_inst"})", R"({"ok":false,"error":"step_inst callback not wired"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(DebugConsole::ask_with(empty, k.line), k.reply) << k.line;

  // A bus alone is not enough for the picture commands.
  DebugConsole c;
  // The bus stays wired, so the refusal must come from the missing PPU.
  c.ctx.ppu = nullptr;
  EXPECT_EQ(c.ask(R"({"cmd":"ppu_state"})"), R"({"ok":false,"error":"ppu unavailable"})");
}

TEST(DebugDispatch, PreDispatchSeesEveryLineFirst) {
  DebugConsole c;
  std::vector<std::string> seen;
  c.ctx.pre_dispatch = [&](const std::string& line, std::string& reply) {
    seen.push_back(line);
    if (line.find("\"touch\"") == std::string::npos) {
      // The hook declines but leaves text behind; the ping reply below shows that this text is
      // thrown away.
      reply = "garbage left by the hook";
      return false;
    }
    reply = R"({"ok":true,"touched":1})";
    return true;
  };
  // The server has no such command of its own, so the hook's reply goes out as it stands.
  EXPECT_EQ(c.ask(R"({"cmd":"touch"})"), R"({"ok":true,"touched":1})");
  EXPECT_EQ(c.ask("ping"), R"({"ok":true,"who":"halvern_native"})");
  // Two entries: the line that the hook answered and the one that it passed on.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "ping");
}

TEST(DebugDispatch, QuitSetsTheFlag) {
  DebugConsole c;
  bool quit = false;
  EXPECT_EQ(c.ask(R"({"cmd":"quit"})", &quit), R"({"ok":true,"bye":true})");
  EXPECT_TRUE(quit);
  c.ask("ping", &quit);
  // The flag belongs to one request; it was true after quit and the ping sets it back to false.
  EXPECT_FALSE(quit);
}

// Whatever reads or writes guest state goes through the front end's hold, which runs it where
// the guest stands still; a refusal carries only the reason, as a refused step_inst does.
TEST(DebugDispatch, GuestStateIsTouchedOnlyInsideTheHold) {
  DebugConsole c;
  int steps = 0;
  c.ctx.step = [&] { ++steps; return true; };
  // These callables do the least that lets their commands succeed in the second pass, when the
  // hold lets them through.
  c.ctx.step_inst = [](std::string&) { return true; };
  c.ctx.fp_save = [](const std::string&) { return 3u; };
  c.ctx.trace_copy = [](RuntimeTraceEntry*, u32) { return 0u; };
  c.ctx.misses_query = [] { return std::string(R"({"ok":true,"misses":[]})"); };
  c.ctx.run_status = [] { return std::string(R"({"ok":true,"run":"running"})"); };
  int held = 0;
  bool refuse = true;
  // Stands in for the front end. When refusing it returns without calling read, so a command that
  // changes something outside the callback is caught by the checks after the loop.
  c.ctx.hold_guest = [&](const std::function<void()>& read, std::string& why) {
    ++held;
    if (refuse) {
      why = "held back";
      return false;
    }
    read();
    return true;
  };
  // run_frames is in this list because of its keys, which are written to the bus; the same command
  // without them is in the unheld list further down.
  const char* const kHeld[] = {
      R"({"cmd":"registers"})", R"({"cmd":"counters"})", R"({"cmd":"frame"})",
      R"({"cmd":"read_io","addr":0,"len":4})", R"({"cmd":"read_iwram","addr":0,"len":4})",
      R"({"cmd":"read_ewram","addr":0,"len":4})", R"({"cmd":"read_vram","addr":0,"len":4})",
      R"({"cmd":"read_pal","addr":0,"len":4})", R"({"cmd":"read_oam","addr":0,"len":4})",
      R"({"cmd":"screenshot"})", R"({"cmd":"ppu_state"})", R"({"cmd":"state_hash"})",
      R"({"cmd":"matrix_state"})", R"({"cmd":"m4a_dump"})", R"({"cmd":"audio_state"})",
      R"({"cmd":"audio_samples"})", R"({"cmd":"audio_cap","count":4})", R"({"cmd":"audio_trace"})",
      R"({"cmd":"runtime_trace"})", R"({"cmd":"cyc_anchor","pc":0})", R"({"cmd":"irq_cap"})",
      R"({"cmd":"mmio_cap"})", R"({"cmd":"fp_save","path":"x.fp"})", R"({"cmd":"misses"})",
      R"({"cmd":"set_keyinput","value":"0x3FE"})", R"({"cmd":"set_break_pc","value":"0x08000100"})",
      R"({"cmd":"run_frames","n":1,"keyinput":"0x3FE"})",
  };
  const u16 keys = c.bus->io.host_keys;
  for (const char* line : kHeld) {
    held = 0;
    EXPECT_EQ(c.ask(line), R"({"ok":false,"error":"held back"})") << line;
    // One hold per command: reading in two holds could mix two moments of a running guest.
    EXPECT_EQ(held, 1) << line;
  }
  // Refused, nothing was changed or stepped.
  EXPECT_EQ(c.bus->io.host_keys, keys);
  // Depends on the break address being 0 before this test, since it is a global.
  EXPECT_EQ(g_runtime_break_pc, 0u);
  // run_frames was refused while setting its keys, so it must not go on to step.
  EXPECT_EQ(steps, 0);

  refuse = false;
  for (const char* line : kHeld) {
    held = 0;
    // rfind from position 0 tests how the reply begins; the rest differs from command to command.
    EXPECT_EQ(c.ask(line).rfind("{\"ok\":true", 0), 0u) << line;
    EXPECT_EQ(held, 1) << line;
  }
  // The loop above armed a break address for real. It is cleared while the hold still accepts, as
  // this command is held too.
  EXPECT_EQ(c.ask(R"({"cmd":"set_break_pc","value":0})"), R"({"ok":true})");

  // Run control, stepping and what never changes while the guest runs are not held.
  refuse = true;
  held = 0;
  // With the hold refusing again, a command here that enters it would get an error instead of ok.
  for (const char* line : {"ping", R"({"cmd":"step"})", R"({"cmd":"step_inst"})", R"({"cmd":"resume"})",
                           R"({"cmd":"pause"})", R"({"cmd":"run_status"})", R"({"cmd":"symbol","addr":0})",
                           R"({"cmd":"m4a_detect"})", R"({"cmd":"run_frames","n":1})"})
    EXPECT_EQ(c.ask(line).rfind("{\"ok\":true", 0), 0u) << line;
  EXPECT_EQ(held, 0);
}

}  // namespace
