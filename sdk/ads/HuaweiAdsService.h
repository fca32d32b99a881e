#pragma once
// The adapter of the publisher's Huawei advert plugin (com.tarvolo.plugins.huawei.ads.HuaweiAds),
// chosen on the Huawei storefront. It keeps the contract of a network that loads when asked
// (RequestLoadingAdapter.h) exactly as the mediation adapter does: the same retries after 0, 2,
// 4 … s, interstitial results at once, a rewarded failure at the end of the frame, success or
// cancellation 1 s after a video's close, the same counters and the same banner.
//
// Created without ids: the ad ids are the parameters "HUAWEI_ADS_INTERSTITIAL_ID",
// "HUAWEI_ADS_VIDEO_ID" and "HUAWEI_ADS_BANNER_ID", and "HUAWEI_ADS_TEST_MODE" exactly "TRUE" starts
// the plugin in test mode. Once the plugin has started, the first interstitial (with automatic
// caching) and the first video load after STARTING_INTERSTITIAL_LOAD_DELAY and
// STARTING_VIDEO_LOAD_DELAY. The plugin answers with messages to this component's object,
// "HuaweiAdsService". With "HUAWEI_ADS_FALLBACK_VIDEO_TO_INTERSTITIAL" exactly "TRUE"
// (ShouldFallbackVideoToInterstitial), a rewarded request the plugin has no video for is answered by
// a loaded interstitial, rewarded once it closes. The plugin reports impressions without revenue:
// each is an "ad_impression" event of value 0, and nothing goes to the impression collector.
//
// A device without the plugin's class leaves every operation a no-op (logged once). Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Java.h"
#include "sdk/ads/RequestLoadingAdapter.h"

namespace sdk::ads {

class HuaweiAdsService final : public adapter::RequestLoadingAdapter {
 public:
  static constexpr const char* AdMediationName = "Huawei";
  static constexpr const char* ObjectName = "HuaweiAdsService";
  static constexpr const char* InspectorAdapterName = "HuaweiAds";
  static constexpr const char* PluginClass = "com.tarvolo.plugins.huawei.ads.HuaweiAds";
  static constexpr const char* InterstitialIdKey = "HUAWEI_ADS_INTERSTITIAL_ID";
  static constexpr const char* VideoIdKey = "HUAWEI_ADS_VIDEO_ID";
  static constexpr const char* BannerIdKey = "HUAWEI_ADS_BANNER_ID";
  static constexpr const char* TestModeKey = "HUAWEI_ADS_TEST_MODE";
  static constexpr const char* FallbackKey = "HUAWEI_ADS_FALLBACK_VIDEO_TO_INTERSTITIAL";
  static constexpr float STARTING_INTERSTITIAL_LOAD_DELAY = 0.5f;
  static constexpr float STARTING_VIDEO_LOAD_DELAY = 0.5f;

  // `ids` is not used: the facade creates this adapter without any.
  void Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) override;
  // Only stores the flag; Initialize tells the plugin.
  void SetConsent(bool hasConsent) override { consent_ = hasConsent; }
  bool IsVideoAvailable(const std::string& placement) override;
  void ShowVideo(const std::string& placement) override;
  std::string Name() const override { return AdMediationName; }
  std::string InspectorName() const override { return InspectorAdapterName; }

  bool ShouldFallbackVideoToInterstitial() const { return shouldFallbackVideoToInterstitial_; }
  void SetShouldFallbackVideoToInterstitial(bool fallback) { shouldFallbackVideoToInterstitial_ = fallback; }
  bool TestMode() const { return testMode_; }

  // The plugin's answers, as the engine's bridge delivers them.
  void OnNativeMessage(std::string_view method, const std::string& argument) override;

 protected:
  bool NetworkPresent() const override { return pluginAvailable_; }
  bool NetworkReady() const override { return pluginAvailable_ && pluginInitialized_; }
  void NetworkRequestInterstitial() override { Call("loadInterstitial", {interstitialId_}); }
  bool NetworkHasInterstitial() const override { return Ask("isInterstitialLoaded"); }
  void NetworkShowInterstitial() override { Call("showInterstitial"); }
  void NetworkRequestRewarded() override { Call("loadRewarded", {videoId_}); }
  bool NetworkHasRewarded() const override { return Ask("isRewardedLoaded"); }
  void NetworkShowRewarded() override { Call("showRewarded"); }
  void NetworkRequestBanner() override;
  void NetworkSetBannerVisible(bool visible) override { Call("setBannerVisible", {visible}); }
  void NetworkDestroyBanner() override { Call("destroyBanner"); }

 private:
  // A call into the plugin; a failing one is logged and leaves the plugin unavailable.
  void Call(const char* method, std::initializer_list<platform::JavaValue> args = {}) const;
  bool Ask(const char* method) const;
  void OnImpression(const std::string& argument);

  mutable bool pluginAvailable_ = false;
  bool pluginInitialized_ = false;
  bool consent_ = false;
  bool testMode_ = false;
  bool shouldFallbackVideoToInterstitial_ = false;
  std::string interstitialId_, videoId_, bannerId_;
};

}  // namespace sdk::ads
