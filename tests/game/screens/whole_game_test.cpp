// The screens that complete the game (boosters, worlds, vehicles, small screens, camera pieces) on
// the real interface template, and the faults mended on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/Input.h"
#include "engine/Preferences.h"
#include "engine/Rendering.h"
#include "game/ui/Boosters.h"
#include "game/ui/CameraViews.h"
#include "game/ui/Loading.h"
#include "game/ui/RunStats.h"
#include "game/ui/SmallScreens.h"
#include "game/ui/Vehicles.h"
#include "game/ui/Worlds.h"
#include "game/ui/toolkit/Panel.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

using game::ui::Result;
using game::ui::Video;
using namespace game::state;

class WholeGame : public screens_test::Screens {
 protected:
  // The second world's scene builds a manager and the interface as the first one does, so the game
  // can travel there.
  void LetTheSecondWorldBuild() {
    engine::SceneManager::SetLoader(
        [this](int index) {
          engine::GameObject::Create("Manager")->AddComponent<Manager>();
          interface = engine::Prefabs::InstantiateTemplate("UI/GameInterface");
          return index >= 1;
        },
        3);
  }
};

// [SECTION] Level-up multiplier

TEST_F(WholeGame, CollectingWhileTheMultiplierVideoIsPendingPaysThePlainReward) {
  Enter();
  CompleteLevel();
  // The reward and the balance are both read while the popup is open, before closing it pays and
  // raises the level.
  const auto reward = Manager::LevelReward();
  const auto before = Manager::Coins().Value();
  ASSERT_TRUE(harness.Press("MultiplyButton"));
  ASSERT_EQ(videos.requests.size(), 1u);
  ASSERT_TRUE(harness.Press("CollectButton"));  // the video has not answered yet
  ASSERT_TRUE(harness.StepUntil([] { return !game::ui::LevelUp::IsActive(); }, 600));
  harness.StepSeconds(1);  // the fade-out ends and the manager pays
  EXPECT_EQ(Manager::Coins().Value() - before, reward) << "no multiplier without a watched video";
  // The late answer changes nothing.
  videos.Answer(Result::Success);
  // The popup that asked has already closed and paid. A few frames give a second payment the
  // chance to show up.
  harness.Step(5);
  EXPECT_EQ(Manager::Coins().Value() - before, reward);
}

// [SECTION] Boosters

TEST_F(WholeGame, BoosterButtonStartsItsBoosterOnlyAfterAWatchedVideo) {
  Enter();
  ASSERT_TRUE(harness.Press("CoinsBoosterButton"));
  ASSERT_EQ(videos.requests.size(), 1u);
  EXPECT_EQ(videos.requests[0].placement, Video::Placement::CoinsBooster);
  EXPECT_TRUE(game::ui::BoosterButton::VideoInvoked());
  videos.Answer(Result::Fail);
  EXPECT_FALSE(Manager::CoinsBooster().Active());
  EXPECT_TRUE(game::ui::BoosterButton::VideoInvoked()) << "offers stay suppressed after a failed video";

  // The flag left by the failed video holds back offers only; the button itself still asks for
  // another video.
  ASSERT_TRUE(harness.Press("CoinsBoosterButton"));
  videos.Answer(Result::Success);
  EXPECT_TRUE(Manager::CoinsBooster().Active());
  EXPECT_FALSE(game::ui::BoosterButton::VideoInvoked());
  harness.Step();
  EXPECT_EQ(TextAt("HUD/CoinsBoosterButton/Time"), "2:00");
  // 119.5 s on the wall clock: one second left, rounded up; at 120 s the label empties.
  harness.AdvanceWallClock(std::chrono::milliseconds(119500));
  harness.Step();
  EXPECT_EQ(Get<game::ui::BoosterButton>("HUD/CoinsBoosterButton")->TimeLeft(), 1);
  // 119.5 + 0.5 = 120 s, the whole length of the booster, so it must be over at exactly this
  // point.
  harness.AdvanceWallClock(std::chrono::milliseconds(500));
  harness.Step(2);  // idle: the indicator starts popping, then the label clears
  EXPECT_FALSE(Manager::CoinsBooster().Active());
  EXPECT_EQ(TextAt("HUD/CoinsBoosterButton/Time"), "");
}

