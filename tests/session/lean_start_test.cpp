// FFmpeg's libraries are no part of a start: a headless run that shows no video, banners included,
// never maps libavformat into the process; the first video does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Host.h"
#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

nlohmann::json RunHere(double seconds, app::BotKind bot, const fs::path& dir) {
  app::Options options;
  options.headless = true;
  options.quiet = true;
  options.seconds = seconds;
  options.bot = bot;
  options.dataDir = dir / "data";
  options.contentDir = ROADSIDE_CONTENT_DIR;
  options.device = options.contentDir / "devices" / "phone.json";
  options.report = dir / "report.json";
  app::Host host(options);
  EXPECT_EQ(host.Run(), 0);
  std::ifstream in(options.report);
  return nlohmann::json::parse(in, nullptr, false);
}

TEST(LeanStart, OnlyTheFirstVideoLoadsTheVideoLibraries) {
  struct Case {
    const char* name;
    double seconds;
    app::BotKind bot;
    bool videoLibraries;
  };
  // In this order: once loaded, the libraries stay.
  const Case cases[] = {
      {"the first frame", 0, app::BotKind::Greedy, false},
      {"a minute of banners with nobody playing", 60, app::BotKind::None, false},
      {"a greedy minute, with rewarded videos", 60, app::BotKind::Greedy, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::ScratchDir("lean");
    const auto report = RunHere(c.seconds, c.bot, dir);
    ASSERT_TRUE(report.is_object());
    if (c.seconds > 0) {
      EXPECT_GE(report["ads"]["crosspromo_shown"]["banners"].get<int>(), 1);
    }
    EXPECT_EQ(Mapped("libavformat"), c.videoLibraries);
    fs::remove_all(dir);
  }
}

}  // namespace
