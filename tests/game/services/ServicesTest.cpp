// The services bridge over the whole SDK on a simulated device: the road of a rewarded video, its
// placement names and failures, interstitial pacing, the game's analytics events, remote parameters,
// review mode and the rating page.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/Application.h"
#include "engine/Rendering.h"
#include "game/Scenes.h"
#include "game/services/Services.h"
#include "game/state/Manager.h"
#include "game/ui/Loading.h"
#include "game/ui/SmallScreens.h"
#include "platform/outside/StandIns.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/Mechanisms.h"
#include "tests/game/GameRun.h"
#include "tests/sdk/SdkFixture.h"

namespace {

using game::services::Services;
using game::ui::Result;
using game::ui::Video;
using game::ui::VideoResult;
using sdk::ConsentAnswer;

// Base fixture of the tests below. It adds the services bridge and the game's state to the SDK
// test's harness; the bridge is given `ads` and keeps its counts there, so tests read those counts
// directly instead of asking the bridge.
class ServicesTest : public sdk_test::SdkTest {
 protected:
  // The bridge is created between Start and the wait, so it is already there when initialization
  // completes. The limit is 1200 steps, 20 seconds at 60 steps a second. A failed ASSERT leaves
  // this function and not the calling test.
  void StartAll(sdk_test::SdkSetup s = {}) {
    consents.analytics = consents.privacy = ConsentAnswer::Granted;
    Start(s);
    Services::Create(ads);
    ASSERT_TRUE(harness.StepUntil([] { return sdk::QVSDK::InitializationComplete(); }, 60 * 20));
  }
  // Asks for a video and steps until the caller hears back (or the limit).
  std::optional<Result> Watch(Video::Placement placement = Video::Placement::Default, double limit = 60) {
    // Stays empty if the limit runs out. An empty optional equals neither Success nor Fail, so a
    // request that is never answered fails whichever result the test expects.
    std::optional<Result> result;
    Services::ShowVideo(placement, [&](Result r) { result = r; });
    harness.StepUntil([&] { return result.has_value(); }, static_cast<int>(limit * 60));
    return result;
  }

  // What the program's run context would own.
  game::services::AdStats ads;
  game_tests::GameRun game;
};

// The listener must be added before the video is asked for. It closes the overlay through the
// `hide` action it is handed, and the test follows the volume from 0 while the video plays back to
// 1 once the caller is answered.
TEST_F(ServicesTest, AWatchedVideoIsASuccessAndTheGameIsMutedOnlyWhileItPlays) {
  StartAll();
  harness.StepSeconds(3);  // the network loads its first video
  std::vector<VideoResult> told;
  game::ui::Videos::OnVideoResult.Add([&](VideoResult r, game::ui::Action hide) {
    told.push_back(r);
    hide();
  });
  std::optional<Result> result;
  Services::ShowVideo(Video::Placement::Upgrade, [&](Result r) { result = r; });
  // What StepUntil returns is ignored because the next line checks the same condition: if the
  // sound is not muted within 120 steps, the test fails there.
  harness.StepUntil([] { return engine::AudioListener::Volume() == 0.0f; }, 120);
  EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);
  harness.StepUntil([&] { return result.has_value(); }, 60 * 30);
  ASSERT_EQ(result, Result::Success);
  EXPECT_EQ(told, (std::vector<VideoResult>{VideoResult::Success}));
  EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
  EXPECT_EQ(ads.rewarded.shown, 1);
  EXPECT_EQ(ads.rewarded.rewarded, 1);
  // The device log is the independent witness: the bridge's own count says one video was shown,
  // and one call really reached the device.
  auto shown = platform::DeviceLog::Find("call", "showRewardedVideo");
  ASSERT_EQ(shown.size(), 1u);
}

// The two sides hear different things: the listener is told Cancellation, while the caller gets a
// plain Fail. This listener never calls its hide action, and the caller is answered all the same.
TEST_F(ServicesTest, ACancelledVideoTellsThePlayerAndFailsTheCallerWithTheSoundBack) {
  sdk_test::SdkSetup s;
  s.videos = platform::VideoAnswer::Skipped;
  StartAll(s);
  harness.StepSeconds(3);
  std::vector<VideoResult> told;
  game::ui::Videos::OnVideoResult.Add([&](VideoResult r, game::ui::Action) { told.push_back(r); });
  EXPECT_EQ(Watch(), Result::Fail);
  EXPECT_EQ(told, (std::vector<VideoResult>{VideoResult::Cancellation}));
  EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
}

