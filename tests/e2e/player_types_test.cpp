// The player types of headless runs (--bot) and the timeline the balance lab reads (--timeline).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

// A --timeline file: its header and its rows, each cell by column name.
struct Timeline {
  std::string header;
  std::vector<std::map<std::string, double>> rows;
  std::string text;
};

Timeline ReadTimeline(const fs::path& csv) {
  Timeline t;
  std::ifstream in(csv);
  t.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::istringstream lines(t.text);
  std::getline(lines, t.header);
  std::vector<std::string> names;
  std::istringstream headerCells(t.header);
  for (std::string name; std::getline(headerCells, name, ',');)
    names.push_back(name);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, double> row;
    std::istringstream cells(line);
    std::size_t i = 0;
    for (std::string cell; std::getline(cells, cell, ','); ++i)
      if (i < names.size()) row[names[i]] = std::stod(cell);
    EXPECT_EQ(i, names.size()) << line;
    t.rows.push_back(std::move(row));
  }
  return t;
}

struct Played {
  e2e::Run run;
  Timeline timeline;
};

Played Play(const std::string& bot, int seconds, double step, std::uint64_t seed, const fs::path& dir,
            const std::string& more = "") {
  const auto csv = dir / "timeline.csv";
  Played p;
  p.run = e2e::RunRoadside("--headless --quiet --bot " + bot + " --seconds " + std::to_string(seconds) +
                               " --seed " + std::to_string(seed) + " --timeline-step " +
                               std::to_string(step) + " --timeline '" + csv.string() + "'" + more,
                           dir);
  p.timeline = ReadTimeline(csv);
  return p;
}

TEST(PlayerTypes, EachReplaysExactlyForASeedPlaysItsOwnGameAndIsNamedInTheReport) {
  // Long enough for the session player to leave once (it plays 5 to 15 minutes).
  const std::vector<std::string> bots{"greedy", "session", "ad-averse", "casual"};
  std::map<std::string, std::string> timelines;
  for (const auto& bot : bots) {
    Played runs[2];
    for (auto& played : runs) {
      const auto dir = e2e::ScratchDir("type");
      played = Play(bot, 1200, 30, 4, dir);
      ASSERT_EQ(played.run.exitCode, 0) << bot << "\n" << played.run.output;
      fs::remove_all(dir);
    }
    EXPECT_EQ(runs[0].run.report["bot"], bot);
    EXPECT_EQ(runs[0].timeline.text, runs[1].timeline.text) << bot << ": the same seed plays the same game";
    EXPECT_EQ(e2e::WithoutMachineFigures(runs[0].run.report), e2e::WithoutMachineFigures(runs[1].run.report)) << bot;
    EXPECT_EQ(runs[0].timeline.rows.size(), 41u) << bot << ": a row every 30 s, away or not";
    for (const auto& [other, text] : timelines)
      EXPECT_NE(text, runs[0].timeline.text) << bot << " plays as " << other << " does";
    timelines[bot] = runs[0].timeline.text;
  }
}

TEST(PlayerTypes, TheSessionPlayerLeavesForHoursWhileTheAppIsPausedAndTheWallClockMovesOn) {
  const auto dir = e2e::ScratchDir("session");
  const auto played = Play("session", 6 * 3600, 60, 1, dir, e2e::LogFlags(dir));
  ASSERT_EQ(played.run.exitCode, 0) << played.run.output;
  const auto& r = played.run.report;
  const int sessions = r["sessions"].get<int>();
  ASSERT_GE(sessions, 2);

  // While the player is away no frame runs: nothing in the station moves, only the time since the
  // last purchase grows. Every break but one the run's end cuts short lasts an hour at least, every
  // session at most 15 minutes.
  std::vector<int> breaks{0};  // rows in each break
  int playedRows = 0;
  const auto& rows = played.timeline.rows;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].at("played_seconds") != rows[i - 1].at("played_seconds")) {
      if (breaks.back() > 0) breaks.push_back(0);
      EXPECT_LE(++playedRows, 16 * (static_cast<int>(breaks.size()))) << "minute " << rows[i].at("minute");
      continue;
    }
    ++breaks.back();
    for (const char* column : {"coins", "level", "payments", "purchases", "interstitials"})
      EXPECT_EQ(rows[i].at(column), rows[i - 1].at(column))
          << column << " at minute " << rows[i].at("minute");
    EXPECT_EQ(rows[i].at("income_per_minute"), 0);
    EXPECT_NEAR(rows[i].at("seconds_since_purchase"), rows[i - 1].at("seconds_since_purchase") + 60, 1e-6);
  }
  const bool endedAway = breaks.back() > 0;
  if (!endedAway) breaks.pop_back();
  EXPECT_EQ(static_cast<int>(breaks.size()), sessions - (endedAway ? 0 : 1));
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i)
    EXPECT_GE(breaks[i], 59) << "break " << i;

  // The device's wall clock moved on by the breaks (the advert impressions carry it), and the app
  // came back from the background each time, as a phone tells it: the configuration is fetched again.
  double firstOffset = -1, lastOffset = -1;
  int configFetches = 0;
  for (const auto& request : e2e::ReadJsonLines(dir / "services.jsonl")) {
    const std::string path = request.value("path", "");
    if (path == "/remote-config") ++configFetches;
    if (path != "/send-data/v1") continue;
    const auto body = nlohmann::json::parse(request.value("body", ""), nullptr, false);
    if (!body.is_object() || !body.contains("event_timestamp")) continue;
    const double offset =
        std::stod(body["event_timestamp"].get<std::string>()) - request["time"].get<double>();
    if (firstOffset < 0) firstOffset = offset;
    lastOffset = offset;
  }
  ASSERT_GE(firstOffset, 0) << "impressions were uploaded";
  EXPECT_GE(lastOffset - firstOffset, 3600.0) << "the wall clock ran ahead of the frames by the breaks";
  EXPECT_EQ(configFetches, sessions) << "at start-up and at every return";
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  fs::remove_all(dir);
}

