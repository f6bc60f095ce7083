// Execution control and machine state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "armv4t/interpreter.h"
#include "console_fixture.h"
#include "runtime/core/yield.h"

namespace {

using halvern::debug::TcpDebugServer;

TEST(DebugRunFrames, CountsAndKeys) {
  DebugConsole c;
  u64 frames = 0;
  c.ctx.sync_frames = &frames;
  int calls = 0, fail_at = 0;
  c.ctx.step = [&] {
    ++calls;
    // A failing call returns before the counter moves, so it shows in calls but not in frames.
    if (calls == fail_at) return false;
    ++frames;
    return true;
  };
  // With n at 0 the keys are still applied, though nothing is stepped.
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":0,"keyinput":"0x3FE"})"), R"({"ok":true,"frames":0,"frame":0})");
  EXPECT_EQ(c.bus->io.host_keys, 0x3FE);
  EXPECT_EQ(calls, 0);
  // 65535 is 0xFFFF; only the low ten bits are kept, which gives the 0x3FF checked below.
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":4,"keyinput":65535})"), R"({"ok":true,"frames":4,"frame":4})");
  EXPECT_EQ(c.bus->io.host_keys, 0x3FF);
  calls = 0;
  fail_at = 3;
  // Calls 1 and 2 succeed and call 3 fails, which ends the run early. The reply counts the 2
  // finished frames, and the frame counter goes from 4 to 6.
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":10})"), R"({"ok":false,"frames":2,"frame":6})");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":1000001})"), R"({"ok":false,"error":"n too large"})");
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames"})"), R"({"ok":false,"error":"missing n"})");

  // Keys need the bus; nothing is stepped without one.
  c.ctx.bus = nullptr;
  calls = 0;
  EXPECT_EQ(c.ask(R"({"cmd":"run_frames","n":2,"keyinput":1})"), R"({"ok":false,"error":"bus unavailable"})");
  EXPECT_EQ(calls, 0);
}

// The callback changes the registers and both cycle counters, so the reply shows whether they are
// read after the step and not before it.
TEST(DebugStepping, StepInstAndRegisters) {
  DebugConsole c;
  for (u32 i = 0; i < 16; ++i) c.cpu.R[i] = 100 + i;
  c.cpu.cpsr = 0x6000001F;
  u64 elapsed = 5000;
  u32 last = 7;
  c.ctx.cycles_elapsed = &elapsed;
  c.ctx.last_step_cycles = &last;
  c.ppu->frame_count = 3;  // the frame number without a frame counter
  c.ctx.step_inst = [&](std::string&) {
    c.cpu.R[15] += 2;
    elapsed += 9;
    last = 9;
    return true;
  };
  // R15 was 100 + 15 and the step added 2, so pc is 117. The step's own cost of 9 comes from
  // last_step_cycles, and 5000 + 9 gives 5009. The CPSR value is 0x6000001F in decimal.
  EXPECT_EQ(c.ask(R"({"cmd":"step_inst"})"),
            R"({"ok":true,"pc":117,"frame":3,"cycles":9,"cycles_elapsed":5009,"r0":100,"r1":101,"r2":102,"r3":103,)"
            R"("r4":104,"r5":105,"r6":106,"r7":107,"r8":108,"r9":109,"r10":110,"r11":111,"r12":112,"r13":113,)"
            R"("r14":114,"cpsr":1610612767})");
  // Here the program counter goes by "r15", after r14, where the step_inst reply calls it "pc" and
  // puts it first.
  std::string regs = c.ask(R"({"cmd":"registers"})");
  EXPECT_NE(regs.find(R"("r14":114,"r15":117,"cpsr":1610612767})"), std::string::npos) << regs;

  // A refusal reads no guest state (the core may be running) and always says why, escaped
  // like every text in a reply.
  c.ctx.step_inst = [&](std::string& why) {
    why = "core \"busy\"";
    return false;
  };
  EXPECT_EQ(c.ask(R"({"cmd":"step_inst"})"), R"({"ok":false,"error":"core \"busy\""})");
  // Refuses without filling in a reason, so the server has to supply its own text.
  c.ctx.step_inst = [](std::string&) { return false; };
  EXPECT_EQ(c.ask(R"({"cmd":"step_inst"})"), R"({"ok":false,"error":"step_inst refused"})");

  // With no processor state at all the reply has no register members.
  c.ctx.cpu = nullptr;
  c.ctx.step_inst = [](std::string&) { return true; };
  // The pc falls back to 0, while the frame and the cycle counts still come from their own
  // pointers.
  EXPECT_EQ(c.ask(R"({"cmd":"step_inst"})"), R"({"ok":true,"pc":0,"frame":3,"cycles":9,"cycles_elapsed":5009})");
}

