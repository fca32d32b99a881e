// Whole sessions of the game, headless with the bots and in a real window under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
  // The allocation figures move by a handful over an hour (see WithoutMachineFigures).
  EXPECT_EQ(e2e::WithoutMachineFigures(a.report), e2e::WithoutMachineFigures(b.report));
  EXPECT_NEAR(a.report["allocations_after_warmup"].get<double>(),
              b.report["allocations_after_warmup"].get<double>(), 100);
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

TEST(Play, TheGreedyBotInTheWindowAcceptsThePrivacyPopupAndLevelsUp) {
  const auto dir = e2e::ScratchDir("windowbot");
  // 40 simulated seconds, 5 real ones: headless, the greedy player reaches level 2 by 30 s.
  const auto run = e2e::RunRoadside("--bot greedy --seconds 40 --speed 8 --quiet", dir,
                                    "xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& privacy = run.report["consent"]["statuses"]["PrivacyPolicy"];
  ASSERT_EQ(privacy["status"], "Granted") << "the popup in a window waits for a press, and the bot gave none";
  EXPECT_LT(privacy["answered_second"].get<double>(), 5.0);
  EXPECT_GE(run.report["level"].get<int>(), 2);
  EXPECT_GT(run.report["pumps"].get<int>(), 1);
  // A video in a window lasts until it is closed: the bot waits out the countdown, then closes it.
  EXPECT_GE(run.report["ads"]["rewarded"]["rewarded"].get<int>(), 1);
  std::filesystem::remove_all(dir);
}

TEST(Play, UnderXvfbTheWindowDrawsIntoItsSurfaceUnlessSdlIsToldOtherwise) {
  // Xvfb's OpenGL is Mesa's llvmpipe: a GPU emulated on the CPU, dearer than drawing the pixels.
  const auto dir = e2e::ScratchDir("windowrenderer");
  const auto chosen = e2e::RunRoadside("--seconds 1 --quiet", dir, "xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(chosen.exitCode, 0) << chosen.output;
  EXPECT_NE(chosen.log.find("render: the window draws with surface"), std::string::npos) << chosen.log;
  const auto forced = e2e::RunRoadside("--seconds 1 --quiet", dir,
                                       "SDL_RENDER_DRIVER=opengl xvfb-run -a -s '-screen 0 1080x1920x24'");
  ASSERT_EQ(forced.exitCode, 0) << forced.output;
  EXPECT_NE(forced.log.find("render: the window draws with opengl"), std::string::npos) << forced.log;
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
  EXPECT_EQ(e2e::WithoutMachineFigures(a.report), e2e::WithoutMachineFigures(b.report));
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

namespace {

// Display-only work (particles, coin flights, the coin pile, label texts) has its own random stream
// and idles when no frame will be drawn; whether it runs must never change how the game goes.
TEST(Play, DrawingFramesOrNotGivesTheSameGame) {
  const std::string run = "--headless --bot greedy --seconds 1200 --seed 5 --quiet";
  struct Case {
    const char* name;
    std::string extra;
  };
  const auto shot = e2e::ScratchDir("shot") / "shot.png";
  const auto midway = shot.parent_path() / "midway.png";
  const Case cases[] = {{"nothing drawn", ""},
                        {"a screenshot at the end", " --screenshot '" + shot.string() + "'"},
                        {"a screenshot midway", " --screenshot-at '600:" + midway.string() + "'"},
                        {"every frame's display work", " --full-display"}};
  nlohmann::json reference;
  for (const Case& c : cases) {
    const auto dir = e2e::ScratchDir("display");
    const auto result = e2e::RunRoadside(run + c.extra, dir);
    ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.output;
    if (reference.is_null()) {
      reference = e2e::WithoutMachineFigures(result.report);
      EXPECT_GT(reference["payments"].get<long long>(), 100);
    } else {
      EXPECT_EQ(e2e::WithoutMachineFigures(result.report), reference) << c.name;
    }
    std::filesystem::remove_all(dir);
  }
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_TRUE(std::filesystem::exists(midway));
  std::filesystem::remove_all(shot.parent_path());
}

// Labels catch up when the display comes on before the dump: the same layout as when every frame's
// display work ran.
TEST(Play, TheLabelsAtExitAreTheSameWhetherEveryFrameWasDrawnOrNot) {
  const auto dir = e2e::ScratchDir("labels");
  std::string dumps[2];
  for (int full = 0; full < 2; ++full) {
    const auto file = dir / ("labels" + std::to_string(full) + ".json");
    std::filesystem::create_directories(dir / std::to_string(full));
    const auto result = e2e::RunRoadside("--headless --bot greedy --seconds 400 --seed 3 --quiet --labels '" +
                                             file.string() + "'" + (full ? " --full-display" : ""),
                                         dir / std::to_string(full));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ifstream in(file);
    dumps[full].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_GT(dumps[0].size(), 100u);
  EXPECT_EQ(dumps[0], dumps[1]);
  std::filesystem::remove_all(dir);
}

TEST(Play, TheTimelineHasOneRowPerSimulatedMinute) {
  const auto dir = e2e::ScratchDir("timeline");
  const auto csv = dir / "timeline.csv";
  const auto result = e2e::RunRoadside(
      "--headless --bot greedy --seconds 300 --seed 2 --quiet --timeline '" + csv.string() + "'", dir);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::ifstream in(csv);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // Later columns are added at the end; these stay as they were.
  const std::string columns =
      "minute,coins,level,experience,world,pumps,advertising,prices,payments,levelups,upgrades,booster_"
      "offers,videos";
  EXPECT_EQ(line.substr(0, columns.size() + 1), columns + ",");
  const auto width = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',') + 1);
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    for (std::string cell; std::getline(cellStream, cell, ',');)
      cells.push_back(cell);
    ASSERT_EQ(cells.size(), width) << line;
    rows.push_back(cells);
  }
  // The start, then minutes 1 to 5; the last row is the state the report ends with.
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i][0], std::to_string(i));
  EXPECT_EQ(std::stoll(rows.back()[1]), result.report["coins"].get<long long>());
  EXPECT_EQ(std::stoi(rows.back()[2]), result.report["level"].get<int>());
  EXPECT_EQ(std::stoll(rows.back()[8]), result.report["payments"].get<long long>());
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_GE(std::stoll(rows[i][8]), std::stoll(rows[i - 1][8])) << "payments only grow";
  std::filesystem::remove_all(dir);
}

}  // namespace
