// The banner mechanism with a counting adapter: the cross-promotion turn every n-th showing, the
// refresh period and its fallbacks, full-screen adverts hiding it and a ShowBanner made during one
// remembered for afterwards.
#include <gtest/gtest.h>

#include "engine/GameObject.h"
#include "sdk/BannerMechanism.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "tests/support/Harness.h"

namespace {

// Keeps the number of ShowBanner calls apart from whether the banner is up now, so a test can tell
// a repeated show from one that never ended.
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
  void ShowBanner() override {
    ++shows;
    visible = true;
  }
  void HideBanner() override { visible = false; }
  std::string Name() const override { return "Counting"; }
  int shows = 0;
  bool visible = false;
};

class BannerMechanismTest : public testing::Test {
 protected:
  // The remote configuration keeps static state, which is cleared before a new component is made.
  // The adapter is handed over last, once the mechanism exists.
  void SetUp() override {
    sdk::FirebaseRemoteConfig::ResetForTests();
    remote_ = engine::GameObject::Create("FirebaseRemoteConfig")->AddComponent<sdk::FirebaseRemoteConfig>();
    mechanism_ = engine::GameObject::Create("BannerMechanism")->AddComponent<sdk::BannerMechanism>();
    mechanism_->SetAdsProvider(&provider_);
  }
  // Passes the JSON straight to the receiver, so new values apply without a fetch. The numbers are
  // given as strings.
  void Remote(const std::string& json) { remote_->ConfigJsonReceiver(json); }

  CountingProvider provider_;  // outlives the engine the harness tears down
  testing_support::Harness harness_;
  sdk::FirebaseRemoteConfig* remote_ = nullptr;
  sdk::BannerMechanism* mechanism_ = nullptr;
};

// With an interval of 3 the first showing is already the cross-promotion turn, then every third
// after it: showings 1, 4 and 7. This differs from full-screen adverts, where the network goes
// first.
TEST_F(BannerMechanismTest, EveryThirdShowingIsTheCrossPromotionTurnAndTheSourceChangesEachPeriod) {
  Remote(R"({"ZorqBannerInterval": "3", "BannerRefreshTime": "30"})");
  sdk::QVSDK::ShowBanner();
  std::vector<bool> crossPromo;
  for (int i = 0; i < 7; ++i) {
    crossPromo.push_back(mechanism_->CrossPromoOnScreen());
    EXPECT_NE(provider_.visible, mechanism_->CrossPromoOnScreen()) << "one source at a time";
    // Slightly longer than the 30 s period, so each pass crosses exactly one refresh.
    harness_.StepSeconds(30.1);
  }
  EXPECT_EQ(crossPromo, (std::vector<bool>{true, false, false, true, false, false, true}));
  // The first showing plus seven refreshes make 8. Three of them, 1, 4 and 7, were
  // cross-promotion, which leaves 5 for the network.
  EXPECT_EQ(mechanism_->Count(), 8);
  EXPECT_EQ(provider_.shows, 5);
}

// Empty, zero, negative, non-numeric and non-finite values all give 20 seconds; "1e999" is too
// large for a double. A zero or NaN period let through could refresh constantly or not at all.
TEST_F(BannerMechanismTest, ARefreshPeriodThatIsNotAPositiveNumberIsTwentySeconds) {
  for (const char* value : {"", "0", "-5", "nan", "inf", "abc", "1e999"}) {
    SCOPED_TRACE(value);
    Remote(std::string(R"({"ZorqBannerInterval": "1", "BannerRefreshTime": ")") + value + "\"}");
    // A second ShowBanner is ignored while the banner is up, so it is hidden first to make this
    // pass begin a fresh period.
    sdk::QVSDK::HideBanner();
    sdk::QVSDK::ShowBanner();
    EXPECT_FLOAT_EQ(mechanism_->RefreshSeconds(), 20);
    const int before = mechanism_->Count();
    // 19.9 s must bring no refresh; another 0.3 s makes 20.2 s and exactly one.
    harness_.StepSeconds(19.9);
    EXPECT_EQ(mechanism_->Count(), before) << "no refresh every frame";
    harness_.StepSeconds(0.3);
    EXPECT_EQ(mechanism_->Count(), before + 1);
  }
}

