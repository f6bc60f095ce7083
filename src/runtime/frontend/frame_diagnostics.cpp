#include "runtime/frontend/frame_diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/frontend/image_writers.h"
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

namespace {

u32 micros(u64 later, u64 earlier) { return later > earlier ? static_cast<u32>((later - earlier) / 1000) : 0; }

}  // namespace

FramePhaseRing FramePhaseRing::from_env() {
  const char* v = std::getenv("HALVERN_FRAME_PHASE");
  return FramePhaseRing(v && *v ? v : "");
}

FramePhaseRing::FramePhaseRing(std::string path) : path_(std::move(path)) {
  if (enabled()) entries_ = std::make_unique<FramePhaseEntry[]>(kCapacity);
}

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
  if (const char* v = std::getenv("HALVERN_FRAMEDUMP_START")) s.first_frame = std::strtoull(v, nullptr, 0);
  if (const char* v = std::getenv("HALVERN_FRAMEDUMP_COUNT")) s.count = std::atoi(v);
  return s;
}

bool FrameDumpState::dump(u64 frame, const u8* rgb, u32 width, u32 height) {
  if (!armed || frame < first_frame || dumped >= count) return false;
  char name[512];
  std::snprintf(name, sizeof name, "%s/f_%06llu.png", folder.c_str(), static_cast<unsigned long long>(frame));
  write_png(name, rgb, width, height);  // a failed write still counts
  ++dumped;
  return dumped >= count;
}

}  // namespace halvern
