// The contract of an adapter whose network loads when asked, held the same way for the mediation
// adapter and the Huawei adapter: retries after 0, 2, 4 … s, the 1 s reward window, a failed show one
// frame later, nothing before the network is ready, the banner announced once per showing and
// retried one load at a time, interstitials shown, ended and loaded again. Each network is scripted
// by a driver that answers as the test says.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/Preferences.h"
#include "engine/Time.h"
#include "platform/Java.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/HuaweiAdsService.h"
#include "sdk/ads/MoPubProvider.h"
#include "sdk/inspector/Inspector.h"
#include "tests/sdk/BannerRetryCheck.h"
#include "tests/sdk/Fakes.h"
#include "tests/support/Harness.h"

namespace {

using sdk::ads::adapter::RequestLoadingAdapter;
using sdk_test::FakeAdsHost;

// Request times, retry deadlines and waits in these tests are compared on this one clock.
double Now() {
  return engine::Time::UnscaledTimeAsDouble();
}

// What a network was asked and holds, and how the test makes it answer.
class NetworkDriver {
 public:
  virtual ~NetworkDriver() = default;
  // Creates the adapter and starts it with automatic interstitial loading; with `ready` the network
  // starts too, and the call returns once the start's first loads were asked for.
  virtual RequestLoadingAdapter& Start(testing_support::Harness& harness, bool ready = true) = 0;
  // The answers from here to BannerFailed only report an event. They leave videoReady and
  // interstitialReady alone, so a test sets those flags itself before it asks the adapter for a
  // show.
  virtual void RewardedLoaded() = 0;
  virtual void RewardedFailed() = 0;
  virtual void RewardedShown() = 0;
  virtual void Rewarded() = 0;
  virtual void RewardedClosed() = 0;
  virtual void InterstitialLoaded() = 0;
  virtual void InterstitialShown() = 0;
  virtual void InterstitialDismissed() = 0;
  virtual void BannerLoaded() = 0;
  virtual void BannerFailed() = 0;

  // Where the adapter reports to, set before it starts.
  sdk::ads::IDecisionSink* sink = &sdk::ads::NullDecisionSink();
  // The first two are what the network replies when the adapter asks; bannerVisible goes the other
  // way and holds what the adapter last told the network.
  bool videoReady = false, interstitialReady = false, bannerVisible = false;
  std::vector<double> rewardedRequests, bannerRequests;
  int interstitialRequests = 0, videoShows = 0, interstitialShows = 0;
};

// Both bases have members called interstitialRequests, videoReady and the like, so the code names
// the base each time. The overrides below write to the NetworkDriver fields, which the shared
// tests read; the counters of the same purpose in FakeMediation stay untouched. Likewise
// InterstitialLoaded is a method here but an event in FakeMediation, and unqualified it would mean
// the method.
class MediationDriver final : public NetworkDriver, public sdk_test::FakeMediation {
 public:
  // Registered on construction, so the network is in place before Start creates the adapter.
  MediationDriver() { platform::outside::OutsideSdks::SetMediation(this); }
  ~MediationDriver() override { platform::outside::OutsideSdks::SetMediation(nullptr); }
  RequestLoadingAdapter& Start(testing_support::Harness& harness, bool ready) override {
    // This is FakeMediation's flag, the answer to IsSdkInitialized, and it has to be right before
    // Initialize runs.
    initialized = ready;
    auto* adapter = engine::GameObject::Create("MoPubProvider")->AddComponent<sdk::ads::MoPubProvider>(run);
    adapter->SetDecisionSink(*sink);
    adapter->SetConsent(true);
    adapter->Initialize({"rewarded-unit", "interstitial-unit", "banner-unit"}, true);
    if (ready) {
      SdkInitialized.Invoke();
      // Only the interstitial is awaited, yet the tests expect one rewarded request as soon as
      // Start returns. The adapter must therefore ask for its first video no later than for its
      // first interstitial.
      harness.StepUntil([&] { return NetworkDriver::interstitialRequests > 0; });
    }
    return *adapter;
  }
  sdk::ads::AdsRun run;  // the impression tracker's counts
  void RequestInterstitial(const std::string&) override { ++NetworkDriver::interstitialRequests; }
  bool IsInterstitialReady(const std::string&) const override { return NetworkDriver::interstitialReady; }
  void ShowInterstitial(const std::string&) override { ++NetworkDriver::interstitialShows; }
  void RequestRewardedVideo(const std::string&) override { NetworkDriver::rewardedRequests.push_back(Now()); }
  bool HasRewardedVideo(const std::string&) const override { return NetworkDriver::videoReady; }
  void ShowRewardedVideo(const std::string&) override { ++NetworkDriver::videoShows; }
  void RequestBanner(const std::string&) override { NetworkDriver::bannerRequests.push_back(Now()); }
  void ShowBanner(const std::string&, bool visible) override { NetworkDriver::bannerVisible = visible; }

