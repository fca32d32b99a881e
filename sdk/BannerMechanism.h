#pragma once
// The banner at the bottom of the screen while the game wants one: the advert network's banner, or
// on every n-th showing ("ZorqBannerInterval") the publisher's cross-promotion banner, refreshed
// after "BannerRefreshTime" seconds of real time when the two take turns. Full-screen adverts hide
// it; it comes back when they end.
//
// Where this differs from the first design, on purpose: a ShowBanner while a full-screen advert is
// up is remembered and shown when it ends (it used to be lost); a refresh period that is not a
// positive finite number is 20 s (it used to refresh every frame); interstitials and videos are
// followed apart, so a video that fails while an interstitial is up leaves the banner hidden (one
// flag for both brought it back over the interstitial).
//
// The facade makes it as its child object "BannerMechanism". Main thread only.
#include <memory>
#include <utility>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "sdk/ads/IAdsProvider.h"

namespace framework::crosspromo {
class IAd;
}

namespace sdk {

class BannerMechanism final : public engine::Component {
 public:
  static constexpr float kDefaultRefreshSeconds = 20;

  static BannerMechanism* Instance() { return instance_; }
  // A cross-promotion banner appeared.
  engine::Event<> BannerShown;

  ads::IAdsProvider* AdsProvider() const { return adsProvider_; }
  void SetAdsProvider(ads::IAdsProvider* provider);
  void ShowBanner();
  void HideBanner(bool userAction);
  enum class FullscreenKind { Interstitial, Video };
  // Marks a full-screen advert of that kind as up and hides a shown banner without user action; the
  // banner comes back once no full-screen advert of either kind is up.
  void FullscreenAdShowed(FullscreenKind kind = FullscreenKind::Interstitial);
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
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnFullscreenAdOver(FullscreenKind kind);
  void ReadRemoteValues();

  static inline BannerMechanism* instance_ = nullptr;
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
  ads::IAdsProvider* adsProvider_ = nullptr;
  engine::Subscription providerSubscription_ = 0;
  std::shared_ptr<framework::crosspromo::IAd> currentlyDisplayedCrossPromoBanner_;
  engine::Subscription bannerShownSubscription_ = 0;
  std::vector<std::pair<engine::Event<>*, engine::Subscription>> facadeSubscriptions_;
  bool networkShowingPending_ = false;
  int networkShowings_ = 0;
  int crossPromoShowings_ = 0;
};

}  // namespace sdk