// No interval is configured, so it is 0 and rotation is off. In 100 s, five default periods, the
// mechanism does not ask the adapter again.
TEST_F(BannerMechanismTest, ShowingTwiceIsIgnoredAndWithoutRotationTheNetworkRefreshesItself) {
  sdk::QVSDK::ShowBanner();
  sdk::QVSDK::ShowBanner();
  harness_.StepSeconds(100);
  EXPECT_EQ(provider_.shows, 1);
  EXPECT_EQ(mechanism_->Interval(), 0);
}

// Two things decide whether the banner is up: the game's wish and whether a full-screen advert is
// showing. An advert takes the banner down without dropping the wish, while HideBanner drops it.
TEST_F(BannerMechanismTest, AFullScreenAdvertHidesTheBannerAndItComesBackAfterwards) {
  sdk::QVSDK::ShowBanner();
  sdk::QVSDK::InterstitialDisplayEvent.Invoke();
  EXPECT_FALSE(mechanism_->BannerOnScreen());
  EXPECT_FALSE(provider_.visible);
  sdk::QVSDK::InterstitialCloseEvent.Invoke();
  EXPECT_TRUE(mechanism_->BannerOnScreen());
  EXPECT_TRUE(provider_.visible);

  // Asked for while a video plays: remembered, shown when it ends.
  sdk::QVSDK::HideBanner();
  sdk::QVSDK::VideoDisplayEvent.Invoke();
  sdk::QVSDK::ShowBanner();
  EXPECT_FALSE(mechanism_->BannerOnScreen());
  // Success is one of the events that end a video, so the remembered wish is now carried out.
  sdk::QVSDK::VideoSuccessEvent.Invoke();
  EXPECT_TRUE(mechanism_->BannerOnScreen());

  // Hidden by the game: a closed interstitial does not bring it back.
  sdk::QVSDK::HideBanner();
  sdk::QVSDK::InterstitialDisplayEvent.Invoke();
  sdk::QVSDK::InterstitialFailEvent.Invoke();
  EXPECT_FALSE(mechanism_->BannerOnScreen());
}

// A failure ends only its own kind of advert. If any failure counted as the end, the banner would
// appear over the advert that is still up.
TEST_F(BannerMechanismTest, AVideoThatFailsWhileAnInterstitialIsUpLeavesTheBannerHiddenUntilItCloses) {
  using sdk::QVSDK;
  struct Case {
    const char* name;
    // Pointers to the facade's static events, so the same steps run for both pairings.
    engine::Event<>* up;
    engine::Event<>* otherFails;
    engine::Event<>* over;
  };
  const Case cases[] = {
      {"video fails over an interstitial", &QVSDK::InterstitialDisplayEvent, &QVSDK::VideoFailEvent,
       &QVSDK::InterstitialCloseEvent},
      {"interstitial fails over a video", &QVSDK::VideoDisplayEvent, &QVSDK::InterstitialFailEvent,
       &QVSDK::VideoSuccessEvent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On the second pass the banner is still up from the end of the first, and this call changes
    // nothing.
    QVSDK::ShowBanner();
    ASSERT_TRUE(provider_.visible);
    c.up->Invoke();
    c.otherFails->Invoke();
    EXPECT_FALSE(mechanism_->BannerOnScreen());
    EXPECT_FALSE(provider_.visible);
    c.over->Invoke();
    EXPECT_TRUE(mechanism_->BannerOnScreen());
    EXPECT_TRUE(provider_.visible);
  }
}

// Interval 1 makes each showing a cross-promotion turn. A network banner that was requested
// earlier may still arrive then, and two banners would be up at once unless the mechanism hides it
// on its show event.
TEST_F(BannerMechanismTest, TheNetworksBannerArrivingDuringTheCrossPromotionTurnIsHiddenAtOnce) {
  Remote(R"({"ZorqBannerInterval": "1"})");
  sdk::QVSDK::ShowBanner();
  ASSERT_TRUE(mechanism_->CrossPromoOnScreen());
  // Set by hand, as if the network had put its banner up unasked.
  provider_.visible = true;
  provider_.BannerShowEvent.Invoke();
  EXPECT_FALSE(provider_.visible);
}

}  // namespace