TEST_F(WholeGame, AnOfferOpensOnlyThePopupOfItsTypeAndClosingItRunsTheCompletion) {
  Enter();
  int hidden = 0;
  Manager::OnBoosterPopup.Invoke(BoosterType::Time, [&] { ++hidden; });
  harness.StepSeconds(1);
  EXPECT_TRUE(Get<game::ui::BoosterPopup>("TimeBoosterPopup")->Active());
  EXPECT_FALSE(Get<game::ui::BoosterPopup>("CoinsBoosterPopup")->Active());
  ASSERT_TRUE(harness.Press("TimeBoosterPopup/Window/Accept") ||
              harness.Press(Find("TimeBoosterPopup/Window/Accept")));
  ASSERT_EQ(videos.requests.size(), 1u);
  EXPECT_EQ(videos.requests[0].placement, Video::Placement::TimeBooster);
  videos.Answer(Result::Fail);
  harness.StepSeconds(1);
  EXPECT_TRUE(Get<game::ui::BoosterPopup>("TimeBoosterPopup")->Active())
      << "a failed video leaves the offer open";
  ASSERT_TRUE(harness.Press(Find("TimeBoosterPopup/Window/Accept")));
  videos.Answer(Result::Success);
  harness.StepSeconds(1);
  EXPECT_TRUE(Manager::TimeBooster().Active());
  EXPECT_FALSE(Get<game::ui::BoosterPopup>("TimeBoosterPopup")->Active());
  EXPECT_EQ(hidden, 1);
}

// A world change is slow to load: the booster offer falls due while the overlay covers the screen.
// Opened there, the scene change would take it away unseen and run its close (an interstitial, and
// no offer until the next level-up). It is made in the new world once the overlay is gone.
TEST_F(WholeGame, ABoosterOfferDueDuringTravelIsMadeInTheNewWorld) {
  Enter();
  LetTheSecondWorldBuild();
  struct Offer {
    bool behindOverlay;
    int scene;
  };
  std::vector<Offer> offers;
  const auto subscription = Manager::OnBoosterPopup.Add([&](BoosterType, const Action&) {
    offers.push_back({game::ui::Loading::IsActive() || game::ui::Loading::IsAnimInProgress(),
                      engine::SceneManager::ActiveSceneIndex()});
  });
  CompleteLevel();
  ASSERT_TRUE(harness.Press("CollectButton"));
  const double collected = engine::Time::UnscaledTimeAsDouble();
  harness.StepSeconds(1);  // the popup closes; the offer falls due 30 s later
  ASSERT_FALSE(game::ui::LevelUp::IsActive());
  const auto interstitials = Manager::Run().interstitialsRequested;

  harness.StepSeconds(collected + 20 - engine::Time::UnscaledTimeAsDouble());
  bool covered = false;
  game::ui::Loading::SetActive(true, false, true, [&] { covered = true; });
  harness.StepSeconds(collected + 35 - engine::Time::UnscaledTimeAsDouble());
  ASSERT_TRUE(covered);
  EXPECT_TRUE(offers.empty()) << "no offer behind the overlay";
  engine::SceneManager::LoadScene(2);
  ASSERT_TRUE(harness.StepUntil([] { return engine::SceneManager::ActiveSceneIndex() == 2; }, 60));
  ASSERT_TRUE(harness.StepUntil(
      [] { return !game::ui::Loading::IsActive() && !game::ui::Loading::IsAnimInProgress(); }, 300));
  harness.StepSeconds(1);
  ASSERT_EQ(offers.size(), 1u) << "the offer still due is made in the new world";
  EXPECT_FALSE(offers[0].behindOverlay);
  EXPECT_EQ(offers[0].scene, 2);
  EXPECT_TRUE(Get<game::ui::BoosterPopup>("TimeBoosterPopup")->Active() ||
              Get<game::ui::BoosterPopup>("CoinsBoosterPopup")->Active());
  EXPECT_EQ(Manager::Run().interstitialsRequested, interstitials) << "no offer was closed on the way";
  Manager::OnBoosterPopup.Remove(subscription);
}

// [SECTION] The built-in video answer and the alert

TEST_F(WholeGame, WithoutTheBridgeEachAnswerReachesTheAlertAndTheCaller) {
  game::ui::Videos::SetService(nullptr);
  struct Case {
    game::ui::VideoAnswer answer;
    Result result;
    const char* message;  // empty: no alert
  };
  const Case cases[] = {
      {game::ui::VideoAnswer::Watched, Result::Success, ""},
      {game::ui::VideoAnswer::Skipped, Result::Fail, "You need to watch the whole video."},
      {game::ui::VideoAnswer::Unavailable, Result::Fail, "No video at the moment. Please try again."}};
  Enter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    game::ui::Videos::SetBuiltInAnswer(c.answer);
    std::vector<Result> results;
    game::ui::Videos::ShowVideo(Video::Placement::Shop, [&](Result r) { results.push_back(r); });
    EXPECT_TRUE(harness.StepUntil([&] { return !results.empty(); }, 120));
    ASSERT_EQ(results, std::vector<Result>{c.result});
    harness.StepSeconds(1);
    auto* alert = Get<game::ui::Alert>("Alert");
    if (*c.message == 0) {
      EXPECT_FALSE(alert->Active());
      EXPECT_FALSE(game::ui::Loading::IsActive()) << "a success hides the overlay at once";
      continue;
    }
    EXPECT_TRUE(alert->Active());
    EXPECT_EQ(TextAt("Alert/Window/Title"), "SORRY");
    // The message may wrap onto lines.
    std::string message = TextAt("Alert/Window/Message");
    std::replace(message.begin(), message.end(), '\n', ' ');
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(game::ui::Loading::IsActive()) << "the overlay waits for the player";
    ASSERT_TRUE(harness.Press(Find("Alert/Window/OK")));
    harness.StepSeconds(1);
    EXPECT_FALSE(alert->Active());
    EXPECT_FALSE(game::ui::Loading::IsActive());
  }
}