  // Each answer names its unit with the same string that Initialize was given.
  void RewardedLoaded() override { RewardedVideoLoaded.Invoke("rewarded-unit"); }
  // The error text is repeated as noFill in kNetworks, where the inspector test looks it up;
  // change both together.
  void RewardedFailed() override { RewardedVideoFailed.Invoke("rewarded-unit", "no fill"); }
  void RewardedShown() override { RewardedVideoShown.Invoke("rewarded-unit"); }
  void Rewarded() override { RewardedVideoReceivedReward.Invoke("rewarded-unit"); }
  void RewardedClosed() override { RewardedVideoClosed.Invoke("rewarded-unit"); }
  void InterstitialLoaded() override { FakeMediation::InterstitialLoaded.Invoke("interstitial-unit"); }
  void InterstitialShown() override { FakeMediation::InterstitialShown.Invoke("interstitial-unit"); }
  void InterstitialDismissed() override { FakeMediation::InterstitialDismissed.Invoke("interstitial-unit"); }
  void BannerLoaded() override { FakeMediation::BannerLoaded.Invoke("banner-unit", 50.0f); }
  void BannerFailed() override { FakeMediation::BannerFailed.Invoke("banner-unit", "offline"); }
};

// The Huawei plugin as a Java class that records what it is asked; its answers are the plugin's
// messages, handed to the adapter as the engine's bridge hands them.
class HuaweiDriver final : public NetworkDriver {
 public:
  // The registered functions capture this, so the driver must stay at its address until the
  // destructor unregisters the class. Commands are written to calls, but the two "is loaded"
  // questions are not, so a test can compare calls exactly however often the adapter polls.
  HuaweiDriver() {
    using platform::JavaArgs;
    using platform::JavaValue;
    platform::Java::Register(
        platform::JavaClass(sdk::ads::HuaweiAdsService::PluginClass)
            .Static("init", [this](JavaArgs a) -> JavaValue { return Record("init", a); })
            .Static("setConsent", [this](JavaArgs a) -> JavaValue { return Record("setConsent", a); })
            .Static("loadInterstitial",
                    [this](JavaArgs a) -> JavaValue {
                      ++interstitialRequests;
                      return Record("loadInterstitial", a);
                    })
            .Static("isInterstitialLoaded", [this](JavaArgs) -> JavaValue { return interstitialReady; })
            .Static("showInterstitial",
                    [this](JavaArgs a) -> JavaValue {
                      ++interstitialShows;
                      return Record("showInterstitial", a);
                    })
            .Static("loadRewarded",
                    [this](JavaArgs a) -> JavaValue {
                      rewardedRequests.push_back(Now());
                      return Record("loadRewarded", a);
                    })
            .Static("isRewardedLoaded", [this](JavaArgs) -> JavaValue { return videoReady; })
            .Static("showRewarded",
                    [this](JavaArgs a) -> JavaValue {
                      ++videoShows;
                      return Record("showRewarded", a);
                    })
            .Static("loadBanner",
                    [this](JavaArgs a) -> JavaValue {
                      bannerRequests.push_back(Now());
                      return Record("loadBanner", a);
                    })
            .Static("setBannerVisible",
                    [this](JavaArgs a) -> JavaValue {
                      // The first argument is the wanted visibility; it is kept as state besides
                      // being recorded.
                      bannerVisible = a[0].AsBool();
                      return Record("setBannerVisible", a);
                    })
            .Static("destroyBanner", [this](JavaArgs a) -> JavaValue { return Record("destroyBanner", a); }));
  }
  ~HuaweiDriver() override { platform::Java::Unregister(sdk::ads::HuaweiAdsService::PluginClass); }

