// The web-view units against the real local services and the web views' stand-in: ids, the show
// and its answers through both event paths, impressions once, hidden adverts refusing to show again
// (and saying so), the reward flag's parsing, the banner's own events.
#include <regex>

#include "framework/crosspromo/WebViewAds.h"
#include "platform/outside/WebViewStandIn.h"
#include "tests/framework/crosspromo/CrossPromoFixture.h"

namespace crosspromo_tests {
namespace {

using framework::crosspromo::BannerController;
using framework::crosspromo::InterstitialController;
using framework::crosspromo::RewardedController;
using framework::crosspromo::WebViewAd;

class WebViewAdsTest : public CrossPromoFixture {
 protected:
  void StartWithAds(platform::outside::WebViewAdsProfile webViews = {}) {
    profile_.sections["webViewAds"] = webViews;
    Start();
    platform::outside::InstallWebViewAds();
    ASSERT_TRUE(harness_.StepUntil([&] { return AllUnitsAvailable(); }, 600));
  }
  template <class T = WebViewAd>
  std::shared_ptr<T> Get(AdUnit unit) {
    return std::dynamic_pointer_cast<T>(service_->GetAd(unit));
  }
  struct Events {
    int shown = 0, hidden = 0, failed = 0, clicked = 0;
  };
  Events Watch(WebViewAd& ad) {
    events_ = {};
    ad.Shown.Add([this] { ++events_.shown; });
    ad.Hidden.Add([this] { ++events_.hidden; });
    ad.ShowFailed.Add([this] { ++events_.failed; });
    ad.Clicked.Add([this] { ++events_.clicked; });
    return events_;
  }
  int Impressions() const { return framework::crosspromo::CrossPromoStats::Current().impressionsSent; }

  Events events_;
};

TEST_F(WebViewAdsTest, EveryAdvertHandedOutHasItsOwnLowerCaseGuid) {
  StartWithAds();
  const std::regex guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  auto a = Get(AdUnit::Banner);
  auto b = Get(AdUnit::Banner);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Identifier(), b->Identifier());
  EXPECT_TRUE(std::regex_match(a->Identifier(), guid)) << a->Identifier();
  EXPECT_EQ(a->CurrentlyDisplayedAdInfo().promotedAppId, b->CurrentlyDisplayedAdInfo().promotedAppId);
  EXPECT_EQ(nlohmann::json::parse(a->DisplayContent())["$asset_path_0$"], a->LocalContentAssetUrl());
  EXPECT_FALSE(a->LocalHostAssetUrl().empty());
}

TEST_F(WebViewAdsTest, AnInterstitialShowsReportsOneImpressionAndIsUsedUpWhenHidden) {
  StartWithAds({.click = true});
  auto ad = Get(AdUnit::Interstitial);
  ASSERT_TRUE(ad);
  Watch(*ad);
  ad->Show();
  harness_.StepSeconds(6);
  EXPECT_EQ(events_.shown, 1);
  EXPECT_EQ(events_.clicked, 1);
  EXPECT_EQ(events_.hidden, 1);
  EXPECT_EQ(Impressions(), 1);
  EXPECT_TRUE(ad->IsDestroyed());
  EXPECT_EQ(InterstitialController::Controller()->LiveAdCount(), 0u);
  EXPECT_FALSE(platform::UrlOpener::Opened().empty()) << "the click opened the store page";

  // A second show refuses, and says so rather than leave the caller waiting.
  ad->Show();
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.failed, 1);
  EXPECT_EQ(events_.shown, 1);
  EXPECT_EQ(ConsoleCount("[CP] Show interstitial with id "), 1);
}

TEST_F(WebViewAdsTest, ASecondShownEventRaisesShownAgainWithoutASecondImpression) {
  StartWithAds({.durationSeconds = 100});
  auto ad = Get(AdUnit::Interstitial);
  Watch(*ad);
  ad->Show();
  harness_.StepSeconds(1);
  InterstitialController::OnAndroidAdEventReceived(ad->Identifier(), "shown", "True");
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 2);
  EXPECT_EQ(Impressions(), 1);
}

TEST_F(WebViewAdsTest, AFailingWebViewRaisesShowFailedAndNoImpression) {
  StartWithAds({.showFails = true});
  for (AdUnit unit : {AdUnit::Banner, AdUnit::Interstitial, AdUnit::Rewarded}) {
    auto ad = Get(unit);
    ASSERT_TRUE(ad);
    Watch(*ad);
    ad->Show();
    harness_.StepSeconds(1);
    EXPECT_EQ(events_.failed, 1) << framework::crosspromo::ToString(unit);
    EXPECT_EQ(events_.shown, 0);
  }
  EXPECT_EQ(Impressions(), 0);
}