// [SECTION] Worlds

TEST_F(WholeGame, TheNextWorldIsBoughtThenTravelledToBehindTheOverlay) {
  Manager::Coins().SetValue(999999);
  Enter();
  // A third scene for the second world to be travelled to.
  engine::SceneManager::SetLoader([](int) { return true; }, 3);
  // A reference into the shared configuration, so Unlocked() below shows what the button presses
  // changed.
  auto& next = *WorldsConfig::Instance().units[1];
  EXPECT_FALSE(Get<game::ui::WorldButton>("HUD/PreviousWorld")->GetGameObject().ActiveSelf())
      << "no previous world in the first one";
  ASSERT_TRUE(harness.Press(Find("HUD/NextWorld")));
  EXPECT_FALSE(next.Unlocked()) << "one coin short";
  EXPECT_EQ(Manager::Coins().Value(), 999999);
  Manager::Coins().SetValue(1000000);
  // The price is 1000000, so this balance covers it exactly and ends at zero.
  ASSERT_TRUE(harness.Press(Find("HUD/NextWorld")));
  EXPECT_TRUE(next.Unlocked());
  EXPECT_EQ(Manager::Coins().Value(), 0);
  EXPECT_EQ(engine::SceneManager::ActiveSceneIndex(), 1) << "buying does not travel";
  // The same button now travels, because the world it points to is unlocked.
  ASSERT_TRUE(harness.Press(Find("HUD/NextWorld")));
  EXPECT_TRUE(game::ui::Loading::IsActive());
  EXPECT_TRUE(harness.StepUntil([] { return engine::SceneManager::ActiveSceneIndex() == 2; }, 300));
}

// The Next button as the coins and the next world stand: a locked world greyed and still while it
// costs more than the coins, wobbling once they cover it; a bought one to travel to; on the last
// world the announcement of more worlds, and a press there does nothing.
TEST_F(WholeGame, TheNextWorldButtonShowsWhatItCanDo) {
  LetTheSecondWorldBuild();
  struct Case {
    const char* what;
    int scene;
    bool nextUnlocked;
    std::int64_t coins;
    const char* faces;  // Unlock, Move, Locked, Coming, Icon: 1 where shown
    bool disabled, wobbles;
  };
  const Case cases[] = {
      {"one coin short", 1, false, 999'999, "10100", true, false},
      {"exactly affordable", 1, false, 1'000'000, "10100", false, true},
      {"bought", 1, true, 0, "01001", false, false},
      {"last world", 2, true, 5'000'000, "10010", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldsConfig::Instance().units[1]->SetUnlocked(c.nextUnlocked);
    Manager::Coins().SetValue(c.coins);
    ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(c.scene));
    harness.Step();
    std::string faces;
    for (const char* face : {"Unlock", "Move", "Unlock/Locked", "Coming", "Icon"})
      faces += Find(std::string("HUD/NextWorld/") + face)->ActiveSelf() ? '1' : '0';
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(Get<engine::Image>("HUD/NextWorld")->material.name == "disabled", c.disabled);
    EXPECT_EQ(Get<game::ui::WorldButton>("HUD/NextWorld")->IsPlaying(), c.wobbles);
  }
  // The last world's button takes the press and nothing comes of it.
  ASSERT_TRUE(harness.Press(Find("HUD/NextWorld")));
  harness.StepSeconds(2);
  EXPECT_FALSE(game::ui::Loading::IsActive());
  EXPECT_EQ(engine::SceneManager::ActiveSceneIndex(), 2);
  EXPECT_EQ(Manager::Coins().Value(), 5'000'000);
  EXPECT_EQ(run.screens.worldTravels, 0);
}

// [SECTION] Camera

// After following a vehicle the camera glides back on real time for 2 s, then on game time: with the
// game stopped it keeps gliding for those 2 s and then stands still.
TEST_F(WholeGame, AfterFollowingTheCameraGlidesOnRealTimeForTwoSeconds) {
  // No world scene: nothing else sets the time scale.
  auto* views = engine::GameObject::Create("Views");
  engine::GameObject::Create("View", views);
  auto* go = engine::GameObject::Create("Camera");
  go->SetActive(false);  // it takes its viewpoints when it wakes
  go->AddComponent<engine::Camera>();
  auto* camera = go->AddComponent<game::ui::Camera>();
  camera->views = views;
  go->SetActive(true);
  auto* vehicle = engine::GameObject::Create("Vehicle");
  vehicle->SetPosition({1000, 0, 0});
  harness.Step();
  camera->StartFollowing(*vehicle);
  harness.Step();
  engine::Time::SetTimeScale(0);
  camera->StopFollowing();
  const double stopped = engine::Time::UnscaledTimeAsDouble();
  double lastMove = stopped;
  glm::vec3 at = go->Position();
  for (int frame = 0; frame < 4 * 60; ++frame) {
    harness.Step();
    if (go->Position() != at) lastMove = engine::Time::UnscaledTimeAsDouble();
    at = go->Position();
  }
  EXPECT_NEAR(lastMove - stopped, 2.0, 1.01 * testing_support::Harness::kFrame);
  EXPECT_LT(glm::length(at), 5.0f) << "most of the way back to the viewpoint";
}

// A camera that has come to rest at its viewpoint stays there frame after frame, and glides again as
// soon as the viewpoint moves or turns.
TEST_F(WholeGame, ACameraAtRestGlidesAgainWhenItsViewpointMoves) {
  auto* views = engine::GameObject::Create("Views");
  auto* view = engine::GameObject::Create("View", views);
  auto* go = engine::GameObject::Create("Camera");
  go->SetActive(false);
  go->AddComponent<engine::Camera>();
  go->AddComponent<game::ui::Camera>()->views = views;
  go->SetActive(true);
  go->SetPosition({0, 40, 0});
  harness.StepSeconds(30);
  const glm::vec3 rest = go->Position();
  harness.StepSeconds(1);
  EXPECT_EQ(go->Position(), rest);
  view->SetPosition({20, 0, 0});
  harness.Step();
  EXPECT_GT(go->Position().x, rest.x) << "it glides towards where the viewpoint went";
  harness.StepSeconds(30);
  const glm::quat facing = go->Rotation();
  view->SetRotation(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)));
  harness.Step();
  EXPECT_NE(go->Rotation(), facing) << "and turns with it";
}