TEST(PlayerTypes, TheAdAversePlayerNeverTakesAVideoClosesInterstitialsAtOnceAndIsOfferedBoosters) {
  const auto dir = e2e::ScratchDir("adaverse");
  const auto played = Play("ad-averse", 900, 60, 1, dir, e2e::LogFlags(dir));
  ASSERT_EQ(played.run.exitCode, 0) << played.run.output;
  const auto& r = played.run.report;
  EXPECT_EQ(r["videos_requested"], 0);
  EXPECT_EQ(r["boosters_activated"], 0);
  ASSERT_GT(r["ads"]["interstitials_shown"].get<int>(), 0);
  double shownAt = -1;
  int closed = 0;
  for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl")) {
    const std::string event = line.value("event", "");
    if (event == "InterstitialShown") shownAt = line["time"].get<double>();
    if (event == "InterstitialDismissed") {
      ++closed;
      EXPECT_LT(line["time"].get<double>() - shownAt, 0.5) << "closed at once, not after its 5 s";
    }
  }
  EXPECT_EQ(closed, r["ads"]["interstitials_shown"].get<int>());
  // With no booster running, a level-up is followed by an offer (it declines them); the greedy
  // player keeps both boosters running from their buttons, and no offer comes while one runs.
  EXPECT_GT(played.timeline.rows.back().at("booster_offers"), 0);
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  fs::remove_all(dir);
}

TEST(PlayerTypes, TheCasualPlayerBuysOnlyWhenItLooksEveryTenToThirtySeconds) {
  const auto dir = e2e::ScratchDir("casual");
  const auto played = Play("casual", 900, 1, 1, dir);
  ASSERT_EQ(played.run.exitCode, 0) << played.run.output;
  // Purchases within a few seconds of each other are one look; between looks it waits 10 s at least.
  std::vector<std::pair<double, double>> looks;  // first and last second with a purchase
  const auto& rows = played.timeline.rows;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].at("purchases") == rows[i - 1].at("purchases")) continue;
    const double at = rows[i].at("seconds");
    if (!looks.empty() && at - looks.back().second <= 4) {
      looks.back().second = at;
    } else {
      looks.push_back({at, at});
    }
  }
  ASSERT_GE(looks.size(), 5u) << "it buys";
  for (std::size_t i = 1; i < looks.size(); ++i)
    EXPECT_GE(looks[i].first - looks[i - 1].second, 9) << "a look at second " << looks[i].first;
  fs::remove_all(dir);
}

TEST(Timeline, RowsComeEveryStepWithIncomePurchasesAndTheAdvertsSoFar) {
  const auto dir = e2e::ScratchDir("timeline-step");
  const auto played = Play("greedy", 180, 10, 2, dir);
  ASSERT_EQ(played.run.exitCode, 0) << played.run.output;
  // The older columns first, unchanged, so their readers keep working.
  EXPECT_EQ(
      played.timeline.header.rfind("minute,coins,level,experience,world,pumps,advertising,prices,payments,"
                                   "levelups,upgrades,booster_offers,videos,",
                                   0),
      0u)
      << played.timeline.header;
  const auto& rows = played.timeline.rows;
  ASSERT_EQ(rows.size(), 19u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto &now = rows[i], &before = rows[i - 1];
    EXPECT_EQ(now.at("seconds"), 10.0 * i);
    EXPECT_NEAR(now.at("minute"), i / 6.0, 1e-4);
    // Coins grow by the income unless something was bought.
    const double gained = now.at("income_per_minute") * 10 / 60;
    const double coinsMoved = now.at("coins") - before.at("coins");
    if (now.at("purchases") == before.at("purchases")) {
      EXPECT_NEAR(coinsMoved, gained, 0.5) << "second " << now.at("seconds");
      EXPECT_NEAR(now.at("seconds_since_purchase"), before.at("seconds_since_purchase") + 10, 1e-6);
    } else {
      EXPECT_LT(coinsMoved, gained) << "second " << now.at("seconds");
      EXPECT_LT(now.at("seconds_since_purchase"), 10);
    }
    for (const char* column : {"interstitials", "rewarded_watched", "rating_prompts", "booster_activations"})
      EXPECT_GE(now.at(column), before.at(column)) << column;
  }
  const auto& last = rows.back();
  const auto& r = played.run.report;
  EXPECT_EQ(last.at("interstitials"), r["ads"]["interstitials_shown"].get<double>());
  EXPECT_EQ(last.at("rewarded_watched"), r["videos_succeeded"].get<double>());
  EXPECT_EQ(last.at("rating_prompts"), r["rate_prompts"].get<double>());
  EXPECT_EQ(last.at("booster_activations"), r["boosters_activated"].get<double>());
  EXPECT_GT(last.at("rewarded_watched"), 0);
  EXPECT_GT(last.at("purchases"), 0);
  EXPECT_LT(last.at("left_to_buy"), rows.front().at("left_to_buy"));
  fs::remove_all(dir);
}

}  // namespace
