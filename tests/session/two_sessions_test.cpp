// Two sessions of the program one after the other in this one process, against the same two
// sessions as two runs of the program. Everything a run counts and keeps belongs to its run (its
// app::RunContext, or objects and engine::RunLocal values that end with its engine), so the second
// session reports what a second process reports, and its device sees the same calls at the same
// times: on a fresh install and for a player coming back to the same data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/Host.h"
#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

struct Session {
  double seconds;
  std::uint64_t seed;
};

struct Outcome {
  nlohmann::json report;
  std::vector<std::string> deviceLog;
};

// The device log's lines without what names the run's own folder and port: the data folder, the
// local services' address and the cached files' names (they hash that address).
std::vector<std::string> DeviceLog(const fs::path& dir) {
  std::vector<std::string> lines;
  std::ifstream in(dir / "device.jsonl");
  const std::regex folder(std::regex_replace(dir.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
  const std::regex port(R"(127\.0\.0\.1:[0-9]+)"), cached(R"(_[0-9]+\.(png|html|mp4))");
  for (std::string line; std::getline(in, line);)
    lines.push_back(std::regex_replace(
        std::regex_replace(std::regex_replace(line, folder, "DIR"), port, "SERVICES"), cached, "_N.$1"));
  return lines;
}

Outcome RunHere(const Session& session, const fs::path& dir) {
  app::Options options;
  options.headless = true;
  options.quiet = true;
  options.seconds = session.seconds;
  options.seed = session.seed;
  options.dataDir = dir / "data";
  options.contentDir = ROADSIDE_CONTENT_DIR;
  options.device = options.contentDir / "devices" / "phone.json";
  options.report = dir / "report.json";
  options.deviceLog = dir / "device.jsonl";
  fs::remove(options.report);
  app::Host host(options);
  EXPECT_EQ(host.Run(), 0);
  std::ifstream in(options.report);
  return {in ? e2e::WithoutMachineFigures(nlohmann::json::parse(in, nullptr, false)) : nlohmann::json(),
          DeviceLog(dir)};
}

Outcome RunProgram(const Session& session, const fs::path& dir) {
  char args[96];
  std::snprintf(args, sizeof args, "--headless --quiet --seconds %g --seed %llu", session.seconds,
                static_cast<unsigned long long>(session.seed));
  const auto run =
      e2e::RunRoadside(std::string(args) + " --device-log '" + (dir / "device.jsonl").string() + "'", dir);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return {e2e::WithoutMachineFigures(run.report), DeviceLog(dir)};
}

TEST(TwoSessions, OneProcessReportsWhatTwoProcessesDo) {
  const Session first{600, 1}, second{300, 2};
  struct Case {
    const char* name;
    bool sameDataFolder;
  };
  for (const Case c :
       {Case{"a second player on a fresh install", false}, Case{"the same player coming back", true}}) {
    SCOPED_TRACE(c.name);
    const auto here = e2e::ScratchDir("here");
    const auto apart = e2e::ScratchDir("apart");
    const fs::path hereSecondDir = c.sameDataFolder ? here : here / "second";
    const fs::path apartSecondDir = c.sameDataFolder ? apart : apart / "second";
    fs::create_directories(hereSecondDir);
    fs::create_directories(apartSecondDir);

    const Outcome hereFirst = RunHere(first, here);
    const Outcome hereSecond = RunHere(second, hereSecondDir);
    const Outcome apartFirst = RunProgram(first, apart);
    const Outcome apartSecond = RunProgram(second, apartSecondDir);
    ASSERT_FALSE(apartSecond.report.is_null());
    ASSERT_FALSE(apartSecond.deviceLog.empty());
    EXPECT_EQ(hereFirst.report, apartFirst.report);
    EXPECT_EQ(hereSecond.report, apartSecond.report)
        << "the second session in this process differs from a second process";
    EXPECT_EQ(hereFirst.deviceLog, apartFirst.deviceLog);
    EXPECT_EQ(hereSecond.deviceLog, apartSecond.deviceLog);
    fs::remove_all(here);
    fs::remove_all(apart);
  }
}

}  // namespace