TEST_F(ServicesTest, WithNoFillEveryVideoFailsAfterAboutSixSecondsOfWaiting) {
  sdk_test::SdkSetup s;
  s.mediation.rewarded.fill = false;
  StartAll(s);
  // Read before asking, so the difference covers the whole wait, from the request to the caller's
  // answer.
  const double asked = engine::Time::UnscaledTimeAsDouble();
  EXPECT_EQ(Watch(), Result::Fail);
  const double waited = engine::Time::UnscaledTimeAsDouble() - asked;
  EXPECT_GE(waited, 6.0);
  EXPECT_LT(waited, 6.5);
  EXPECT_EQ(ads.rewarded.shown, 0);
  EXPECT_EQ(ads.rewarded.failed, 1);
}

// While it waits the bridge asks again every half second, so a video that loads during the wait
// plays within half a second of being ready, wherever in the half second it lands.
class VideoPollTest : public ServicesTest, public ::testing::WithParamInterface<double> {};

// The load time comes from the parameter, and both moments are read from the device log, so the
// delay is measured between the network's answer and the show call, whatever the bridge reports.
TEST_P(VideoPollTest, AVideoLoadedDuringTheWaitPlaysWithinHalfASecond) {
  // Device-log seconds of the mediation network's loaded videos, and of the shows asked of it.
  auto loaded = [] {
    std::vector<double> times;
    for (const auto& e : platform::DeviceLog::Find("answer", "MediationSdk"))
      if (e.value("event", "") == "RewardedVideoLoaded") times.push_back(e["time"].get<double>());
    return times;
  };
  auto shown = [] {
    std::vector<double> times;
    for (const auto& e : platform::DeviceLog::Find("call", "showRewardedVideo"))
      times.push_back(e["time"].get<double>());
    return times;
  };
  sdk_test::SdkSetup s;
  s.mediation.rewarded.loadSeconds = GetParam();
  StartAll(s);
  // The load has to end during the wait. A video that was ready before the request would play
  // without any polling, and the bound below would prove nothing.
  ASSERT_TRUE(loaded().empty()) << "still loading when asked";
  std::optional<Result> result;
  Services::ShowVideo(Video::Placement::Default, [&](Result r) { result = r; });
  // Seven seconds is a little over the six the bridge waits, so a request that gives up without
  // showing anything stops the test here, before the empty list is indexed.
  ASSERT_TRUE(harness.StepUntil([&] { return !shown().empty(); }, 60 * 7));
  // With exactly one load in the log, the first entry must be the video that was shown.
  ASSERT_EQ(loaded().size(), 1u);
  const double ready = loaded()[0], show = shown()[0];
  EXPECT_GE(show, ready);
  // Loading and polling both happen on whole steps, so one and a half frames are allowed on top of
  // the half second. With 60 frames a second the bound is 0.5 + 0.025 = 0.525 s.
  EXPECT_LE(show - ready, 0.5 + 1.5 * testing_support::Harness::kFrame)
      << "ready at " << ready << ", shown at " << show;
  harness.StepUntil([&] { return result.has_value(); }, 60 * 30);
  EXPECT_EQ(result, Result::Success);
}

// Loads landing a fifth of a second apart, over more than a second of the wait.
INSTANTIATE_TEST_SUITE_P(LoadSeconds, VideoPollTest, ::testing::Values(1.5, 1.7, 1.9, 2.1, 2.3, 2.5, 2.7),
                         [](const auto& info) {
                           // Test names may not hold a dot, so 1.7 becomes "Load17". Rounding
                           // keeps a product that falls just under a whole number from losing one.
                           return "Load" + std::to_string(std::lround(info.param * 10));
                         });

