// The banner mechanism with a counting adapter, remote values and scripted cross-promotion banners
// from its host: the cross-promotion turn every n-th showing, the refresh period and its fallbacks,
// how long one cross-promotion banner is kept, full-screen adverts hiding it and a ShowBanner made
// during one remembered for afterwards; and, on a simulated device, the facade's display event for
// both kinds and full-screen adverts reaching the banner through the facade.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/BannerMechanism.h"
#include "tests/sdk/SdkFixture.h"
#include "tests/support/Harness.h"

namespace {

using sdk::ads::BannerMechanism;
using Fullscreen = BannerMechanism::FullscreenKind;

class FakeBanner final : public sdk::ads::ICrossPromoAd {
 public:
  void Show() override { ++shows; }
  void Hide() override { ++hides; }
  void Destroy() override { destroyed = true; }
  int shows = 0, hides = 0;
  bool destroyed = false;
};

// Hands out a fresh banner while `available`.
struct BannerSource {
  std::shared_ptr<sdk::ads::ICrossPromoAd> operator()() {
    if (!*available) return nullptr;
    banners->push_back(std::make_shared<FakeBanner>());
    return banners->back();
  }
  std::shared_ptr<bool> available = std::make_shared<bool>(true);
  std::shared_ptr<std::vector<std::shared_ptr<FakeBanner>>> banners =
      std::make_shared<std::vector<std::shared_ptr<FakeBanner>>>();
};

class CountingProvider final : public sdk::ads::IAdsProvider {
 public:
  void Initialize(const std::vector<std::string>&, bool) override {}
  void SetConsent(bool) override {}
  void StartCachingInterstitial() override {}
  bool IsInterstitialReady(const std::string&) override { return false; }
  void ShowAdWithLocation(const std::string&) override {}
  bool IsVideoAvailable(const std::string&) override { return false; }
  bool IsVideoShowed() override { return false; }
  void ShowVideo(const std::string&) override {}
  bool IsVideoLoading() const override { return false; }
  void ShowBanner() override {
    ++shows;
    visible = true;
  }
  void HideBanner() override { visible = false; }
  std::string Name() const override { return "Counting"; }
  int shows = 0;
  bool visible = false;
};

// What the mechanism sees of the SDK: remote values and the cross-promotion banners.
class Host final : public sdk::ads::IAdsHost {
 public:
  std::string GetParameter(std::string_view key) const override { return GetRemoteValue(key); }
  std::string GetRemoteValue(std::string_view key) const override {
    auto it = remote.find(std::string(key));
    return it == remote.end() ? std::string() : it->second;
  }
  engine::Event<>& RemoteConfigFetchedSuccessfully() override { return fetched; }
  void LogEvent(std::string_view, const sdk::ads::EventParameters&) override {}
  std::shared_ptr<sdk::ads::ICrossPromoAd> GetCrossPromoAd(sdk::ads::CrossPromoUnit unit) override {
    return unit == sdk::ads::CrossPromoUnit::Banner ? banners() : nullptr;
  }
  std::map<std::string, std::string> remote;
  BannerSource banners;  // none on offer unless a case makes them available
  engine::Event<> fetched;
};

class BannerMechanismTest : public testing::Test {
 protected:
  void SetUp() override {
    *host_.banners.available = false;
    sdk::ads::AdsHost::Set(&host_);
    mechanism_ = engine::GameObject::Create("BannerMechanism")->AddComponent<BannerMechanism>();
    mechanism_->SetAdsProvider(&provider_);
  }
  void TearDown() override { sdk::ads::AdsHost::Set(nullptr); }
  // The remote configuration's values, as a fetch would leave them.
  void Remote(const std::string& json) {
    host_.remote.clear();
    const auto values = nlohmann::json::parse(json);
    for (const auto& entry : values.items())
      host_.remote[entry.key()] = entry.value().get<std::string>();
  }

