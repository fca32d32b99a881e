// The embedded square over the real local services: its creatives' videos really decode into the
// caller's texture; impressions per started video; moving on, looping or hiding at a video's end;
// clicks; a video that cannot play; a show posted from another thread after a hide; frames that are
// not drawn.
#include <fstream>
#include <thread>

#include "engine/Display.h"
#include "engine/Video.h"
#include "framework/core/ThreadUtility.h"
#include "framework/crosspromo/EmbeddedSquare.h"
#include "framework/crosspromo/WebViewAds.h"
#include "tests/framework/crosspromo/CrossPromoFixture.h"

namespace crosspromo_tests {
namespace {

using framework::crosspromo::EmbeddedSquare;

class EmbeddedSquareTest : public CrossPromoFixture {
 protected:
  void SetUp() override {
    Start(Faults());
    framework::core::ThreadUtility::SetMainThreadId();
    ASSERT_TRUE(harness_.StepUntil([&] { return AllUnitsAvailable(); }, 600));
    host_ = engine::GameObject::Create("CrossPromo");
  }
  virtual std::string Faults() const { return ""; }
  std::shared_ptr<EmbeddedSquare> Get() {
    auto square = std::dynamic_pointer_cast<EmbeddedSquare>(service_->GetAd(AdUnit::EmbeddedSquare));
    if (square) {
      square->Shown.Add(
          [this, s = square.get()] { shownApps_.push_back(s->CurrentlyDisplayedAdInfo().promotedAppId); });
      square->ShowFailed.Add([this] { ++failed_; });
    }
    return square;
  }
  void Show(EmbeddedSquare& square) {
    square.Show(texture_, host_, [this](EmbeddedSquare&) { ++hides_; });
  }
  int Impressions() const { return run_.stats.impressionsSent; }
  // A square of a game whose file does not play.
  std::shared_ptr<EmbeddedSquare> JunkSquare() {
    const auto junk = harness_.DataDir() / "junk.mp4";
    std::ofstream(junk) << "not a video";
    framework::crosspromo::DisplayedAdInfo info;
    info.placementIdentifier = "default";
    info.promotedAppId = "com.qvgames.broken";
    return std::make_shared<EmbeddedSquare>(*service_, junk.string(), info);
  }

