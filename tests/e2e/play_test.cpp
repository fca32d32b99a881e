// Whole sessions of the game, headless with the bots and in a real window under Xvfb.
#include <gtest/gtest.h>

#include "tests/e2e/RunRoadside.h"

namespace {

TEST(Play, WithNobodyPlayingCoinsAreExactlyThePaymentsAndTheLevelWaits) {
  const auto dir = e2e::ScratchDir("none");
  const auto run = e2e::RunRoadside("--headless --bot none --seconds 600 --seed 1", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& r = run.report;
  ASSERT_GT(r["payments"].get<long long>(), 0);
  // Every payment in the first world at price level 1 is 200 coins; no upgrade was bought.
  EXPECT_EQ(r["coins"].get<long long>(), 200 * r["payments"].get<long long>());
  EXPECT_EQ(r["level"], 1);
  EXPECT_GE(r["experience"].get<double>(), 100.0);  // the level-up is pending, nobody collected it
  EXPECT_EQ(r["pumps"], 1);
  EXPECT_EQ(r["advertising"], 1);
  EXPECT_EQ(r["prices"], 1);
  std::filesystem::remove_all(dir);
}

TEST(Play, TheGreedyBotGrowsTheStationAndASeedReplaysExactly) {
  const auto dirA = e2e::ScratchDir("greedyA");
  const auto dirB = e2e::ScratchDir("greedyB");
  const auto a = e2e::RunRoadside("--headless --bot greedy --seconds 3600 --seed 1 --quiet", dirA);
  const auto b = e2e::RunRoadside("--headless --bot greedy --seconds 3600 --seed 1 --quiet", dirB);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  EXPECT_GE(a.report["level"].get<int>(), 20);
  for (const char* p : {"pumps", "advertising", "prices"})
    EXPECT_GT(a.report[p].get<int>(), 5) << p;
  // Every world left behind was maxed (3 × 29 upgrades); the current one adds its own.
  EXPECT_EQ(a.report["upgrades_bought"].get<int>(),
            87 * a.report["world"].get<int>() + a.report["pumps"].get<int>() +
                a.report["advertising"].get<int>() + a.report["prices"].get<int>() - 3);
  // Every served vehicle has paid (a payment follows its departure by 1.25 s of game time).
  EXPECT_GE(a.report["payments"].get<long long>(),
            a.report["vehicles_served"].get<long long>() - a.report["peak_vehicles"].get<long long>());
  EXPECT_GT(a.report["vehicles_served"].get<long long>(), 500);
  EXPECT_GE(a.report["peak_vehicles"].get<int>(), 2);
  // Stops last between 0.25 and 6 s of game time depending on the pumps.
  EXPECT_GT(a.report["mean_refuel_seconds"].get<double>(), 0.25);
  EXPECT_LT(a.report["mean_refuel_seconds"].get<double>(), 6.0);
  auto strip = [](nlohmann::json r) {
    r.erase("wall_seconds");
    return r;
  };
  EXPECT_EQ(strip(a.report), strip(b.report));
  std::filesystem::remove_all(dirA);
  std::filesystem::remove_all(dirB);
}

TEST(Play, AClickOnAnAffordableUpgradeInTheWindowBuysIt) {
  const auto dir = e2e::ScratchDir("window");
  // Earn some coins first (kept in the data folder), then play in a window and click an upgrade.
  const auto earn = e2e::RunRoadside("--headless --bot none --seconds 120 --seed 3 --quiet", dir);
  ASSERT_EQ(earn.exitCode, 0) << earn.output;
  ASSERT_GE(earn.report["coins"].get<long long>(), 1000);
  const auto play = e2e::RunRoadside("--seconds 3 --click PricesButton@1.5 --quiet", dir,
                                     "xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(play.exitCode, 0) << play.output;
  EXPECT_GT(play.report["frames"].get<long long>(), 60);  // it really ran frames in the window
  EXPECT_EQ(play.report["prices"], 2);
  EXPECT_LT(play.report["coins"].get<long long>(), earn.report["coins"].get<long long>() + 2000);
  std::filesystem::remove_all(dir);
}

TEST(Play, HeadlessScreenshotShowsTheStation) {
  const auto dir = e2e::ScratchDir("shot");
  const auto shot = dir / "shot.png";
  const auto run = e2e::RunRoadside(
      "--headless --bot greedy --seconds 60 --seed 1 --quiet --screenshot '" + shot.string() + "'", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 20000u);  // a real picture, not an empty frame
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(Play, TwoHoursOfTheGreedyBotBuyAndTravelToAnotherWorldAndReplayExactly) {
  const auto dirA = e2e::ScratchDir("worldsA");
  const auto dirB = e2e::ScratchDir("worldsB");
  const auto a = e2e::RunRoadside("--headless --bot greedy --seconds 7200 --seed 1 --quiet", dirA);
  const auto b = e2e::RunRoadside("--headless --bot greedy --seconds 7200 --seed 1 --quiet", dirB);
  ASSERT_EQ(a.exitCode, 0) << a.output;
  ASSERT_EQ(b.exitCode, 0) << b.output;
  EXPECT_GE(a.report["world"].get<int>(), 1);
  EXPECT_GE(a.report["worlds_unlocked"].get<int>(), 2);
  // Headless videos are watched: the bot took offers and every request succeeded.
  EXPECT_GT(a.report["boosters_activated"].get<int>(), 0);
  EXPECT_GT(a.report["videos_requested"].get<int>(), 0);
  // Every video watched succeeds; the last one may still be playing when the run ends.
  EXPECT_GE(a.report["videos_succeeded"].get<int>(), a.report["videos_requested"].get<int>() - 1);
  EXPECT_EQ(a.report["ads"]["rewarded"]["failed"], 0);
  EXPECT_GT(a.report["rate_prompts"].get<int>(), 0);
  EXPECT_GT(a.report["interstitials_requested"].get<int>(), 0);
  EXPECT_GT(a.report["vehicle_types_unlocked"].get<int>(), 3);
  auto strip = [](nlohmann::json r) {
    r.erase("wall_seconds");
    r.erase("allocations_after_warmup");
    return r;
  };
  EXPECT_EQ(strip(a.report), strip(b.report));
  std::filesystem::remove_all(dirA);
  std::filesystem::remove_all(dirB);
}

TEST(Play, HeadlessClicksAndTimedScreenshotsGoThroughThePointerPath) {
  const auto dir = e2e::ScratchDir("headlessclick");
  const auto shot = dir / "at2.png";
  // Unavailable videos: a press on a booster button asks for one, and it fails. The first-run privacy
  // popup covers the game until it is accepted, so the player accepts it first.
  const auto run = e2e::RunRoadside(
      "--headless --bot none --seconds 4 --seed 2 --quiet --videos unavailable "
      "--click PrivacyPopupAccept@1 --click TimeBoosterButton@2 --screenshot-at '2.5:" +
          shot.string() + "'",
      dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.report["videos_requested"], 1);
  EXPECT_EQ(run.report["videos_succeeded"], 0);
  EXPECT_EQ(run.report["boosters_activated"], 0);
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);
  // A malformed timed screenshot is refused.
  EXPECT_NE(e2e::RunRoadside("--headless --seconds 1 --screenshot-at nope", dir).exitCode, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