// [SECTION] Shop

TEST_F(WholeGame, TheShopOffersTheThreeNextPricesAsTheyWereWhenItOpened) {
  Manager::Pumps().SetValue(1);
  Manager::Advertising().SetValue(2);
  Manager::Prices().SetValue(3);
  Enter();
  Manager::SetShopVideoTick(-1000);
  harness.Step();
  ASSERT_TRUE(Manager::ShopVideoAvailable());
  ASSERT_TRUE(harness.Press("ShopButton"));
  harness.StepSeconds(1);
  auto* shop = Get<game::ui::Shop>("ShopScreen");
  EXPECT_EQ(shop->VideoCoins(), 500 + 1000 + 1500);
  ASSERT_TRUE(harness.Press(Find("ShopScreen/Window/Video")));
  Manager::Prices().SetValue(10);  // prices move while the video plays
  const auto before = Manager::Coins().Value();
  videos.Answer(Result::Success);
  EXPECT_EQ(Manager::Coins().Value() - before, 3000);
  harness.Step();
  EXPECT_FALSE(Manager::ShopVideoAvailable()) << "watched: unavailable until its interval passed";
  // Closing asks for one interstitial (the bridge applies its pacing), once the fade is over.
  const auto interstitials = Manager::Run().interstitialsRequested;
  ASSERT_TRUE(harness.Press(Find("ShopScreen/Window/Close")));
  harness.StepSeconds(1);
  EXPECT_FALSE(shop->Active());
  EXPECT_EQ(Manager::Run().interstitialsRequested, interstitials + 1);
}

// [SECTION] Pure rules

TEST(ScreenRules, FocusPositionDividesInFloatingPointAndAListOfOneIsAtTheTop) {
  struct Case {
    int index, count;
    float position;
  };
  for (const Case c : {Case{0, 1, 1}, Case{0, 0, 1}, Case{0, 10, 1}, Case{9, 10, 0},
                       Case{3, 10, 1 - 3.0f / 9}, Case{5, 3, 0}})
    EXPECT_FLOAT_EQ(game::ui::VehiclesList::FocusPosition(c.index, c.count), c.position)
        << c.index << " of " << c.count;
}

