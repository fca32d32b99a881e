// The alternative advert network as a player meets it: with the served configuration naming it, the
// same greedy session plays through its stand-in and ends exactly where the mediation network's
// run ends (both networks answer on the same simulated timings); its impressions go to the
// collector's IronSource route and the device log shows the network's own calls.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/e2e/RunRoadside.h"

namespace {

TEST(IronSource, TheConfigurationNamingTheNetworkPlaysTheSameGreedyRunThroughIt) {
  const auto dir = e2e::ScratchDir("ironsource");
  const auto deviceLog = dir / "device.jsonl";
  const auto services = dir / "services.jsonl";
  const std::string config =
      (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services" / "remote-config-ironsource.json").string();
  const std::string common = "--headless --seconds 1800 --seed 3 --quiet";
  std::filesystem::create_directories(dir / "is");
  std::filesystem::create_directories(dir / "mp");
  const auto run = e2e::RunRoadside(common + " --remote-config '" + config + "' --device-log '" +
                                        deviceLog.string() + "' --services-log '" + services.string() + "'",
                                    dir / "is");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(e2e::BrokenPromises(dir / "is" / "report.json", deviceLog, services), "");
  const auto reference = e2e::RunRoadside(common, dir / "mp");
  ASSERT_EQ(reference.exitCode, 0) << reference.output;
  ASSERT_EQ(reference.report["sdk"]["adapter"], "MoPub");
  EXPECT_EQ(run.report["sdk"]["adapter"], "IronSource");

  for (const char* field : {"level", "coins", "payments", "experience", "upgrades_bought",
                            "boosters_activated", "videos_succeeded", "interstitials_requested"})
    EXPECT_EQ(run.report[field], reference.report[field]) << field;
  const auto& ads = run.report["ads"];
  EXPECT_EQ(ads["rewarded"], reference.report["ads"]["rewarded"]);
  EXPECT_EQ(ads["interstitial"], reference.report["ads"]["interstitial"]);
  // What the greedy run on the mediation network is held to, in case the two ever drift apart.
  EXPECT_GE(ads["rewarded"]["rewarded"].get<int>(), 5) << ads.dump();
  EXPECT_EQ(ads["rewarded"]["failed"], 0) << ads.dump();
  EXPECT_GE(ads["interstitials_shown"].get<int>(), 2) << ads.dump();
  EXPECT_GE(ads["smallest_interstitial_gap_seconds"].get<double>(), 60.0);
  EXPECT_GE(ads["smallest_video_to_interstitial_seconds"].get<double>(), 10.0);

  // Every impression reached the IronSource route of the collector once.
  const auto& revenue = run.report["revenue"];
  ASSERT_GE(revenue["impressions_queued"].get<int>(), ads["rewarded"]["shown"].get<int>()) << revenue.dump();
  EXPECT_EQ(revenue["impressions_uploaded"], revenue["impressions_queued"]);
  std::map<std::string, int> uploads;
  for (const auto& line : e2e::ReadJsonLines(services))
    if (line.is_object() && line.value("path", "").rfind("/send-data/", 0) == 0 &&
        line.value("status", 0) == 200)
      ++uploads[line["path"].get<std::string>()];
  EXPECT_EQ(
      uploads,
      (std::map<std::string, int>{{"/send-data/ironsource/v1", revenue["impressions_uploaded"].get<int>()}}));

  std::map<std::string, int> calls, answers;
  nlohmann::json initArgs, doNotSell;
  for (const auto& line : e2e::ReadJsonLines(deviceLog)) {
    if (!line.is_object()) continue;
    EXPECT_NE(line.value("class", ""), "MediationSdk") << "only one network starts";
    if (line.value("class", "") == "IronSourceSdk") {
      const std::string method = line["method"];
      ++calls[method];
      if (method == "init") initArgs = line["args"];
      if (method == "setMetaData") doNotSell = line["args"];
    }
    if (line.value("service", "") == "IronSourceSdk") ++answers[line["event"].get<std::string>()];
  }
  EXPECT_EQ(initArgs, nlohmann::json::array({"rs-ironsource-1e2f"}))
      << "the app key of the local configuration";
  EXPECT_EQ(doNotSell, nlohmann::json::array({"do_not_sell", "false"}))
      << "the player accepted the privacy policy";
  EXPECT_EQ(calls["setSegment"], 1);
  // The network's own shows; every third video is the publisher's cross-promotion unit.
  const auto& network = ads["shown_by_source"]["network"];
  EXPECT_EQ(calls["showRewardedVideo"], network["rewarded"].get<int>());
  EXPECT_EQ(calls["showInterstitial"], network["interstitials"].get<int>());
  // Every network video that ended earned its reward; the last one may still be playing at the end.
  EXPECT_EQ(answers["RewardedVideoAdRewarded"], answers["RewardedVideoAdClosed"]);
  EXPECT_LE(network["rewarded"].get<int>() - answers["RewardedVideoAdClosed"], 1);
  EXPECT_EQ(network["rewarded"].get<int>() + ads["shown_by_source"]["crosspromo"]["rewarded"].get<int>(),
            ads["rewarded"]["shown"].get<int>());
  EXPECT_GE(calls["loadBanner"], 1);
  EXPECT_GE(answers["BannerAdLoaded"], 1);
  EXPECT_GE(calls["displayBanner"], 1) << "the network's banner takes its turns on screen";
  std::filesystem::remove_all(dir);
}

}  // namespace