// Each placement reaches the SDK under its own name: the network's shown video carries it into the
// advert analytics ("ad_video" with "ad_location").
TEST_F(ServicesTest, EachPlacementIsShownUnderItsName) {
  sdk_test::SdkSetup s;
  s.mediation.rewarded.durationSeconds = 2;
  StartAll(s);
  struct Case {
    Video::Placement placement;
    const char* name;
  };
  const Case cases[] = {{Video::Placement::Default, "DEFAULT"},
                        {Video::Placement::Upgrade, "UPGRADE"},
                        {Video::Placement::TimeBooster, "TIME_BOOSTER"},
                        {Video::Placement::CoinsBooster, "COINS_BOOSTER"},
                        {Video::Placement::Shop, "SHOP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the events of the earlier placements would still be in the log and the list
    // compared below would grow with every case.
    platform::DeviceLog::ClearEntries();
    // No time is given for loading first: the bridge's own wait covers it, both for the first
    // video and for the one needed after each show.
    ASSERT_EQ(Watch(c.placement), Result::Success);
    std::vector<std::string> locations;
    // The first argument of the logged call is the event's name and the second its bundle. A
    // missing "ad_location" reads as an empty string, which then fails the comparison instead of
    // throwing.
    for (const auto& e : platform::DeviceLog::Find("call", "logEvent"))
      if (e["args"][0] == "ad_video") locations.push_back(e["args"][1]["entries"].value("ad_location", ""));
    EXPECT_EQ(locations, std::vector<std::string>{c.name});
  }
}

// One request can be pending at a time. The later one is refused, not queued, and the refusal must
// not answer or cancel the earlier one.
TEST_F(ServicesTest, ASecondRequestWhilePendingFailsAtOnceAndLeavesThePendingOne) {
  StartAll();
  harness.StepSeconds(3);
  std::optional<Result> first, second;
  Services::ShowVideo(Video::Placement::Default, [&](Result r) { first = r; });
  Services::ShowVideo(Video::Placement::Shop, [&](Result r) { second = r; });
  // No step is run between the request and this check, so the answer can only have come from
  // within ShowVideo itself.
  EXPECT_EQ(second, Result::Fail) << "answered inside the call";
  EXPECT_FALSE(first.has_value());
  harness.StepUntil([&] { return first.has_value(); }, 60 * 30);
  EXPECT_EQ(first, Result::Success);
}

// The second request is made while the first is being answered. The first must no longer count as
// pending by then, or the second would be refused on the spot, with the same Fail that an unfilled
// request ends in; hence the count is checked too.
TEST_F(ServicesTest, ACallbackThatAsksForTheNextVideoIsNotDropped) {
  sdk_test::SdkSetup s;
  s.mediation.rewarded.fill = false;
  StartAll(s);
  std::optional<Result> next;
  Services::ShowVideo(Video::Placement::Default, [&](Result) {
    Services::ShowVideo(Video::Placement::Shop, [&](Result r) { next = r; });
  });
  harness.StepUntil([&] { return next.has_value(); }, 60 * 30);
  EXPECT_EQ(next, Result::Fail);
  EXPECT_EQ(ads.rewarded.failed, 2) << "both waited their six seconds";
}

TEST_F(ServicesTest, WithoutAnAlertTheOverlayIsHiddenAtOnce) {
  sdk_test::SdkSetup s;
  s.mediation.rewarded.fill = false;
  StartAll(s);
  // A listener would be handed the hide action and decide when the overlay goes. The test is about
  // the case where nobody is there to call it.
  ASSERT_TRUE(game::ui::Videos::OnVideoResult.Empty());
  EXPECT_EQ(Watch(), Result::Fail);
  EXPECT_FALSE(game::ui::Loading::IsActive());
}

TEST_F(ServicesTest, AVideoWhoseOutcomeNeverComesEndsAsAFailureSoLaterOnesStillWork) {
  StartAll();
  harness.StepSeconds(3);
  // The adapter loses its outcome: nothing listens to the mechanism any more.
  auto* mechanism =
      engine::GameObject::Find("RewardedMechanism")->GetComponent<sdk::ads::RewardedMechanism>();
  ASSERT_NE(mechanism, nullptr);
  // With both events cleared, neither a watched nor a cancelled video can reach the bridge,
  // although the video itself still plays. The answer then has to come from the bridge giving up
  // by itself.
  mechanism->VideoSuccessEvent.Clear();
  mechanism->VideoCanceledEvent.Clear();
  // A Fail here means the bridge gave up within 60 seconds; an empty result would mean it was
  // still waiting.
  EXPECT_EQ(Watch(Video::Placement::Default, 60), Result::Fail);
  // A request left pending would make every later one fail at once, as in the test of the second
  // request.
  EXPECT_FALSE(Services::VideoPending());
}

// Both gaps must have passed. At 30 s the gap between interstitials refuses; after the video more
// than 60 s have gone by, so at 5 s it is the video's gap that refuses; at 11 s neither does. A
// refused call leaves `requested` as it was.
TEST_F(ServicesTest, InterstitialsKeepTenSecondsFromAVideoAndSixtyFromEachOther) {
  StartAll();
  harness.StepSeconds(5);  // an interstitial is loaded
  Services::ShowInterstitial();
  EXPECT_EQ(ads.interstitial.requested, 1) << "the first one passes at once";
  harness.StepSeconds(30);
  Services::ShowInterstitial();
  EXPECT_EQ(ads.interstitial.requested, 1) << "30 s after the last";
  harness.StepSeconds(31);
  ASSERT_EQ(Watch(), Result::Success);
  harness.StepSeconds(5);
  Services::ShowInterstitial();
  EXPECT_EQ(ads.interstitial.requested, 1) << "5 s after a video";
  harness.StepSeconds(6);
  Services::ShowInterstitial();
  EXPECT_EQ(ads.interstitial.requested, 2) << "11 s after a video, over 60 s after the last";
  harness.StepSeconds(10);
  // The steps alone put 30 + 31 + 5 + 6 = 72 s between the two interstitials, and the video's own
  // length comes on top.
  EXPECT_GE(*ads.smallestInterstitialGap, 60.0);
}

TEST_F(ServicesTest, NoInterstitialStartsWhileAVideoThePlayerAskedForIsOnItsWay) {
  StartAll();
  harness.StepSeconds(5);  // a video and an interstitial are loaded
  std::optional<Result> result;
  Services::ShowVideo(Video::Placement::TimeBooster, [&](Result r) { result = r; });
  Services::ShowInterstitial();  // the level-up popup closing in the same frame as the tap
  // The first interstitial of a run would otherwise pass at once, as the pacing test shows, so it
  // is the pending video that holds this one back.
  EXPECT_EQ(ads.interstitial.requested, 0);
  harness.StepUntil([&] { return result.has_value(); }, 60 * 30);
  EXPECT_EQ(result, Result::Success);
  EXPECT_EQ(ads.rewarded.failed, 0);
}

// The game's progress as analytics events: two-digit numbers, the world counted from 1, and nothing
// above 30.
TEST_F(ServicesTest, ProgressIsLoggedAsNumberedEventsUpToThirty) {
  StartAll();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> logged;
  };
  // Returns the change to make later. The number is captured by value, since the parameter is gone
  // by the time the case runs.
  auto level = [](int v) { return [v] { game::state::Manager::Level().SetValue(v); }; };
  auto world = [](int v) { return [v] { game::state::Manager::World().SetValue(v); }; };
  // Worlds are stored from 0 and logged from 1: 29 gives "world_entered_30", and 30 would be the
  // thirty-first, so nothing is logged. The second world comes before the first, so that setting 0
  // is a real change.
  const Case cases[] = {
      {"level 3", level(3), {"level_reached_03"}},
      {"level 30", level(30), {"level_reached_30"}},
      {"level 31", level(31), {}},
      {"level 45", level(45), {}},
      {"second world", world(1), {"world_entered_02"}},
      {"first world", world(0), {"world_entered_01"}},
      {"thirtieth world", world(29), {"world_entered_30"}},
      {"thirty-first world", world(30), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DeviceLog::ClearEntries();
    c.change();
    std::vector<std::string> logged;
    for (const auto& e : platform::DeviceLog::Find("call", "logEvent"))
      logged.push_back(e["args"][0].get<std::string>());
    // The whole list is compared, so an extra event fails a case just as a missing one does.
    EXPECT_EQ(logged, c.logged);
  }
}

class RemoteParametersTest : public ServicesTest {
 protected:
  // Hands the text to the SDK's receiver as if a fetch had brought it. The object has to exist
  // already, so StartAll comes first. Parameters absent from the text keep the values of earlier
  // calls.
  void Apply(const std::string& json) {
    auto* go = engine::GameObject::Find("FirebaseRemoteConfig");
    ASSERT_NE(go, nullptr);
    go->GetComponent<sdk::FirebaseRemoteConfig>()->ConfigJsonReceiver(json);
  }
};

TEST_F(RemoteParametersTest, OnlyValuesThatParseAreTakenInTheInvariantForm) {
  StartAll();
  // The values arrive as strings and are judged one by one: the unreadable "x" leaves its interval
  // at 60 while "12.5" beside it is taken. True and false are read in any case.
  Apply(R"({"AD_INTERSTITIAL_INTERVAL": "x", "AD_VID_TO_INT_INTERVAL": "12.5", "RATING_LEVEL": "4",
            "RATING_INTERVAL": "0", "AD_INTERSTITIAL_ENABLED": "FALSE", "CROSS_PROMO_ENABLED": "True"})");
  EXPECT_EQ(Services::InterstitialInterval(), 60.0f);
  EXPECT_EQ(Services::VideoToInterstitialInterval(), 12.5f);
  EXPECT_EQ(Services::RatingLevel(), 4);
  EXPECT_EQ(Services::RatingInterval(), 5) << "an interval below 1 keeps the schedule";
  EXPECT_FALSE(Services::InterstitialEnabled());
  EXPECT_TRUE(Services::CrossPromoEnabled());
  EXPECT_TRUE(Services::ConfigReady());
  // Some number parsers accept "nan" and "inf", yet a pacing gap must be finite. "30,5" uses a
  // decimal comma and must not be read as 30, and "1e999" is too large for a float.
  for (const char* bad : {"nan", "inf", "-inf", "30,5", "1e999"}) {
    Apply(std::string(R"({"AD_INTERSTITIAL_INTERVAL": ")") + bad + "\"}");
    EXPECT_EQ(Services::InterstitialInterval(), 60.0f) << bad;
  }
}

