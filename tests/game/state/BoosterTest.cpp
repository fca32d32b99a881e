/*
 * Checks that a booster counts down 120 seconds of wall-clock time from its latest activation, by
 * moving the harness's clock and reading the remaining time back.
 */
#include <gtest/gtest.h>

#include "game/state/Booster.h"
#include "tests/support/Harness.h"

namespace {

using game::state::Booster;

TEST(Booster, RunsForTwoMinutesOfWallClock) {
  testing_support::Harness harness;
  Booster booster;
  EXPECT_FALSE(booster.Active());
  EXPECT_EQ(booster.TimeLeft(), 0.0f);

  booster.Activate();
  EXPECT_EQ(booster.TimeLeft(), 120.0f);
  harness.Step(600);  // ten seconds of frames: the wall clock, not game time, decides
  EXPECT_EQ(booster.TimeLeft(), 120.0f);
  harness.AdvanceWallClock(std::chrono::duration<double>(119.5));
  EXPECT_TRUE(booster.Active());
  // 120 - 119.5 leaves half a second, so the booster is still active; the next half second brings
  // it to exactly zero, which counts as over.
  EXPECT_FLOAT_EQ(booster.TimeLeft(), 0.5f);
  harness.AdvanceWallClock(std::chrono::duration<double>(0.5));
  EXPECT_FALSE(booster.Active());

  // Starting again gives the full time.
  booster.Activate();
  harness.AdvanceWallClock(std::chrono::duration<double>(60));
  booster.Activate();
  EXPECT_EQ(booster.TimeLeft(), 120.0f);
}

TEST(Booster, ClockMovedBackKeepsTheFullTimeUntilItPassesTheStartAgain) {
  testing_support::Harness harness;
  Booster booster;
  booster.Activate();
  harness.AdvanceWallClock(std::chrono::duration<double>(-3600));
  EXPECT_EQ(booster.TimeLeft(), 120.0f);
  // The clock now stands at -3600 + 3630 = 30 seconds after the start, so 90 remain.
  harness.AdvanceWallClock(std::chrono::duration<double>(3600 + 30));
  EXPECT_FLOAT_EQ(booster.TimeLeft(), 90.0f);
}

}  // namespace
