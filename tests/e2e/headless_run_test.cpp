// The program as a user runs it: flags, exit code, progress lines and the report.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/RunRoadside.h"

namespace {

TEST(Headless, RunsTheRequestedSimulatedTimeAndWritesTheReport) {
  const auto dir = e2e::ScratchDir("basic");
  const auto run = e2e::RunRoadside("--headless --seconds 120 --seed 1", dir);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(run.report.is_object()) << run.output;
  for (const char* key : {"seed", "simulated_seconds", "wall_seconds", "frames", "allocations_after_warmup",
                          "allocations_per_frame"})
    EXPECT_TRUE(run.report.contains(key)) << key;
  EXPECT_EQ(run.report["seed"], 1);
  EXPECT_NEAR(run.report["simulated_seconds"].get<double>(), 120.0, 1e-6);
  EXPECT_EQ(run.report["frames"], 7200);
  // One progress line per simulated minute.
  EXPECT_NE(run.output.find("1 min"), std::string::npos);
  EXPECT_NE(run.output.find("2 min"), std::string::npos);
  EXPECT_EQ(run.output.find("3 min"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The preferences writer asks the main thread for a snapshot about once a wall second, so a run paced
// to take seconds gets several where an unpaced one gets none; the allocation figures must not see it.
TEST(Headless, AllocationFiguresDoNotDependOnWallTime) {
  const auto dir = e2e::ScratchDir("alloc");
  std::filesystem::create_directories(dir / "fast");
  std::filesystem::create_directories(dir / "slow");
  const auto fast = e2e::RunRoadside("--headless --seconds 120 --seed 1 --quiet", dir / "fast");
  const auto slow = e2e::RunRoadside("--headless --seconds 120 --seed 1 --quiet --speed 40", dir / "slow");
  ASSERT_EQ(fast.exitCode, 0) << fast.output;
  ASSERT_EQ(slow.exitCode, 0) << slow.output;
  if (fast.report["allocations_per_frame"].is_null()) GTEST_SKIP() << "this build cannot count allocations";
  EXPECT_GT(slow.report["wall_seconds"].get<double>(), 2.5);
  EXPECT_GT(fast.report["allocations_after_warmup"].get<long long>(), 0);
  EXPECT_EQ(fast.report["allocations_after_warmup"], slow.report["allocations_after_warmup"]);
  EXPECT_EQ(fast.report["allocations_per_frame"], slow.report["allocations_per_frame"]);
  EXPECT_EQ(fast.report["allocations_per_frame_outside_purchases"],
            slow.report["allocations_per_frame_outside_purchases"]);
  std::filesystem::remove_all(dir);
}

TEST(Headless, WithoutADisplayNoFlagsMeansAHeadlessSession) {
  const auto dir = e2e::ScratchDir("nodisplay");
  // --seconds keeps the test short; the point is that no --headless is needed without a display.
  const auto run = e2e::RunRoadside("--seconds 60", dir, "env -u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("1 min"), std::string::npos) << run.output;
  std::filesystem::remove_all(dir);
}

TEST(Headless, BadFlagsAreRefusedWithAMessage) {
  const auto dir = e2e::ScratchDir("bad");
  for (const char* args : {"--seconds -5", "--speed abc", "--no-such-flag"}) {
    const auto run = e2e::RunRoadside(args, dir);
    EXPECT_NE(run.exitCode, 0) << args;
    EXPECT_FALSE(run.output.empty()) << args;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(Headless, ADamagedFrameworkConfigIsReportedAndTheGameStillRuns) {
  const auto dir = e2e::ScratchDir("badconfig");
  const auto content = dir / "content";
  std::filesystem::copy(ROADSIDE_CONTENT_DIR, content, std::filesystem::copy_options::recursive);
  std::ofstream(content / "resources" / "Core" / "config.json") << "{\"servicesFacade\": [1, 2";
  const auto run =
      e2e::RunRoadside("--headless --seconds 60 --quiet --content '" + content.string() + "'", dir);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Corrupted config file. Check config.json."), std::string::npos) << run.output;
  EXPECT_GT(run.report.value("payments", 0), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