TEST_F(RemoteParametersTest, APacingGapBelowZeroIsRefusedAndZeroIsTaken) {
  StartAll();
  struct Row {
    const char* text;
    float interstitial;  // what each interval reads after the fetch, from 60 and 10
    float videoGap;
  };
  for (const Row& row : {Row{"-1", 60.0f, 10.0f}, Row{"-0.001", 60.0f, 10.0f}, Row{"0", 0.0f, 0.0f},
                         Row{"90", 90.0f, 90.0f}}) {
    // Puts both intervals back to known values before each row. Otherwise a refused "-1" could not
    // be told from the result of the row before.
    Apply(R"({"AD_INTERSTITIAL_INTERVAL": "60", "AD_VID_TO_INT_INTERVAL": "10"})");
    Apply(std::string(R"({"AD_INTERSTITIAL_INTERVAL": ")") + row.text + R"(", "AD_VID_TO_INT_INTERVAL": ")" +
          row.text + "\"}");
    EXPECT_EQ(Services::InterstitialInterval(), row.interstitial) << row.text;
    EXPECT_EQ(Services::VideoToInterstitialInterval(), row.videoGap) << row.text;
  }
}

TEST_F(RemoteParametersTest, AFetchWithoutAStoreVersionKeepsTheOneWeHave) {
  StartAll();
  engine::Application::SetIdentity("com.tarvolo.roadside", "1.4.0");
  Apply(R"({"STORE_VERSION": "1.4.0"})");
  EXPECT_FALSE(Services::ReviewMode());
  // This fetch leaves the store version out. Had it been reset to empty, the build 1.4.0 would
  // count as newer than the store's and review mode would switch on.
  Apply(R"({"RATING_LEVEL": "3"})");
  EXPECT_EQ(Services::StoreVersion(), "1.4.0");
  EXPECT_FALSE(Services::ReviewMode());
}