// The interpreter keeps its status flags in another bit order than the architectural CPSR, so the
// reply has to repack them.
TEST(DebugStepping, InterpreterStateIsPackedLikeTheBridge) {
  DebugConsole c;
  armv4t::CPUState interp;
  interp.r[15] = 0x08000100;
  const u8 raw[2] = {0x41, 0x1F};  // N and T; system mode
  // Bits 0 and 6 of the first byte must come out as bits 31 and 5, and the second byte as the mode
  // in the low bits: 0x80000000 | 0x20 | 0x1F = 0x8000003F.
  std::memcpy(&interp.cpsr, raw, 2);
  // With cpu null, the interpreter's state is the one source of registers left.
  c.ctx.cpu = nullptr;
  c.ctx.interp_cpu = &interp;
  std::string regs = c.ask(R"({"cmd":"registers"})");
  EXPECT_NE(regs.find(R"("r15":134217984,"cpsr":2147483711})"), std::string::npos) << regs;  // 0x8000003F
}

// Each counter gets a different value, so two pointers swapped in the reply would show. For
// example, steps points at v[4] and must read 5, although it is printed first.
TEST(DebugCounters, EachFromItsPointer) {
  DebugConsole c;
  u64 v[7] = {1, 2, 3, 4, 5, 6, 7};
  u32 last = 8;
  c.ctx.irq_entries = &v[0];
  c.ctx.swi_entries = &v[1];
  c.ctx.halt_steps = &v[2];
  c.ctx.vblank_irqs_raised = &v[3];
  c.ctx.steps = &v[4];
  c.ctx.cycles_elapsed = &v[5];
  c.ctx.sync_frames = &v[6];
  c.ctx.last_step_cycles = &last;
  EXPECT_EQ(c.ask(R"({"cmd":"counters"})"),
            R"({"ok":true,"steps":5,"irq_entries":1,"swi_entries":2,"halt_steps":3,"vblank_irqs_raised":4,)"
            R"("cycles_elapsed":6,"last_step_cycles":8,"sync_frames":7})");
}

TEST(DebugRunControl, StatusCallables) {
  DebugConsole c;
  std::string state = R"({"ok":true,"run":"running"})";
  // Reads state by reference, so what the pause callable stores is seen by the next status call.
  c.ctx.run_status = [&] { return state; };
  c.ctx.pause = [&] { state = R"({"ok":true,"run":"paused","frame":1})"; };
  EXPECT_EQ(c.ask(R"({"cmd":"run_status"})"), R"({"ok":true,"run":"running"})");
  // The pause callable returns nothing; its reply is the status text fetched after it ran, which
  // is why "frame":1 appears.
  EXPECT_EQ(c.ask(R"({"cmd":"pause"})"), R"({"ok":true,"run":"paused","frame":1})");
  // An empty status text is treated like a missing callable.
  c.ctx.run_status = [] { return std::string(); };
  EXPECT_EQ(c.ask(R"({"cmd":"run_status"})"), R"({"ok":false,"error":"no run_status"})");
  c.ctx.misses_query = [] { return std::string(R"({"ok":true,"misses":[]})"); };
  EXPECT_EQ(c.ask(R"({"cmd":"misses"})"), R"({"ok":true,"misses":[]})");
}

TEST(DebugInputs, KeysAndBreakAddress) {
  DebugConsole c;
  EXPECT_EQ(c.ask(R"({"cmd":"set_keyinput","value":"0xFFFE"})"), R"({"ok":true})");
  // 0xFFFE cut to ten bits is 0x3FE, the same mask that run_frames applies.
  EXPECT_EQ(c.bus->io.host_keys, 0x3FE);
  EXPECT_EQ(c.ask(R"({"cmd":"set_keyinput"})"), R"({"ok":false,"error":"missing value"})");

  TcpDebugServer::Context bare;  // the break address needs nothing
  // The value is wider than 32 bits; the top part is dropped, so 0x108000123 arms 0x08000123.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"set_break_pc","value":"0x108000123"})"), R"({"ok":true})");
  EXPECT_EQ(g_runtime_break_pc, 0x08000123u);
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"set_break_pc"})"), R"({"ok":false,"error":"missing value"})");
  // A request without a value must leave the armed address as it was.
  EXPECT_EQ(g_runtime_break_pc, 0x08000123u);
  // The break address is a global that outlives this test, so it is put back to 0.
  // GuestStateIsTouchedOnlyInsideTheHold also expects to find 0 there.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"set_break_pc","value":0})"), R"({"ok":true})");
  EXPECT_EQ(g_runtime_break_pc, 0u);
}

