// Memory and I/O windows, the sound unit's rings and the execution rings.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "debug/server/debug_commands.h"

namespace {

using halvern::debug::TcpDebugServer;

TEST(DebugMemoryReads, WindowsAndBounds) {
  DebugConsole c;
  c.bus->ewram[0] = 0xDE;
  c.bus->ewram[3] = 0x01;
  c.bus->ewram[0x10] = 0x5A;
  c.bus->ewram[0x3FFFF] = 0x77;
  c.bus->vram[0x100] = 0xAB;
  c.bus->iwram[0x7FFF] = 0x42;
  struct Case {
    std::string line;
    std::string reply;
  };
  // An address may be absolute or an offset into its memory: 0x02000010 and 16 give the same
  // reply, and "base" is the absolute form. A range may end exactly at the end of the memory, as 4
  // bytes from 0x0203FFFC do, but not one byte beyond. A length of 0 is accepted even at the end
  // address. The length of 2^64 - 1 shows that address plus length must not wrap and pass the
  // check.
  const std::vector<Case> cases = {
      {R"({"cmd":"read_ewram","addr":"0x02000000","len":4})", R"({"ok":true,"base":33554432,"len":4,"data":"de000001"})"},
      {R"({"cmd":"read_ewram","addr":"0x0203FFFC","len":4})", R"({"ok":true,"base":33816572,"len":4,"data":"00000077"})"},
      {R"({"cmd":"read_ewram","addr":"0x0203FFFD","len":4})", R"({"ok":false,"error":"out of range"})"},
      {R"({"cmd":"read_ewram","addr":"0x02000010","len":1})", R"({"ok":true,"base":33554448,"len":1,"data":"5a"})"},
      {R"({"cmd":"read_ewram","addr":16,"len":1})", R"({"ok":true,"base":33554448,"len":1,"data":"5a"})"},
      {R"({"cmd":"read_vram","addr":"0x100","len":2})", R"({"ok":true,"base":100663552,"len":2,"data":"ab00"})"},
      {R"({"cmd":"read_oam","addr":"0x07000400","len":0})", R"({"ok":true,"base":117441536,"len":0,"data":""})"},
      {R"({"cmd":"read_iwram","addr":"0x03007FFF","len":1})", R"({"ok":true,"base":50364415,"len":1,"data":"42"})"},
      {R"({"cmd":"read_iwram","addr":"0x03008000","len":1})", R"({"ok":false,"error":"out of range"})"},
      {R"({"cmd":"read_iwram","addr":0,"len":18446744073709551615})", R"({"ok":false,"error":"out of range"})"},
      {R"({"cmd":"read_pal","addr":"0x05000000"})", R"({"ok":false,"error":"missing addr/len"})"},
      {R"({"cmd":"read_io","addr":"0x04000400","len":0})", R"({"ok":true,"base":67109888,"len":0,"data":""})"},
      {R"({"cmd":"read_io","addr":"0x04000400","len":1})", R"({"ok":false,"error":"out of range"})"},
      {R"({"cmd":"read_io","len":1})", R"({"ok":false,"error":"missing addr/len"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.ask(k.line), k.reply) << k.line;
  // The whole of EWRAM in one request, with two hex digits for each of its 262144 bytes.
  std::string all = c.ask(R"({"cmd":"read_ewram","addr":0,"len":262144})");
  EXPECT_EQ(DebugConsole::parsed(all).str("data", "").size(), 524288u);
}

TEST(DebugMemoryReads, IoShowsLiveStatusAndStoredTimerBytes) {
  DebugConsole c;
  c.ppu->line = 200;  // in VBlank
  c.ppu->dot = 260;   // in HBlank
  c.ppu->vcount = 200;
  // The high byte 0xC8 is 200, the line the PPU is on, so the match flag must read as set.
  c.bus->io.write16(0x04, 0xC808);  // VCount setting 200, VBlank IRQ enable
  c.bus->io.write16(0x100, 0xFF00);  // timer 0 reload
  // The stored low byte is 0x08; VBlank, HBlank and the line match add 1, 2 and 4, which gives
  // 0x0F. The bytes go out low first, then the line counter follows as c8 00.
  EXPECT_EQ(c.ask(R"({"cmd":"read_io","addr":"0x04000004","len":4})"),
            R"({"ok":true,"base":67108868,"len":4,"data":"0fc8c800"})");
  // Returns the reload value 0xFF00 as it was written, low byte first.
  EXPECT_EQ(c.ask(R"({"cmd":"read_io","addr":"0x04000100","len":2})"),
            R"({"ok":true,"base":67109120,"len":2,"data":"00ff"})");
}

// Produces one sample into both rings, as the sound unit does.
void produce(gba::GbaAudio& a, s16 mixed, s16 ch1 = 0, s16 direct_b = 0) {
  gba::GbaAudio::CapSample e;
  e.sample = mixed;
  e.tap.ch1 = ch1;
  e.tap.direct_b = direct_b;
  // The capture ring serves "audio_cap", which only looks; the output ring serves "audio_samples",
  // which takes samples out.
  a.cap_push(e);
  a.ring_push(mixed);
}

TEST(DebugSound, SamplesDrainTheOutputRing) {
  DebugConsole c;
  gba::GbaAudio& a = c.bus->audio;
  EXPECT_EQ(c.ask(R"({"cmd":"audio_samples"})"),
            R"({"ok":true,"rate":32768,"count":0,"samples_generated":0,"data":""})");
  produce(a, 0x1234);
  produce(a, -2);
  produce(a, 7);
  // A count of 0 removes nothing. samples_generated is a running total, so it stays at 3 in the
  // requests below while the ring empties.
  EXPECT_EQ(c.ask(R"({"cmd":"audio_samples","count":0})"),
            R"({"ok":true,"rate":32768,"count":0,"samples_generated":3,"data":""})");
  // Each sample is two bytes, low byte first: 0x1234 becomes 3412, and -2, which is 0xFFFE,
  // becomes feff.
  EXPECT_EQ(c.ask(R"({"cmd":"audio_samples","samples":2})"),
            R"({"ok":true,"rate":32768,"count":2,"samples_generated":3,"data":"3412feff"})");
  // One sample is left, so one is returned whichever of the two keys is used.
  EXPECT_EQ(c.ask(R"({"cmd":"audio_samples","max":5,"count":1})"),
            R"({"ok":true,"rate":32768,"count":1,"samples_generated":3,"data":"0700"})");

  // Defaults and the clamp: 4096 without a key, at most 16384.
  for (int i = 0; i < 16383; ++i) produce(a, 1);
  EXPECT_EQ(DebugConsole::parsed(c.ask(R"({"cmd":"audio_samples"})")).num("count", 0), 4096);
  // The first request took 4096 of the 16383 samples, so 12287 remain. That is below the upper
  // limit, and the reply is limited by what the ring holds.
  EXPECT_EQ(DebugConsole::parsed(c.ask(R"({"cmd":"audio_samples","max":100000})")).num("count", 0), 16383 - 4096);
}

// The host's per-frame drain on its own thread beside "audio_samples": every sample leaves
// the ring exactly once, whichever reader takes it.
TEST(DebugSound, HostDrainBesideTheServerTakesEachSampleOnce) {
  DebugConsole c;
  gba::GbaAudio& a = c.bus->audio;
  a.share_ring();  // as the front end does before a second thread may drain
  constexpr int kRounds = 8;
  // One less than the ring size, so that a round fits into the ring and no sample is overwritten
  // before the readers start.
  constexpr int kFill = static_cast<int>(gba::GbaAudio::kRingSize) - 1;
  // One counter for each sample of each round; each must end at exactly 1.
  std::vector<int> seen(static_cast<size_t>(kRounds) * kFill, 0);
  auto note = [&](int round, s16 v) {
    // Goes through u16 so that a sample stored as a negative s16 turns back into its index.
    const int k = static_cast<u16>(v);
    if (k < kFill) ++seen[static_cast<size_t>(round) * kFill + k];
  };
  // Stops after the first failing round instead of repeating the same errors.
  for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
    for (int i = 0; i < kFill; ++i) produce(a, static_cast<s16>(i));
    std::atomic<bool> running{false}, done{false};
    std::vector<s16> host;
    std::thread frame_work([&] {
      running = true;
      // A buffer of two samples keeps each drain short, so that many of them fall between the
      // server's requests.
      s16 buf[2];
      while (!done) {
        const u64 n = a.drain_samples(buf, 2);
        // Belongs to this thread until the join; the test counts these samples only afterwards.
        host.insert(host.end(), buf, buf + n);
        std::this_thread::yield();
      }
    });
    while (!running) std::this_thread::yield();
    for (;;) {
      const auto v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_samples","count":16})"));
      const std::string data = v.str("data", "");
      // Four hex digits per sample, with the low byte in the first two.
      for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        const u16 lo = static_cast<u16>(std::stoul(data.substr(i, 2), nullptr, 16));
        const u16 hi = static_cast<u16>(std::stoul(data.substr(i + 2, 2), nullptr, 16));
        note(round, static_cast<s16>(lo | (hi << 8)));
      }
      // Production has ended before the readers start, so an empty reply means that the ring stays
      // empty.
      if (v.num("count", -1) == 0) break;
    }
    done = true;
    // The other thread may still be storing samples it has already taken. The join lets it finish
    // before host is read.
    frame_work.join();
    for (s16 v : host) note(round, v);
  }
  int wrong = 0;
  // Counts both kinds of error, a sample never seen (0) and one taken twice (2).
  for (int n : seen) wrong += n != 1;
  EXPECT_EQ(wrong, 0) << "samples repeated or lost between the two readers";
}

