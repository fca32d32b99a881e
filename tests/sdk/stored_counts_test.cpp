// Counts the SDK keeps in the preferences store, as a damaged or edited store may hold them: every
// count is read within 0 to kMaxStoredCount, with a warning naming the key, and adding to one can
// never overflow.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Preferences.h"
#include "sdk/Analytics.h"
#include "sdk/ads/Numbers.h"
#include "tests/support/Harness.h"

namespace {

using sdk::ads::kMaxStoredCount;

class StoredCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = engine::Debug::SetSink([this](engine::LogType type, std::string_view line) {
      if (type == engine::LogType::Warning) warnings.emplace_back(line);
    });
  }
  void TearDown() override { engine::Debug::SetSink(previous_); }

  testing_support::Harness harness;
  std::vector<std::string> warnings;

 private:
  engine::Debug::Sink previous_;
};

TEST_F(StoredCountsTest, AStoredCountOutsideItsRangeIsReadAsTheNearestBoundWithAWarning) {
  constexpr int kIntMax = std::numeric_limits<int>::max(), kIntMin = std::numeric_limits<int>::min();
  const struct {
    int stored, delta, after;
    const char* warning;  // empty: none
  } cases[] = {
      {7, 1, 8, ""},
      {0, -1, 0, ""},
      {kIntMax, 1, kMaxStoredCount, "\"count\" is 2147483647, outside 0 to 1000000000; using 1000000000"},
      {kMaxStoredCount + 1, -1, kMaxStoredCount - 1, "is 1000000001"},
      {kIntMin, -1, 0, "\"count\" is -2147483648, outside 0 to 1000000000; using 0"},
      {-5, 1, 1, "is -5"},
      {3, kIntMax, kMaxStoredCount, ""},
      {3, kIntMin, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    SCOPED_TRACE(c.delta);
    warnings.clear();
    engine::PlayerPrefs::SetInt("count", c.stored);
    EXPECT_EQ(sdk::ads::AddToStoredCount("count", c.delta), c.after);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("count"), c.after);
    if (*c.warning) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// The displayed-adverts count at int's limit: one more display stays at the bound (no overflow, no
// milestone), and the next run reads it without a warning.
TEST_F(StoredCountsTest, TheDisplayCountAtIntsLimitStaysAtTheBound) {
  engine::PlayerPrefs::SetInt(sdk::AnalyticsTracker::DisplayedAdsKey, std::numeric_limits<int>::max());
  sdk::AnalyticsTracker tracker;
  tracker.TrackDisplay(sdk::AdType::interstitial, "DEFAULT");
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::AnalyticsTracker::DisplayedAdsKey), kMaxStoredCount);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("qv_displayed_ads_count"), std::string::npos) << warnings[0];
  tracker.TrackDisplay(sdk::AdType::interstitial, "DEFAULT");
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::AnalyticsTracker::DisplayedAdsKey), kMaxStoredCount);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
