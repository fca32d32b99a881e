// A whole headless run against services that accept every connection and never answer.
#include <gtest/gtest.h>

#include "tests/e2e/RunRoadside.h"
#include "tests/support/SilentServer.h"

namespace {

// Each request fails at its simulated time-out, as on a device, instead of holding its frame for
// that long in real seconds: the run ends (within the test's time-out, where it took minutes), reports
// the failures, and the game plays on.
TEST(SilentServer, EachRequestFailsAtItsSimulatedTimeOutAndTheRunPlaysOn) {
  testing_support::SilentServer silent;
  const auto dir = e2e::ScratchDir("silent");
  const auto run = e2e::RunRoadside("--headless --quiet --seconds 120 --seed 3 --services " + silent.Url() +
                                        " --device-log '" + (dir / "device.jsonl").string() + "'",
                                    dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_GT(silent.Accepted(), 0u);
  EXPECT_EQ(e2e::BrokenPromises(dir / "report.json", dir / "device.jsonl"), "");
  EXPECT_GT(run.report["payments"].get<int>(), 0) << "the game played on";

  // The waterfall query (a 15 s time-out) got no answer.
  EXPECT_NE(run.output.find("The queue request timed out."), std::string::npos) << run.output;
  const auto& crosspromo = run.report["crosspromo"];
  EXPECT_GE(crosspromo["queue_attempts"].get<int>(), 1);
  for (const auto& status : crosspromo["queue_statuses"])
    EXPECT_EQ(status, 0) << "no status came";

  // The remote configuration's fetch (a 30 s time-out) fails 30 simulated seconds after it was asked.
  double fetchedAt = -1;
  double failedAt = -1;
  for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl")) {
    if (fetchedAt < 0 && line.value("method", "") == "fetch") fetchedAt = line["time"];
    if (failedAt < 0 && line.value("method", "") == "OnFetchFailed") failedAt = line["time"];
  }
  ASSERT_GE(fetchedAt, 0);
  ASSERT_GE(failedAt, 0) << "the fetch's failure reached the app";
  EXPECT_NEAR(failedAt - fetchedAt, 30.0, 0.1);
  std::filesystem::remove_all(dir);
}

}  // namespace