TEST(DebugSound, CaptureWindow) {
  DebugConsole c;
  gba::GbaAudio& a = c.bus->audio;
  EXPECT_EQ(c.ask(R"({"cmd":"audio_cap"})"),
            R"({"ok":true,"rate":32768,"count":0,"first":0,"head":0,"oldest":0,"mixed":"","ch1":"","ch2":"",)"
            R"("ch3":"","ch4":"","direct_a":"","direct_b":""})");
  // Three different patterns, so that channels exchanged in the reply would show.
  for (int i = 0; i < 10; ++i) produce(a, static_cast<s16>(i), static_cast<s16>(-i), static_cast<s16>(0x100 * i));
  // Without a start the window is the newest part: head 10 less 2 gives 8. Channel 1 holds -8 and
  // -9, sent as f8ff and f7ff, and direct_b holds 0x0800 and 0x0900.
  EXPECT_EQ(c.ask(R"({"cmd":"audio_cap","count":2})"),
            R"({"ok":true,"rate":32768,"count":2,"first":8,"head":10,"oldest":0,"mixed":"08000900",)"
            R"("ch1":"f8fff7ff","ch2":"00000000","ch3":"00000000","ch4":"00000000","direct_a":"00000000",)"
            R"("direct_b":"00080009"})");
  // Indices count from the first sample ever captured, so this returns 3 to 6. Reading takes
  // nothing away, and older samples can be asked for after newer ones.
  auto v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_cap","start":3,"max":4})"));
  EXPECT_EQ(v.num("first", -1), 3);
  EXPECT_EQ(v.str("mixed", ""), "0300040005000600");
  // A start beyond the head is no error: the reply is empty and "first" repeats the start.
  v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_cap","start":12,"count":4})"));
  EXPECT_EQ(v.num("count", -1), 0);
  EXPECT_EQ(v.num("first", -1), 12);
  v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_cap","start":5,"count":0})"));
  EXPECT_EQ(v.num("count", -1), 0);
  EXPECT_EQ(v.num("first", -1), 5);

  // Past the ring's size: the oldest kept index moves, and a large count is cut.
  for (u32 i = 0; i < gba::GbaAudio::kCaptureSize; ++i) produce(a, 1);
  // Ten samples were captured before the ring was filled once more, so indices 0 to 9 are gone.
  // The start moves from 0 to 10, and the count is cut from 300000 to 262144.
  v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_cap","start":0,"count":300000})"));
  EXPECT_EQ(v.num("oldest", -1), 10);
  EXPECT_EQ(v.num("first", -1), 10);
  EXPECT_EQ(v.num("count", -1), 262144);
  EXPECT_EQ(v.str("ch4", "").size(), 4u * 262144);
}

