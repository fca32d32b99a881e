// The alternative network's adapter against a network that answers only when the test says so.
#include <gtest/gtest.h>

#include <map>

#include "engine/Application.h"
#include "engine/Preferences.h"
#include "engine/Time.h"
#include "platform/Device.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/AdImpressionTracker.h"
#include "sdk/ads/IronSourceProvider.h"
#include "tests/sdk/BannerRetryCheck.h"
#include "tests/sdk/Fakes.h"
#include "tests/support/Harness.h"

namespace {

using platform::outside::IronSourceImpressionData;
using sdk::ads::IronSourceProvider;
using sdk_test::FakeAdsHost;

// Stands in for the network by recording each call in public fields and answering the availability
// questions from fields the test sets. It raises no event by itself: a test plays the network's
// part by calling Invoke on the inherited events, which lets it choose the exact frame in which an
// answer arrives.
class FakeIronSource : public platform::outside::IIronSourceSdk {
 public:
  void Init(const std::string& key) override { appKey = key; }
  void SetClientSideCallbacks(bool on) override { clientSide = on; }
  void SetConsent(bool c) override { consent = c; }
  void SetMetaData(const std::string& key, const std::string& value) override { metaData[key] = value; }
  void SetSegment(const platform::outside::IronSourceSegment& s) override { segment = s; }
  bool IsRewardedVideoAvailable() const override { return videoAvailable; }
  // Rewarded videos and interstitials share this one set, so a placement put in it is capped for
  // both kinds at once.
  bool IsRewardedVideoPlacementCapped(const std::string& p) const override { return capped.count(p) > 0; }
  void ShowRewardedVideo(const std::string& p) override { videoShows.push_back(p); }
  void LoadInterstitial() override { ++interstitialLoads; }
  bool IsInterstitialReady() const override { return interstitialReady; }
  bool IsInterstitialPlacementCapped(const std::string& p) const override { return capped.count(p) > 0; }
  void ShowInterstitial(const std::string& p) override { interstitialShows.push_back(p); }
  // Size and position are ignored. The load is counted and stamped with unscaled time, so the
  // waits between retries can be measured whatever the time scale is.
  void LoadBanner(platform::outside::IronSourceBannerSize,
                  platform::outside::IronSourceBannerPosition) override {
    ++bannerLoads;
    bannerLoadTimes.push_back(engine::Time::UnscaledTimeAsDouble());
  }
  void DisplayBanner() override { ++bannerDisplays; }
  void HideBanner() override { ++bannerHides; }
  void DestroyBanner() override { ++bannerDestroys; }
  void OnApplicationPause(bool paused) override { pauses.push_back(paused); }

