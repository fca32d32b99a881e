// The advert inspector's test buttons reach the simulated networks, not the game: a forced no fill
// turns the installed network's later loads of that format down, a forced fill lets them through
// whatever the profile said, and each press is an event of the device log.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Java.h"
#include "platform/outside/HuaweiAdsStandIn.h"
#include "platform/outside/StandIns.h"
#include "tests/platform/DeviceFixture.h"

namespace {

using platform::outside::AdKind;

class ForceFill : public platform_tests::DeviceTest {
 protected:
  void SetUp() override {
    platform::ProfileSections::Clear();
    platform::outside::RegisterProfileSections();
    // A profile whose rewarded videos never fill.
    InstallDevice(R"({"mediation": {"initSeconds": 0.1, "rewarded": {"fill": false, "loadSeconds": 0.5},
                                    "interstitial": {"loadSeconds": 0.5}}})");
    standIns = std::make_unique<platform::outside::StandIns>(platform::outside::StandInSettings{});
    network = &standIns->Mediation();
    network->InterstitialLoaded.Add([this](const std::string&) { seen.push_back("interstitial loaded"); });
    network->InterstitialFailed.Add(
        [this](const std::string&, const std::string& e) { seen.push_back("interstitial " + e); });
    network->RewardedVideoLoaded.Add([this](const std::string&) { seen.push_back("rewarded loaded"); });
    network->RewardedVideoFailed.Add(
        [this](const std::string&, const std::string& e) { seen.push_back("rewarded " + e); });
    network->InitializeSdk({});
    harness.StepSeconds(0.2);
  }
  void TearDown() override {
    standIns.reset();
    platform::ProfileSections::Clear();
    DeviceTest::TearDown();
  }
  // Loads one advert of each format and answers what the network said.
  std::vector<std::string> LoadBoth() {
    seen.clear();
    network->RequestInterstitial("interstitial-unit");
    network->RequestRewardedVideo("rewarded-unit");
    harness.StepSeconds(0.6);
    return seen;
  }

  std::unique_ptr<platform::outside::StandIns> standIns;
  platform::outside::MediationStandIn* network = nullptr;
  std::vector<std::string> seen;
};

TEST_F(ForceFill, TurnsAFormatsLaterLoadsDownOrThroughWhateverTheProfileSaidAndLogsEachPress) {
  EXPECT_EQ(LoadBoth(), (std::vector<std::string>{"interstitial loaded", "rewarded NO_FILL"}));
  standIns->ForceFill(AdKind::Interstitial, false);
  standIns->ForceFill(AdKind::Rewarded, true);
  network->ShowInterstitial("interstitial-unit");  // the loaded one goes, so a new load is asked for
  harness.StepSeconds(10);
  EXPECT_EQ(LoadBoth(), (std::vector<std::string>{"interstitial NO_FILL", "rewarded loaded"}));
  const auto presses = platform::DeviceLog::Find("event", "force_fill");
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0]["format"], "interstitial");
  EXPECT_EQ(presses[0]["fill"], false);
  EXPECT_EQ(presses[1]["format"], "rewarded");
}

// The Huawei plugin answers by message, so what it said is read from the device log.
class ForceFillHuawei : public platform_tests::DeviceTest {
 protected:
  void SetUp() override {
    platform::ProfileSections::Clear();
    platform::outside::RegisterProfileSections();
    InstallDevice(R"({"huaweiAds": {"initSeconds": 0.1, "rewarded": {"fill": false, "loadSeconds": 0.5}}})");
    standIns = std::make_unique<platform::outside::StandIns>(platform::outside::StandInSettings{});
    Plugin("init", {std::string("HuaweiAdsService"), false});
    harness.StepSeconds(0.2);
  }
  void TearDown() override {
    standIns.reset();
    platform::ProfileSections::Clear();
    DeviceTest::TearDown();
  }
  static void Plugin(const char* method, std::initializer_list<platform::JavaValue> args = {}) {
    platform::Java::CallStatic(platform::outside::HuaweiAdsStandIn::ClassName, method, args);
  }
  // The plugin's answer to one more video load.
  std::string LoadVideo() {
    const std::size_t before = platform::DeviceLog::Find("message").size();
    Plugin("loadRewarded", {std::string("video-id")});
    harness.StepSeconds(0.6);
    const auto messages = platform::DeviceLog::Find("message");
    return messages.size() > before ? messages.back().value("method", "") : "";
  }

  std::unique_ptr<platform::outside::StandIns> standIns;
};

TEST_F(ForceFillHuawei, ReachesTheHuaweiPluginToo) {
  EXPECT_EQ(LoadVideo(), "OnRewardedFailedToLoad");
  standIns->ForceFill(AdKind::Rewarded, true);
  EXPECT_EQ(LoadVideo(), "OnRewardedLoaded");
}

}  // namespace