TEST_F(RemoteParametersTest, TheRatingPageIsAWebOrStoreAddressWithTheAppIdEncoded) {
  StartAll();
  // The scheme decides: this address is refused although it holds the "%@" mark, and the default
  // stays in use.
  Apply(R"({"RATING_URL": "javascript:alert(1)//%@"})");
  EXPECT_EQ(Services::RatingUrl(), Services::DefaultRatingUrl);
  Apply(R"({"RATING_URL": "market://details?id=%@&r=%@"})");
  // Both marks are filled in. The space becomes %20 and the ampersand %26; left bare, the
  // ampersand would end the id and start another query parameter.
  EXPECT_EQ(Services::RatingPageAddress("com.a b&c"), "market://details?id=com.a%20b%26c&r=com.a%20b%26c");
}

// The rating prompt as the scenes wire it: the game manager's services link answers for the
// bridge, so the prompt follows "RATING_ENABLED" and review mode, and "Rate" opens the store page.
TEST_F(RemoteParametersTest, TheRatingPromptFollowsTheBridgeAndRateOpensTheStorePage) {
  StartAll();
  game::RegisterComponents();
  engine::Application::SetIdentity("com.tarvolo.roadside", "1.4.0");
  std::vector<std::string> opened;
  // Collects the addresses instead of opening them, so the test can also show that closing the
  // prompt opened none.
  Services::SetUrlOpener([&](const std::string& url) { opened.push_back(url); });
  auto* prompt = engine::GameObject::Create("RateUs")->AddComponent<game::ui::RateUs>();
  harness.Step();
  // The prompt needs both conditions: with "true" and store version 1.3.9 the build 1.4.0 is in
  // review mode, and the prompt stays away.
  struct Case {
    const char* ratingEnabled;
    const char* storeVersion;  // older than the build: store review
    bool shown;
  };
  // In order: a value that is not true or false ("yes") keeps the one before it.
  for (const Case& c :
       {Case{"true", "1.4.0", true}, Case{"false", "1.4.0", false}, Case{"FALSE", "1.4.0", false},
        Case{"yes", "1.4.0", false}, Case{"TRUE", "1.4.0", true}, Case{"true", "1.3.9", false},
        Case{"FALSE", "1.3.9", false}}) {
    SCOPED_TRACE(std::string(c.ratingEnabled) + ", store " + c.storeVersion);
    Apply(std::string(R"({"RATING_ENABLED": ")") + c.ratingEnabled + R"(", "STORE_VERSION": ")" +
          c.storeVersion + "\"}");
    int continued = 0;
    // The continuation is how the game goes on after the prompt: it runs at once when no prompt
    // appears, and must not have run while one is still up.
    game::ui::RateUs::Show([&] { ++continued; });
    harness.StepSeconds(1);
    EXPECT_EQ(prompt->Active(), c.shown);
    EXPECT_EQ(continued, c.shown ? 0 : 1) << "a prompt not shown continues at once";
    // Closes the prompt so the next case does not find it still open from this one.
    if (prompt->Active()) prompt->Hide();
    harness.StepSeconds(1);
  }
  EXPECT_TRUE(opened.empty()) << "closing the prompt opens nothing";

  Apply(R"({"RATING_ENABLED": "true", "STORE_VERSION": "1.4.0", "RATING_URL": "market://details?id=%@"})");
  game::ui::RateUs::Show();
  harness.StepSeconds(1);
  ASSERT_TRUE(prompt->Active());
  prompt->Accept();
  // The "%@" is replaced by the application id set at the top of the test, and the single entry
  // shows that Accept opened the page once.
  EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=com.tarvolo.roadside"});
  EXPECT_TRUE(game::ui::RateUs::Done().Value());
}

TEST(ReviewModeTest, TheRunningBuildNewerThanTheStoresIsReviewMode) {
  // Versions are compared part by part as numbers. A missing part counts as 0, so 1.2.1 is newer
  // than 1.2, and an empty store version equals "0" but is older than "1.0". In 1.3 against 1.2.9
  // the second part decides and the 9 does not matter. A part that is no number, as in "1.x.3",
  // does not make the store's version older.
  struct Case {
    const char* store;
    const char* app;
    bool review;
  };
  for (const Case& c : {Case{"1.2", "1.2.1", true}, Case{"1.3", "1.2.9", false}, Case{"1.2", "1.2", false},
                        Case{"", "1.0", true}, Case{"", "0", false}, Case{"1.x.3", "1.0.3", false},
                        Case{"1.2.1", "1.2", false}}) {
    engine::Application::SetIdentity("com.tarvolo.roadside", c.app);
    // The store version arrives as the remote configuration would set it.
    game::services::AdStats ads;
    // The run, the harness and the bridge are made anew for every case, so no case depends on a
    // store version left by the one before. Only the remote configuration component is needed
    // here, not the whole SDK.
    game_tests::GameRun game;
    testing_support::Harness harness;
    auto* go = engine::GameObject::Create("FirebaseRemoteConfig");
    auto* config = go->AddComponent<sdk::FirebaseRemoteConfig>();
    Services::Create(ads);
    config->ConfigJsonReceiver(std::string(R"({"STORE_VERSION": ")") + c.store + "\"}");
    EXPECT_EQ(Services::ReviewMode(), c.review) << c.store << " vs " << c.app;
  }
}

}  // namespace
