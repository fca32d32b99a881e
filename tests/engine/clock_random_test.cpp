// Clocks, the wall clock and the seeded random source.
#include <gtest/gtest.h>

#include <set>

#include "engine/Random.h"
#include "engine/Time.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

// Ten steps of 0.1 s add up to 1.0 unscaled, and the factor of 3 makes that 3.0 scaled. The two
// deltas describe a single frame, 0.3 and 0.1, and the frame count ignores the scale.
TEST(Clock, ScaledTimeFollowsTheScaleAndUnscaledDoesNot) {
  Harness harness;
  Time::SetTimeScale(3.0f);
  harness.Step(10, 0.1);
  EXPECT_NEAR(Time::TimeAsDouble(), 3.0, 1e-9);
  EXPECT_NEAR(Time::UnscaledTimeAsDouble(), 1.0, 1e-9);
  EXPECT_NEAR(Time::DeltaTime(), 0.3f, 1e-6);
  EXPECT_NEAR(Time::UnscaledDeltaTime(), 0.1f, 1e-6);
  EXPECT_EQ(Time::FrameCount(), 10);
  // A negative scale is stored as zero, so scaled time can stop but not run backwards.
  Time::SetTimeScale(-1.0f);
  EXPECT_EQ(Time::TimeScale(), 0.0f);
}

TEST(Clock, WallClockCanBeSetAndMovedBack) {
  Harness harness;
  const auto start = WallClock::Now();
  harness.AdvanceWallClock(std::chrono::hours(-2));
  EXPECT_EQ(WallClock::Now(), start - std::chrono::hours(2));
  harness.Step(100);  // a pinned wall clock does not move with frames
  EXPECT_EQ(WallClock::Now(), start - std::chrono::hours(2));
  // The harness starts the clock at 1767225600 seconds; two hours back takes 7200 off.
  EXPECT_EQ(WallClock::UnixSeconds(), 1767225600 - 7200);
}

TEST(Clock, FollowingWallClockAdvancesWithFrames) {
  Harness harness;
  const auto start = WallClock::TimePoint(std::chrono::seconds(1000));
  WallClock::FollowFrames(start);
  // Sixty steps of half a second add 30 s to the starting 1000, which gives 1030.
  harness.Step(60, 0.5);
  EXPECT_EQ(WallClock::UnixSeconds(), 1030);
}

TEST(Random, IntRangesExcludeTheUpperEndAndFloatRangesIncludeBoth) {
  Random::InitState(3);
  std::set<int> ints;
  // The bounds start crossed so that the first draw replaces both of them.
  float lo = 1, hi = 0;
  for (int i = 0; i < 20000; ++i) {
    ints.insert(Random::Range(0, 3));
    const float f = Random::Range(0.0f, 1.0f);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_EQ(ints, (std::set<int>{0, 1, 2}));
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
  // An empty or reversed integer range yields its first argument instead of failing: both (5, 5)
  // and (5, 2) give 5.
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(5, 2), 5);
}

TEST(Random, SameSeedSameSequence) {
  Random::InitState(42);
  std::vector<float> a;
  for (int i = 0; i < 10; ++i)
    a.push_back(Random::Range(-5.0f, 5.0f));
  Random::InitState(42);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(a[i], Random::Range(-5.0f, 5.0f));
  Random::InitState(43);
  EXPECT_NE(a[0], Random::Range(-5.0f, 5.0f));
}

TEST(Random, DisplayDrawsNeverMoveTheGameStream) {
  Random::InitState(7);
  DisplayRandom::InitState(7);
  std::vector<float> plain;
  for (int i = 0; i < 10; ++i)
    plain.push_back(Random::Range(0.0f, 1.0f));
  // Seeding both streams again replays the game draws, now with a display draw before each one. If
  // the two shared state, the comparison would already fail at index 0.
  Random::InitState(7);
  DisplayRandom::InitState(7);
  std::vector<float> display;
  for (int i = 0; i < 10; ++i) {
    display.push_back(DisplayRandom::Range(0.0f, 1.0f));
    EXPECT_EQ(Random::Range(0.0f, 1.0f), plain[static_cast<std::size_t>(i)]) << i;
  }
  EXPECT_NE(display, plain);  // the two streams are not the same sequence
}

}  // namespace