  // The default for `ready` is declared on NetworkDriver::Start, and defaults follow the static
  // type, so a call made directly on a HuaweiDriver has to pass the argument.
  RequestLoadingAdapter& Start(testing_support::Harness& harness, bool ready) override {
    adapter = engine::GameObject::Create("HuaweiAdsService")->AddComponent<sdk::ads::HuaweiAdsService>();
    adapter->SetDecisionSink(*sink);
    adapter->SetConsent(true);
    // No units are passed: this adapter takes its ids from the host's HUAWEI_ADS_… parameters.
    adapter->Initialize({}, true);
    if (ready) {
      Tell("OnInitialized");
      // Both loads are awaited because their order is not promised.
      harness.StepUntil([&] { return interstitialRequests > 0 && !rewardedRequests.empty(); });
    }
    return *adapter;
  }
  // Needs adapter to be set, by Start or by the test itself, because the message goes straight to
  // it.
  void Tell(std::string_view method, const std::string& argument = {}) {
    adapter->OnNativeMessage(method, argument);
  }
  void RewardedLoaded() override { Tell("OnRewardedLoaded"); }
  void RewardedFailed() override { Tell("OnRewardedFailedToLoad", "3"); }
  void RewardedShown() override { Tell("OnRewardedOpened"); }
  void Rewarded() override { Tell("OnRewarded"); }
  void RewardedClosed() override { Tell("OnRewardedClosed"); }
  void InterstitialLoaded() override { Tell("OnInterstitialLoaded"); }
  void InterstitialShown() override { Tell("OnInterstitialOpened"); }
  void InterstitialDismissed() override { Tell("OnInterstitialClosed"); }
  void BannerLoaded() override { Tell("OnBannerLoaded"); }
  void BannerFailed() override { Tell("OnBannerFailedToLoad", "3"); }

  // Every call in order, as "method arg arg".
  std::vector<std::string> calls;
  // Borrowed from the game object that owns the component. Once a test destroys that object the
  // pointer must not be used until it is set again.
  sdk::ads::HuaweiAdsService* adapter = nullptr;

 private:
  // Builds one line from the method and its arguments: a string and a true boolean give "init
  // HuaweiAdsService true". Arguments of other types appear as their type name, without their
  // value. The empty result serves the commands, which return nothing.
  platform::JavaValue Record(const char* method, platform::JavaArgs args) {
    std::string line = method;
    for (const auto& a : args)
      line += " " + (a.IsString() ? a.AsString()
                     : a.IsBool() ? (a.AsBool() ? "true" : "false")
                                  : a.TypeName());
    calls.push_back(std::move(line));
    return {};
  }
};

struct Network {
  const char* name;
  // Makes a fresh driver for each test, since constructing one registers it with the platform and
  // destroying it takes it out again.
  std::unique_ptr<NetworkDriver> (*make)();
  const char* inspectorName;  // the adapter as the inspector names it
  const char* noFill;         // the error the driver's failed loads carry
};
// A network added here goes through the whole contract; name becomes part of the test's name.
const Network kNetworks[] = {
    {"Mediation", [] { return std::unique_ptr<NetworkDriver>(new MediationDriver); }, "MoPub", "no fill"},
    {"Huawei", [] { return std::unique_ptr<NetworkDriver>(new HuaweiDriver); }, "HuaweiAds", "3"},
};

// Runs each contract test once per entry of kNetworks. The listeners are added after the network's
// own Start has returned, so the counters hold only what happens from then on.
class AdapterContract : public ::testing::TestWithParam<Network> {
 protected:
  AdapterContract() : network(GetParam().make()) {}
  RequestLoadingAdapter& Start(bool ready = true) {
    adapter = &network->Start(harness, ready);
    adapter->VideoSuccessEvent.Add([this] { ++success; });
    adapter->VideoCaneceledEvent.Add([this] { ++cancel; });
    adapter->VideoFailEvent.Add([this](const std::string& p) {
      ++fail;
      failPlacement = p;
    });
    return *adapter;
  }