TEST(DebugSound, StateFollowsTheSampleClock) {
  DebugConsole c;
  gba::GbaAudio& a = c.bus->audio;
  struct Case {
    u16 soundbias;
    u32 rate;
    u32 period;
    u32 per_event;
  };
  // In each row the rate times the period is 16777216 cycles, one second of the console's clock,
  // and the period times the samples per event is 1024 cycles.
  const Case cases[] = {{0x0200, 32768, 512, 2}, {0x4200, 65536, 256, 4}, {0xC200, 262144, 64, 16}};
  for (const auto& k : cases) {
    a.update_soundbias(k.soundbias);
    auto v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_state"})"));
    EXPECT_EQ(v.num("rate", 0), k.rate);
    EXPECT_EQ(v.num("cycles_per_sample", 0), k.period);
    EXPECT_EQ(v.num("samples_per_event", 0), k.per_event);
    EXPECT_EQ(v.num("soundbias", 0), k.soundbias);
  }
  // Back to the first rate; the event length is 1024 cycles at any of the three.
  a.update_soundbias(0x0200);
  // 1024 - 1000 leaves the 24 cycles expected below.
  a.cycle_accum = 1000;
  a.fifo[1].levels[0] = -128;
  // The last slot. The reply lists all 16 levels as signed numbers, although count says that 3 are
  // in use.
  a.fifo[1].levels[15] = -1;
  a.fifo[1].count = 3;
  // The index is the channel number: entry 1 shows up under "dma1" and entry 2 under "dma2".
  c.bus->io.dma_src[1] = 0x02000010;
  c.bus->io.dma_runs[2] = 5;
  c.bus->io.dma_units[2] = 20;
  const std::string reply = c.ask(R"({"cmd":"audio_state"})");
  EXPECT_NE(reply.find(R"("cycle_accumulator":1000,"cycles_until_event":24,"fifo_a":{"write":0,"read":0,"count":0,)"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find(R"("fifo_b":{"write":0,"read":0,"count":3,"shift_word":0,"bytes_remaining":0,)"
                       R"("samples":[-128,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1]})"),
            std::string::npos)
      << reply;
  EXPECT_NE(reply.find(R"("dma1":{"next_source":33554448,"next_dest":0,"runs":0,"words":0},)"
                       R"("dma2":{"next_source":0,"next_dest":0,"runs":5,"words":20}})"),
            std::string::npos)
      << reply;
  a.cycle_accum = 1024;
  // The event is due, so the difference is 0, but the reply gives 1.
  EXPECT_EQ(DebugConsole::parsed(c.ask(R"({"cmd":"audio_state"})")).num("cycles_until_event", 0), 1);
}

