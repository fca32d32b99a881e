// FFmpeg's and SDL's libraries are no part of a start: a headless run that shows no video, banners
// included, never maps libavformat into the process, the first video does; one that takes no
// screenshot never maps SDL, a screenshot maps SDL and its image library, and nothing headless the
// mixer. When SDL cannot be loaded, a screenshot fails with its reason and a window falls back to
// playing headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/Host.h"
#include "render/Sdl.h"
#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

app::Options OptionsIn(const fs::path& dir, double seconds, app::BotKind bot) {
  app::Options options;
  options.headless = true;
  options.quiet = true;
  options.seconds = seconds;
  options.bot = bot;
  options.dataDir = dir / "data";
  options.contentDir = ROADSIDE_CONTENT_DIR;
  options.device = options.contentDir / "devices" / "phone.json";
  options.report = dir / "report.json";
  return options;
}

nlohmann::json RunHere(const app::Options& options) {
  app::Host host(options);
  EXPECT_EQ(host.Run(), 0);
  std::ifstream in(options.report);
  return nlohmann::json::parse(in, nullptr, false);
}

TEST(LeanStart, OnlyTheFirstVideoOrPictureLoadsItsLibraries) {
  struct Case {
    const char* name;
    double seconds;
    app::BotKind bot;
    bool screenshot;
    bool videoLibraries;
    bool sdl;
  };
  // In this order: once loaded, the libraries stay.
  const Case cases[] = {
      {"the first frame", 0, app::BotKind::Greedy, false, false, false},
      {"a minute of banners with nobody playing", 60, app::BotKind::None, false, false, false},
      {"a greedy minute, with rewarded videos", 60, app::BotKind::Greedy, false, true, false},
      {"a first frame and its screenshot", 0, app::BotKind::Greedy, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::ScratchDir("lean");
    app::Options options = OptionsIn(dir, c.seconds, c.bot);
    if (c.screenshot) options.screenshot = dir / "shot.png";
    const auto report = RunHere(options);
    ASSERT_TRUE(report.is_object());
    if (c.seconds > 0) {
      EXPECT_GE(report["ads"]["crosspromo_shown"]["banners"].get<int>(), 1);
    }
    if (c.screenshot) {
      EXPECT_GT(fs::file_size(options.screenshot), 0u);
    }
    EXPECT_EQ(Mapped("libavformat"), c.videoLibraries);
    EXPECT_EQ(Mapped("libSDL2-2.0"), c.sdl);
    EXPECT_EQ(Mapped("libSDL2_image"), c.sdl);
    EXPECT_FALSE(Mapped("libSDL2_mixer"));
    fs::remove_all(dir);
  }
}

TEST(LeanStart, SdlThatCannotBeLoadedFailsTheScreenshotAndLeavesTheWindowHeadless) {
  struct Case {
    const char* name;
    bool window;
    bool screenshot;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"a screenshot", false, true, 6, "cannot write screenshot"},
      {"a window", true, false, 0, "render: no window: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::ScratchDir("lean");
    const fs::path noLibraries = dir / "no-libraries";
    fs::create_directories(noLibraries);
    render::sdl::SetLibraryFolder(noLibraries.string());
    app::Options options = OptionsIn(dir, 0, app::BotKind::Greedy);
    options.headless = !c.window;
    if (c.screenshot) options.screenshot = dir / "shot.png";
    testing::internal::CaptureStderr();
    const int status = app::Host(options).Run();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    if (c.window) {
      EXPECT_TRUE(fs::exists(options.report));
    }
    EXPECT_NE(console.find(c.line), std::string::npos) << console;
    EXPECT_NE(console.find("cannot load SDL2: " +
                           (noLibraries / render::sdl::Soname(render::sdl::Library::Sdl)).string()),
              std::string::npos)
        << console;
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
    EXPECT_FALSE(Mapped("libSDL2"));
    render::sdl::SetLibraryFolder("");
    fs::remove_all(dir);
  }
}

}  // namespace