  std::string appKey;
  bool clientSide = false;
  // Empty means the adapter has not passed any consent on yet, which a plain bool could not tell
  // apart from a refusal.
  std::optional<bool> consent;
  std::map<std::string, std::string> metaData;
  // An ordered list of name and value pairs. The tests compare it whole or look at its front and
  // back, so the order in which the adapter adds properties matters.
  platform::outside::IronSourceSegment segment;
  bool videoAvailable = false, interstitialReady = false;
  std::set<std::string> capped;
  std::vector<std::string> videoShows, interstitialShows;
  int interstitialLoads = 0, bannerLoads = 0, bannerDisplays = 0, bannerHides = 0, bannerDestroys = 0;
  std::vector<bool> pauses;
  std::vector<double> bannerLoadTimes;
};

// Only the data processing calls are counted. It reports itself as initialized from the start, and
// Init drops its callback, so nothing may wait for that callback.
class FakeSocial : public platform::outside::ISocialSdk {
 public:
  bool IsInitialized() const override { return true; }
  void Init(const std::string&, std::function<void()>) override {}
  void SetDataProcessingOptions(const std::vector<std::string>&) override { ++dataProcessingCalls; }
  void SetAdvertiserTrackingEnabled(bool) override {}
  int dataProcessingCalls = 0;
};

// Puts the adapter between a fake network below and a list of words above: a test raises network
// events on one side and reads from the list, in order, what the adapter announced on the other.
class IronSourceTest : public ::testing::Test {
 protected:
  IronSourceTest() {
    // Both fakes are registered before the adapter is created, so they are in place whenever it
    // first looks for them.
    platform::outside::OutsideSdks::SetIronSource(&network);
    platform::outside::OutsideSdks::SetSocial(&social);
    provider = engine::GameObject::Create("IronSourceProvider")->AddComponent<IronSourceProvider>(ads);
    // Each adapter event becomes one word in the list, followed by the placement where the event
    // carries one. A single comparison then checks which events came, their order, and that no
    // other of these events came with them.
    provider->VideoSuccessEvent.Add([this] { seen.push_back("success"); });
    provider->VideoCaneceledEvent.Add([this] { seen.push_back("cancel"); });
    provider->VideoFailEvent.Add([this](const std::string& p) { seen.push_back("fail " + p); });
    provider->VideoDisplayEvent.Add([this](const std::string& p) { seen.push_back("video " + p); });
    provider->InterstitialDisplayEvent.Add([this](const std::string& p) { seen.push_back("display " + p); });
    provider->InterstitialClickedEvent.Add([this] { seen.push_back("click"); });
    provider->EndOfAdEvent.Add([this] { seen.push_back("end"); });
    provider->AdFailEvent.Add([this] { seen.push_back("adfail"); });
    provider->InterstitialCachedSuccessfulEvent.Add([this] { seen.push_back("cached"); });
    provider->InterstitialCachedFailEvent.Add([this] { seen.push_back("cachefail"); });
    provider->BannerShowEvent.Add([this] { seen.push_back("banner shown"); });
    provider->BannerHideEvent.Add([this] { seen.push_back("banner hidden"); });
    provider->BannerIsNotShownEvent.Add([this] { seen.push_back("banner failed"); });
  }
  // The body of a destructor runs before the members are destroyed, so the global registry lets go
  // of both fakes while they still exist.
  ~IronSourceTest() override {
    platform::outside::OutsideSdks::SetIronSource(nullptr);
    platform::outside::OutsideSdks::SetSocial(nullptr);
  }

  // Consent is set first because the adapter keeps it and hands it to the network during
  // Initialize. Automatic interstitial loading is off by default, so load counts in most tests
  // come only from what the test itself does.
  void Start(bool consent = true, bool autoInterstitials = false) {
    provider->SetConsent(consent);
    provider->Initialize({"app-key"}, autoInterstitials);
  }
  // Empties the list as it returns it, so each check covers only the events since the previous
  // one. An event left unread would turn up in the next comparison and fail it.
  std::vector<std::string> Seen() { return std::exchange(seen, {}); }

