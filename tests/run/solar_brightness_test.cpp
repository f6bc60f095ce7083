// The light sensor's brightness: the host override level wins over the game's provider.
#include <gtest/gtest.h>

#include "runtime/frontend/run_session.h"

namespace halvern {
namespace {

int bright_provider() { return 300; }  // above a byte: clamped

TEST(SolarBrightness, OverrideLevelThenProviderThenDark) {
  struct Case {
    int step;
    SolarProviderFn provider;
    u8 expected;
  };
  const Case cases[] = {
      {0, nullptr, 0}, {4, nullptr, 31}, {8, bright_provider, 159}, {-1, bright_provider, 255}, {-1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    g_solar_override_step = c.step;
    g_solar_game_provider = c.provider;
    EXPECT_EQ(solar_host_brightness(), c.expected);
  }
  g_solar_override_step = -1;
  g_solar_game_provider = nullptr;
}

}  // namespace
}  // namespace halvern