TEST(ScreenRules, ViewIndexStaysInsideTheViewpointsWhateverTheInterval) {
  struct Case {
    int pumps, interval, count, index;
  };
  // The results follow (pumps - 1) / interval: 10 pumps give 9/10 = 0, 11 give 1 and 30 give 2.
  // With an interval of 5, 30 pumps give 5, which is held at the last view, 2. An interval of zero
  // or less, or an empty list, answers 0 without dividing.
  for (const Case c : {Case{10, 10, 3, 0}, Case{11, 10, 3, 1}, Case{30, 10, 3, 2}, Case{30, 5, 3, 2},
                       Case{5, 0, 3, 0}, Case{5, -2, 3, 0}, Case{5, 10, 0, 0}})
    EXPECT_EQ(game::ui::Camera::ViewIndex(c.pumps, c.interval, c.count), c.index)
        << c.pumps << " pumps, interval " << c.interval;
}

TEST(ScreenRules, TheShopsOfferSaturatesInsteadOfWrapping) {
  constexpr auto top = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(game::ui::Shop::VideoCoinsFor(500, 1000, 2000), 3500);
  EXPECT_EQ(game::ui::Shop::VideoCoinsFor(top, top, 1), top);
  // The first two halves add up to top - 1 and still fit; only the third overflows. The limit
  // therefore has to be checked at each addition, not just the first.
  EXPECT_EQ(game::ui::Shop::VideoCoinsFor(top / 2, top / 2, top / 2), top);
}

TEST(ScreenRules, OnlyPlainHttpAndHttpsAddressesAreOpened) {
  for (const char* url : {"https://example.com/privacy", "http://example.com", "HTTPS://Example.com/a?b=c"})
    EXPECT_TRUE(game::ui::Settings::IsWebAddress(url)) << url;
  for (const char* url :
       {"", "file:///etc/passwd", "javascript:alert(1)", "https://", "https:///x",
        "https://a.com/$(rm -rf ~)", "https://a.com/ b", "ftp://a.com", "https://a.com/\"x"})
    EXPECT_FALSE(game::ui::Settings::IsWebAddress(url)) << url;
}

// [SECTION] Panels

TEST_F(WholeGame, APanelWhoseFadeInWasCutByDisablingShowsFullyWhenShownAgain) {
  Enter();
  auto* panel = Get<game::ui::Panel>("Settings");
  panel->SetActive(true);
  harness.Step(3);  // part way through the fade
  // Without a fade under way, the disabling below would interrupt nothing and the test would prove
  // little.
  ASSERT_TRUE(panel->AnimInProgress());
  // This goes past the panel and switches its object off, so the fade stops with the alpha
  // somewhere between 0 and 1.
  panel->GetGameObject().SetActive(false);
  // The panel was already set active once, so this call must not be skipped as a repeat; it has to
  // bring the alpha to full again.
  panel->SetActive(true);
  harness.StepSeconds(1);
  EXPECT_EQ(panel->Group().alpha, 1.0f);
  EXPECT_TRUE(panel->Group().blocksRaycasts);
  EXPECT_TRUE(harness.Press(Find("Settings/Window/Close"))) << "it takes touches";
}

}  // namespace

namespace {

using game::ui::Screenshot;

class SquareScreenshot : public screens_test::Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    engine::ScreenCapture::SetWriter(
        [this](const engine::Camera*, glm::ivec2 size, const std::filesystem::path& file) {
          ++writes;
          lastSize = size;
          std::ofstream(file, std::ios::binary) << std::string(100, 'n');
          return writeOk;
        });
  }
  void TearDown() override {
    engine::ScreenCapture::SetWriter(nullptr);
    Screens::TearDown();
  }
  Screenshot* Make() {
    auto* go = engine::GameObject::Create("Screenshot");
    return go->AddComponent<Screenshot>();
  }
  int writes = 0;
  glm::ivec2 lastSize{0};
  bool writeOk = true;
};

TEST_F(SquareScreenshot, ReplacesTheOldFileAndAnswersEveryCallerOnceTheNewOneIsStable) {
  Enter();
  Make();
  // The old file holds 3 bytes, so the size of 100 checked later shows that it was replaced.
  std::ofstream(Screenshot::File(), std::ios::binary) << "old";
  int first = 0, second = 0;
  Screenshot::Take([&] { ++first; });
  Screenshot::Take([&] { ++second; });  // supersedes the first capture, whose caller still hears back
  // The sum would also reach 2 if one caller were answered twice, which is why each count is
  // checked on its own afterwards.
  EXPECT_TRUE(harness.StepUntil([&] { return first + second == 2; }, 200));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(writes, 1) << "only the capture that was not superseded draws";
  // The picture is square, with the canvas width of 1080 as its side.
  EXPECT_EQ(lastSize, glm::ivec2(1080, 1080));
  EXPECT_EQ(std::filesystem::file_size(Screenshot::File()), 100u);
  EXPECT_EQ(Screenshot::File().filename(), "screenshot.png");
  // Ten more frames would bring out a late second answer.
  harness.Step(10);
  EXPECT_EQ(first + second, 2) << "once each";
}