TEST(DebugSound, FifoTraceNewestEntriesOldestFirst) {
  DebugConsole c;
  gba::GbaAudio& a = c.bus->audio;
  // The trace buffer is not allocated yet, which must give an empty list.
  EXPECT_EQ(c.ask(R"({"cmd":"audio_trace"})"), R"({"ok":true,"enabled":false,"entries":[]})");
  a.trace = std::make_unique<gba::FifoTraceEntry[]>(gba::GbaAudio::kTraceSize);
  for (u32 i = 0; i < 1500; ++i) {
    // Fills the ring by hand: the write position wraps and the count stops at the ring size, so
    // 1500 entries leave the newest 1024.
    gba::FifoTraceEntry& e = a.trace[a.trace_write];
    e = gba::FifoTraceEntry{};
    e.sample_index = i;
    e.fifo = i & 1;
    e.level = static_cast<u8>(0x80 + i);
    a.trace_write = (a.trace_write + 1) % gba::GbaAudio::kTraceSize;
    if (a.trace_count < gba::GbaAudio::kTraceSize) ++a.trace_count;
  }
  // The newest entry is 1499, an odd number and so fifo 1. Its level is 0x80 + 1499 = 1627, which
  // is 91 when cut to a byte. "enabled" stays false although entries exist, so it does not tell
  // whether the buffer is there.
  EXPECT_EQ(c.ask(R"({"cmd":"audio_trace","count":1})"),
            R"({"ok":true,"enabled":false,"entries":[{"base":1499,"fifo":1,"until":0,"start":0,"slots":0,)"
            R"("count":0,"remaining":0,"sample":91}]})");
  auto v = DebugConsole::parsed(c.ask(R"({"cmd":"audio_trace","max":5000})"));
  const auto* entries = v.get("entries");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->items.size(), 1024u);
  // The list runs from old to new, so its first entry is the oldest one kept, 476.
  EXPECT_EQ(entries->items.front().num("base", -1), 1500 - 1024);
  // 128 entries are sent when no count is given.
  EXPECT_EQ(DebugConsole::parsed(c.ask(R"({"cmd":"audio_trace"})")).get("entries")->items.size(), 128u);
}