TEST(DebugSymbols, NamesAreEscaped) {
  static const GbaSymbolEntry rows[] = {
      {0x08000000, 0x100, "Start"},
      {0x08000200, 0x10, "odd\"name\\with\ttab"},
  };
  gba_symbol_register_cart(rows, 2);
  TcpDebugServer::Context bare;
  // 0x08000010 lies 0x10 bytes into the first row, hence offset 16. No data symbols are registered
  // here, so data_name is null.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"symbol","addr":"0x08000010"})"),
            R"({"ok":true,"addr":134217744,"name":"Start","offset":16,"data_name":null,"data_offset":0})");
  // The lookup uses the low 32 bits, 0x08000204, which is 4 bytes into the second row, but "addr"
  // echoes the full number that was asked for.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"symbol","addr":"0x108000204"})"),
            R"({"ok":true,"addr":4429185540,"name":"odd\"name\\with\ttab","offset":4,"data_name":null,"data_offset":0})");
  // Address 4096 lies below both rows, so the name is null and the offset 0.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"symbol","addr":4096})"),
            R"({"ok":true,"addr":4096,"name":null,"offset":0,"data_name":null,"data_offset":0})");
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"symbol"})"), R"({"ok":false,"error":"missing addr"})");
  // The symbol table is global too; registering an empty one keeps these rows out of later tests.
  gba_symbol_register_cart(nullptr, 0);
}

TEST(DebugSaveStates, CallablesAndTheirTexts) {
  DebugConsole c;
  std::string last_path;
  bool succeed = true;
  std::string fail_text;
  // Writes fail_text on success as well, so a text left in error must not turn a good save into a
  // failure.
  c.ctx.savestate_save = [&](const std::string& path, std::string& error) {
    last_path = path;
    error = fail_text;
    return succeed;
  };
  // The reply reads the guest where the load calls back, not after it: the guest runs on.
  c.ctx.savestate_load = [&](const std::string& path, std::string& error, const std::function<void()>& read_after) {
    // Reuses the save callable for the path, the error text and the outcome, so succeed and
    // fail_text steer both commands.
    if (!c.ctx.savestate_save(path, error)) return false;
    // The pc and the frame in the reply are captured inside this call, so it has to come before
    // the two changes below.
    read_after();
    c.cpu.R[15] += 4;
    // sync_frames is assigned further down. That works because the pointer is followed when a load
    // runs, not when the lambda is made.
    ++*c.ctx.sync_frames;
    return true;
  };
  c.ctx.fp_save = [&](const std::string& path) {
    last_path = path;
    return 12u;
  };
  u64 frames = 9;
  c.ctx.sync_frames = &frames;
  c.cpu.R[15] = 0x08000040;

  // The path is unescaped on the way in and escaped again on the way out, so the callable gets
  // single backslashes and a bare quote.
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"C:\\states\\a\"1"})"),
            R"({"ok":true,"saved":"C:\\states\\a\"1"})");
  EXPECT_EQ(last_path, "C:\\states\\a\"1");
  // An empty path is refused in the same way as an absent one.
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":""})"), R"({"ok":false,"error":"missing path"})");
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load"})"), R"({"ok":false,"error":"missing path"})");
  // Captured before the fake guest moves on: 134217792 is 0x08000040. The next load finds the
  // state 4 bytes and one frame further.
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"s"})"), R"({"ok":true,"pc":134217792,"frame":9})");
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"s"})"), R"({"ok":true,"pc":134217796,"frame":10})");
  EXPECT_EQ(c.ask(R"({"cmd":"fp_save","path":"f.gfp"})"), R"({"ok":true,"count":12})");
  EXPECT_EQ(last_path, "f.gfp");
  EXPECT_EQ(c.ask(R"({"cmd":"fp_save"})"), R"({"ok":false,"error":"missing path"})");

  succeed = false;
  // fail_text is still empty, so the reply falls back to a text built from the command name.
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_save","path":"s"})"), R"({"ok":false,"error":"savestate_save failed"})");
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"s"})"), R"({"ok":false,"error":"savestate_load failed"})");
  fail_text = "snapshot: cannot open \"s\"\n";
  EXPECT_EQ(c.ask(R"({"cmd":"savestate_load","path":"s"})"),
            R"({"ok":false,"error":"snapshot: cannot open \"s\"\n"})");
}

