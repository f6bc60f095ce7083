/*
 * Checks page changes on a bare model and the fixed tables of the system profiles. The page tests
 * put a model into a starting state, make one call and read the fields back, so no sandbox or full
 * initialisation is needed. A refused page leaves the model as it was, while a player number out
 * of range is pulled to the nearest valid one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "launcher/model/launcher_model.h"

namespace {

struct ViewCase {
  int from;
  int to;
  int expect_view;
  bool list_cleared;
};

class SetView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(SetView, AcceptsOnlyKnownPagesAndForgetsTheLobbyListOnLeaving) {
  const ViewCase c = GetParam();
  auto m = std::make_unique<LauncherModel>();
  m->view = c.from;
  // Set beforehand on every row, so a flag that is cleared can be told from one that was never
  // set.
  m->np_list_requested = 1;
  launcher_model_set_view(m.get(), c.to);
  EXPECT_EQ(m->view, c.expect_view);
  EXPECT_EQ(m->np_list_requested, c.list_cleared ? 0 : 1);
}

// Pages 0 to 9 bound the accepted range; -1 and 10 are refused. Page 3 loses the flag on a real
// departure to 7, but not when it is chosen again or when the target is refused.
INSTANTIATE_TEST_SUITE_P(Table, SetView,
                         ::testing::Values(ViewCase{0, 1, 1, false}, ViewCase{0, 9, 9, false},
                                           ViewCase{0, 10, 0, false}, ViewCase{0, -1, 0, false},
                                           ViewCase{3, 7, 7, true}, ViewCase{3, 3, 3, false},
                                           ViewCase{3, 10, 3, false}));

TEST(OpenConfig, ClampsThePlayerAndShowsTheConfigurationPage) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_open_config(m.get(), 12);
  EXPECT_EQ(m->view, 2);
  EXPECT_EQ(m->config_player, 7);
  launcher_model_open_config(m.get(), -3);
  EXPECT_EQ(m->config_player, 0);
  // Both calls must accept a null model and do nothing.
  launcher_model_set_view(nullptr, 1);
  launcher_model_open_config(nullptr, 1);
}

TEST(Profiles, GbaProfileIsTheCartridgeProfileOfThisGame) {
  const LauncherSystemProfile& p = kSystemProfileGba;
  EXPECT_STREQ(p.id, "gba");
  EXPECT_NE(p.kind, 1);
  EXPECT_EQ(p.save_kind, 1);
  // Asserted because the lines below index the patterns.
  ASSERT_EQ(p.media_pattern_count, 3);
  EXPECT_STREQ(p.media_patterns[0], "*.gba");
  EXPECT_STREQ(p.media_patterns[2], "*.bin");
  EXPECT_STREQ(p.media_filter_label, "Game Boy Advance ROM (.gba)");
  EXPECT_STREQ(p.pad_image, "pad_gba.tga");
  EXPECT_EQ(p.pad_analog_image, nullptr);
  EXPECT_EQ(p.button_count, 10);
  EXPECT_EQ(p.key_slots, 1);
  EXPECT_EQ(p.offers_controller_bindings, 0);
  EXPECT_EQ(p.grid_order, nullptr);
  EXPECT_EQ(p.pad_mode_count, 0);
  EXPECT_EQ(p.screen_kind_count, 5);
  EXPECT_EQ(kSystemProfilePsx.button_count, 24);
  EXPECT_EQ(kSystemProfileN64.button_count, 18);
  EXPECT_EQ(kSystemProfileGb.screen_kind_count, 7);
  ASSERT_EQ(kSystemProfileGenesis.pad_mode_count, 2);
  EXPECT_EQ(kSystemProfileGenesis.pad_modes[1].button_count, 12);
}

}  // namespace
