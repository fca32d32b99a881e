// The publisher's own adverts, advert revenue and the game's analytics as a run shows them: a
// greedy session takes cross-promotion turns, uploads every impression to the collector and logs
// the game's progress events on the device; a run whose collector is down keeps its impressions
// for the next run with the same folder, which uploads each exactly once.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/e2e/RunRoadside.h"

namespace {

std::set<std::string> LoggedEvents(const std::filesystem::path& deviceLog) {
  std::set<std::string> events;
  for (const auto& line : e2e::ReadJsonLines(deviceLog))
    if (line.is_object() && line.value("method", "") == "logEvent" && line.contains("args") &&
        !line["args"].empty() && line["args"][0].is_string())
      events.insert(line["args"][0].get<std::string>());
  return events;
}

TEST(CrossPromoRevenue, AGreedySessionTakesCrossPromotionTurnsAndUploadsItsImpressions) {
  const auto dir = e2e::ScratchDir("cprevenue");
  const auto log = dir / "device.jsonl";
  const auto run = e2e::RunRoadside("--headless --seconds 400 --seed 3 --quiet" + e2e::LogFlags(dir), dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const auto& shown = run.report["ads"]["crosspromo_shown"];
  // The served configuration rotates banners every third showing ("ZorqBannerInterval" 3).
  EXPECT_GE(shown["banners"].get<int>(), 1) << shown.dump();
  const auto& revenue = run.report["revenue"];
  EXPECT_GE(revenue["impressions_queued"].get<int>(), 1) << revenue.dump();
  EXPECT_EQ(revenue["impressions_uploaded"], revenue["impressions_queued"]);
  EXPECT_EQ(revenue["impressions_dropped"], 0);
  EXPECT_GT(revenue["lifetime_revenue"].get<double>(), 0);
  const auto events = LoggedEvents(log);
  for (const char* name : {"level_reached_02", "level_reached_03", "vehicle_refueled_01", "shop_shown"})
    EXPECT_TRUE(events.count(name)) << name;
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  std::filesystem::remove_all(dir);
}

TEST(CrossPromoRevenue, ACollectorDownForARunIsDrainedByTheNextRunExactlyOnce) {
  const auto dir = e2e::ScratchDir("cpdrain");
  const auto faults = dir / "faults.json";
  std::ofstream(faults) << R"({"faults": [{"route": "POST /send-data/*", "refuse": true}]})";
  const auto first = e2e::RunRoadside("--headless --seconds 200 --seed 5 --quiet --services-faults '" +
                                          faults.string() + "'" + e2e::LogFlags(dir),
                                      dir);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(e2e::BrokenPromises(dir), "");
  const int queued = first.report["revenue"]["impressions_queued"];
  ASSERT_GE(queued, 1);
  EXPECT_EQ(first.report["revenue"]["impressions_uploaded"], 0);

  const auto requests = dir / "requests.jsonl";
  const auto second = e2e::RunRoadside(
      "--headless --seconds 5 --seed 5 --quiet --services-log '" + requests.string() + "'", dir);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  int accepted = 0;
  for (const auto& line : e2e::ReadJsonLines(requests))
    if (line.is_object() && line.value("path", "").rfind("/send-data/", 0) == 0 &&
        line.value("status", 0) == 200 && !line.contains("fault"))
      ++accepted;
  // Every impression of both runs reached the collector once: the first run's from the store.
  const int total = queued + second.report["revenue"]["impressions_queued"].get<int>();
  EXPECT_EQ(accepted, total);
  EXPECT_EQ(second.report["revenue"]["impressions_uploaded"], total);
  EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", {}, requests), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
