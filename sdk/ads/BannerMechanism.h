#pragma once
// The banner at the bottom of the screen while the game wants one: the advert network's banner, or
// on every n-th showing ("ZorqBannerInterval") the publisher's cross-promotion banner, refreshed
// after "BannerRefreshTime" seconds of real time when the two take turns. Full-screen adverts hide
// it; it comes back when they end.
//
// Where this differs from the first design, on purpose: a ShowBanner while a full-screen advert is
// up is remembered and shown when it ends (it used to be lost); a refresh period that is not a
// positive finite number is 20 s (it used to refresh every frame), one under 5 s is 5 s, and a
// negative rotation interval is 0; interstitials and videos are followed apart, so a video that
// fails while an interstitial is up leaves the banner hidden (one flag for both brought it back over
// the interstitial); the time on screen that retires a cross-promotion banner starts again once it
// passes a period also when the turn had no banner to show (the next banner was dropped after a
// single showing).
//
// Like the other two mechanisms it sees the SDK only through IAdsHost (remote values, the
// cross-promotion banner); the facade makes it as its child object "BannerMechanism" and tells it
// when a full-screen advert shows and ends. Main thread only.
#include <functional>
#include <memory>
#include <utility>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/AdsRun.h"
#include "sdk/ads/Decisions.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk::ads {

class BannerMechanism final : public engine::Component {
 public:
  static constexpr float kDefaultRefreshSeconds = 20;
  // Shorter remote periods would reload and re-show the banner every few frames.
  static constexpr float kMinRefreshSeconds = 5;
  static constexpr double kMaxRefreshSeconds = 1e9;
  using CrossPromoSource = std::function<std::shared_ptr<ICrossPromoAd>()>;

  // Counts the showings that reach the screen into the run's `shows`; `sink` hears each showing's choice (the
  // inspector). Both must outlive the mechanism.
  void Initialize(AdShows& shows, IDecisionSink& sink = NullDecisionSink()) {
    shows_ = &shows;
    sink_ = &sink;
  }
  // A cross-promotion banner appeared.
  engine::Event<> BannerShown;

  IAdsProvider* AdsProvider() const { return adsProvider_; }
  // Where cross-promotion banners come from; the host's (the framework's cross-promotion service)
  // unless set.
  void SetCrossPromoSource(CrossPromoSource source) { crossPromoSource_ = std::move(source); }
  void SetAdsProvider(IAdsProvider* provider);
  void ShowBanner();
  void HideBanner(bool userAction);
  enum class FullscreenKind { Interstitial, Video };
  // Marks a full-screen advert of that kind as up and hides a shown banner without user action; the
  // banner comes back once no full-screen advert of either kind is up. Interstitials and videos are
  // followed apart: a video request that fails while an interstitial is still up (or the other way
  // round) must not bring the banner back over it.
  void FullscreenAdShowed(FullscreenKind kind = FullscreenKind::Interstitial);
  void FullscreenAdOver(FullscreenKind kind);
  bool FullscreenAdUp() const { return interstitialUp_ || videoUp_; }

  bool BannerOnScreen() const { return bannerOnScreen_; }
  bool BannerShouldBeShowed() const { return bannerShouldBeShowed_; }
  bool CrossPromoOnScreen() const { return zorqOnScreen_; }
  int Count() const { return count_; }
  int Interval() const { return interval_; }
  float RefreshSeconds() const { return refreshTimer_; }
  // Showings this run that reached the screen, by source (the network's banner once the adapter
  // announces it, the cross-promotion banner once its web view reports it shown).
  int NetworkShowings() const { return networkShowings_; }
  int CrossPromoShowings() const { return crossPromoShowings_; }

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  void ReadRemoteValues();
  void Report(ads::Outcome outcome, ads::AdSource source, ads::Reason reason, std::string_view detail = {});

  bool bannerOnScreen_ = false;
  bool bannerShouldBeShowed_ = false;
  int count_ = 0;
  int interval_ = 0;
  float timer_ = 0;
  float refreshTimer_ = kDefaultRefreshSeconds;
  bool timerRunning_ = false;
  float zorqBannerTime_ = 0;
  bool zorqOnScreen_ = false;
  bool interstitialUp_ = false;
  bool videoUp_ = false;
  IAdsProvider* adsProvider_ = nullptr;
  engine::Subscription providerSubscription_ = 0;
  CrossPromoSource crossPromoSource_ = [] { return AdsHost::GetCrossPromoAd(CrossPromoUnit::Banner); };
  std::shared_ptr<ICrossPromoAd> currentlyDisplayedCrossPromoBanner_;
  engine::Subscription bannerShownSubscription_ = 0;
  int networkShowings_ = 0;
  int crossPromoShowings_ = 0;
  AdShows* shows_ = nullptr;
  IDecisionSink* sink_ = &NullDecisionSink();
};

}  // namespace sdk::ads