// A written file may still be growing: the callback waits for two checks in a row, a frame apart,
// to see the same size.
TEST_F(SquareScreenshot, AnswersOnlyOnceTwoChecksInARowSeeTheSameSize) {
  Enter();
  Make();
  std::filesystem::remove(Screenshot::File());
  int answered = 0;
  Screenshot::Take([&] { ++answered; });
  int growths = 0;
  std::int64_t lastGrowth = -1;
  for (int frame = 0; frame < 60 && !answered; ++frame) {
    harness.Step();
    if (answered || writes == 0 || growths == 3) continue;
    std::ofstream(Screenshot::File(), std::ios::binary | std::ios::app) << std::string(10, 'n');
    ++growths;
    lastGrowth = engine::Time::FrameCount();
  }
  ASSERT_EQ(answered, 1);
  EXPECT_EQ(growths, 3) << "not answered while the file grew";
  EXPECT_EQ(engine::Time::FrameCount() - lastGrowth, 2) << "a new size, then the same one";
  EXPECT_EQ(std::filesystem::file_size(Screenshot::File()), 130u);
}

TEST_F(SquareScreenshot, AFailedCaptureStillAnswersWithinItsBound) {
  writeOk = false;
  Enter();
  Make();
  // A file left by an earlier test could pass for a finished capture, so the directory starts
  // without one.
  std::filesystem::remove(Screenshot::File());
  int answered = 0;
  Screenshot::Take([&] { ++answered; });
  // The wait is limited by MaxWaitFrames, and the ten extra frames leave room for starting and
  // answering. A caller must not wait forever for a picture that never comes.
  EXPECT_TRUE(harness.StepUntil([&] { return answered == 1; }, Screenshot::MaxWaitFrames + 10));
}

// [SECTION] Rating prompt, tap hint and loading overlay

TEST_F(WholeGame, TheRatingPromptShowsUntilRatedAndThenOnlyContinues) {
  Enter();
  int continued = 0;
  game::ui::RateUs::Show([&] { ++continued; });
  harness.StepSeconds(1);
  ASSERT_TRUE(game::ui::RateUs::Instance()->Active());
  EXPECT_EQ(continued, 0);
  ASSERT_TRUE(harness.Press(Find("RateUs/Window/Rate")));
  harness.StepSeconds(1);
  EXPECT_EQ(continued, 1);
  EXPECT_TRUE(game::ui::RateUs::Done().Value());
  EXPECT_EQ(engine::PlayerPrefs::GetString("rate_us_done"), "True");
  // Once done, the prompt never shows again and the flow goes straight on.
  game::ui::RateUs::Show([&] { ++continued; });
  EXPECT_EQ(continued, 2);
  harness.StepSeconds(1);
  EXPECT_FALSE(game::ui::RateUs::Instance()->Active());
  EXPECT_EQ(run.screens.ratePrompts, 1);
}

// The tap hint shows 1 s after play starts, stays 1.7 s and returns 3.2 s after it last showed; a
// press anywhere hides it and brings it back 1.5 s after the press.
TEST_F(WholeGame, TheTapHintKeepsItsTimetableAndAPressPostponesIt) {
  Enter();
  const double start = engine::Time::UnscaledTimeAsDouble();
  auto* hint = Get<game::ui::Panel>("Tip/Hint");
  std::vector<double> shows, hides;  // seconds since play started
  auto play = [&](double seconds) {
    const double until = engine::Time::UnscaledTimeAsDouble() + seconds;
    bool shown = hint->Active();
    while (engine::Time::UnscaledTimeAsDouble() < until) {
      harness.Step();
      if (hint->Active() != shown)
        (hint->Active() ? shows : hides).push_back(engine::Time::UnscaledTimeAsDouble() - start);
      shown = hint->Active();
    }
  };
  // Each change lands on the first frame past its moment, so within a frame after it.
  auto expectAfter = [](double from, double to, double seconds) {
    EXPECT_GE(to - from, seconds - 1e-6);
    EXPECT_LE(to - from, seconds + 1.01 * testing_support::Harness::kFrame);
  };
  play(8);
  ASSERT_EQ(shows.size(), 3u);
  ASSERT_EQ(hides.size(), 2u);
  expectAfter(0, shows[0], 1.0);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("showing " + std::to_string(i + 1));
    expectAfter(shows[i], hides[i], 1.7);
    expectAfter(shows[i], shows[i + 1], 3.2);
  }
  // Shown since about 7.4 s: a press at 8 s hides it at once and it comes back 1.5 s later.
  const glm::vec2 anywhere{540, 700};
  ASSERT_EQ(engine::EventSystem::HitTest(anywhere), nullptr)
      << "the press lands on the station, not a control";
  engine::Input::PointerDown(anywhere);
  harness.Step();
  engine::Input::PointerUp(anywhere);
  const double pressed = engine::Time::UnscaledTimeAsDouble() - start;
  play(3);
  ASSERT_EQ(hides.size(), 3u);
  EXPECT_NEAR(hides[2], pressed + testing_support::Harness::kFrame, 1e-6)
      << "hidden on the frame after the press";
  ASSERT_EQ(shows.size(), 4u);
  expectAfter(pressed, shows[3], 1.5);
}