  // The network and the host outlive the engine, whose shut-down destroys the adapter.
  sdk::ads::AdsRun ads;  // what the program's run context would own
  FakeIronSource network;
  FakeSocial social;
  FakeAdsHost host;
  // Has to stay declared below the run counts and the fakes: members are destroyed in reverse
  // order, and this is what makes the engine shut down before they go.
  testing_support::Harness harness;
  IronSourceProvider* provider = nullptr;
  std::vector<std::string> seen;
};

TEST(IronSourceCancelPercentage, IsComputedInFloatingPointAndBoundedToZeroAndAHundred) {
  struct Case {
    int showed, canceled;
    double percent;
  };
  // One cancellation in 200 gives 0.5, where integer division would give 0. Three of two would be
  // 150 and is held at 100, minus one of four would be -25 and is raised to 0. A shown count of
  // zero or less gives 0 instead of a division.
  for (const Case& c :
       {Case{0, 0, 0}, Case{0, 3, 0}, Case{-2, 1, 0}, Case{5, 0, 0}, Case{4, -1, 0}, Case{4, 1, 25},
        Case{3, 1, 100.0 / 3}, Case{200, 1, 0.5}, Case{5, 5, 100}, Case{2, 3, 100}})
    EXPECT_DOUBLE_EQ(IronSourceProvider::CancelPercentage(c.showed, c.canceled), c.percent)
        << c.canceled << " of " << c.showed;
}

// The segment is built during the start, so the device, the stored counts and the host's answers
// must all be set up before it.
TEST_F(IronSourceTest, StartsWithTheAppKeyAndTellsTheNetworkThePlayersSegment) {
  platform::DeviceRun device;
  device.profile.memory.totalMegabytes = 3072;
  platform::Device::Install(device);
  // Two cancellations out of eight shown videos become the CancelPercent of 25 expected below.
  engine::PlayerPrefs::SetInt(sdk::ads::adapter::ShowedVideoKey, 8);
  engine::PlayerPrefs::SetInt(sdk::ads::adapter::CanceledVideoKey, 2);
  // The underscore, the spaces and the hyphen are expected to be gone from the segment, leaving
  // googleadsuac.
  engine::PlayerPrefs::SetString("QVSDK_ad_source", "google_ads - uac");
  host.installed = {"com.facebook.orca"};
  host.remote = {{IronSourceProvider::SegmentNameKey, "cohort"}, {IronSourceProvider::SegmentValueKey, "b"}};
  Start();
  // The device is a local of this test, so it is taken out again before it goes out of scope. The
  // checks below only read what the network has already been told.
  platform::Device::Uninstall();
  EXPECT_EQ(network.appKey, "app-key");
  EXPECT_TRUE(network.clientSide);
  EXPECT_EQ(network.segment, (platform::outside::IronSourceSegment{{"cohort", "b"},
                                                                   {"CancelPercent", "25"},
                                                                   {"RAMMemory", "3072"},
                                                                   {"QVSDKVersion", "1dot25dot3"},
                                                                   {"AdSource", "googleadsuac"},
                                                                   {"FbInstalled", "TRUE"}}));
}

TEST_F(IronSourceTest, ARemoteSegmentPropertyNeedsBothNameAndValueAndAdSourceOnlyWhenStored) {
  host.remote = {{IronSourceProvider::SegmentNameKey, "cohort"}};
  Start();
  ASSERT_FALSE(network.segment.empty());
  // The remote pair would stand first, as the test above shows. With a name but no value it is
  // left out entirely, and CancelPercent moves to the front.
  EXPECT_EQ(network.segment.front().first, "CancelPercent");
  for (const auto& [name, value] : network.segment)
    EXPECT_NE(name, "AdSource");
  EXPECT_EQ(network.segment.back(), (std::pair<std::string, std::string>{"FbInstalled", "FALSE"}));
}

TEST_F(IronSourceTest, ConsentReachesTheNetworkWithTheDoNotSellFlag) {
  struct Case {
    bool consent;
    const char* doNotSell;
    int dataProcessingCalls;
  };
  // The flag is the opposite of the consent, sent as text. The social SDK gets its data processing
  // options once when consent is given and not at all when it is refused.
  for (const Case& c : {Case{true, "false", 1}, Case{false, "true", 0}}) {
    social.dataProcessingCalls = 0;
    network.metaData.clear();
    // Each case needs an adapter that has not started yet. The fixture's own adapter is never
    // started here, so what the network receives comes from this one.
    auto* p = engine::GameObject::Create("IronSourceProvider")->AddComponent<IronSourceProvider>(ads);
    p->SetConsent(c.consent);
    EXPECT_FALSE(network.consent.has_value()) << "stored until the start";
    p->Initialize({"app-key"}, false);
    EXPECT_EQ(network.consent, c.consent);
    EXPECT_EQ(network.metaData, (std::map<std::string, std::string>{{"do_not_sell", c.doNotSell}}));
    EXPECT_EQ(social.dataProcessingCalls, c.dataProcessingCalls);
    // Cleared so that the next case can again show that nothing reaches the network before
    // Initialize.
    network.consent.reset();
    engine::Object::Destroy(&p->GetGameObject());
    harness.Step();
  }
}

TEST_F(IronSourceTest, ACappedPlacementHasNoVideoAndItsShowFailsOneFrameLater) {
  Start();
  network.videoAvailable = true;
  network.capped = {"SHOP"};
  // The network has a video for both placements, so the cap alone makes the answers differ.
  EXPECT_TRUE(provider->IsVideoAvailable("DEFAULT"));
  EXPECT_FALSE(provider->IsVideoAvailable("SHOP"));
  provider->ShowVideo("SHOP");
  EXPECT_TRUE(network.videoShows.empty());
  EXPECT_TRUE(Seen().empty()) << "not inside the call";
  harness.Step();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"fail SHOP"}));
  // A show refused because of the cap leaves the shown count alone, so it cannot lower the cancel
  // percentage.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::ads::adapter::ShowedVideoKey, 0), 0);

  network.interstitialReady = true;
  EXPECT_FALSE(provider->IsInterstitialReady("SHOP"));
  provider->ShowAdWithLocation("SHOP");
  EXPECT_TRUE(network.interstitialShows.empty());
  EXPECT_FALSE(provider->IsAdShowed());
}