TEST_F(WebViewAdsTest, TheRewardFollowsTheHiddenEventsData) {
  StartWithAds({.durationSeconds = 1000});
  const struct {
    const char* data;
    bool reward;
  } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"yes", false}, {"", false}, {"false", false}};
  for (const auto& c : cases) {
    auto ad = Get<framework::crosspromo::Rewarded>(AdUnit::Rewarded);
    ASSERT_TRUE(ad);
    std::vector<std::string> order;
    ad->HiddenWithResult.Add([&](bool r) { order.push_back(r ? "result:true" : "result:false"); });
    ad->Hidden.Add([&] { order.push_back("hidden"); });
    RewardedController::OnAndroidAdEventReceived(ad->Identifier(), "hidden", c.data);
    EXPECT_EQ(order, (std::vector<std::string>{c.reward ? "result:true" : "result:false", "hidden"})) << c.data;
    EXPECT_EQ(ad->GrantReward(), c.reward);
    EXPECT_TRUE(ad->IsDestroyed());
  }
  RewardedController::OnAndroidAdEventReceived("gone", "hidden", "true");
  EXPECT_EQ(ConsoleCount("Received a 'hidden' event for rewarded which is no longer available."), 1);
}

TEST_F(WebViewAdsTest, ARewardedVideoWatchedToTheEndThroughTheListener) {
  StartWithAds();
  auto ad = Get<framework::crosspromo::Rewarded>(AdUnit::Rewarded);
  Watch(*ad);
  bool rewarded = false;
  ad->HiddenWithResult.Add([&](bool r) { rewarded = r; });
  ad->Show();
  harness_.StepSeconds(6);
  EXPECT_EQ(events_.shown, 1);
  EXPECT_TRUE(rewarded);
  EXPECT_EQ(events_.hidden, 1);
  EXPECT_EQ(ConsoleCount("ENTER callback OnAndroidAdEventReceived: " + ad->Identifier() + " shown true"), 1);
}

TEST_F(WebViewAdsTest, ABannerHiddenEventOnlyLogsAndTheBannerShowsAgain) {
  StartWithAds();
  auto banner = Get(AdUnit::Banner);
  Watch(*banner);
  banner->Show();
  harness_.StepSeconds(1);
  BannerController::OnAndroidAdEventReceived(banner->Identifier(), "hidden", "");
  EXPECT_EQ(ConsoleCount("[CP] Banner hidden."), 1);
  EXPECT_FALSE(banner->IsDestroyed());
  banner->Hide();
  banner->Show();
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 2);
  EXPECT_EQ(events_.hidden, 1);
  EXPECT_EQ(Impressions(), 1);

  BannerController::OnAndroidAdEventReceived(banner->Identifier(), "closed", "x");
  EXPECT_EQ(ConsoleCount("[CP] Unrecognized ad event closed for banner with id " + banner->Identifier() +
                         " and data: x"),
            1);
}

TEST_F(WebViewAdsTest, ABannerHiddenBeforeItsWebViewAnsweredIsNeitherShownNorImpressed) {
  StartWithAds();
  auto banner = Get(AdUnit::Banner);
  Watch(*banner);
  const int shownBefore = framework::crosspromo::CrossPromoShows::Current().banners;
  banner->Show();
  banner->Hide();  // a full-screen advert came in the same frame
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 0);
  EXPECT_EQ(Impressions(), 0);
  EXPECT_EQ(framework::crosspromo::CrossPromoShows::Current().banners, shownBefore);
  banner->Show();  // and back after it
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 1);
  EXPECT_EQ(Impressions(), 1);
  EXPECT_EQ(framework::crosspromo::CrossPromoShows::Current().banners, shownBefore + 1);
}

TEST_F(WebViewAdsTest, ASecondBannerOverridesTheFirstAndUnloadingForgetsIt) {
  StartWithAds();
  auto first = Get(AdUnit::Banner);
  auto second = Get(AdUnit::Banner);
  first->Show();
  harness_.StepSeconds(1);
  second->Show();
  harness_.StepSeconds(1);
  EXPECT_TRUE(first->IsDestroyed()) << "the Java side reported it overridden";
  EXPECT_EQ(ConsoleCount("[CP] You've shown another banner w/o properly destroying previous banner."), 1);
  EXPECT_EQ(BannerController::Controller()->LiveAdCount(), 2u);
  second->Destroy();
  harness_.StepSeconds(1);
  EXPECT_EQ(BannerController::Controller()->LiveAdCount(), 1u);
}

TEST_F(WebViewAdsTest, EventsWithoutAControllerAreLoggedAndDropped) {
  StartWithAds();
  framework::core::Core::ShutDown();
  BannerController::OnAndroidAdEventReceived("a", "shown", "true");
  InterstitialController::OnAndroidAdEventReceived("a", "shown", "true");
  RewardedController::OnAndroidAdEventReceived("a", "shown", "true");
  EXPECT_EQ(ConsoleCount("[CP] Banner event received, but the controller is not set!"), 1);
  EXPECT_EQ(ConsoleCount("[CP] Interstitial event received, but the controller is not set!"), 1);
  EXPECT_EQ(ConsoleCount("[CP] Rewarded event received, but the controller is not set!"), 1);
}

}  // namespace
}  // namespace crosspromo_tests