TEST_F(WholeGame, TheLoadingBarCarriesItsStopAcrossTheSceneChangeThenDrainsAndHides) {
  Enter();
  LetTheSecondWorldBuild();
  bool loaded = false;
  game::ui::Loading::SetActive(true, false, true, [&] {
    loaded = true;
    engine::SceneManager::LoadScene(2);
  });
  const float stop = game::ui::Loading::Target();
  EXPECT_GE(stop, game::ui::Loading::MinStop);
  EXPECT_LE(stop, game::ui::Loading::MaxStop);
  ASSERT_TRUE(harness.StepUntil([&] { return loaded; }, 300));
  harness.Step();  // the new scene is built
  ASSERT_EQ(engine::SceneManager::ActiveSceneIndex(), 2);
  auto* bar = Get<engine::Image>("Loading/Bar/Fill");
  EXPECT_TRUE(game::ui::Loading::IsActive() || bar->fillAmount <= stop + 1e-4f);
  EXPECT_NEAR(bar->fillAmount, stop, 0.05f) << "the new scene's bar starts where the old one stopped";
  ASSERT_TRUE(harness.StepUntil(
      [] { return !game::ui::Loading::IsActive() && !game::ui::Loading::IsAnimInProgress(); }, 300));
  EXPECT_EQ(bar->fillAmount, 0.0f);
}

}  // namespace

#include "engine/Application.h"
#include "framework/core/Core.h"

namespace {

// [SECTION] Settings

class SettingsLinks : public screens_test::Screens {
 protected:
  // Call this before Enter(). A failed ASSERT in a helper returns from the helper only, so the
  // test that called it goes on.
  void Load(const std::string& language) {
    engine::Application::SetSystemLanguage(language);
    ASSERT_TRUE(framework::core::Core::Config().LoadFromText(R"({"core.default_pp_screen": {
        "privacyPolicyUrl": "https://roadside.example/privacy",
        "termsOfServiceUrl": "https://roadside.example/terms",
        "localizedUrls": [
          {"isoLanguageCode": "DE", "privacyPolicyUrl": "https://wrong.example/p", "termsOfServiceUrl": "https://wrong.example/t"},
          {"isoLanguageCode": "de", "privacyPolicyUrl": "https://roadside.example/de/datenschutz",
           "termsOfServiceUrl": "file:///etc/passwd"}]}})"));
    // The reset comes last, so the addresses are chosen again from the new language and
    // configuration and not kept from an earlier test.
    game::ui::Settings::Reset();
  }
};

TEST_F(SettingsLinks, TheDeviceLanguagePicksItsExactEntryAndOnlyWebAddressesOpen) {
  Load("German");
  Enter();
  ASSERT_TRUE(harness.Press("SettingsButton"));
  harness.StepSeconds(1);
  ASSERT_TRUE(harness.Press(Find("Settings/Window/Privacy")));
  // Two entries differ only in case. The match is exact, so de is taken although DE comes first in
  // the list.
  EXPECT_EQ(engine::Application::LastOpenedURL(), "https://roadside.example/de/datenschutz") << "de, not DE";
  ASSERT_TRUE(harness.Press(Find("Settings/Window/Terms")));
  // The last opened address is unchanged, which shows two things: the file address was refused,
  // and the default terms address was not opened in its place.
  EXPECT_EQ(engine::Application::LastOpenedURL(), "https://roadside.example/de/datenschutz")
      << "a file address is refused";
}

TEST_F(SettingsLinks, ALanguageWithoutAnEntryUsesTheDefaultAddresses) {
  Load("French");
  Enter();
  // Called directly, because the choice of address does not depend on the screen being open.
  Get<game::ui::Settings>("Settings")->ShowTos();
  EXPECT_EQ(engine::Application::LastOpenedURL(), "https://roadside.example/terms");
}

// [SECTION] Vehicles list and reward particles