TEST_F(IronSourceTest, ARewardWithinASecondOfTheCloseCountsALaterOneIsACountedCancellation) {
  struct Case {
    double rewardAfterClose;
    const char* outcome;
    int cancelled;
  };
  Start();
  network.videoAvailable = true;
  int cancelledBefore = 0;
  // A negative time means the reward comes before the close. At 0.5 s it still falls within the
  // second the adapter waits after the close; at 1.3 s the cancellation has already been decided.
  for (const Case& c : {Case{0.5, "success", 0}, Case{1.3, "cancel", 1}, Case{-1, "success", 0}}) {
    provider->ShowVideo("DEFAULT");
    // The video counts as showing from the request on, before the network reports it opened; the
    // display event comes only with the opening.
    ASSERT_TRUE(provider->IsVideoShowed());
    network.RewardedVideoAdOpened.Invoke();
    EXPECT_EQ(Seen(), (std::vector<std::string>{"video DEFAULT"}));
    if (c.rewardAfterClose < 0) network.RewardedVideoAdRewarded.Invoke({"DEFAULT", "Virtual Item", 1});
    network.RewardedVideoAdClosed.Invoke();
    EXPECT_FALSE(provider->IsVideoShowed());
    if (c.rewardAfterClose >= 0) {
      harness.StepSeconds(c.rewardAfterClose);
      network.RewardedVideoAdRewarded.Invoke({"DEFAULT", "Virtual Item", 1});
    }
    // Takes every case well past the one-second wait, so a pending cancellation would have been
    // announced by now. Exactly one outcome is expected, so the reward at 1.3 s must not add a
    // success after the cancel.
    harness.StepSeconds(1.5);
    EXPECT_EQ(Seen(), (std::vector<std::string>{c.outcome})) << c.rewardAfterClose;
    const int cancelled = engine::PlayerPrefs::GetInt(sdk::ads::adapter::CanceledVideoKey, 0);
    // The stored count keeps growing over the cases, so each one compares the difference: exchange
    // returns the old count and keeps the new one for the next round.
    EXPECT_EQ(cancelled - std::exchange(cancelledBefore, cancelled), c.cancelled) << c.rewardAfterClose;
  }
  // All three videos were opened and count as shown, the cancelled one included.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::ads::adapter::ShowedVideoKey, 0), 3);
}

TEST_F(IronSourceTest, AVideoTheNetworkFailsToPlayFailsOneFrameLaterAndIsNotCountedAsShown) {
  Start();
  network.videoAvailable = true;
  provider->ShowVideo("TIME_BOOSTER");
  EXPECT_EQ(network.videoShows, (std::vector<std::string>{"TIME_BOOSTER"}));
  // The network's event carries only an error text, so the placement in the announced failure has
  // to be the one the adapter remembered from ShowVideo. The showing state ends at once, while the
  // announcement waits for the next frame.
  network.RewardedVideoAdShowFailed.Invoke("No ads to show");
  EXPECT_FALSE(provider->IsVideoShowed());
  EXPECT_TRUE(Seen().empty());
  harness.Step();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"fail TIME_BOOSTER"}));
  // The request did reach the network, yet without an opening the shown count stays at 0.
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::ads::adapter::ShowedVideoKey, 0), 0);
}