TEST(DebugStateHash, FollowsMemoriesAndClock) {
  DebugConsole c;
  const std::string first = c.ask(R"({"cmd":"state_hash"})");
  // Asking must not disturb the state, or two hashes in a row would differ.
  EXPECT_EQ(c.ask(R"({"cmd":"state_hash"})"), first);
  auto hash_of = [&](const std::string& reply) { return DebugConsole::parsed(reply).str("hash", ""); };
  const std::string base = hash_of(first);
  // Sixteen hex digits make a 64-bit hash. This is an ASSERT because the comparisons below would
  // mean nothing with an empty base.
  ASSERT_EQ(base.size(), 16u);

  // Each memory enters its own hash and the combined one.
  struct Poke {
    u8* byte;
    const char* key;
  };
  // The IWRAM, VRAM and OAM offsets are the last byte of each memory, so a hash that stops short
  // would miss the change.
  const Poke pokes[] = {{&c.bus->iwram[0x7FFF], "iwram"},
                        {&c.bus->ewram[0x100], "ewram"},
                        {&c.bus->vram[0x17FFF], "vram"},
                        {&c.bus->pal[0], "pal"},
                        {&c.bus->oam[0x3FF], "oam"}};
  for (const Poke& p : pokes) {
    const std::string before = DebugConsole::parsed(first).str(p.key, "");
    *p.byte ^= 1;
    // One bit is flipped for this reply and flipped back after the checks, so each round differs
    // from the first state in a single memory.
    const std::string reply = c.ask(R"({"cmd":"state_hash"})");
    EXPECT_NE(DebugConsole::parsed(reply).str(p.key, ""), before) << p.key;
    EXPECT_NE(hash_of(reply), base) << p.key;
    *p.byte ^= 1;
  }
  // With each bit restored, the whole reply matches again: the hash follows the contents, not the
  // history of writes.
  EXPECT_EQ(c.ask(R"({"cmd":"state_hash"})"), first);

  const u64 saved = g_runtime_cycles;
  g_runtime_cycles = saved + 1;
  const std::string later = c.ask(R"({"cmd":"state_hash"})");
  // The clock is global, so it is restored before any check can fail.
  g_runtime_cycles = saved;
  EXPECT_NE(hash_of(later), base);
  EXPECT_EQ(DebugConsole::parsed(later).num("cycles", -1), static_cast<double>(saved + 1));

  // Empty memories and a zero clock: the 64-bit FNV-1a with this basis over 32 KiB of zeros.
  u64 h = 0x14650FB0739D0383ull;
  // FNV-1a XORs in a byte and then multiplies. A zero byte leaves the XOR without effect, so
  // 0x8000 multiplications, wrapping at 64 bits, are the whole hash.
  for (int i = 0; i < 0x8000; ++i) h *= 0x100000001B3ull;
  // Sixteen digits and the terminator.
  char expect[17];
  std::snprintf(expect, sizeof expect, "%016llx", static_cast<unsigned long long>(h));
  EXPECT_EQ(DebugConsole::parsed(first).str("iwram", ""), expect);
}

