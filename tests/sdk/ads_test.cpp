// The mediation adapter and the two mechanisms against a scripted network and cross-promotion.
#include <gtest/gtest.h>

#include "engine/Preferences.h"
#include "engine/Time.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/Mechanisms.h"
#include "sdk/ads/MoPubProvider.h"
#include "tests/framework/Capture.h"
#include "tests/sdk/Fakes.h"
#include "tests/support/Harness.h"

namespace sdk_test {
// Reads the engine's unscaled clock, the same one the readiness test below measures its waits on,
// so the fake network's time advances with the harness.
double FakeMediation::Now() {
  return engine::Time::UnscaledTimeAsDouble();
}
}  // namespace sdk_test

namespace {

using sdk::ads::InterstitialMechanism;
using sdk::ads::MoPubProvider;
using sdk::ads::RewardedMechanism;
using sdk_test::FakeAdsHost;
using sdk_test::FakeMediation;

// Tallies of the outcomes that the fixtures' event handlers record. A later failure overwrites
// failPlacement, so it names the last placement that failed.
struct Counts {
  int success = 0, cancel = 0, fail = 0, display = 0, showRequests = 0;
  std::string failPlacement;
};

// Runs the adapter as a component of a live engine, with the fake network plugged in through the
// OutsideSdks static. The constructor creates the adapter but does not initialize it, which leaves
// consent and start-up to Start.
class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() {
    platform::outside::OutsideSdks::SetMediation(&network);
    provider = engine::GameObject::Create("MoPubProvider")->AddComponent<MoPubProvider>(ads);
    provider->VideoSuccessEvent.Add([this] { ++counts.success; });
    provider->VideoCaneceledEvent.Add([this] { ++counts.cancel; });
    provider->VideoFailEvent.Add([this](const std::string& p) {
      ++counts.fail;
      counts.failPlacement = p;
    });
  }
  // This body runs before the members are destroyed, so the static pointer is cleared while the
  // network it refers to still exists and does not leak into the next test.
  ~AdapterTest() override { platform::outside::OutsideSdks::SetMediation(nullptr); }

  // Takes the adapter through start-up in order: consent first, then the ad units, then the
  // network's ready signal. The test raises that signal itself, so the adapter's reaction to it,
  // such as the first video request, can be checked as soon as Start returns.
  void Start(bool consent = true) {
    provider->SetConsent(consent);
    provider->Initialize({"rewarded-unit", "interstitial-unit", "banner-unit"}, true);
    network.SdkInitialized.Invoke();
  }

  // The network and the host outlive the engine, whose shut-down destroys the adapter.
  sdk::ads::AdsRun ads;  // what the program's run context would own
  FakeMediation network;
  FakeAdsHost host;
  testing_support::Harness harness;
  MoPubProvider* provider = nullptr;
  Counts counts;
};

// The contract it shares with the Huawei adapter is held in adapter_contract_test.cpp.
TEST_F(AdapterTest, StartsTheNetworkWithItsPluginsAndThePartnerConsent) {
  Start();
  // Vector equality also checks order: the plugins are expected as banner, interstitial, rewarded,
  // the reverse of the order in which Start passes the units.
  EXPECT_EQ(network.plugins, (std::vector<std::string>{"banner-unit", "interstitial-unit", "rewarded-unit"}));
  EXPECT_EQ(network.configuration.adUnitId, "rewarded-unit");
  EXPECT_EQ(network.consent, 1);
  EXPECT_EQ(network.rewardedRequestTimes.size(), 1u) << "a video is loaded as soon as the network is ready";
}

// One tracked impression must give exactly one event. The parameters are checked by position, with
// the network's name second and the revenue last, and std::get throws if the revenue was stored as
// anything but a double.
TEST_F(AdapterTest, ImpressionsAreLoggedWithTheirRevenue) {
  Start();
  network.ImpressionTracked.Invoke(
      "rewarded-unit", {"rewarded-unit", "Rewarded", "Rewarded Video", "StandInNet", "USD", 0.012});
  ASSERT_EQ(host.events, (std::vector<std::string>{"ad_impression"}));
  EXPECT_EQ(std::get<double>(host.lastParameters.back().second), 0.012);
  EXPECT_EQ(std::get<std::string>(host.lastParameters[1].second), "StandInNet");
}