TEST_F(WholeGame, OpeningTheListAfterAnUnlockFocusesThatCardAndClearsTheBadge) {
  Enter();
  auto& type = *VehiclesConfig::Instance().units[0];
  type.SetRefueled(true);  // the only type changes: the badge counts it
  harness.Step();
  auto* badge = Get<game::simulation::Counter>("HUD/VehiclesButton/Badge");
  EXPECT_EQ(badge->Value(), 1);
  ASSERT_TRUE(harness.Press("VehiclesButton"));
  auto* list = Get<game::ui::VehiclesList>("VehiclesList");
  EXPECT_EQ(list->FocusIndex(), 0);
  EXPECT_FALSE(type.Changed()) << "seen";
  EXPECT_EQ(badge->Value(), 0);
  auto* card = list->Cards().at(0).Get();
  ASSERT_NE(card, nullptr);
  EXPECT_GT(card->highlight->color.a, 0.5f) << "the changed card flashes";
  harness.StepSeconds(1);
  const auto interstitials = Manager::Run().interstitialsRequested;
  ASSERT_TRUE(harness.Press(Find("VehiclesList/Window/Close")));
  harness.StepSeconds(1);
  EXPECT_FALSE(list->Active());
  EXPECT_EQ(list->FocusIndex(), -1);
  EXPECT_EQ(Manager::Run().interstitialsRequested, interstitials + 1);
}

// Ten types: the list has room for a card each under its header, and a locked card says what unlocks
// it, a level or a world (counted from 1), each in its own colour.
TEST_F(WholeGame, TheListHasRoomForEveryCardAndLockedCardsSayWhatUnlocksThem) {
  struct Case {
    const char* unlock;  // the type's unlock field
    const char* first;   // the locked card's lines; empty: the card is unlocked
    const char* second;
    bool worldColour;
  };
  const Case cases[] = {
      {R"("level": 1)", "", "", false},
      {R"("level": 5)", "Unlocks on", "Level 5", false},
      {R"("level": 28)", "Unlocks on", "Level 28", false},
      {R"("world": 0)", "", "", false},
      {R"("world": 1)", "Unlocks in", "World 2", true},
      {R"("world": 3)", "Unlocks in", "World 4", true},
      {R"("level": 2)", "Unlocks on", "Level 2", false},
      {R"("level": 10)", "Unlocks on", "Level 10", false},
      {R"("world": 2)", "Unlocks in", "World 3", true},
      {R"("level": 30)", "Unlocks on", "Level 30", false},
  };
  std::string units;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i + 1);
    if (!units.empty()) units += ",";
    units += R"({"name": "car)" + n + R"(", "model": "m", "color": "#FFFFFF", "analyticsId": )" + n + ", " +
             cases[i].unlock + "}";
  }
  auto vehicles = VehiclesConfig::FromJson(R"({"colors": ["#FF0000"], "units": [)" + units + "]}");
  ASSERT_TRUE(vehicles) << vehicles.Reason();
  VehiclesConfig::SetInstance(std::move(*vehicles));
  Enter();
  ASSERT_TRUE(harness.Press("VehiclesButton"));
  auto* list = Get<game::ui::VehiclesList>("VehiclesList");
  EXPECT_EQ(Get<engine::RectTransform>("VehiclesList/Window/Scroll/Content")->sizeDelta.y, 1865.0f);
  ASSERT_EQ(list->Cards().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.unlock);
    auto* card = list->Cards()[i].Get();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->lockedContent->ActiveSelf(), *c.first != 0);
    if (*c.first == 0) continue;
    EXPECT_EQ(card->lockedLabel0->Text(), c.first);
    EXPECT_EQ(card->lockedLabel1->Text(), c.second);
    EXPECT_EQ(card->lockedLabel1->GetComponent<engine::Text>()->color,
              c.worldColour ? card->worldColor : card->levelColor);
  }
}

TEST_F(WholeGame, ACoveringPanelStopsFlyingRewardParticlesAndRunsTheirCompletions) {
  Enter();
  auto* camera = engine::GameObject::Create("Main Camera")->AddComponent<engine::Camera>();
  // The flights start from points in the world, so the scene gets a camera tagged as the main one
  // before the first Show().
  camera->GetGameObject().SetTag("MainCamera");
  camera->GetGameObject().SetPosition({0, 10, -20});
  auto* pool = game::ui::ParticlesPool::Instance();
  ASSERT_NE(pool, nullptr);
  int arrived = 0;
  pool->Show({0, 0, 0}, [&] { ++arrived; });
  pool->Show({2, 0, 0}, [&] { ++arrived; });
  harness.Step();
  // Both flights are still in the air here, so the completions counted later come from the panel
  // and not from an arrival.
  EXPECT_EQ(pool->Playing(), 2);
  EXPECT_EQ(arrived, 0);
  Get<game::ui::Shop>("ShopScreen")->Show();
  harness.StepSeconds(1);
  EXPECT_EQ(pool->Playing(), 0);
  // Stopping a flight still runs its completion, once for each, so no caller is left waiting for
  // particles that will not arrive.
  EXPECT_EQ(arrived, 2);
  // While it covers the screen a new flight does not start, and its caller goes on at once.
  pool->Show({0, 0, 0}, [&] { ++arrived; });
  // No frame passes between the call and this check, so a refused flight runs its completion
  // before Show() returns.
  EXPECT_EQ(arrived, 3);
  EXPECT_EQ(pool->Playing(), 0);
}

}  // namespace