  // The network and the host outlive the engine, whose shut-down destroys the adapter.
  std::unique_ptr<NetworkDriver> network;
  FakeAdsHost host;
  testing_support::Harness harness;
  RequestLoadingAdapter* adapter = nullptr;
  int success = 0, cancel = 0, fail = 0;
  std::string failPlacement;
};

// The start's load is t[0]. Each failure is reported as soon as the load before it is seen, so the
// gap between neighbouring times is the adapter's own wait: about 0, 2 and 4 s.
TEST_P(AdapterContract, FailedRewardedLoadsRetryAfterZeroTwoFourSecondsAndSuccessResetsTheDelay) {
  Start();
  const auto& t = network->rewardedRequests;
  ASSERT_EQ(t.size(), 1u);
  for (int failure = 0; failure < 3; ++failure) {
    network->RewardedFailed();
    // After failure 0 the list must reach 2 entries, after failure 2 it must reach 4, which is
    // what the indices up to t[3] need.
    harness.StepUntil([&] { return t.size() == static_cast<std::size_t>(failure) + 2; });
  }
  EXPECT_NEAR(t[1] - t[0], 0.0, 0.05);
  EXPECT_NEAR(t[2] - t[1], 2.0, 0.05);
  EXPECT_NEAR(t[3] - t[2], 4.0, 0.05);
  network->RewardedLoaded();
  // No frame passes between success and failure. Had the success not reset the delay, the fifth
  // request would not come within the two frames that follow.
  network->RewardedFailed();
  harness.Step(2);
  EXPECT_EQ(t.size(), 5u) << "after a success the next failure retries at once";
}

// The adapter gives its verdict up to a second after the close. A reward 0.5 s after it falls
// inside the window and succeeds; at 1.3 s the window has already ended in a cancellation, and the
// late reward must not add a success.
TEST_P(AdapterContract, RewardArrivingWithinASecondOfTheCloseCountsLaterOneIsACancellation) {
  Start();
  struct Case {
    double rewardAfterClose;
    int success, cancel;
  };
  for (const Case& c : {Case{0.5, 1, 0}, Case{1.3, 0, 1}}) {
    success = cancel = 0;
    // The stored count lasts from one case to the next, so the test compares the difference.
    const int cancelledBefore = engine::PlayerPrefs::GetInt(RequestLoadingAdapter::CanceledVideoKey, 0);
    network->videoReady = true;
    adapter->ShowVideo("DEFAULT");
    ASSERT_GT(network->videoShows, 0);
    EXPECT_TRUE(adapter->IsVideoShowed());
    network->RewardedShown();
    network->RewardedClosed();
    // The close ends the showing at once, even though the verdict is still open.
    EXPECT_FALSE(adapter->IsVideoShowed());
    harness.StepSeconds(c.rewardAfterClose);
    network->Rewarded();
    // Goes well past the window, to 2 s after the close in the first case, so a cancellation
    // following the success would be noticed.
    harness.StepSeconds(1.5);
    EXPECT_EQ(success, c.success) << c.rewardAfterClose;
    EXPECT_EQ(cancel, c.cancel) << c.rewardAfterClose;
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RequestLoadingAdapter::CanceledVideoKey, 0) - cancelledBefore,
              c.cancel);
  }
  // Both shows count, whatever their outcome.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(RequestLoadingAdapter::ShowedVideoKey, 0), 2);
}