TEST_F(IronSourceTest, InterstitialShowRaisesDisplayClickAndEndThenLoadsAFailedLoadIsNotRetried) {
  Start(true, true);
  EXPECT_EQ(network.interstitialLoads, 0);
  harness.Step();  // automatic loading starts at the end of the first frame
  ASSERT_EQ(network.interstitialLoads, 1);
  provider->StartCachingInterstitial();
  EXPECT_EQ(network.interstitialLoads, 1) << "one load at a time";
  network.interstitialReady = true;
  network.InterstitialAdReady.Invoke();
  provider->ShowAdWithLocation("Default");
  provider->ShowAdWithLocation("Default");  // dropped while one is showing
  EXPECT_EQ(network.interstitialShows, (std::vector<std::string>{"Default"}));
  network.interstitialReady = false;
  // The network reports both an opening and a successful show for one interstitial; only one
  // display announcement may come of the two.
  network.InterstitialAdOpened.Invoke();
  network.InterstitialAdShowSucceeded.Invoke();
  network.InterstitialAdClicked.Invoke();
  network.InterstitialAdClosed.Invoke();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"cached", "display Default", "click", "end"}));
  EXPECT_FALSE(provider->IsAdShowed());
  EXPECT_EQ(network.interstitialLoads, 2) << "the next one loads after the close";

  network.InterstitialAdLoadFailed.Invoke("No Fill");
  harness.StepSeconds(10);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"cachefail"}));
  EXPECT_EQ(network.interstitialLoads, 2) << "no retry of its own";
  // Asking has a side effect: with no interstitial ready and no load running, the question answers
  // false and also starts a load. After a failed load this is what gets loading going again.
  EXPECT_FALSE(provider->IsInterstitialReady("Default"));
  EXPECT_EQ(network.interstitialLoads, 3) << "the readiness question starts the next load";

  network.interstitialReady = true;
  network.InterstitialAdReady.Invoke();
  provider->ShowAdWithLocation("Level");
  network.InterstitialAdShowFailed.Invoke("Show failed");
  network.InterstitialAdShowFailed.Invoke("Show failed");  // none showing: ignored
  EXPECT_EQ(Seen(), (std::vector<std::string>{"cached", "adfail"}));
  // A failed show is followed by a new load just as a close is. The second, ignored failure starts
  // none, or the count would be 5.
  EXPECT_EQ(network.interstitialLoads, 4);
}

TEST_F(IronSourceTest, AFailedBannerLoadIsDestroyedAndRetriedOneFrameLaterWhileWanted) {
  Start();
  provider->ShowBanner();
  provider->ShowBanner();  // a load is running
  ASSERT_EQ(network.bannerLoads, 1);
  // The failed banner is destroyed inside the callback, but the new load waits for the next frame,
  // so the adapter does not call back into the network while the network is still reporting.
  network.BannerAdLoadFailed.Invoke("No Fill");
  EXPECT_EQ(network.bannerDestroys, 1);
  EXPECT_EQ(network.bannerLoads, 1) << "not inside the callback";
  harness.Step();
  EXPECT_EQ(network.bannerLoads, 2);
  network.BannerAdLoaded.Invoke();
  EXPECT_TRUE(provider->IsBannerShowed());
  EXPECT_EQ(Seen(), (std::vector<std::string>{"banner failed", "banner shown"}))
      << "one banner, one announcement";

  // The state changes at once; the announcement is read only after a frame has passed.
  provider->HideBanner();
  EXPECT_FALSE(provider->IsBannerShowed());
  EXPECT_EQ(network.bannerHides, 1);
  harness.Step();
  EXPECT_EQ(Seen(), (std::vector<std::string>{"banner hidden"}));
  provider->ShowBanner();
  EXPECT_EQ(network.bannerDisplays, 1);
  EXPECT_EQ(network.bannerLoads, 2) << "the loaded banner is shown again";
  EXPECT_EQ(Seen(), (std::vector<std::string>{"banner shown"}));

  // Hidden while loading: it arrives hidden and announces nothing.
  network.BannerAdLoadFailed.Invoke("refresh failed");
  // The failure is treated like that of a first load: the banner is still wanted, so the next
  // frame starts load number three.
  harness.Step();
  ASSERT_EQ(network.bannerLoads, 3);
  provider->HideBanner();
  network.BannerAdLoaded.Invoke();
  // Gives a late announcement a frame to show up. The hidden entry expected below belongs to the
  // HideBanner call, and no shown entry may follow it.
  harness.Step();
  EXPECT_FALSE(provider->IsBannerShowed());
  EXPECT_EQ(Seen(), (std::vector<std::string>{"banner failed", "banner hidden"}));
}

