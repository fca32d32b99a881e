// The alternative network's stand-in as the profile describes it: rewarded videos it loads by itself
// once started, capped placements refused later (never inside the call), and a watched video's
// answers in order with the impression the collector needs.
#include <gtest/gtest.h>

#include "platform/outside/StandIns.h"
#include "tests/platform/DeviceFixture.h"

namespace {

using platform::outside::IronSourceProfile;
using platform::outside::IronSourceStandIn;

class IronSourceStandInTest : public platform_tests::DeviceTest {
 protected:
  void SetUp() override {
    platform::ProfileSections::Clear();
    platform::outside::RegisterProfileSections();
    InstallDevice(R"({"ironSource": {"initSeconds": 0.5,
                                      "rewarded": {"loadSeconds": 1, "durationSeconds": 4, "cappedPlacements": ["SHOP"]},
                                      "interstitial": {"fill": false, "cappedPlacements": ["Level"]}}})");
    // The start takes 0.5 s and a rewarded load 1 s, so the first video is ready about 1.5 s after
    // Init. The interstitial never fills, which leaves a load failure as the answer to a request.
    network = std::make_unique<IronSourceStandIn>(
        *platform::Device::Profile().Section<IronSourceProfile>("ironSource"));
    // The handlers go on before Init and share one list, so a test can compare the order of
    // answers across different events.
    network->RewardedVideoAvailabilityChanged.Add(
        [this](bool a) { seen.push_back(a ? "available" : "unavailable"); });
    network->RewardedVideoAdOpened.Add([this] { seen.push_back("opened"); });
    network->RewardedVideoAdRewarded.Add(
        [this](const auto& p) { seen.push_back("rewarded " + p.placementName); });
    network->RewardedVideoAdClosed.Add([this] { seen.push_back("closed"); });
    network->RewardedVideoAdShowFailed.Add([this](const std::string& e) { seen.push_back("failed " + e); });
    network->InterstitialAdLoadFailed.Add(
        [this](const std::string& e) { seen.push_back("load failed " + e); });
    network->ImpressionDataReady.Add([this](const platform::outside::IronSourceImpressionData& d) {
      seen.push_back("impression " + d.adUnit + " " + d.adNetwork + " " + d.instanceName);
      revenue = d.revenue;
    });
  }
  void TearDown() override {
    network.reset();
    platform::ProfileSections::Clear();
    DeviceTest::TearDown();
  }
  // Hands over the answers gathered so far and empties the list, so the next expectation sees just
  // what came after this call.
  std::vector<std::string> Seen() { return std::exchange(seen, {}); }

  std::unique_ptr<IronSourceStandIn> network;
  std::vector<std::string> seen;
  // Stays empty until an impression brings a revenue; without one, value_or(0) makes the test's
  // greater-than-zero check fail.
  std::optional<double> revenue;
};

TEST_F(IronSourceStandInTest, LoadsItsOwnVideoRefusesCappedPlacementsAndAnswersAWatchedVideoInOrder) {
  network->LoadInterstitial();  // asked before the start: waits for it
  network->Init("key");
  harness.StepSeconds(0.4);
  EXPECT_FALSE(network->IsRewardedVideoAvailable());
  // The 0.4 s above is short of the 0.5 s start; 0.4 + 1.7 = 2.1 s is past the first video at 1.5
  // s.
  harness.StepSeconds(1.7);  // start, then one load of each
  EXPECT_EQ(Seen(), (std::vector<std::string>{"available", "load failed No Fill"}));
  EXPECT_TRUE(network->IsRewardedVideoPlacementCapped("SHOP"));
  EXPECT_TRUE(network->IsInterstitialPlacementCapped("Level"));
  EXPECT_FALSE(network->IsRewardedVideoPlacementCapped("DEFAULT"));

  network->ShowRewardedVideo("SHOP");
  EXPECT_TRUE(Seen().empty()) << "never inside the call";
  harness.Step();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"failed Placement is capped"}));
  EXPECT_TRUE(network->IsRewardedVideoAvailable()) << "a refused show uses nothing";

  network->ShowRewardedVideo("DEFAULT");
  EXPECT_TRUE(network->AdvertOnScreen());
  // The video runs 4 s and the next one needs 1 s more to load, so 4.5 s lies between the close at
  // about 4 s and the new video at about 5 s. The 1.2 s stepped later reaches 5.7 s.
  harness.StepSeconds(4.5);
  EXPECT_FALSE(network->AdvertOnScreen());
  EXPECT_EQ(Seen(), (std::vector<std::string>{"opened", "unavailable",
                                              "impression rewarded_video StandInExchange Bidding",
                                              "rewarded DEFAULT", "closed"}));
  EXPECT_GT(revenue.value_or(0), 0);
  harness.StepSeconds(1.2);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"available"})) << "the next video loads after the close";
}

}  // namespace