// The first failure is retried after 0 s, so the step below brings a second load. The second
// failure puts the next retry 2 s away, so a request seen one frame later can only come from
// ShowVideo.
TEST_P(AdapterContract, ShowingWithoutAVideoFailsOnceAtTheEndOfTheFrameAndStartsALoad) {
  Start();
  network->RewardedFailed();  // the load no longer runs
  harness.Step();
  const std::size_t requests = network->rewardedRequests.size();
  network->RewardedFailed();
  adapter->ShowVideo("SHOP");
  EXPECT_EQ(fail, 0) << "not inside the call";
  harness.Step();
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(failPlacement, "SHOP");
  // A request that finds no video starts a load without waiting for the pending retry.
  EXPECT_GT(network->rewardedRequests.size(), requests);
  EXPECT_EQ(network->videoShows, 0);
}

// The network claims to hold a video but has not reported its start, so the adapter must not offer
// it. A show is dropped silently here, unlike on a started network, where the missing video is
// reported as a failure.
TEST_P(AdapterContract, NothingHappensBeforeTheNetworkIsReady) {
  Start(false);
  network->videoReady = true;
  EXPECT_FALSE(adapter->IsVideoAvailable("DEFAULT"));
  EXPECT_TRUE(adapter->IsVideoLoading()) << "a starting network brings a video";
  adapter->ShowVideo("DEFAULT");
  adapter->ShowBanner();
  // Failures are announced a frame late, so several frames pass before the count is checked.
  harness.Step(3);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(network->videoShows, 0);
  EXPECT_TRUE(network->bannerRequests.empty());
  EXPECT_TRUE(network->rewardedRequests.empty());
}

// Follows one adapter through hiding during a load, showing, a failed refresh and hiding again;
// shown and hidden keep counting across these steps.
TEST_P(AdapterContract, EveryBannerThatReachesTheScreenIsAnnouncedOnceAndOneHiddenWhileLoadingNever) {
  Start();
  int shown = 0, hidden = 0;
  adapter->BannerShowEvent.Add([&] { ++shown; });
  adapter->BannerHideEvent.Add([&] { ++hidden; });
  adapter->ShowBanner();
  EXPECT_EQ(network->bannerRequests.size(), 1u);
  adapter->HideBanner();
  network->BannerLoaded();
  harness.Step();
  EXPECT_EQ(shown, 0) << "hidden on arrival, never on screen";
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(network->bannerVisible);

  // The banner that arrived while hidden is kept, so showing it takes effect inside the call, with
  // no new load.
  adapter->ShowBanner();
  EXPECT_TRUE(network->bannerVisible);
  EXPECT_EQ(shown, 1);

  // A failed refresh while wanted: the new banner is announced once when it arrives.
  network->BannerFailed();
  harness.Step();
  // The first load plus one retry, which has no wait after a first failure and so comes within one
  // frame.
  ASSERT_EQ(network->bannerRequests.size(), 2u);
  network->BannerLoaded();
  EXPECT_EQ(shown, 2);

  // Hidden, the wish is dropped: a failed refresh reloads only a banner that is still wanted.
  adapter->HideBanner();
  EXPECT_FALSE(adapter->BannerWanted());
  EXPECT_FALSE(network->bannerVisible);
  network->BannerFailed();
  harness.Step(2);
  // Still two: the failure after hiding brought no further request.
  EXPECT_EQ(network->bannerRequests.size(), 2u);
}

TEST_P(AdapterContract, ABannerThatKeepsFailingIsRetriedOneLoadAtATimeAfterGrowingWaits) {
  Start();
  // The third function spells out its reference return type. Without it the lambda would return a
  // copy, and the caller's reference would point to a vector already gone.
  sdk_test::ExpectBannerRetriesOneAtATimeWithGrowingWaits(
      *adapter, harness,
      {[&] { network->BannerFailed(); }, [&] { network->BannerLoaded(); },
       [&]() -> const std::vector<double>& { return network->bannerRequests; }});
}