TEST_F(IronSourceTest, ABannerThatKeepsFailingIsRetriedOneLoadAtATimeAfterGrowingWaits) {
  Start();
  // The shared check drives the adapter through these three callbacks: fail a load, complete a
  // load, and read the load times. The last one spells out its reference return type because the
  // lambda would otherwise return a copy of the list.
  sdk_test::ExpectBannerRetriesOneAtATimeWithGrowingWaits(
      *provider, harness,
      {[&] { network.BannerAdLoadFailed.Invoke("offline"); }, [&] { network.BannerAdLoaded.Invoke(); },
       [&]() -> const std::vector<double>& { return network.bannerLoadTimes; }});
}

TEST_F(IronSourceTest, ImpressionsAreQueuedUnlessSwitchedOffAndAlwaysLogged) {
  struct Case {
    const char* disable;
    int queued;
    std::optional<double> revenue;
  };
  Start();
  int queuedBefore = 0;
  // Only the exact text TRUE switches the queue off; lower-case true and a missing parameter both
  // leave it on. The event is logged in every case, and a missing revenue is logged as 0.
  for (const Case& c : {Case{"TRUE", 0, 0.012}, Case{"true", 1, 0.004}, Case{nullptr, 1, std::nullopt}}) {
    // The parameter from the previous case has to go, or the last case would find it still set
    // instead of absent.
    host.parameters.erase(IronSourceProvider::DisableImpressionsKey);
    if (c.disable) host.parameters[IronSourceProvider::DisableImpressionsKey] = c.disable;
    host.events.clear();
    IronSourceImpressionData data;
    data.adUnit = "rewarded_video";
    data.adNetwork = "StandInExchange";
    data.instanceName = "Bidding";
    data.revenue = c.revenue;
    network.ImpressionDataReady.Invoke(data);
    // The adapter was given this run object when it was created and counts its queued impressions
    // in it, so the test can read the total here without reaching into the adapter.
    const int queued = ads.revenue.queued;
    EXPECT_EQ(queued - std::exchange(queuedBefore, queued), c.queued) << (c.disable ? c.disable : "absent");
    ASSERT_EQ(host.events, (std::vector<std::string>{"ad_impression"}));
    const sdk::ads::EventParameters expected = {{"ad_platform", std::string("ironSource")},
                                                {"ad_source", std::string("StandInExchange")},
                                                {"ad_format", std::string("rewarded_video")},
                                                {"ad_unit_name", std::string("Bidding")},
                                                {"currency", std::string("USD")},
                                                {"value", c.revenue.value_or(0.0)}};
    EXPECT_EQ(host.lastParameters, expected);
  }
}

TEST_F(IronSourceTest, PauseChangesArePassedOnAndNothingHappensWithoutTheNetwork) {
  Start();
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  EXPECT_EQ(network.pauses, (std::vector<bool>{true, false}));

  platform::outside::OutsideSdks::SetIronSource(nullptr);
  // This second adapter is created after the network was taken away, and its events are not
  // connected to the list.
  auto* alone = engine::GameObject::Create("IronSourceProvider")->AddComponent<IronSourceProvider>(ads);
  alone->Initialize({"app-key"}, true);
  EXPECT_FALSE(alone->IsVideoAvailable("DEFAULT"));
  EXPECT_FALSE(alone->IsInterstitialReady("Default"));
  alone->ShowBanner();
  alone->ShowVideo("DEFAULT");
  // Automatic loading and the failure of a refused video both act a frame later, so the step runs
  // that deferred work without a network too.
  harness.Step();
  EXPECT_EQ(Seen(), (std::vector<std::string>{})) << "the fixture's adapter saw nothing";
}

}  // namespace