TEST(MoPubConfigurator, AddsOnlyNetworksWithEveryParameterAndReadsTheLogLevelExactly) {
  FakeAdsHost host;
  host.parameters = {
      {"AppLovin_id", "key"}, {"ChartBoost_id", "cb"}, {"Vungle_id", "v"}, {"MP_LOG_LEVEL", "info"}};
  auto c = sdk::ads::MoPubConfigurator::GetConfiguration("unit");
  // Three networks have an id here, but for ChartBoost the id alone is not enough, so AppLovin and
  // Vungle remain, in that order.
  ASSERT_EQ(c.networks.size(), 2u);
  EXPECT_EQ(c.networks[0].adapterConfigurationClass, "com.mopub.mobileads.AppLovinAdapterConfiguration");
  EXPECT_EQ(c.networks[0].options.at("sdk_key"), "key");
  EXPECT_EQ(c.networks[1].adapterConfigurationClass, "com.mopub.mobileads.VungleAdapterConfiguration");
  // The text "info" is not accepted as a level and yields None. The second call below sees
  // "Debug", which shows that the parameters are read anew on each call.
  EXPECT_EQ(c.logLevel, platform::outside::MediationLogLevel::None);
  host.parameters["MP_LOG_LEVEL"] = "Debug";
  EXPECT_EQ(sdk::ads::MoPubConfigurator::GetConfiguration("unit").logLevel,
            platform::outside::MediationLogLevel::Debug);
}

// --- mechanisms

using sdk_test::FakeProvider;


// Leaves the mechanism uninitialized, so that a test can set up the host before calling Init. The
// harness is declared after the host and the provider and is therefore destroyed before them,
// while the mechanism may still refer to both.
class RewardedTest : public ::testing::Test {
 protected:
  RewardedTest() {
    mechanism = engine::GameObject::Create("RewardedMechanism")->AddComponent<RewardedMechanism>();
    mechanism->VideoSuccessEvent.Add([this] { ++counts.success; });
    mechanism->VideoCanceledEvent.Add([this] { ++counts.cancel; });
    mechanism->VideoFailEvent.Add([this](const std::string& p) {
      ++counts.fail;
      counts.failPlacement = p;
    });
  }
  void Init(const char* interval) {
    // The parameter has to be in place before Initialize, which reads it. A null interval leaves
    // the parameter as it is, normally absent.
    if (interval) host.parameters["ZorqRewardedInterval"] = interval;
    mechanism->Initialize(ads.shows);
  }
  // Sums over all units handed out, because a used unit is replaced by a fresh one and the latest
  // alone would miss earlier shows.
  int CpShows() {
    int n = 0;
    for (auto& ad : host.handedOut)
      n += ad->shows;
    return n;
  }
  sdk::ads::AdsRun ads;  // what the program's run context would own
  FakeAdsHost host;
  FakeProvider provider;
  testing_support::Harness harness;
  RewardedMechanism* mechanism = nullptr;
  Counts counts;
};

TEST_F(RewardedTest, EveryThirdShowIsTheCrossPromotionUnitsTurn) {
  host.cpAvailable = true;
  Init("3");
  mechanism->SetAdsProvider(&provider);
  std::vector<std::pair<int, int>> after;  // (network shows, cross-promotion shows)
  for (int i = 0; i < 4; ++i) {
    mechanism->ShowRewarded("DEFAULT");
    after.emplace_back(provider.shows, CpShows());
  }
  // The pairs are running totals. With interval 3 the network takes shows one and two, the unit
  // takes the third, and the fourth goes back to the network because the count has started over.
  EXPECT_EQ(after, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {2, 1}, {3, 1}}));
}

TEST_F(RewardedTest, TurnWithoutAUnitFallsBackToTheNetworkAndTriesAgainNextTime) {
  Init("3");
  mechanism->SetAdsProvider(&provider);
  for (int i = 0; i < 3; ++i)
    mechanism->ShowRewarded("DEFAULT");
  // The third show was the unit's turn, but it went to the network and still counted. A count of 3
  // is already past the 2 network shows that make a turn due, so the turn stays due until a unit
  // is shown, which resets the count to 0.
  EXPECT_EQ(mechanism->NormalAdsCounter(), 3);
  host.cpAvailable = true;
  mechanism->ShowRewarded("DEFAULT");
  EXPECT_EQ(CpShows(), 1);
  EXPECT_EQ(mechanism->NormalAdsCounter(), 0);
}

