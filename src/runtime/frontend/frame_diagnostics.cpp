/*
 * Three recorders, each switched on by environment variables: phase times per frame, a series of
 * PNG frames and a log of memory bytes that changed between frames. Each is set up from the
 * environment, then fed frame by frame, and returns early while off. The phase times stay in a
 * ring until dump() writes them; the other two write as the frames go by. The ring and the memory
 * log compare with values kept from the call before, so their calls must come in frame order.
 */
#include "runtime/frontend/frame_diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "gba/bus/gba_bus.h"
#include "runtime/frontend/image_writers.h"
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

namespace {

// Gives 0 instead of wrapping when the times are equal or reversed. Fractions are dropped: 1999 ns
// gives 1.
u32 micros(u64 later, u64 earlier) { return later > earlier ? static_cast<u32>((later - earlier) / 1000) : 0; }

}  // namespace

FramePhaseRing FramePhaseRing::from_env() {
  const char* v = std::getenv("HALVERN_FRAME_PHASE");
  return FramePhaseRing(v && *v ? v : "");
}

FramePhaseRing::FramePhaseRing(std::string path) : path_(std::move(path)) {
  // The ring is allocated only when wanted; record() takes the null pointer as the sign that it is
  // off.
  if (enabled()) entries_ = std::make_unique<FramePhaseEntry[]>(kCapacity);
}

// The six times bound five phases. Guest time is the gap from the previous record's t5 to this t0,
// so it is 0 on the first record.
void FramePhaseRing::record(u64 frame, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, u64 t5) {
  if (!entries_) return;
  const u64 compile = overlay_game_thread_compile_ns();
  FramePhaseEntry& e = entries_[count_ % kCapacity];
  e.frame = frame;
  e.guest_us = last_end_ == 0 ? 0 : micros(t0, last_end_);
  e.render_us = micros(t1, t0);
  e.present_us = micros(t2, t1);
  e.audio_us = micros(t3, t2);
  e.pump_us = micros(t4, t3);
  e.pacer_us = micros(t5, t4);
  // The compile counter is a running total, so the frame's share is its growth since the last
  // record.
  e.compile_us = static_cast<u32>((compile - last_compile_) / 1000);
  ++count_;
  last_end_ = t5;
  last_compile_ = compile;
}

void FramePhaseRing::dump() const {
  if (!enabled() || count_ == 0) return;
  std::FILE* f = std::fopen(path_.c_str(), "w");
  if (!f) return;
  std::fputs("frame,guest_us,render_us,present_us,audio_us,pump_us,pacer_us,compile_us\n", f);
  const u64 n = count_ < kCapacity ? count_ : kCapacity;
  for (u64 i = 0; i < n; ++i) {
    // Starts at the oldest entry kept. With kCapacity + 2 records, n is kCapacity and the first
    // slot read is 2, as slots 0 and 1 hold the two newest.
    const FramePhaseEntry& e = entries_[(count_ - n + i) % kCapacity];
    std::fprintf(f, "%llu,%u,%u,%u,%u,%u,%u,%u\n", static_cast<unsigned long long>(e.frame), e.guest_us, e.render_us,
                 e.present_us, e.audio_us, e.pump_us, e.pacer_us, e.compile_us);
  }
  std::fclose(f);
  std::fprintf(stderr, "[frame-phase] dumped %llu frames -> %s\n", static_cast<unsigned long long>(n), path_.c_str());
  std::fflush(stderr);
}

FrameDumpState FrameDumpState::from_env() {
  FrameDumpState s;
  if (const char* dir = std::getenv("HALVERN_FRAMEDUMP_DIR")) {
    s.armed = true;
    s.folder = dir;
  }
  // Base 0 accepts 0x for hexadecimal here, while the count below is read as plain decimal.
  if (const char* v = std::getenv("HALVERN_FRAMEDUMP_START")) s.first_frame = std::strtoull(v, nullptr, 0);
  if (const char* v = std::getenv("HALVERN_FRAMEDUMP_COUNT")) s.count = std::atoi(v);
  return s;
}

// Returns true only on the call that writes the last wanted image: with a count of 3, on the
// third. Later calls return false, so the caller must act on that one.
bool FrameDumpState::dump(u64 frame, const u8* rgb, u32 width, u32 height) {
  if (!armed || frame < first_frame || dumped >= count) return false;
  char name[512];
  std::snprintf(name, sizeof name, "%s/f_%06llu.png", folder.c_str(), static_cast<unsigned long long>(frame));
  write_png(name, rgb, width, height);  // a failed write still counts
  ++dumped;
  return dumped >= count;
}

MemoryTrace::~MemoryTrace() {
  if (file_) std::fclose(file_);
}

void MemoryTrace::setup_from_env(const gba::GbaBus& bus) {
  const char* path = std::getenv("HALVERN_WRAM_TRACE");
  if (!path) return;
  file_ = std::fopen(*path ? path : "halvern_trace.jsonl", "w");
  // The window must be settled before the regions are added, since add_trace_region drops those
  // outside it. The regions keep pointers into the bus, which must outlive the trace.
  if (const char* v = std::getenv("HALVERN_WRAM_TRACE_LO")) low_ = static_cast<u32>(std::strtoul(v, nullptr, 0));
  if (const char* v = std::getenv("HALVERN_WRAM_TRACE_HI")) high_ = static_cast<u32>(std::strtoul(v, nullptr, 0));
  add_trace_region(0x02000000, bus.ewram, 0x40000);
  add_trace_region(0x03000000, bus.iwram, 0x8000);
  add_trace_region(0x04000000, bus.io.regs, 1024);
  add_trace_region(0x05000000, bus.pal, 1024);
  add_trace_region(0x06000000, bus.vram, 0x18000);
  add_trace_region(0x07000000, bus.oam, 1024);
}

void MemoryTrace::add_trace_region(u32 base, const u8* data, u64 length) {
  // high_ is inclusive and the region's end is not. A window of 0x03000000 to 0x030000ff keeps the
  // region at 0x03000000 and drops the one at 0x02000000, which ends at 0x02040000.
  if (!(high_ >= base && low_ < base + length)) return;
  regions_.push_back(Region{base, data, length, std::vector<u8>(length, 0)});
}

void MemoryTrace::write_frame() {
  if (!file_) return;
  for (Region& r : regions_) {
    for (u64 i = 0; i < r.length; ++i) {
      if (r.data[i] == r.shadow[i]) continue;
      const u32 address = r.base + static_cast<u32>(i);
      // The first call only fills the shadow, which starts as zeros; otherwise every non-zero byte
      // would be logged as a change. Bytes outside the window still update the shadow but are not
      // logged.
      if (primed_ && low_ <= address && address <= high_)
        std::fprintf(file_, "{\"f\":%llu,\"adr\":\"0x%08x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                     static_cast<unsigned long long>(frame_), address, r.shadow[i], r.data[i]);
      r.shadow[i] = r.data[i];
    }
  }
  primed_ = true;
  ++frame_;
  // Flushed every frame so that the log is complete up to here if the process dies.
  std::fflush(file_);
}

}  // namespace halvern