  CountingProvider provider_;  // outlives the engine the harness tears down
  Host host_;
  testing_support::Harness harness_;
  BannerMechanism* mechanism_ = nullptr;
};

TEST_F(BannerMechanismTest, EveryThirdShowingIsTheCrossPromotionTurnAndTheSourceChangesEachPeriod) {
  Remote(R"({"ZorqBannerInterval": "3", "BannerRefreshTime": "30"})");
  mechanism_->ShowBanner();
  std::vector<bool> crossPromo;
  for (int i = 0; i < 7; ++i) {
    crossPromo.push_back(mechanism_->CrossPromoOnScreen());
    EXPECT_NE(provider_.visible, mechanism_->CrossPromoOnScreen()) << "one source at a time";
    harness_.StepSeconds(30.1);
  }
  EXPECT_EQ(crossPromo, (std::vector<bool>{true, false, false, true, false, false, true}));
  EXPECT_EQ(mechanism_->Count(), 8);
  EXPECT_EQ(provider_.shows, 5);
}

TEST_F(BannerMechanismTest, ARefreshPeriodThatIsNotAPositiveNumberIsTwentySecondsAndAShortOneFive) {
  struct Case {
    const char* value;
    float period;
  };
  for (const Case& c :
       {Case{"", 20}, Case{"0", 20}, Case{"-5", 20}, Case{"nan", 20}, Case{"NaN", 20}, Case{"inf", 20},
        Case{"abc", 20}, Case{"1e999", 20}, Case{"0.001", 5}, Case{"4.9", 5}, Case{"7.5", 7.5f}}) {
    SCOPED_TRACE(c.value);
    // From the default each time: an unparsable value keeps the period before it.
    Remote(R"({"BannerRefreshTime": ""})");
    mechanism_->HideBanner(true);
    mechanism_->ShowBanner();
    Remote(std::string(R"({"ZorqBannerInterval": "1", "BannerRefreshTime": ")") + c.value + "\"}");
    mechanism_->HideBanner(true);
    mechanism_->ShowBanner();
    EXPECT_FLOAT_EQ(mechanism_->RefreshSeconds(), c.period);
    const int before = mechanism_->Count();
    harness_.StepSeconds(c.period - 0.1);
    EXPECT_EQ(mechanism_->Count(), before) << "no refresh every frame";
    harness_.StepSeconds(0.3);
    EXPECT_EQ(mechanism_->Count(), before + 1);
  }
}

TEST_F(BannerMechanismTest, ANegativeRotationIntervalMeansNoRotation) {
  Remote(R"({"ZorqBannerInterval": "-3", "BannerRefreshTime": "30"})");
  mechanism_->ShowBanner();
  EXPECT_EQ(mechanism_->Interval(), 0);
  harness_.StepSeconds(100);
  EXPECT_EQ(provider_.shows, 1) << "the network refreshes its own banner";
}

TEST_F(BannerMechanismTest,
       ACrossPromotionBannerIsKeptUntilItHasBeenOnScreenForAPeriodTurnsWithoutOneIncluded) {
  BannerSource& source = host_.banners;  // the host's, as the facade's would be
  int announced = 0;
  mechanism_->BannerShown.Add([&] { ++announced; });
  Remote(R"({"ZorqBannerInterval": "1", "BannerRefreshTime": "20"})");
  mechanism_->ShowBanner();  // a turn with no banner to show, for a whole period
  *source.available = true;
  harness_.StepSeconds(20.5);
  ASSERT_EQ(source.banners->size(), 1u);
  FakeBanner& first = *source.banners->front();
  EXPECT_EQ(first.shows, 1);
  first.Shown.Invoke();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(mechanism_->CrossPromoShowings(), 1);

  harness_.StepSeconds(5);
  mechanism_->HideBanner(true);
  mechanism_->ShowBanner();
  EXPECT_FALSE(first.destroyed) << "on screen for 5 s of a 20 s period";
  EXPECT_EQ(first.shows, 2);
  EXPECT_EQ(source.banners->size(), 1u);

  harness_.StepSeconds(20.5);  // 25 s on screen in all: the refresh replaces it
  EXPECT_TRUE(first.destroyed);
  ASSERT_EQ(source.banners->size(), 2u);
  EXPECT_EQ(source.banners->back()->shows, 1);

  harness_.StepSeconds(20.5);  // one whole period on screen is enough
  EXPECT_TRUE(source.banners->at(1)->destroyed);
  EXPECT_EQ(source.banners->size(), 3u);
}

TEST_F(BannerMechanismTest, ShowingTwiceIsIgnoredAndWithoutRotationTheNetworkRefreshesItself) {
  mechanism_->ShowBanner();
  mechanism_->ShowBanner();
  harness_.StepSeconds(100);
  EXPECT_EQ(provider_.shows, 1);
  EXPECT_EQ(mechanism_->Interval(), 0);
}

TEST_F(BannerMechanismTest, AFullScreenAdvertHidesTheBannerAndItComesBackAfterwards) {
  mechanism_->ShowBanner();
  mechanism_->FullscreenAdShowed(Fullscreen::Interstitial);
  EXPECT_FALSE(mechanism_->BannerOnScreen());
  EXPECT_FALSE(provider_.visible);
  mechanism_->FullscreenAdOver(Fullscreen::Interstitial);
  EXPECT_TRUE(mechanism_->BannerOnScreen());
  EXPECT_TRUE(provider_.visible);

  // Asked for while a video plays: remembered, shown when it ends.
  mechanism_->HideBanner(true);
  mechanism_->FullscreenAdShowed(Fullscreen::Video);
  mechanism_->ShowBanner();
  EXPECT_FALSE(mechanism_->BannerOnScreen());
  mechanism_->FullscreenAdOver(Fullscreen::Video);
  EXPECT_TRUE(mechanism_->BannerOnScreen());

  // Hidden by the game: a closed interstitial does not bring it back.
  mechanism_->HideBanner(true);
  mechanism_->FullscreenAdShowed(Fullscreen::Interstitial);
  mechanism_->FullscreenAdOver(Fullscreen::Interstitial);
  EXPECT_FALSE(mechanism_->BannerOnScreen());
}

TEST_F(BannerMechanismTest, AVideoThatFailsWhileAnInterstitialIsUpLeavesTheBannerHiddenUntilItCloses) {
  struct Case {
    const char* name;
    Fullscreen up;
    Fullscreen otherFails;
  };
  const Case cases[] = {
      {"video fails over an interstitial", Fullscreen::Interstitial, Fullscreen::Video},
      {"interstitial fails over a video", Fullscreen::Video, Fullscreen::Interstitial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mechanism_->ShowBanner();
    ASSERT_TRUE(provider_.visible);
    mechanism_->FullscreenAdShowed(c.up);
    mechanism_->FullscreenAdOver(c.otherFails);
    EXPECT_FALSE(mechanism_->BannerOnScreen());
    EXPECT_FALSE(provider_.visible);
    mechanism_->FullscreenAdOver(c.up);
    EXPECT_TRUE(mechanism_->BannerOnScreen());
    EXPECT_TRUE(provider_.visible);
  }
}

TEST_F(BannerMechanismTest, TheNetworksBannerArrivingDuringTheCrossPromotionTurnIsHiddenAtOnce) {
  Remote(R"({"ZorqBannerInterval": "1"})");
  mechanism_->ShowBanner();
  ASSERT_TRUE(mechanism_->CrossPromoOnScreen());
  provider_.visible = true;
  provider_.BannerShowEvent.Invoke();
  EXPECT_FALSE(provider_.visible);
}

// The facade's display event, on a device with the mediation network's stand-in.
class BannerDisplayTest : public sdk_test::SdkTest {};

TEST_F(BannerDisplayTest, EachShowingOfEitherKindRaisesTheDisplayEventOnce) {
  consents.privacy = consents.analytics = sdk::ConsentAnswer::Granted;
  Start();
  ASSERT_TRUE(harness.StepUntil([] { return sdk::QVSDK::InitializationComplete(); }, 60 * 20));
  harness.StepSeconds(2);  // the network's own start
  auto* object = engine::GameObject::Find("BannerMechanism");
  ASSERT_NE(object, nullptr);
  auto* mechanism = object->GetComponent<BannerMechanism>();
  ASSERT_NE(mechanism, nullptr);
  ASSERT_NE(sdk::FirebaseRemoteConfig::Instance(), nullptr);
  BannerSource source;
  mechanism->SetCrossPromoSource(source);
  int displayed = 0;
  sdk::QVSDK::BannerDisplayEvent.Add([&] { ++displayed; });
  // Every other showing is the cross-promotion banner's, the first one included.
  sdk::FirebaseRemoteConfig::Instance()->ConfigJsonReceiver(
      R"({"ZorqBannerInterval": "2", "BannerRefreshTime": "30"})");

  sdk::QVSDK::ShowBanner();
  ASSERT_EQ(source.banners->size(), 1u);
  source.banners->front()->Shown.Invoke();
  EXPECT_EQ(displayed, 1) << "the cross-promotion banner";

  harness.StepSeconds(30.5);  // the refresh gives the network's turn; its banner loads in 1.5 s
  ASSERT_FALSE(mechanism->CrossPromoOnScreen());
  harness.StepSeconds(3);
  EXPECT_EQ(CallsOf("MediationSdk", "requestBanner"), 1u);
  EXPECT_EQ(displayed, 2) << "the network's banner, once";
  EXPECT_EQ(mechanism->NetworkShowings(), 1);
}

}  // namespace
