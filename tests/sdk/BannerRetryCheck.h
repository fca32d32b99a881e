#pragma once
// What both adapters promise about a banner that keeps failing to load (an offline device): one load
// at a time, even when the banner mechanism hides and shows the banner again in the frame of a
// failure, and retries after 0, 2, 4 … s, at most 30 s apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/Time.h"
#include "sdk/ads/IAdsProvider.h"
#include "tests/support/Harness.h"

namespace sdk_test {

// `fail` and `succeed` answer the load on its way; `loads` gives the times of the loads asked so far.
struct BannerNetwork {
  std::function<void()> fail, succeed;
  std::function<const std::vector<double>&()> loads;
};

inline void ExpectBannerRetriesOneAtATimeWithGrowingWaits(sdk::ads::IAdsProvider& provider,
                                                          testing_support::Harness& harness,
                                                          const BannerNetwork& network) {
  const auto& fail = network.fail;
  const auto& loads = network.loads;
  provider.ShowBanner();
  ASSERT_EQ(loads().size(), 1u);
  for (int failure = 0; failure < 20; ++failure) {
    SCOPED_TRACE(failure);
    const std::size_t before = loads().size();
    const double failedAt = engine::Time::UnscaledTimeAsDouble();
    fail();
    // The banner mechanism's refresh, in the same frame.
    provider.HideBanner();
    provider.ShowBanner();
    ASSERT_TRUE(harness.StepUntil([&] { return loads().size() > before; }, 60 * 40));
    harness.Step(2);
    ASSERT_EQ(loads().size(), before + 1) << "one load at a time";
    EXPECT_NEAR(loads().back() - failedAt, std::min(2.0 * failure, 30.0), 0.05);
  }
  // Hidden while a retry waits: it loads nothing; shown again, it loads at once.
  const std::size_t before = loads().size();
  fail();
  provider.HideBanner();
  harness.StepSeconds(31);
  EXPECT_EQ(loads().size(), before);
  provider.ShowBanner();
  EXPECT_EQ(loads().size(), before + 1);

  // A loaded banner starts the count again: its next failure is retried at the end of the frame.
  network.succeed();
  fail();
  harness.Step();
  EXPECT_EQ(loads().size(), before + 2);
}

}  // namespace sdk_test