TEST_P(AdapterContract, InterstitialShowAndDismissRaiseDisplayThenEndAndReload) {
  Start();
  EXPECT_EQ(network->interstitialRequests, 1) << "automatic caching";
  network->InterstitialLoaded();
  // Reporting the load does not change what the network answers, so the flag is set as well.
  network->interstitialReady = true;
  std::vector<std::string> seen;
  adapter->InterstitialDisplayEvent.Add([&](const std::string& p) { seen.push_back("display " + p); });
  adapter->EndOfAdEvent.Add([&] { seen.push_back("end"); });
  adapter->ShowAdWithLocation("Default");
  adapter->ShowAdWithLocation("Default");  // dropped while one is showing
  EXPECT_EQ(network->interstitialShows, 1);
  network->InterstitialShown();
  // The shown interstitial is used up before its close is reported, so the adapter asks for the
  // next one with none ready.
  network->interstitialReady = false;
  network->InterstitialDismissed();
  // Comparing the whole list checks order and number together: the dropped second call must not
  // add another "display Default".
  EXPECT_EQ(seen, (std::vector<std::string>{"display Default", "end"}));
  EXPECT_EQ(network->interstitialRequests, 2);
}

// The inspector is the adapter's decision sink here, so these checks cover what the adapter
// reports as well as how the rows add it up.
TEST_P(AdapterContract, LoadsFillsAndFailuresWithTheErrorAndTheRetryReachTheInspector) {
  using sdk::ads::AdFormat;
  using sdk::ads::AdSource;
  using State = sdk::inspector::SupplyRow::State;
  sdk::inspector::Inspector inspector;
  // Has to come before Start, which hands the sink to the adapter; otherwise the first loads would
  // go unrecorded.
  network->sink = &inspector;
  Start();
  EXPECT_EQ(adapter->InspectorName(), GetParam().inspectorName);
  EXPECT_EQ(inspector.ToJson()["adapter"]["name"], GetParam().inspectorName);
  EXPECT_EQ(inspector.ToJson()["adapter"]["state"], "ready");

  // A reference to the live row: the later checks read it again after each answer without fetching
  // it anew.
  const auto& video = inspector.Row(AdFormat::Rewarded, AdSource::Network);
  EXPECT_EQ(video.loads, 1);
  EXPECT_EQ(video.state, State::Loading);
  network->RewardedFailed();
  EXPECT_EQ(video.state, State::Failed);
  EXPECT_EQ(video.lastError.View(), GetParam().noFill);
  // The row holds a point in time, not a wait, so the first retry is due at Now() and the second
  // at Now() + 2.
  EXPECT_NEAR(video.nextRetrySecond, Now(), 0.02) << "the first retry goes at once";
  harness.StepUntil([&] { return network->rewardedRequests.size() == 2; });
  network->RewardedFailed();
  EXPECT_NEAR(video.nextRetrySecond, Now() + 2, 0.02);
  harness.StepUntil([&] { return network->rewardedRequests.size() == 3; });
  network->RewardedLoaded();
  EXPECT_EQ(video.state, State::Ready);
  // The start's load and two retries make three loads, which ended in two failures and one fill.
  EXPECT_EQ(video.loads, 3);
  EXPECT_EQ(video.fills, 1);
  EXPECT_EQ(video.failures, 2);

  const auto& interstitial = inspector.Row(AdFormat::Interstitial, AdSource::Network);
  network->InterstitialLoaded();
  EXPECT_EQ(interstitial.loads, 1);
  EXPECT_EQ(interstitial.fills, 1);

  const auto& banner = inspector.Row(AdFormat::Banner, AdSource::Network);
  // Unlike the other two formats, a banner is not loaded at the start, so it has to be asked for
  // first.
  adapter->ShowBanner();
  network->BannerFailed();
  EXPECT_EQ(banner.loads, 1);
  EXPECT_EQ(banner.failures, 1);
  // The mediation driver's banner error differs from its noFill text, so only the presence of an
  // error is checked.
  EXPECT_FALSE(banner.lastError.Empty());
}

