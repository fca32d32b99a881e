// Numbers the SDK reads from outside, as a damaged or edited file may hold them. The counts it keeps
// in the preferences store are read within 0 to kMaxStoredCount, with a warning naming the key, and
// adding to one can never overflow; a wait in the local configuration that is no number of seconds
// is replaced by its default, with a warning naming the key and the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/Preferences.h"
#include "sdk/Analytics.h"
#include "sdk/LocalConfiguration.h"
#include "sdk/ads/Numbers.h"
#include "tests/framework/Capture.h"
#include "tests/sdk/SdkFixture.h"
#include "tests/support/Harness.h"

namespace {

using sdk::ads::kMaxStoredCount;

class StoredCountsTest : public ::testing::Test {
 protected:
  std::vector<std::string> Warnings() const { return console.Texts(engine::LogType::Warning); }

  testing_support::Harness harness;
  framework_tests::ConsoleCapture console;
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
    console.Clear();
    engine::PlayerPrefs::SetInt("count", c.stored);
    EXPECT_EQ(sdk::ads::AddToStoredCount("count", c.delta), c.after);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("count"), c.after);
    const auto warnings = Warnings();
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
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("qv_displayed_ads_count"), std::string::npos) << Warnings()[0];
  tracker.TrackDisplay(sdk::AdType::interstitial, "DEFAULT");
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::AnalyticsTracker::DisplayedAdsKey), kMaxStoredCount);
  EXPECT_EQ(Warnings().size(), 1u);
}

// Both waits of the start-up with the same bad text: the remote configuration starts at once and the
// first run waits its default 6 s for a deep link, each replacement with its line.
class LocalWaitsTest : public sdk_test::SdkTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LocalWaitsTest, ABadWaitIsReplacedByItsDefaultWithALine) {
  framework_tests::ConsoleCapture console;
  sdk_test::SdkSetup s;
  s.local["wait_for_deeplink"] = "TRUE";
  s.local["deepling_wait_time"] = GetParam();
  s.local["delay_for_remote_config"] = GetParam();
  consents.analytics = sdk::ConsentAnswer::Granted;
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return sdk::QVSDK::InitializationComplete(); }, 60 * 20));
  const auto warnings = console.Texts(engine::LogType::Warning);
  EXPECT_LT(*sdk::QVSDK::Times().remoteConfig, 0.5);
  EXPECT_GE(*sdk::QVSDK::Times().adapter, 6.0);
  EXPECT_LT(*sdk::QVSDK::Times().adapter, 7.0);
  for (const std::string key : {"delay_for_remote_config", "deepling_wait_time"}) {
    const std::string line =
        "\"" + key + "\" is \"" + GetParam() + "\", not a number of seconds from 0 to 600";
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [&](const std::string& w) { return w.find(line) != std::string::npos; }),
              1)
        << line;
  }
}

INSTANTIATE_TEST_SUITE_P(BadTexts, LocalWaitsTest, ::testing::Values("abc", "-5", "nan", "1e400", "601"));

}  // namespace
