// Adverts as a player meets them: a long greedy session on the default phone watches videos and
// sees paced interstitials, nothing measured or advertised before the analytics answer; a device
// whose network has nothing fails every video after the wait; a dialog never answered starts no
// advert network and the game still plays.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/RunRoadside.h"

namespace {

std::string Device(const char* name) {
  return "'" + (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / name).string() + "'";
}

TEST(Ads, AGreedySessionWatchesVideosAndSeesPacedInterstitialsOnlyAfterConsent) {
  const auto dir = e2e::ScratchDir("ads");
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside("--headless --seconds 1800 --seed 3 --quiet" + e2e::LogFlags(dir), dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& ads = run.report["ads"];
  EXPECT_GE(ads["rewarded"]["rewarded"].get<int>(), 5) << ads.dump();
  EXPECT_EQ(ads["rewarded"]["failed"], 0) << ads.dump();
  EXPECT_GE(run.report["boosters_activated"].get<int>(), 1);
  EXPECT_GE(ads["interstitials_shown"].get<int>(), 2) << ads.dump();
  EXPECT_GE(ads["smallest_interstitial_gap_seconds"].get<double>(), 60.0);
  EXPECT_GE(ads["smallest_video_to_interstitial_seconds"].get<double>(), 10.0);
  EXPECT_EQ(run.report["sdk"]["adapter"], "MoPub");

  const double answered = run.report["consent"]["statuses"]["Analytics"]["answered_second"].get<double>();
  EXPECT_LE(run.report["sdk"]["attribution_started_second"].get<double>(), answered + 0.1);
  const auto lines = e2e::ReadJsonLines(log);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    const std::string cls = line.value("class", "");
    const bool measuring = cls == "AttributionSdk" || cls == "MediationSdk" || cls == "SocialSdk" ||
                           cls.rfind("com.tarvolo.sdk.", 0) == 0;
    if (measuring) {
      EXPECT_GE(line["time"].get<double>(), answered - 1e-6) << line.dump();
    }
  }
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

TEST(Ads, WithNothingToShowEveryVideoFailsAfterTheWaitAndGrantsNothing) {
  const auto dir = e2e::ScratchDir("nofill");
  const auto run =
      e2e::RunRoadside("--headless --seconds 240 --seed 4 --quiet --device " + Device("no-fill.json") + e2e::LogFlags(dir), dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& rewarded = run.report["ads"]["rewarded"];
  ASSERT_GE(rewarded["requested"].get<int>(), 1) << rewarded.dump();
  EXPECT_EQ(rewarded["shown"], 0);
  EXPECT_EQ(rewarded["rewarded"], 0);
  EXPECT_GE(rewarded["failed"].get<int>(), rewarded["requested"].get<int>() - 1) << "one may still be waiting";
  EXPECT_LE(rewarded["requested"].get<int>(), 240 / 30 + 2) << "the bot leaves videos alone for 30 s after an alert";
  EXPECT_EQ(run.report["videos_succeeded"], 0);
  EXPECT_EQ(run.report["boosters_activated"], 0);
  EXPECT_EQ(run.report["ads"]["interstitials_shown"], 0);
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

TEST(Ads, ADialogNeverAnsweredStartsNoAdvertNetworkAndTheGamePlays) {
  const auto dir = e2e::ScratchDir("noconsent");
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside(
      "--headless --seconds 240 --seed 5 --quiet --device " + Device("dialog-never-answered.json") + e2e::LogFlags(dir), dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(run.report["sdk"]["adapter_started_second"].is_null());
  EXPECT_TRUE(run.report["sdk"]["attribution_started_second"].is_null());
  EXPECT_EQ(run.report["sdk"]["adapter"], "");
  EXPECT_EQ(run.report["ads"]["rewarded"]["shown"], 0);
  EXPECT_GT(run.report["payments"].get<int>(), 20);
  for (const auto& line : e2e::ReadJsonLines(log)) {
    const std::string cls = line.value("class", "");
    EXPECT_NE(cls, "MediationSdk");
    EXPECT_NE(cls, "AttributionSdk");
  }
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
