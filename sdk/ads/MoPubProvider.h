#pragma once
// The adapter of the mediation network (the device SDK behind platform::outside::IMediationSdk),
// keeping the contract of a network that loads when asked (RequestLoadingAdapter.h): loads ahead,
// retries after 0, 2, 4 … s, interstitial results at once, a rewarded failure at the end of the
// frame, a finished video's success or cancellation 1 s after its close. Here: the network's start
// with its configuration and plugins, partner consent, and each impression's revenue to the
// impression tracker and to analytics.
//
// Lives on the child object "MoPubProvider" of the facade's object. Main thread only.
#include <string>
#include <vector>

#include "platform/outside/Mediation.h"
#include "sdk/ads/AdsRun.h"
#include "sdk/ads/RequestLoadingAdapter.h"

namespace sdk::ads {

class MoPubProvider final : public adapter::RequestLoadingAdapter {
 public:
  static constexpr const char* AdMediationName = "MoPub";

  // The run's counts and collector, for the impression tracker it makes.
  explicit MoPubProvider(AdsRun& run) : run_(run) {}

  void Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) override;
  void SetConsent(bool hasConsent) override { consent_ = hasConsent; }
  void ChangeConsent(bool hasConsent);
  std::string Name() const override { return AdMediationName; }

 protected:
  void OnDestroy() override;

  bool NetworkPresent() const override { return network_ != nullptr; }
  bool NetworkReady() const override { return network_ && network_->IsSdkInitialized(); }
  void NetworkRequestInterstitial() override { network_->RequestInterstitial(interstitialId_); }
  bool NetworkHasInterstitial() const override { return network_->IsInterstitialReady(interstitialId_); }
  void NetworkShowInterstitial() override { network_->ShowInterstitial(interstitialId_); }
  void NetworkRequestRewarded() override { network_->RequestRewardedVideo(rewardedId_); }
  bool NetworkHasRewarded() const override { return network_->HasRewardedVideo(rewardedId_); }
  void NetworkShowRewarded() override { network_->ShowRewardedVideo(rewardedId_); }
  void NetworkRequestBanner() override { network_->RequestBanner(bannerId_); }
  void NetworkSetBannerVisible(bool visible) override { network_->ShowBanner(bannerId_, visible); }
  void NetworkDestroyBanner() override { network_->DestroyBanner(bannerId_); }

 private:
  void Subscribe();
  void OnSdkInitialized();
  void OnImpression(const std::string& adUnit, const platform::outside::ImpressionData& data);

  platform::outside::IMediationSdk* network_ = nullptr;
  bool consent_ = false;
  std::string rewardedId_, interstitialId_, bannerId_;
  adapter::Subscriptions subscriptions_;
  AdsRun& run_;
};

// The network configuration the adapter starts the mediation SDK with: the ad unit, the mediated
// networks whose parameters are all set, and the log level from "MP_LOG_LEVEL".
class MoPubConfigurator {
 public:
  static platform::outside::MediationConfiguration GetConfiguration(const std::string& adUnitId);
};

}  // namespace sdk::ads
