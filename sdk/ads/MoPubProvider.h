#pragma once
// The adapter of the mediation network (the device SDK behind platform::outside::IMediationSdk).
// It loads adverts ahead of need, retries a failed load after 0, 2, 4 … s (a banner's at most 30 s
// apart, one retry at a time), shows adverts on request
// and turns the network's callbacks into IAdsProvider events: interstitial results at once, a
// rewarded failure at the end of the frame, and a finished video's success or cancellation 1 s
// after its close, so a reward callback that comes after the close still counts.
//
// Lives on the child object "MoPubProvider" of the facade's object. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "platform/outside/Mediation.h"
#include "sdk/ads/AdapterParts.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk::ads {

class MoPubProvider final : public engine::Component, public IAdsProvider {
 public:
  static constexpr const char* AdMediationName = "MoPub";
  // Preferences keys shared with the other adapters.
  static constexpr const char* ShowedVideoKey = adapter::ShowedVideoKey;
  static constexpr const char* CanceledVideoKey = adapter::CanceledVideoKey;

  void Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) override;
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
  bool BannerWanted() const { return bannerShowed_; }

 protected:
  void OnDestroy() override;

 private:
  enum class Kind { Rewarded, Interstitial };
  platform::outside::IMediationSdk* Network() const;
  bool NetworkReady() const;
  void Subscribe();
  void OnSdkInitialized();
  void LoadInterstitial();
  void LoadRewarded();
  void LoadBanner();
  void HideLoadedBanner();
  engine::Routine RetryAfterFailure(Kind kind);
  void OnImpression(const std::string& adUnit, const platform::outside::ImpressionData& data);
  void OnBannerLoaded(const std::string& adUnit, float height);
  void OnBannerFailed(const std::string& adUnit, const std::string& error);
  void OnInterstitialFailed(const std::string& adUnit, const std::string& error);
  void OnInterstitialDismissed(const std::string& adUnit);

  platform::outside::IMediationSdk* network_ = nullptr;
  bool wasRewarded_ = false;
  bool isVideoShowed_ = false;
  bool isBannerCached_ = false;
  bool bannerShowed_ = false;
  bool isBannerCaching_ = false;
  bool consent_ = false;
  bool autoInterstitialCaching_ = false;
  bool isAdShow_ = false;
  bool whileCachingInterstitial_ = false;
  bool whileVideoCaching_ = false;
  bool lateRewardWatch_ = false;
  std::string lastInterstitialPlacement_;
  std::string lastRewardedPlacement_;
  int videoFailCount_ = 0;
  int interstitialFailCoint_ = 0;
  std::string rewardedId_, interstitialId_, bannerId_;
  adapter::BannerRetry bannerRetry_;
  adapter::Subscriptions subscriptions_;
};

// The network configuration the adapter starts the mediation SDK with: the ad unit, the mediated
// networks whose parameters are all set, and the log level from "MP_LOG_LEVEL".
class MoPubConfigurator {
 public:
  static platform::outside::MediationConfiguration GetConfiguration(const std::string& adUnitId);
};

}  // namespace sdk::ads