TEST(DebugTraces, RuntimeTraceThroughTheCallable) {
  DebugConsole c;
  u32 asked = 999;
  // Records how many entries the server has room for and writes no more than that. The 999 set
  // above shows that the callable is reached even for a count of 0.
  c.ctx.trace_copy = [&](RuntimeTraceEntry* out, u32 max) {
    asked = max;
    u32 n = max < 2 ? max : 2;
    for (u32 i = 0; i < n; ++i) {
      out[i] = RuntimeTraceEntry{};
      out[i].seq = 10 + i;
      out[i].cycles = 1ull << 40;
      out[i].kind = RUNTIME_TRACE_SWI;
      out[i].pc = 0x08000100;
      out[i].sp = 0x03007F00;
      out[i].lr = 0x08000001;
    }
    return n;
  };
  EXPECT_EQ(c.ask(R"({"cmd":"runtime_trace","count":0})"), R"({"ok":true,"enabled":false,"count":0,"entries":[]})");
  EXPECT_EQ(asked, 0u);
  c.ask(R"({"cmd":"runtime_trace","max":10000})");
  // 10000 is cut down to 4096 before the callable sees it.
  EXPECT_EQ(asked, 4096u);
  c.ask(R"({"cmd":"runtime_trace"})");
  EXPECT_EQ(asked, 128u);
  // The fields sp and lr go out as r13 and r14. A cycle count of 2^40 shows that the reply keeps
  // more than 32 bits.
  EXPECT_EQ(c.ask(R"({"cmd":"runtime_trace","count":1})"),
            R"({"ok":true,"enabled":false,"count":1,"entries":[{"seq":10,"cycles":1099511627776,"kind":3,)"
            R"("pc":134217984,"cpsr":0,"addr":0,"value":0,"aux":0,"r0":0,"r1":0,"r2":0,"r3":0,"r4":0,"r5":0,)"
            R"("r12":0,"r13":50364160,"r14":134217729}]})");
}

TEST(DebugTraces, CycleAnchorsAndIrqLog) {
  TcpDebugServer::Context bare;
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"cyc_anchor"})"), R"({"ok":false,"error":"missing pc"})");
  // Nothing has been recorded yet, so "armed" is 0 and the list is empty, without an error.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"cyc_anchor","pc":256})"),
            R"({"ok":true,"pc":256,"armed":0,"fp_count":0,"count":0,"cyc":[]})");

  // Fingerprints at two program counters, the first seen five times.
  g_runtime_insn_trace = 1;
  const u64 saved_cycles = g_runtime_cycles;
  for (u32 i = 0; i < 8; ++i) {
    // Steps 2 and 5 land on 0x08000200, the other six on 0x08000100.
    g_cpu.R[15] = (i % 3 == 2) ? 0x08000200 : 0x08000100;
    g_runtime_cycles = 1000 + i;
    runtime_insn_fp();
  }
  // The match uses the low 32 bits of pc, while the reply echoes the full number. The three hits
  // are the earliest ones, from steps 0, 1 and 3.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"cyc_anchor","pc":"0x108000100","hits":3})"),
            R"({"ok":true,"pc":4429185280,"armed":1,"fp_count":8,"count":3,"cyc":[1000,1001,1003]})");
  // Two hits exist, so an empty list shows that "hits" wins over "count".
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"cyc_anchor","pc":"0x08000200","hits":0,"count":9})"),
            R"({"ok":true,"pc":134218240,"armed":1,"fp_count":8,"count":0,"cyc":[]})");
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"cyc_anchor","pc":"0x08000200"})"),
            R"({"ok":true,"pc":134218240,"armed":1,"fp_count":8,"count":2,"cyc":[1002,1005]})");
  g_runtime_insn_trace = 0;
  // Fingerprints are global; clearing them and the switch above leaves nothing for later tests.
  runtime_fp_reset();

  // The interrupt log is global as well, so a total of 0 requires that nothing in this process has
  // recorded to it before.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"irq_cap"})"), R"({"ok":true,"total":0,"count":0,"entries":[]})");
  for (u32 i = 0; i < 3; ++i) {
    g_runtime_cycles = 500 + i;
    runtime_irq_log_record(1, 0x08000010 + 4 * i, 0x1F);
  }
  // Restored once the last record has taken its time stamp.
  g_runtime_cycles = saved_cycles;
  // The newest two of the three, older one first: cycles 501 and 502, with return addresses
  // 0x08000014 and 0x08000018.
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"irq_cap","count":2})"),
            R"({"ok":true,"total":3,"count":2,"entries":[{"cycle":501,"src":1,"ret":134217748,"cpsr":31,)"
            R"("from_halt":0},{"cycle":502,"src":1,"ret":134217752,"cpsr":31,"from_halt":0}]})");
  EXPECT_EQ(DebugConsole::ask_with(bare, R"({"cmd":"irq_cap","count":0})"),
            R"({"ok":true,"total":3,"count":0,"entries":[]})");
}

}  // namespace

