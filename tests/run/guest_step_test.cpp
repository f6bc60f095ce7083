#include <gtest/gtest.h>

#include "runtime/core/clock.h"
#include "runtime/frontend/run_session.h"

namespace halvern {
namespace {

// A console registered with the core and halted, with no interrupt that could wake it.
struct HaltedConsole {
  RunOptions options;
  RunSession s{0, nullptr, options};
  HaltedConsole() {
    s.bus = std::make_unique<gba::GbaBus>();
    s.ppu = std::make_unique<gba::GbaPpu>();
    s.bus->io.ppu = s.ppu.get();
    s.bus->io.bus = s.bus.get();
    set_active_bus(s.bus.get());
    set_active_ppu(s.ppu.get());
    runtime_init(s.bus.get());
    s.bus->io.halted = true;
  }
  ~HaltedConsole() {
    runtime_shutdown();
    set_active_bus(nullptr);
    set_active_ppu(nullptr);
  }
};

TEST(GuestStep, HaltedStepAdvancesAtMostOneFrameEventByEvent) {
  HaltedConsole c;
  guest_step(c.s);
  EXPECT_EQ(c.s.counters.halt_steps, 1u);
  EXPECT_EQ(c.s.counters.last_step_cycles, 280896u);
  EXPECT_EQ(c.s.counters.cycles, 280896u);
  EXPECT_EQ(c.s.counters.steps, 1u);
  EXPECT_EQ(c.s.counters.frame_sync, c.s.ppu->frame_count);
  EXPECT_EQ(c.s.ppu->frame_count, 1u);  // the picture unit saw the whole frame go by
  guest_step(c.s);
  EXPECT_EQ(c.s.counters.cycles, 2u * 280896u);
  EXPECT_EQ(c.s.counters.last_step_cycles, 280896u);
  EXPECT_EQ(c.s.counters.halt_steps, 2u);
  EXPECT_EQ(c.s.ppu->frame_count, 2u);
}

}  // namespace
}  // namespace halvern