INSTANTIATE_TEST_SUITE_P(Networks, AdapterContract, ::testing::ValuesIn(kNetworks),
                         [](const ::testing::TestParamInfo<Network>& info) {
                           // The name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// [SECTION] What only the Huawei adapter does

class HuaweiAdapter : public ::testing::Test {
 protected:
  // The unit ids are in the host's table before an adapter exists. The member order matters too:
  // the harness goes first at the end, while the plugin class and the host are still registered.
  HuaweiAdapter() {
    host.parameters = {{"HUAWEI_ADS_INTERSTITIAL_ID", "hw-i"},
                       {"HUAWEI_ADS_VIDEO_ID", "hw-v"},
                       {"HUAWEI_ADS_BANNER_ID", "hw-b"}};
  }
  HuaweiDriver plugin;
  FakeAdsHost host;
  testing_support::Harness harness;
};

// Creates the adapter by hand, not through plugin.Start, because it checks the calls made before
// the plugin reports its start. Only the exact spelling "TRUE" turns test mode on; "true" and an
// absent parameter both give false.
TEST_F(HuaweiAdapter, TellsThePluginItsReceiverTestModeAndConsentThenLoadsHalfASecondAfterItsStart) {
  struct Case {
    const char* testMode;  // nullptr: absent
    bool consent, autoInterstitials;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"TRUE", true, true, {"init HuaweiAdsService true", "setConsent true"}},
      {"true", false, true, {"init HuaweiAdsService false", "setConsent false"}},
      {nullptr, true, false, {"init HuaweiAdsService false", "setConsent true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.testMode ? c.testMode : "absent");
    host.parameters.erase("HUAWEI_ADS_TEST_MODE");
    if (c.testMode) host.parameters["HUAWEI_ADS_TEST_MODE"] = c.testMode;
    plugin.calls.clear();
    auto* adapter =
        engine::GameObject::Create("HuaweiAdsService")->AddComponent<sdk::ads::HuaweiAdsService>();
    // Tell sends through this pointer, so it must follow the adapter made for each case.
    plugin.adapter = adapter;
    // Consent is given before Initialize but reaches the plugin after init, as the expected calls
    // show: the adapter holds it back until then.
    adapter->SetConsent(c.consent);
    adapter->Initialize({}, c.autoInterstitials);
    EXPECT_EQ(plugin.calls, c.calls);
    // Two seconds exceed the starting delay, so a delay counted from Initialize and not from the
    // plugin's start would show as an early load.
    harness.StepSeconds(2);
    EXPECT_EQ(plugin.calls.size(), 2u) << "nothing is loaded before the plugin has started";
    plugin.Tell("OnInitialized");
    const double started = Now();
    ASSERT_TRUE(harness.StepUntil([&] { return plugin.calls.size() > 2; }));
    EXPECT_NEAR(Now() - started, sdk::ads::HuaweiAdsService::STARTING_VIDEO_LOAD_DELAY, 0.02);
    // The wait above ends at the first load; two more frames let the other one arrive.
    harness.Step(2);
    std::vector<std::string> loads(plugin.calls.begin() + 2, plugin.calls.end());
    // The order of the two loads is not part of the promise, so they are sorted before the
    // comparison.
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(loads, c.autoInterstitials
                         ? (std::vector<std::string>{"loadInterstitial hw-i", "loadRewarded hw-v"})
                         : (std::vector<std::string>{"loadRewarded hw-v"}));
    engine::Object::Destroy(&adapter->GetGameObject());
    harness.Step();
  }
}

// With no video but an interstitial ready, the parameter decides. "TRUE" makes the interstitial
// stand in, with the video's display and success events; "True" does not match, so the request
// fails as usual.
TEST_F(HuaweiAdapter, WithTheFallbackARequestWithoutAVideoIsAnsweredByTheInterstitialAndRewarded) {
  for (const bool fallback : {true, false}) {
    SCOPED_TRACE(fallback);
    host.parameters["HUAWEI_ADS_FALLBACK_VIDEO_TO_INTERSTITIAL"] = fallback ? "TRUE" : "True";
    RequestLoadingAdapter& adapter = plugin.Start(harness, true);
    int displays = 0, successes = 0, fails = 0;
    // Counts only a display under the placement the video was asked for, so the substitute must
    // carry "SHOP" and not a placement of its own.
    adapter.VideoDisplayEvent.Add([&](const std::string& p) { displays += p == "SHOP"; });
    adapter.VideoSuccessEvent.Add([&] { ++successes; });
    adapter.VideoFailEvent.Add([&](const std::string&) { ++fails; });
    plugin.videoReady = false;
    plugin.interstitialReady = true;
    EXPECT_EQ(adapter.IsVideoAvailable("SHOP"), fallback);
    // The show counter is not cleared between the two rounds, so the difference is compared.
    const int showsBefore = plugin.interstitialShows;
    adapter.ShowVideo("SHOP");
    EXPECT_EQ(plugin.interstitialShows - showsBefore, fallback ? 1 : 0);
    EXPECT_EQ(plugin.videoShows, 0);
    if (fallback) {
      plugin.InterstitialShown();
      plugin.interstitialReady = false;
      plugin.InterstitialDismissed();
    }
    // Long enough for the one-second reward window as well as the failure that comes a frame late.
    harness.StepSeconds(1.5);
    EXPECT_EQ(displays, fallback ? 1 : 0);
    EXPECT_EQ(successes, fallback ? 1 : 0)
        << "the interstitial watched to its close earns the video's reward";
    EXPECT_EQ(fails, fallback ? 0 : 1);
    engine::Object::Destroy(&adapter.GetGameObject());
    harness.Step();
    // Start waits until these show a request. Left over from the first round, they would end the
    // second round's wait before the new adapter had loaded anything.
    plugin.interstitialRequests = 0;
    plugin.rewardedRequests.clear();
  }
}

TEST_F(HuaweiAdapter, ImpressionsAreAnalyticsEventsWithoutRevenueAndABadReportIsIgnored) {
  plugin.Start(harness, true);
  plugin.Tell("OnAdImpression", R"({"adType": "rewarded", "adId": "hw-v"})");
  ASSERT_EQ(host.events, (std::vector<std::string>{"ad_impression"}));
  // The positions are part of what is checked: std::get throws if the parameter at that place has
  // another type, so the order and types of the event's parameters must hold.
  EXPECT_EQ(std::get<std::string>(host.lastParameters[0].second), "Huawei");
  EXPECT_EQ(std::get<std::string>(host.lastParameters[2].second), "rewarded");
  EXPECT_EQ(std::get<std::string>(host.lastParameters[3].second), "hw-v");
  EXPECT_EQ(std::get<double>(host.lastParameters[5].second), 0.0);
  // An empty text, an array, a wrongly typed field and broken JSON: each must be dropped without
  // an event, which keeps the count at one.
  for (const char* bad : {"", "[1]", R"({"adType": {"deep": 1}})", "{"})
    plugin.Tell("OnAdImpression", bad);
  plugin.Tell("OnSomethingNew");
  EXPECT_EQ(host.events.size(), 1u);
}

TEST_F(HuaweiAdapter, ADeviceWithoutThePluginLeavesEveryOperationANoOp) {
  // Removed before the adapter is created, so it never finds the plugin.
  platform::Java::Unregister(sdk::ads::HuaweiAdsService::PluginClass);
  auto* adapter = engine::GameObject::Create("HuaweiAdsService")->AddComponent<sdk::ads::HuaweiAdsService>();
  adapter->Initialize({}, true);
  // Sent to the adapter directly, since Tell would go through plugin.adapter, which is unset in
  // this test.
  adapter->OnNativeMessage("OnInitialized", "");
  harness.StepSeconds(1);
  EXPECT_FALSE(adapter->IsVideoAvailable("DEFAULT"));
  // The opposite of a plugin that is present but still starting, where the adapter reports a video
  // as loading.
  EXPECT_FALSE(adapter->IsVideoLoading()) << "no video will ever come";
  EXPECT_FALSE(adapter->IsInterstitialReady("Default"));
  int fails = 0;
  adapter->VideoFailEvent.Add([&](const std::string&) { ++fails; });
  adapter->ShowVideo("DEFAULT");
  adapter->ShowBanner();
  harness.Step(2);
  EXPECT_EQ(fails, 0) << "as the mediation adapter without its network: nothing";
  EXPECT_TRUE(plugin.calls.empty());
}

}  // namespace
