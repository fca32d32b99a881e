#pragma once
// The adapter of the alternative advert network (the device SDK behind
// platform::outside::IIronSourceSdk). The network loads rewarded videos by itself and announces their
// availability; the adapter loads interstitials (a failed load is not retried here: the next
// readiness question or show starts one) and the banner (a failed load is retried as the mediation
// adapter retries: after 0, 2, 4 … s, at most 30 s apart), shows adverts for a placement unless the
// network caps it, and turns the network's callbacks into IAdsProvider events with the same timing
// as the mediation adapter: interstitial results at once, a rewarded failure at the end of the
// frame, success or cancellation 1 s of real time after the close.
//
// At start it tells the network the player's segment (cancel rate, memory, SDK version, ad source,
// social app installed) and the consent, including the "do_not_sell" flag. Every impression goes to
// the impression tracker (unless "QVSDK_DISABLE_SENDING_IMPRESSION_DATA_IS" is "TRUE") and to
// analytics as "ad_impression".
//
// Lives on the child object "IronSourceProvider" of the facade's object. Main thread only.
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "platform/outside/IronSource.h"
#include "sdk/ads/AdapterParts.h"
#include "sdk/ads/AdsRun.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk::ads {

class AdImpressionTracker;

class IronSourceProvider final : public engine::Component, public IAdsProvider {
 public:
  static constexpr const char* AdMediationName = "IronSource";
  static constexpr const char* DisableImpressionsKey = "QVSDK_DISABLE_SENDING_IMPRESSION_DATA_IS";
  static constexpr const char* SegmentNameKey = "ironsource_segment_custom_property_name";
  static constexpr const char* SegmentValueKey = "ironsource_segment_custom_property_value";

  // The run's counts and collector, for the impression tracker it makes.
  explicit IronSourceProvider(AdsRun& run) : run_(run) {}

  // ids: [the network's app key].
  void Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) override;
  // Only stores the flag; Initialize applies it.
  void SetConsent(bool hasConsent) override { consent_ = hasConsent; }
  void ChangeConsent(bool hasConsent);
  void StartCachingInterstitial() override;
  bool IsInterstitialReady(const std::string& placement) override;
  void ShowAdWithLocation(const std::string& placement) override;
  bool IsVideoAvailable(const std::string& placement) override;
  bool IsVideoShowed() override { return isVideoShowed_; }
  bool IsVideoLoading() const override;
  void ShowVideo(const std::string& placement) override;
  void ShowBanner() override;
  void HideBanner() override;
  std::string Name() const override { return AdMediationName; }

  bool IsAdShowed() const { return isAdShow_; }
  bool IsBannerShowed() const { return isBannerVisible_; }
  bool BannerWanted() const { return bannerShowed_; }

  // The share of rewarded videos closed without their reward, in percent: 0 with no videos shown
  // or none cancelled, 100 when more were cancelled than shown.
  static double CancelPercentage(int showed, int canceled);
  // The segment the network is told at start, in the order given.
  static platform::outside::IronSourceSegment UserSegment();

 protected:
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;

 private:
  void Subscribe();
  void LoadInterstitial();
  void LoadBanner();
  void HideLoadedBanner();
  void OnImpression(const platform::outside::IronSourceImpressionData& data);
  void OnBannerLoaded();
  void OnBannerFailed(const std::string& error);

  platform::outside::IIronSourceSdk* network_ = nullptr;
  AdImpressionTracker* impressionTracker_ = nullptr;
  bool wasRewarded_ = false;
  bool lateRewardWatch_ = false;
  bool isVideoShowed_ = false;
  bool isBannerVisible_ = false;
  bool isBannerCached_ = false;
  bool bannerShowed_ = false;
  bool isBannerCaching_ = false;
  bool consent_ = false;
  bool isAdShow_ = false;
  bool whileCachingInterstitial_ = false;
  std::string lastInterstitialPlacement_;
  std::string lastRewardedPlacement_;
  adapter::BannerRetry bannerRetry_;
  adapter::Subscriptions subscriptions_;
  AdsRun& run_;
};

}  // namespace sdk::ads