namespace {

// A write-capture ring with the console's rules, for the reply built over it.
struct FakeCapEntry {
  u64 cycle;
  u32 addr;
  u32 value;
  // Goes out as "size" in the reply.
  u32 width;
  u32 pc;
};

// Stores no writes: query makes each entry up from its index, so setting count is enough to
// pretend that any number of writes took place.
struct FakeCapRing {
  static constexpr u64 kSize = 8;
  bool on = true;
  u64 count = 0;  // writes captured
  bool enabled() const { return on; }
  u64 total() const { return on ? count : 0; }
  // With 8 slots and 20 writes the oldest one held is 12; until the ring is full it is 0.
  u64 oldest() const { return on && count >= kSize ? count - kSize : 0; }
  u64 query(u64 start, u64 max, FakeCapEntry* out, u64& first) const {
    // Set before the early return, so an empty request still reports the start it asked for.
    first = start;
    if (!on || max == 0 || !out) return 0;
    // A start that has been overwritten moves up to the oldest index held.
    first = start > oldest() ? start : oldest();
    if (first >= count) return 0;
    // The check above keeps first below count, so this unsigned subtraction cannot wrap.
    u64 n = count - first < max ? count - first : max;
    for (u64 i = 0; i < n; ++i) {
      u64 k = first + i;
      out[i] = {1000 + k, static_cast<u32>(0x04000000 + 2 * k), static_cast<u32>(k), 2, 0x08000000};
    }
    return n;
  }
};

// Calls the reply builder directly with the fake types, so no dispatcher, bus or hold is involved.
std::string cap(const FakeCapRing& ring, std::string_view line) {
  std::string reply;
  halvern::debug::mmio_cap_reply<FakeCapRing, FakeCapEntry>(ring, line, reply);
  return reply;
}

TEST(DebugCaptures, MmioWindowRules) {
  FakeCapRing ring;
  ring.count = 3;
  // Fewer writes than asked: all of them from index 0.
  EXPECT_EQ(cap(ring, R"({"cmd":"mmio_cap"})"),
            R"({"ok":true,"enabled":true,"total":3,"oldest":0,"first":0,"count":3,"entries":[)"
            R"({"cycle":1000,"addr":67108864,"value":0,"size":2,"pc":134217728},)"
            R"({"cycle":1001,"addr":67108866,"value":1,"size":2,"pc":134217728},)"
            R"({"cycle":1002,"addr":67108868,"value":2,"size":2,"pc":134217728}]})");
  ring.count = 20;  // oldest held is 12
  // No start means the newest writes: 20 - 2 = 18.
  auto v = DebugConsole::parsed(cap(ring, R"({"cmd":"mmio_cap","count":2})"));
  EXPECT_EQ(v.num("first", -1), 18);
  EXPECT_EQ(v.num("count", -1), 2);
  // Index 3 is no longer held, so the window begins at 12 and still has the 4 entries asked for.
  v = DebugConsole::parsed(cap(ring, R"({"cmd":"mmio_cap","start":3,"max":4})"));
  EXPECT_EQ(v.num("first", -1), 12);
  EXPECT_EQ(v.num("count", -1), 4);
  v = DebugConsole::parsed(cap(ring, R"({"cmd":"mmio_cap","start":25})"));
  EXPECT_EQ(v.num("first", -1), 25);
  EXPECT_EQ(v.num("count", -1), 0);
  // Index 14 is held, but a count of 0 returns nothing and keeps the start as given.
  v = DebugConsole::parsed(cap(ring, R"({"cmd":"mmio_cap","start":14,"count":0})"));
  EXPECT_EQ(v.num("first", -1), 14);
  EXPECT_EQ(v.num("count", -1), 0);
  // count is still 20, yet a ring that is off must report zeros throughout.
  ring.on = false;
  EXPECT_EQ(cap(ring, R"({"cmd":"mmio_cap","count":5})"),
            R"({"ok":true,"enabled":false,"total":0,"oldest":0,"first":0,"count":0,"entries":[]})");
}

}  // namespace
