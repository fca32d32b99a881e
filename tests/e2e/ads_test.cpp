// Adverts as a player meets them: a long greedy session on the default phone watches videos and
// sees paced interstitials, nothing measured or advertised before the analytics answer; a device
// whose network has nothing fails every video after the wait; a dialog never answered starts no
// advert network and the game still plays; banner calls stay few a minute on a device whose loads
// all fail at once and with a remote refresh period of a millisecond; and with the publisher's own
// rewarded unit only standing in, the network's videos, on their way, are the ones shown.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/e2e/RunRoadside.h"

namespace {

// The single quotes are for the shell, since RunRoadside hands its whole command to std::system: a
// content path with a space in it stays one argument. The result has no leading space, so callers
// end the text before it with one.
std::string Device(const char* name) {
  return "'" + (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "devices" / name).string() + "'";
}

TEST(Ads, AGreedySessionWatchesVideosAndSeesPacedInterstitialsOnlyAfterConsent) {
  const auto dir = e2e::ScratchDir("ads");
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside("--headless --seconds 1800 --seed 3 --quiet" + e2e::LogFlags(dir), dir);
  // An ASSERT that fails leaves the test at once, so remove_all at the end is not reached and the
  // scratch folder stays on disk. The EXPECTs below carry on to it, which is why they print the
  // figures they judged.
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& ads = run.report["ads"];
  EXPECT_GE(ads["rewarded"]["rewarded"].get<int>(), 5) << ads.dump();
  EXPECT_EQ(ads["rewarded"]["failed"], 0) << ads.dump();
  EXPECT_GE(run.report["boosters_activated"].get<int>(), 1);
  EXPECT_GE(ads["interstitials_shown"].get<int>(), 2) << ads.dump();
  EXPECT_GE(ads["smallest_interstitial_gap_seconds"].get<double>(), 60.0);
  EXPECT_GE(ads["smallest_video_to_interstitial_seconds"].get<double>(), 10.0);
  EXPECT_EQ(run.report["sdk"]["adapter"], "MoPub");

  // The report gives the upper bound and the device log the lower one. With an answer at 4.0 s,
  // attribution may start as late as 4.1 s, while a logged call to one of the measuring classes at
  // 3.9 s fails the loop below.
  const double answered = run.report["consent"]["statuses"]["Analytics"]["answered_second"].get<double>();
  EXPECT_LE(run.report["sdk"]["attribution_started_second"].get<double>(), answered + 0.1);
  const auto lines = e2e::ReadJsonLines(log);
  // A missing or empty log reads as no lines, and the loop would then pass without having checked
  // anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    const std::string cls = line.value("class", "");
    // rfind with position 0 matches only at the start, so this takes in every class under that
    // package. Lines without a class give "" and are passed over.
    const bool measuring = cls == "AttributionSdk" || cls == "MediationSdk" || cls == "SocialSdk" ||
                           cls.rfind("com.tarvolo.sdk.", 0) == 0;
    if (measuring) {
      // The small allowance is for rounding between the time in the report and the times in the
      // log.
      EXPECT_GE(line["time"].get<double>(), answered - 1e-6) << line.dump();
    }
  }
  // The checker reads the report and both logs from the folder, so it has to run before the folder
  // is removed.
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

TEST(Ads, WithNothingToShowEveryVideoFailsAfterTheWaitAndGrantsNothing) {
  const auto dir = e2e::ScratchDir("nofill");
  const auto run = e2e::RunRoadside(
      "--headless --seconds 240 --seed 4 --quiet --device " + Device("no-fill.json") + e2e::LogFlags(dir),
      dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& rewarded = run.report["ads"]["rewarded"];
  // Without a request the checks below would hold trivially: 0 failed is at least 0 - 1.
  ASSERT_GE(rewarded["requested"].get<int>(), 1) << rewarded.dump();
  EXPECT_EQ(rewarded["shown"], 0);
  EXPECT_EQ(rewarded["rewarded"], 0);
  // With 5 requests, 4 failures pass, the fifth being cut off by the end of the run, but 3 do not.
  EXPECT_GE(rewarded["failed"].get<int>(), rewarded["requested"].get<int>() - 1)
      << "one may still be waiting";
  // The bound works out as 240 / 30 + 2 = 10 requests.
  EXPECT_LE(rewarded["requested"].get<int>(), 240 / 30 + 2)
      << "the bot leaves videos alone for 30 s after an alert";
  EXPECT_EQ(run.report["videos_succeeded"], 0);
  EXPECT_EQ(run.report["boosters_activated"], 0);
  EXPECT_EQ(run.report["ads"]["interstitials_shown"], 0);
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

TEST(Ads, ADialogNeverAnsweredStartsNoAdvertNetworkAndTheGamePlays) {
  const auto dir = e2e::ScratchDir("noconsent");
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside("--headless --seconds 240 --seed 5 --quiet --device " +
                                        Device("dialog-never-answered.json") + e2e::LogFlags(dir),
                                    dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The key must be in the report with a null value: `run` is const, so operator[] cannot add a
  // missing one as null.
  EXPECT_TRUE(run.report["sdk"]["adapter_started_second"].is_null());
  EXPECT_TRUE(run.report["sdk"]["attribution_started_second"].is_null());
  EXPECT_EQ(run.report["sdk"]["adapter"], "");
  EXPECT_EQ(run.report["ads"]["rewarded"]["shown"], 0);
  // A run stuck behind the open dialog would also show no adverts; the payments tell that the game
  // went on.
  EXPECT_GT(run.report["payments"].get<int>(), 20);
  for (const auto& line : e2e::ReadJsonLines(log)) {
    const std::string cls = line.value("class", "");
    EXPECT_NE(cls, "MediationSdk");
    EXPECT_NE(cls, "AttributionSdk");
  }
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

TEST(Ads, BannerCallsStayFewAMinuteWhenEveryLoadFailsAtOnceOrTheRefreshPeriodIsTiny) {
  struct Case {
    const char* name;
    const char* device;
    // Laid over the served configuration key by key; an empty object leaves it as served.
    nlohmann::json remote;
    // A banner call as the device log has it.
    bool (*counts)(const nlohmann::json& line);
  };
  // Knows the load call of either network, so one predicate serves both failing cases.
  auto bannerLoad = [](const nlohmann::json& l) {
    return (l.value("class", "") == "MediationSdk" && l.value("method", "") == "requestBanner") ||
           (l.value("class", "") == "IronSourceSdk" && l.value("method", "") == "loadBanner");
  };
  // A showBanner call counts only when its second argument is the string "true", as the same call
  // also hides the banner. The size is tested before args[1] is read.
  auto bannerShowing = [](const nlohmann::json& l) {
    const std::string cls = l.value("class", ""), method = l.value("method", "");
    const bool visible = l.contains("args") && l["args"].size() > 1 && l["args"][1] == "true";
    return (cls == "com.tarvolo.crosspromotion.WebViewBanner" && method == "ShowBanner") ||
           (cls == "MediationSdk" && (method == "requestBanner" || (method == "showBanner" && visible)));
  };
  // The unary + turns a lambda without captures into the plain function pointer that `counts`
  // holds.
  const Case cases[] = {
      {"mediation, every load failing", "loads-fail-fast.json", nlohmann::json::object(), +bannerLoad},
      {"alternative network, every load failing",
       "loads-fail-fast.json",
       {{"ads_mediation", "IS"}},
       +bannerLoad},
      {"refresh period of a millisecond", "phone.json", {{"BannerRefreshTime", "0.001"}}, +bannerShowing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = e2e::ScratchDir("banner");
    const auto log = dir / "device.jsonl";
    const auto config = e2e::RemoteConfigWith(dir, c.remote);
    const auto run =
        e2e::RunRoadside("--headless --seconds 600 --seed 6 --quiet --device " + Device(c.device) +
                             " --remote-config '" + config.string() + "' --device-log '" + log.string() + "'",
                         dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::map<int, int> perMinute;
    // A call at 125 s falls in minute 2. A minute gets an entry only when a call is counted in it,
    // so the map's size is the number of minutes with banner calls.
    for (const auto& line : e2e::ReadJsonLines(log))
      if (line.is_object() && c.counts(line)) ++perMinute[static_cast<int>(line.value("time", 0.0) / 60)];
    // The 600 s cover minutes 0 to 9, so about two of them may go without a call. This also keeps
    // a run with no banner at all from passing the upper limit below.
    ASSERT_GE(perMinute.size(), 8u) << "the banner is asked for all along";
    // Showings of 5 s give at most 60 / 5 = 12 a minute. Retries stay below that: waits of 2, 4, 6
    // and so on up to 14 s add up to 56 s, which is eight calls in the first minute.
    for (const auto& [minute, calls] : perMinute)
      EXPECT_LE(calls, 12) << "minute " << minute << ": retries wait 2 s longer each time, at most 30 s; a "
                           << "showing lasts at least 5 s";
    std::filesystem::remove_all(dir);
  }
}

TEST(Ads, AStandInUnitLeavesTheRequestToTheNetworksVideoOnItsWay) {
  const auto dir = e2e::ScratchDir("standin");
  const auto log = dir / "device.jsonl";
  // The publisher's own rewarded unit only in place of a missing network video.
  const auto config = e2e::RemoteConfigWith(dir, {{"ZorqRewardedInterval", "0"}});
  const auto run = e2e::RunRoadside("--headless --seconds 900 --seed 1 --quiet --remote-config '" +
                                        config.string() + "' --device-log '" + log.string() + "'",
                                    dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Throws, and so fails the test, if the report has null here because the network never started.
  const double adapterStarted = run.report["sdk"]["adapter_started_second"].get<double>();
  // The network fills every load within 2.5 s of asking; before it starts, the unit may stand in.
  std::vector<double> standIns;
  for (const auto& line : e2e::ReadJsonLines(log))
    if (line.is_object() && line.value("method", "") == "OnAdEventReceived" && line["args"].size() > 2 &&
        line["args"][1] == "shown" && line["args"][2] == "true" && line.value("time", 0.0) > adapterStarted)
      standIns.push_back(line["time"].get<double>());
  EXPECT_EQ(standIns, std::vector<double>{})
      << "rewarded requests the publisher's unit took from the network";
  // Shows that videos were in fact watched, so the empty list above does not come from a run
  // without requests.
  EXPECT_GE(run.report["ads"]["shown_by_source"]["network"]["rewarded"].get<int>(), 5);
  EXPECT_EQ(run.report["ads"]["rewarded"]["failed"], 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