TEST(DebugPicture, PpuStateReadsTheRegisterFile) {
  DebugConsole c;
  c.ppu->frame_count = 77;
  c.bus->io.write16(0x00, 0x1F40);
  c.bus->io.write16(0x0C, 0x1234);  // BG2CNT
  c.bus->io.write16(0x1A, 0x0055);  // BG2VOFS
  c.bus->io.write32(0x28, 0x0ABCDEF0);  // BG2X, 28 bits
  c.bus->io.write16(0x54, 0x0010);      // BLDY
  const std::string reply = c.ask(R"({"cmd":"ppu_state"})");
  const auto v = DebugConsole::parsed(reply);
  // 0x1F40 is 8000 in decimal. The rfind from position 0 makes this a test of how the reply
  // begins.
  EXPECT_EQ(reply.rfind(R"({"ok":true,"frame":77,"dispcnt":8000,"dispstat":)", 0), 0u) << reply;
  EXPECT_EQ(v.num("bg2cnt", -1), 0x1234);
  EXPECT_EQ(v.num("bg2vofs", -1), 0x55);
  // Bit 27 is set in this value, the sign bit of a 28-bit number, yet the reply gives the stored
  // bits without sign extension.
  EXPECT_EQ(v.num("bg2x", -1), 0x0ABCDEF0);
  EXPECT_EQ(v.num("bldy", -1), 0x10);
  // "frame" is among these 39 members. A key added or dropped changes the count, which the sampled
  // order check below could miss.
  EXPECT_EQ(v.members.size(), 39u);  // "ok" and 38 registers
  // Keys in the documented order.
  const char* order[] = {"bg0cnt", "bg0hofs", "bg0vofs", "bg1cnt", "bg3vofs", "bg2pa", "bg2x",   "bg2y",  "bg3pa",
                         "bg3y",   "win0h",   "win1v",   "winin",  "winout",  "mosaic", "bldcnt", "bldalpha", "bldy"};
  size_t at = 0;
  for (const char* k : order) {
    // The quotes and the colon make the search match a whole key and not part of another one.
    size_t p = reply.find(std::string("\"") + k + "\":");
    ASSERT_NE(p, std::string::npos) << k;
    EXPECT_GT(p, at) << k;
    at = p;
  }
}

TEST(DebugPicture, ScreenshotLatchedOrRendered) {
  DebugConsole c;
  // Nothing latched: the frame is rendered; forced blank shows white.
  c.bus->io.write16(0x00, 0x0080);
  std::string reply = c.ask(R"({"cmd":"screenshot"})");
  auto v = DebugConsole::parsed(reply);
  EXPECT_EQ(v.num("w", 0), 240);
  EXPECT_EQ(v.num("h", 0), 160);
  std::string data = v.str("data", "");
  // 240 * 160 pixels with 3 bytes each and 2 hex digits per byte give 230400.
  ASSERT_EQ(data.size(), 230400u);
  EXPECT_EQ(data.substr(0, 6), "ffffff");

  // A latched frame is sent as it is, with the margins of the view.
  c.ppu->set_view_margins(8, 8, 0, 0);
  c.ppu->frame_latched = true;
  // Read after the margins are set, so that the pattern fills the widened frame of 8 + 240 + 8 =
  // 256 pixels per line.
  const u32 bytes = c.ppu->view_bytes();
  // The product is cut to a byte, and the first four are 0, 7, 14 and 21, sent as 00070e15.
  for (u32 i = 0; i < bytes; ++i) c.ppu->latched_frame[i] = static_cast<u8>(i * 7);
  reply = c.ask(R"({"cmd":"screenshot"})");
  v = DebugConsole::parsed(reply);
  EXPECT_EQ(v.num("w", 0), 256);
  data = v.str("data", "");
  ASSERT_EQ(data.size(), 2u * bytes);
  EXPECT_EQ(data.substr(0, 8), "00070e15");
  char tail[3];
  std::snprintf(tail, sizeof tail, "%02x", static_cast<u8>((bytes - 1) * 7));
  EXPECT_EQ(data.substr(data.size() - 2), tail);
}

TEST(DebugMapper, MatrixState) {
  DebugConsole c;
  gba::GbaMatrixMemory& m = c.bus->matrix;
  m.enabled = true;
  m.command = 0x11;
  m.physical = 0x200;
  m.virtual_addr = 0x400;
  m.size = 0x600;
  m.command_count = 3;
  // Sixteen different pages, 512 bytes apart up to 7680, show a mapping that is out of place or
  // left out.
  for (u32 i = 0; i < 16; ++i) m.pages[i] = i * 0x200;
  EXPECT_EQ(c.ask(R"({"cmd":"matrix_state"})"),
            R"({"ok":true,"active":true,"command":17,"physical":512,"virtual":1024,"size":1536,"commands":3,)"
            R"("mappings":[0,512,1024,1536,2048,2560,3072,3584,4096,4608,5120,5632,6144,6656,7168,7680]})");
}

}  // namespace
