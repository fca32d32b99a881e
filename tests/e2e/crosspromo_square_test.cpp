// The embedded square on the game screen: it appears after level-ups only when the remote parameters
// turn cross-promotion on and the build is not in store review, a tap on it opens the promoted
// game's store page, and with no advert to play its frame never opens.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/RunRoadside.h"

namespace {

namespace fs = std::filesystem;

// The pixel at (x, y) from the top left of a PNG, or nothing when it cannot be read.
std::optional<SDL_Color> PixelOf(const fs::path& png, int x, int y) {
  SDL_Surface* loaded = IMG_Load(png.c_str());
  if (!loaded) return std::nullopt;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba || x >= rgba->w || y >= rgba->h) return std::nullopt;
  const auto* p = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
  const SDL_Color c{p[0], p[1], p[2], p[3]};
  SDL_FreeSurface(rgba);
  return c;
}

bool White(SDL_Color c) {
  return c.r > 235 && c.g > 235 && c.b > 235;
}

// The square's frame, left of the road: its left border at mid-height, in a 1080×1920 screenshot.
constexpr int kFrameX = 26, kFrameY = 790;

struct Case {
  const char* name;
  nlohmann::json parameters;
  const char* faults;  // a services fault plan, or null
  bool squareShows;
};

// Interstitials off and no rewarded videos, so no full-screen advert covers the square when it is
// tapped; the greedy bot levels up and collects the rewards.
constexpr const char* kArgs = "--headless --quiet --seconds 120 --seed 3 --videos unavailable";

TEST(CrossPromoSquare, AppearsAfterLevelUpsOnlyWhenEnabledOutsideReviewAndATapOpensTheStorePage) {
  const Case cases[] = {
      {"enabled", {{"CROSS_PROMO_ENABLED", "true"}}, nullptr, true},
      {"disabled", {{"CROSS_PROMO_ENABLED", "false"}}, nullptr, false},
      // A store version older than the running build means the build is in store review.
      {"in review", {{"CROSS_PROMO_ENABLED", "true"}, {"STORE_VERSION", "0.9"}}, nullptr, false},
      // No square video can be fetched, so there is never an advert to show: no empty frame either.
      {"no advert",
       {{"CROSS_PROMO_ENABLED", "true"}},
       R"({"faults": [{"route": "GET /creatives/parkinglot/video.mp4", "refuse": true},
                      {"route": "GET /creatives/carwash/video.mp4", "refuse": true},
                      {"route": "GET /creatives/towtruck/video.mp4", "refuse": true},
                      {"route": "GET /creatives/diner/video.mp4", "refuse": true}]})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = e2e::ScratchDir("square");
    nlohmann::json parameters = c.parameters;
    parameters["AD_INTERSTITIAL_ENABLED"] = "false";
    std::string args = std::string(kArgs) + " --remote-config '" +
                       e2e::RemoteConfigWith(dir, parameters).string() + "' --device-log '" +
                       (dir / "device.jsonl").string() + "' --services-log '" +
                       (dir / "services.jsonl").string() + "' --screenshot '" + (dir / "shot.png").string() +
                       "' --click CrossPromo/Frame/Video@100";
    if (c.faults) {
      std::ofstream(dir / "faults.json") << c.faults;
      args += " --services-faults '" + (dir / "faults.json").string() + "'";
    }
    const auto run = e2e::RunRoadside(args, dir);
    // Turned off, the placement stays hidden; waiting for an advert, only its frame does. A click with
    // nothing to tap fails the run, after playing it to the end.
    constexpr int kRunFailed = 5;
    const bool somethingToTap = c.squareShows || c.faults;
    ASSERT_EQ(run.exitCode, somethingToTap ? 0 : kRunFailed) << run.output;
    EXPECT_EQ(e2e::BrokenPromises(dir), "");
    ASSERT_GT(run.report["level"].get<int>(), 2) << "the run levelled up";
    const int squares = run.report["ads"]["crosspromo_shown"]["squares"];
    const auto frame = PixelOf(dir / "shot.png", kFrameX, kFrameY);
    ASSERT_TRUE(frame) << IMG_GetError();

    int squareImpressions = 0, storeClicks = 0, storePagesOpened = 0;
    for (const auto& line : e2e::ReadJsonLines(dir / "services.jsonl")) {
      const std::string path = line.value("path", "");
      const std::string body = line.value("body", "");
      squareImpressions += path == "/api/event" && body.find("\"display\"") != std::string::npos &&
                           body.find("video.mp4") != std::string::npos;
      storeClicks += path.rfind("/click/", 0) == 0;
    }
    for (const auto& line : e2e::ReadJsonLines(dir / "device.jsonl"))
      storePagesOpened +=
          line.value("event", "") == "open_url" && line.value("url", "").rfind("market://details?", 0) == 0;

    if (c.squareShows) {
      EXPECT_GT(squares, 0);
      EXPECT_GT(squareImpressions, 0) << "each video's impression reaches the services";
      EXPECT_TRUE(White(*frame)) << "the screenshot shows the square's frame";
      EXPECT_EQ(storeClicks, 1) << "the tap's click reaches the services";
      EXPECT_EQ(storePagesOpened, 1) << "the tap opens the promoted game's store page";
      EXPECT_GE(run.report["crosspromo"]["clicks_sent"].get<int>(), 1);
    } else {
      EXPECT_EQ(squares, 0);
      EXPECT_EQ(squareImpressions, 0);
      EXPECT_FALSE(White(*frame)) << "no frame is left on screen";
      if (!somethingToTap) {
        EXPECT_NE(run.output.find("no widget 'CrossPromo/Frame/Video'"), std::string::npos)
            << "nothing to tap";
      }
      EXPECT_EQ(storePagesOpened, 0);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
