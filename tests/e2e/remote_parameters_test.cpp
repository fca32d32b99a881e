// The game's remote parameters in the whole program: the served "RATING_ENABLED" and store review
// decide whether the rating prompt shows, and its "Rate" button opens the game's store page on the
// device; the served world factors still hold after travelling to another world.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  nlohmann::json parameters;
  const char* storePage;  // opened by "Rate", or null when the prompt must never show
};

TEST(RatingPrompt, ShowsOnlyWhenEnabledOutsideReviewAndRateOpensTheStorePage) {
  const Case cases[] = {
      {"served address", {}, "https://play.google.com/store/apps/details?id=com.tarvolo.roadside"},
      {"store address",
       {{"RATING_URL", "market://details?id=%@"}},
       "market://details?id=com.tarvolo.roadside"},
      {"disabled", {{"RATING_ENABLED", "false"}}, nullptr},
      {"disabled in capitals", {{"RATING_ENABLED", "FALSE"}}, nullptr},
      // A store version older than the running build means the build is in store review.
      {"in review", {{"STORE_VERSION", "0.9"}}, nullptr},
  };
  // Nobody plays but the scripted clicks: every couple of seconds they close a booster offer, collect
  // a level reward and press "Rate", each only when its popup is open. The prompt is due on every
  // level from 2.
  std::string clicks;
  for (int second = 20; second <= 290; second += 2) {
    const std::string at = std::to_string(second);
    clicks += " --click-if-shown TimeBoosterPopup/Window/Close@" + at +
              " --click-if-shown CoinsBoosterPopup/Window/Close@" + at +
              ".2 --click-if-shown CollectButton@" + at + ".4 --click-if-shown RateUs/Window/Rate@" + at +
              ".6";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = e2e::ScratchDir("rating");
    nlohmann::json parameters = c.parameters;
    parameters["RATING_LEVEL"] = "2";
    parameters["RATING_INTERVAL"] = "1";
    parameters["AD_INTERSTITIAL_ENABLED"] = "false";  // nobody would close one
    const std::string args = "--headless --quiet --bot none --seconds 300 --seed 2 --remote-config '" +
                             e2e::RemoteConfigWith(dir, parameters).string() + "' --device-log '" +
                             (dir / "device.jsonl").string() + "'" + clicks;
    const auto run = e2e::RunRoadside(args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_GE(run.report["level"].get<int>(), 3) << "the clicks collected the level rewards";

    std::vector<std::string> opened;
    for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl"))
      if (line.value("event", "") == "open_url") opened.push_back(line.value("url", ""));
    if (c.storePage) {
      EXPECT_EQ(run.report["rate_prompts"].get<int>(), 1) << "once rated, never again";
      EXPECT_EQ(opened, std::vector<std::string>{c.storePage});
    } else {
      EXPECT_EQ(run.report["rate_prompts"].get<int>(), 0);
      EXPECT_TRUE(opened.empty());
      EXPECT_NE(run.log.find("no widget 'RateUs/Window/Rate'"), std::string::npos) << "nothing to press";
    }
    fs::remove_all(dir);
  }
}

// The --timeline rows (minute, coins, level, experience, world, …), each split at its commas.
std::vector<std::vector<std::string>> TimelineRows(const fs::path& csv) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    for (std::string cell; std::getline(cellsOf, cell, ',');)
      cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  return rows;
}

// A run fetches its configuration once, at start-up; the greedy bot travels to the second world
// about six minutes in. Its earnings there must follow the server's "WORLD_FACTOR_2".
TEST(WorldFactors, TheServedFactorOfTheSecondWorldHoldsAfterTravellingThere) {
  constexpr int kWorldColumn = 4;
  std::vector<std::vector<std::string>> timelines[2];
  const char* factors[] = {"1.2", "3"};
  for (int i = 0; i < 2; ++i) {
    const auto dir = e2e::ScratchDir("factors");
    const std::string args = "--headless --quiet --seconds 540 --seed 1 --remote-config '" +
                             e2e::RemoteConfigWith(dir, {{"WORLD_FACTOR_2", factors[i]}}).string() +
                             "' --timeline '" + (dir / "timeline.csv").string() + "'";
    const auto run = e2e::RunRoadside(args, dir);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    timelines[i] = TimelineRows(dir / "timeline.csv");
    fs::remove_all(dir);
  }
  ASSERT_EQ(timelines[0].size(), timelines[1].size());
  ASSERT_FALSE(timelines[0].empty());
  ASSERT_EQ(timelines[0].back().at(kWorldColumn), "1") << "the run reached the second world";
  bool differedAfterTravel = false;
  for (std::size_t row = 0; row < timelines[0].size(); ++row) {
    if (timelines[0][row].at(kWorldColumn) == "0") {
      EXPECT_EQ(timelines[0][row], timelines[1][row]) << "minute " << row << ": the first world is the same";
    } else {
      differedAfterTravel = differedAfterTravel || timelines[0][row] != timelines[1][row];
    }
  }
  EXPECT_TRUE(differedAfterTravel) << "the second world pays by the served factor";
}

}  // namespace