  engine::GameObject* host_ = nullptr;
  std::shared_ptr<engine::RenderTexture> texture_ = std::make_shared<engine::RenderTexture>(64, 64);
  std::vector<std::string> shownApps_;
  int failed_ = 0;
  int hides_ = 0;
};

TEST_F(EmbeddedSquareTest, EachVideoEndMovesToTheNextCreativeAndCountsItsImpression) {
  auto square = Get();
  ASSERT_TRUE(square);
  Show(*square);
  ASSERT_TRUE(square->IsPlaying());
  const auto version = texture_->Version();
  harness_.StepSeconds(1);
  EXPECT_GT(texture_->Version(), version) << "the video draws into the caller's texture";
  EXPECT_EQ(square->Player()->AudioOutputMode(), engine::VideoAudioOutputMode::None);
  harness_.StepSeconds(8.5);  // two-second videos: five started, the last one 1.5 s ago
  // The clock is now at 9.5 s, with starts due at 0, 2, 4, 6 and 8 s. Accepting four leaves room
  // for a late start, and the assertion also guards the two indexed reads below.
  ASSERT_GE(shownApps_.size(), 4u);
  EXPECT_NE(shownApps_[0], shownApps_[1]);
  EXPECT_EQ(Impressions(), static_cast<int>(shownApps_.size()));
  EXPECT_EQ(hides_, 0);
  EXPECT_EQ(failed_, 0);
}

TEST_F(EmbeddedSquareTest, ManualModeLoopsWithOneImpressionOrHidesOnce) {
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    shownApps_.clear();
    hides_ = 0;
    // Sent impressions add up over both passes of the loop, so each pass measures the difference
    // from here, while the fixture's own counters are simply reset.
    const int before = Impressions();
    auto square = Get();
    ASSERT_TRUE(square);
    square->SetAutoDisplayNextCreation(false);
    square->SetLoopCreationInManualMode(loop);
    Show(*square);
    harness_.StepSeconds(7);
    EXPECT_EQ(shownApps_.size(), 1u);
    EXPECT_EQ(Impressions() - before, 1);
    EXPECT_EQ(square->IsPlaying(), loop);
    EXPECT_EQ(hides_, loop ? 0 : 1);
    // A looping square would play on into the next pass. This hide raises hides_ after it was
    // checked, and the reset at the top of the loop clears it again.
    if (loop) square->Hide();
    harness_.Step();
  }
}

TEST_F(EmbeddedSquareTest, TwoQuickTapsRunOneClickAndTheDefaultMovesOn) {
  auto square = Get();
  Show(*square);
  int clicks = 0;
  square->Clicked.Add([&] { ++clicks; });
  square->Click();
  square->Click();
  harness_.StepSeconds(1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(run_.stats.clicksSent, 1);
  EXPECT_EQ(shownApps_.size(), 2u) << "behaviourOnClick defaults to the next video";
}

TEST_F(EmbeddedSquareTest, ManualImpressionsOnlyWhenAutomaticOnesAreOff) {
  auto square = Get();
  Show(*square);
  harness_.StepSeconds(0.5);
  const int shown = Impressions();
  square->Impress();
  harness_.StepSeconds(0.5);
  EXPECT_EQ(Impressions(), shown);
  square->SetAutoExecuteImpression(false);
  square->Impress();
  harness_.StepSeconds(0.5);
  EXPECT_EQ(Impressions(), shown + 1);
}

// A file that does not play is passed over at once for the next ready creative, which counts the
// one impression.
TEST_F(EmbeddedSquareTest, AVideoThatCannotPlayGivesWayToTheNextReadyCreative) {
  auto square = JunkSquare();
  square->Shown.Add(
      [this, s = square.get()] { shownApps_.push_back(s->CurrentlyDisplayedAdInfo().promotedAppId); });
  square->ShowFailed.Add([this] { ++failed_; });
  Show(*square);
  harness_.StepSeconds(1);
  EXPECT_EQ(shownApps_, std::vector<std::string>{"com.qvgames.parkinglot"});
  EXPECT_EQ(Impressions(), 1) << "one start, one impression";
  EXPECT_TRUE(square->IsPlaying());
  EXPECT_EQ(failed_, 0);
  EXPECT_EQ(hides_, 0);
}

// The first game's video arrives as a file that looks like a video and does not play.
class UnplayableVideoTest : public EmbeddedSquareTest {
 protected:
  std::string Faults() const override {
    return R"({"faults": [{"route": "GET /creatives/parkinglot/video.mp4", "body": "malformed"}]})";
  }
};

// The broken creative is skipped, leaves the cache and is never handed out again: the next show
// plays the next game instead of failing on the same file for the rest of the run.
TEST_F(UnplayableVideoTest, IsDroppedFromTheCacheAndTheNextCreativePlaysInstead) {
  auto first = Get();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->CurrentlyDisplayedAdInfo().promotedAppId, "com.qvgames.parkinglot");
  const std::string broken = first->AssetUrl();
  Show(*first);
  EXPECT_FALSE(fs::exists(broken)) << "dropped from the cache";
  harness_.StepSeconds(2);
  EXPECT_EQ(Impressions(), 0);
  // Nothing else was downloaded yet: this square gives up, and the next one gets the next game.
  EXPECT_EQ(failed_, 1);
  EXPECT_EQ(hides_, 1);
  auto next = Get();
  ASSERT_TRUE(next);
  Show(*next);
  harness_.StepSeconds(1);
  ASSERT_FALSE(shownApps_.empty());
  for (const auto& app : shownApps_)
    EXPECT_NE(app, "com.qvgames.parkinglot");
  EXPECT_EQ(Impressions(), static_cast<int>(shownApps_.size()));
  for (AdUnit unit : {AdUnit::EmbeddedSquare, AdUnit::Interstitial, AdUnit::Rewarded}) {
    auto ad = service_->GetAd(unit);
    ASSERT_TRUE(ad);
    const auto* square = dynamic_cast<EmbeddedSquare*>(ad.get());
    const auto* webView = dynamic_cast<framework::crosspromo::WebViewAd*>(ad.get());
    EXPECT_NE(
        (square ? square->CurrentlyDisplayedAdInfo() : webView->CurrentlyDisplayedAdInfo()).promotedAppId,
        "com.qvgames.parkinglot")
        << "the units sharing the file pass over it too";
  }
}

TEST_F(EmbeddedSquareTest, AShowPostedFromAnotherThreadDoesNothingAfterAHide) {
  auto square = Get();
  // Joining first fixes the order: the show has been posted before Hide() runs, but the main
  // thread has not stepped yet to carry it out.
  std::thread([&] { Show(*square); }).join();
  square->Hide();
  harness_.StepSeconds(1);
  EXPECT_TRUE(shownApps_.empty());
  EXPECT_FALSE(square->IsPlaying());
  EXPECT_EQ(Impressions(), 0);

  auto second = Get();
  std::thread([&] { Show(*second); }).join();
  harness_.StepSeconds(1);
  EXPECT_EQ(shownApps_.size(), 1u) << "without a hide the posted show plays";
}

TEST_F(EmbeddedSquareTest, AHiddenSquareRefusesToShow) {
  auto square = Get();
  Show(*square);
  square->Hide();
  EXPECT_EQ(hides_, 1);
  Show(*square);
  EXPECT_EQ(failed_, 1);
  square->Hide();
  EXPECT_EQ(hides_, 1);
  EXPECT_EQ(ConsoleCount("This ad is disposed"), 0) << "soft errors go to the logger, not the console";
  // The first show's impression is still on its way; let it land so nothing is left suspended.
  EXPECT_TRUE(harness_.StepUntil([this] { return Impressions() >= 1; }, 600));
}

// Headless frames are not drawn: the square plays by time alone and passes over a file that does not
// play, moving from game to game in the very frames a drawn square does.
class SquareWhetherDrawnOrNotTest : public EmbeddedSquareTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    engine::Display::SetVisible(true);
    EmbeddedSquareTest::TearDown();
  }
};

TEST_P(SquareWhetherDrawnOrNotTest, TheGamesFollowEachOtherInTheSameFrames) {
  const bool drawn = GetParam();
  auto square = JunkSquare();
  std::string trace;
  int frame = 0;
  square->Shown.Add([&, s = square.get()] {
    trace += std::to_string(frame) + " " + s->CurrentlyDisplayedAdInfo().promotedAppId + "\n";
  });
  engine::Display::SetVisible(drawn);
  const auto version = texture_->Version();
  Show(*square);
  for (; frame < 9 * 60; ++frame)
    harness_.Step();
  EXPECT_EQ(trace,
            "0 com.qvgames.parkinglot\n"
            "119 com.qvgames.carwash\n"
            "239 com.qvgames.towtruck\n"
            "359 com.qvgames.diner\n"
            "479 com.qvgames.parkinglot\n");
  EXPECT_EQ(texture_->Version() != version, drawn);
  square->Hide();
}

INSTANTIATE_TEST_SUITE_P(Frames, SquareWhetherDrawnOrNotTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Drawn" : "NotDrawn"; });

}  // namespace
}  // namespace crosspromo_tests