TEST_F(RewardedTest, ReadinessCountsAHeldUnitButNotOnceTheTurnIsSwitchedOff) {
  host.cpAvailable = true;
  // Interval 0 gives the unit no turns of its own but still lets it stand in when the network has
  // nothing, whereas -1 below rules it out altogether.
  Init("0");
  provider.ready = false;
  mechanism->SetAdsProvider(&provider);
  EXPECT_TRUE(mechanism->IsRewardedReady("DEFAULT")) << "a unit ShowRewarded would use";
  host.parameters["ZorqRewardedInterval"] = "-1";
  // Changing the parameter is not enough; the mechanism takes up the new value when the host
  // signals that parameters were fetched.
  host.fetched.Invoke();
  EXPECT_FALSE(mechanism->IsRewardedReady("DEFAULT")) << "the held unit is no longer used";
  mechanism->ShowRewarded("UPGRADE");
  harness.Step();
  EXPECT_EQ(counts.fail, 1);
  EXPECT_EQ(CpShows(), 0);
}

TEST_F(RewardedTest, TheUnitStandsInForAVideoOnItsWayOnlyOnceTheNetworkHadItsChance) {
  // The services bridge asks at once, then every 0.5 s; the network's video may arrive meanwhile.
  struct Case {
    const char* name;
    const char* interval;
    bool loading;
    double videoAfter;  // seconds until the network has its video; < 0: never
    int networkShows, cpShows;
    // Must stay below the 6 seconds after which the polling loop gives up.
    double readyAfter;  // seconds until readiness is first true
  };
  const Case cases[] = {
      {"a video on its way wins", "0", true, 0.4, 1, 0, 0.5},
      {"no video coming: the unit at once", "0", false, -1, 0, 1, 0},
      {"a load that does not end: the unit after the wait", "0", true, -1, 0, 1,
       RewardedMechanism::kNetworkGraceSeconds},
      {"the unit's turn: at once", "1", true, 0.4, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.cpAvailable = true;
    host.parameters["ZorqRewardedInterval"] = c.interval;
    FakeProvider network;
    network.ready = false;
    network.loading = c.loading;
    auto* m = engine::GameObject::Create("R")->AddComponent<RewardedMechanism>();
    m->Initialize(ads.shows);
    m->SetAdsProvider(&network);
    const double start = engine::Time::UnscaledTimeAsDouble();
    double asked = start;
    // The first question comes with no time elapsed, so a case with readyAfter 0 never steps. In
    // the first case the video due at 0.4 s is noticed after the step to 0.5 s, and the next
    // question finds it ready.
    while (!m->IsRewardedReady("DEFAULT") && asked - start < 6) {
      harness.StepSeconds(0.5);
      asked = engine::Time::UnscaledTimeAsDouble();
      if (c.videoAfter >= 0 && asked - start >= c.videoAfter) network.ready = true;
    }
    // Questions are 0.5 s apart; a clock sum a hair short of the wait leaves it to the next one.
    EXPECT_GT(asked - start, c.readyAfter - 0.05);
    // Leaves room for one extra question: for readyAfter 0.5 the accepted range is 0.45 to 1.05 s.
    EXPECT_LT(asked - start, c.readyAfter + 0.55);
    // The host keeps the units of earlier cases, so this case's shows are the difference from the
    // total so far.
    const int cpBefore = CpShows();
    m->ShowRewarded("DEFAULT");
    EXPECT_EQ(network.shows, c.networkShows);
    EXPECT_EQ(CpShows() - cpBefore, c.cpShows);
    // The fake network is local to this pass of the loop, so the mechanism attached to it has to
    // be destroyed before the pass ends.
    engine::Object::Destroy(&m->GetGameObject());
    harness.Step();  // gone before its network
  }
}

TEST_F(RewardedTest, UnparsableOrAbsentIntervalMeansNoCrossPromotionAndFailsOneFrameLater) {
  framework_tests::ConsoleCapture console;
  // The cast gives the list a single element type; a bare nullptr among string literals would not
  // compile here.
  for (const char* interval : {"x", static_cast<const char*>(nullptr), "1.5"}) {
    console.Clear();
    host.cpAvailable = true;
    // Removes the previous pass's value, so that the null case really runs with the parameter
    // absent.
    host.parameters.erase("ZorqRewardedInterval");
    if (interval) host.parameters["ZorqRewardedInterval"] = interval;
    auto* m = engine::GameObject::Create("R")->AddComponent<RewardedMechanism>();
    m->Initialize(ads.shows);
    EXPECT_EQ(m->CrossPromoInterval(), -1) << (interval ? interval : "absent");
    EXPECT_FALSE(m->IsRewardedReady("SHOP"));
    const std::vector<std::string> expected{"\"ZorqRewardedInterval\" is \"" +
                                            std::string(interval ? interval : "") +
                                            "\", not an integer; no cross-promotion turns"};
    // A value that is present but not an integer is reported with one warning, while an absent one
    // is silent, though both give -1.
    EXPECT_EQ(console.Texts(engine::LogType::Warning), interval ? expected : std::vector<std::string>{});
  }
  // The loop's last value, "1.5", is still set, so this mechanism has no cross-promotion turns
  // either. It has no provider, so the show can only fail, and the failure arrives after the next
  // step rather than inside the call.
  Init(nullptr);
  mechanism->ShowRewarded("SHOP");
  EXPECT_EQ(counts.fail, 0);
  harness.Step();
  EXPECT_EQ(counts.fail, 1);
  EXPECT_EQ(counts.failPlacement, "SHOP");
}

TEST_F(RewardedTest, CrossPromotionUnitClosedEarlyIsACancellationAndAFreshUnitIsObtained) {
  host.cpAvailable = true;
  Init("1");
  // Initialize already obtains a unit, before any show is asked for.
  ASSERT_EQ(host.handedOut.size(), 1u);
  auto* ad = host.LastAd();
  // With no reward granted, closing the unit must count as a cancellation; the second unit below
  // has it granted and ends in success.
  ad->reward = false;
  mechanism->ShowRewarded("TIME_BOOSTER");
  ASSERT_EQ(ad->shows, 1);
  ad->Hidden.Invoke();
  // The outcome is held back until the next frame, even though the unit has already reported that
  // it closed.
  EXPECT_EQ(counts.cancel, 0);
  harness.Step();
  EXPECT_EQ(counts.cancel, 1);
  EXPECT_TRUE(ad->destroyed);
  EXPECT_EQ(host.handedOut.size(), 2u);
  host.LastAd()->reward = true;
  mechanism->ShowRewarded("TIME_BOOSTER");
  host.LastAd()->Hidden.Invoke();
  harness.Step();
  EXPECT_EQ(counts.success, 1);
}

TEST_F(RewardedTest, ASecondAdapterIsIgnored) {
  Init(nullptr);
  FakeProvider other;
  mechanism->SetAdsProvider(&provider);
  mechanism->SetAdsProvider(&other);
  mechanism->ShowRewarded("DEFAULT");
  EXPECT_EQ(provider.shows, 1);
  EXPECT_EQ(other.shows, 0);
  provider.VideoSuccessEvent.Invoke();
  // The ignored adapter's events must not get through either: two successes are raised and one is
  // counted.
  other.VideoSuccessEvent.Invoke();
  EXPECT_EQ(counts.success, 1);
}

// The locals follow the fixtures' order, with the harness after the fakes, so the engine shuts
// down while they still exist.
TEST(InterstitialMechanismTest, IntervalTwoAlternatesAndNothingReadyFailsOneFrameLater) {
  sdk::ads::AdsRun ads;  // what the program's run context would own
  FakeAdsHost host;
  FakeProvider provider;
  testing_support::Harness harness;
  host.cpAvailable = true;
  host.parameters["ZorqInterstitialInterval"] = "2";
  auto* m = engine::GameObject::Create("InterstitialMechanism")->AddComponent<InterstitialMechanism>();
  m->Initialize(ads.shows);
  m->SetAdsProvider(&provider);
  int fails = 0, closes = 0;
  m->InterstitialFailEvent.Add([&] { ++fails; });
  m->InterstitialCloseEvent.Add([&] { ++closes; });
  m->ShowInterstitial("Default");
  EXPECT_EQ(provider.shows, 1);
  // With interval 2 a single network show makes the unit's turn due, and showing the unit sets the
  // count back to 0.
  m->ShowInterstitial("Default");
  ASSERT_EQ(host.LastAd()->shows, 1);
  EXPECT_EQ(m->NormalAdsCounter(), 0);
  host.LastAd()->Hidden.Invoke();
  harness.Step();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(host.handedOut[0]->destroyed);

  // An unreadable interval taken up on a fetch switches the unit off, and with the network not
  // ready either, nothing is left to show.
  host.parameters["ZorqInterstitialInterval"] = "x";
  host.fetched.Invoke();
  provider.ready = false;
  EXPECT_FALSE(m->IsInterstitialReady("Default"));
  m->ShowInterstitial("Default");
  EXPECT_EQ(fails, 0);
  harness.Step();
  EXPECT_EQ(fails, 1);
}

}  // namespace
