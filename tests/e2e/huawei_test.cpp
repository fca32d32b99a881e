// The Huawei storefront as a player meets it: on the Huawei profile (Huawei services only, the
// AppGallery build) the publisher's Huawei advert plugin serves the greedy session's videos,
// interstitials and banner, the remote configuration arrives through Huawei's wrapper, and the run
// plays much as the default one does. The plugin's start waits half a second before its first loads
// and its answers come as messages a frame later, so the two runs are alike, not equal.
#include <gtest/gtest.h>

#include <map>

#include "tests/e2e/RunRoadside.h"

namespace {

TEST(Huawei, TheHuaweiProfilePlaysTheGreedySessionWithThePluginsVideosInterstitialsAndBanner) {
  const auto dir = e2e::ScratchDir("huawei");
  const std::string device =
      (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / "huawei.json").string();
  const std::string common = "--headless --seconds 1800 --seed 3 --quiet";
  std::filesystem::create_directories(dir / "hw");
  std::filesystem::create_directories(dir / "default");
  const auto run =
      e2e::RunRoadside(common + " --device '" + device + "'" + e2e::LogFlags(dir / "hw"), dir / "hw");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(e2e::BrokenPromises(dir / "hw"), "");
  const auto reference = e2e::RunRoadside(common, dir / "default");
  ASSERT_EQ(reference.exitCode, 0) << reference.output;
  ASSERT_EQ(reference.report["sdk"]["adapter"], "MoPub");
  EXPECT_EQ(run.report["sdk"]["adapter"], "Huawei");

  // Every video asked for was watched to its reward, as on the default device.
  const auto& ads = run.report["ads"];
  const auto& rewarded = ads["rewarded"];
  EXPECT_EQ(rewarded["failed"], 0) << ads.dump();
  EXPECT_EQ(rewarded["cancelled"], 0) << ads.dump();
  EXPECT_GE(rewarded["rewarded"].get<int>(), rewarded["requested"].get<int>() - 1) << ads.dump();
  EXPECT_GE(rewarded["rewarded"].get<int>(), 5) << ads.dump();
  EXPECT_GE(ads["interstitials_shown"].get<int>(), 2) << ads.dump();
  EXPECT_GE(ads["smallest_interstitial_gap_seconds"].get<double>(), 60.0);
  EXPECT_GE(ads["smallest_video_to_interstitial_seconds"].get<double>(), 10.0);
  // The plugin's shares of the adverts, against the mediation network's on the default device.
  const auto& network = ads["shown_by_source"]["network"];
  const auto& referenceNetwork = reference.report["ads"]["shown_by_source"]["network"];
  for (const char* format : {"rewarded", "interstitials", "banners"}) {
    EXPECT_GE(network[format].get<int>(), 1) << format;
    EXPECT_GE(network[format].get<int>() * 2, referenceNetwork[format].get<int>()) << format;
  }
  // The served rotation reached the device: the publisher's own videos take their turns.
  EXPECT_GE(ads["shown_by_source"]["crosspromo"]["rewarded"].get<int>(), 1) << ads.dump();
  // The plugin reports no revenue: nothing goes to the collector.
  EXPECT_EQ(run.report["revenue"]["impressions_queued"], 0);
  EXPECT_EQ(run.report["worlds_unlocked"], reference.report["worlds_unlocked"]);
  EXPECT_NEAR(run.report["level"].get<int>(), reference.report["level"].get<int>(), 5);

  std::map<std::string, int> calls, answers;
  nlohmann::json initArgs, consentArgs, videoLoadArgs;
  int googleRemoteConfig = 0, huaweiFetches = 0;
  for (const auto& line : e2e::ReadJsonLines(dir / "hw" / "device.jsonl")) {
    if (!line.is_object()) continue;
    const std::string cls = line.value("class", "");
    EXPECT_TRUE(cls != "MediationSdk" && cls != "IronSourceSdk")
        << "only one network starts: " << line.dump();
    googleRemoteConfig += cls == "com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig";
    huaweiFetches += cls == "com.tarvolo.sdk.agconnectremoteconfig.NativeAGConnectRemoteConfig" &&
                     line.value("method", "") == "fetch";
    if (cls == "com.tarvolo.plugins.huawei.ads.HuaweiAds") {
      const std::string method = line["method"];
      ++calls[method];
      if (method == "init") initArgs = line["args"];
      if (method == "setConsent") consentArgs = line["args"];
      if (method == "loadRewarded" && videoLoadArgs.is_null()) videoLoadArgs = line["args"];
    }
    if (line.value("kind", "") == "message" && line.value("object", "") == "HuaweiAdsService")
      ++answers[line["method"].get<std::string>()];
  }
  EXPECT_EQ(initArgs, nlohmann::json::array({"HuaweiAdsService", false})) << "the receiver, test mode off";
  EXPECT_EQ(consentArgs, nlohmann::json::array({true})) << "the player accepted the privacy policy";
  EXPECT_EQ(videoLoadArgs, nlohmann::json::array({"rs-hw-video-93ce"}))
      << "the local configuration's video id";
  EXPECT_EQ(googleRemoteConfig, 0) << "Google's remote configuration cannot answer on this device";
  EXPECT_GE(huaweiFetches, 1);
  EXPECT_EQ(calls["showRewarded"], network["rewarded"].get<int>());
  EXPECT_EQ(calls["showInterstitial"], network["interstitials"].get<int>());
  // Every plugin video that ended earned its reward; the last one may still be playing at the end.
  EXPECT_EQ(answers["OnRewarded"], answers["OnRewardedClosed"]);
  EXPECT_LE(network["rewarded"].get<int>() - answers["OnRewardedClosed"], 1);
  EXPECT_GE(calls["loadBanner"], 1);
  EXPECT_GE(answers["OnBannerLoaded"], 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
