/*
 * Drives the Huawei advert plugin through static Java calls and passes its answers on to the
 * request-loading base class. Initialize reads the parameters and starts the plugin; Call and Ask
 * carry operations and questions to it, and its replies come back by name through OnNativeMessage,
 * which picks the handler. The network counts as ready only after "OnInitialized" has arrived and
 * while no Java call has failed. A Java exception in either helper clears the shared
 * pluginAvailable_ flag, after which both return without calling Java.
 */
#include "sdk/ads/HuaweiAdsService.h"

#include <utility>

#include "engine/BoundedInput.h"
#include "framework/logging/Log.h"
#include "sdk/ads/AdsHost.h"

namespace sdk::ads {

using framework::logging::Log;

namespace {
// An impression report is a small object of texts.
constexpr std::size_t kMaxImpressionBytes = 4096;
}  // namespace

void HuaweiAdsService::Initialize(const std::vector<std::string>&, bool autoInterstitialCaching) {
  Log::Info("START Init Huawei Ads");
  autoInterstitialCaching_ = autoInterstitialCaching;
  interstitialId_ = AdsHost::GetParameter(InterstitialIdKey);
  videoId_ = AdsHost::GetParameter(VideoIdKey);
  bannerId_ = AdsHost::GetParameter(BannerIdKey);
  testMode_ = AdsHost::GetParameter(TestModeKey) == "TRUE";
  shouldFallbackVideoToInterstitial_ = AdsHost::GetParameter(FallbackKey) == "TRUE";
  // A missing id is only logged; the plugin is still started, and requests of that format carry an
  // empty id.
  for (const auto* key : {InterstitialIdKey, VideoIdKey, BannerIdKey})
    if (AdsHost::GetParameter(key).empty())
      Log::Error(std::string("HuaweiAdsService :: no \"") + key + "\" in the configuration");
  // Must be set before the first Call, which returns at once while the flag is false.
  pluginAvailable_ = true;
  Call("init", {std::string(ObjectName), testMode_});
  // Sends the flag stored by SetConsent, so the consent has to be set before Initialize for the
  // plugin to receive it here.
  Call("setConsent", {consent_});
  // Call swallows the Java exception and clears the flag, so this test is how a failure of either
  // call above shows.
  if (pluginAvailable_) {
    DecisionSink().ConsentSignal(InspectorAdapterName, "personalized", consent_ ? "true" : "false");
  } else {
    DecisionSink().Adapter(InspectorAdapterName, "unavailable", "the plugin is not on this device");
  }
  Log::Info("END Init Huawei Ads");
}

// Any JavaException turns the plugin off, whichever method raised it, until Initialize sets the
// flag again. The early return is also what keeps the error from being logged on each later call.
// The method is const, with a mutable flag, like Ask, which the const readiness queries need.
void HuaweiAdsService::Call(const char* method, std::initializer_list<platform::JavaValue> args) const {
  if (!pluginAvailable_) return;
  try {
    platform::Java::CallStatic(PluginClass, method, args);
  } catch (const platform::JavaException& e) {
    // Without the plugin in the build every operation stays a no-op.
    pluginAvailable_ = false;
    Log::Error(std::string("Huawei Ads plugin is not available on this device: ") + e.what());
  }
}

bool HuaweiAdsService::Ask(const char* method) const {
  if (!pluginAvailable_) return false;
  try {
    const platform::JavaValue answer = platform::Java::CallStatic(PluginClass, method);
    // An answer that is not a boolean counts as "not loaded".
    return answer.IsBool() && answer.AsBool();
  } catch (const platform::JavaException& e) {
    pluginAvailable_ = false;
    Log::Error(std::string("Huawei Ads plugin is not available on this device: ") + e.what());
    return false;
  }
}

void HuaweiAdsService::NetworkRequestBanner() {
  Call("loadBanner", {bannerId_, std::string("BANNER_SIZE_320_50"), std::string("bottom")});
}

// [SECTION] The plugin's answers

void HuaweiAdsService::OnNativeMessage(std::string_view method, const std::string& argument) {
  if (method == "OnInitialized") {
    // A repeated message is dropped, so the starting loads are not scheduled twice. The flag is
    // already set when OnNetworkReady runs, so NetworkReady() can answer true inside it.
    if (std::exchange(pluginInitialized_, true)) return;
    DecisionSink().Adapter(InspectorAdapterName, "ready");
    OnNetworkReady(STARTING_INTERSTITIAL_LOAD_DELAY, STARTING_VIDEO_LOAD_DELAY);
  } else if (method == "OnInterstitialLoaded") {
    OnInterstitialLoaded();
  } else if (method == "OnInterstitialFailedToLoad" || method == "OnInterstitialFailedToShow") {
    OnInterstitialFailed(argument);
  } else if (method == "OnInterstitialOpened") {
    OnInterstitialShown();
  } else if (method == "OnInterstitialClicked") {
    OnInterstitialClicked();
  } else if (method == "OnInterstitialClosed") {
    OnInterstitialDismissed();
  } else if (method == "OnInterstitialExpired") {
    OnInterstitialExpired();
  } else if (method == "OnRewardedLoaded") {
    OnRewardedLoaded();
  } else if (method == "OnRewardedFailedToLoad") {
    OnRewardedLoadFailed(argument);
  } else if (method == "OnRewardedFailedToShow") {
    OnRewardedFailedToPlay(argument);
  } else if (method == "OnRewardedOpened") {
    OnRewardedShown();
  } else if (method == "OnRewarded") {
    OnRewarded();
  } else if (method == "OnRewardedClicked") {
    VideoClickEvent.Invoke();
  } else if (method == "OnRewardedClosed") {
    OnRewardedClosed();
  } else if (method == "OnRewardedExpired") {
    OnRewardedExpired();
  } else if (method == "OnBannerLoaded") {
    OnBannerLoaded();
  } else if (method == "OnBannerFailedToLoad") {
    OnBannerFailed(argument);
  } else if (method == "OnBannerClicked") {
    OnBannerClicked();
  } else if (method == "OnAdImpression") {
    OnImpression(argument);
  } else {
    Log::Warning("HuaweiAdsService :: unknown message from the plugin: " + std::string(method));
  }
}

void HuaweiAdsService::OnImpression(const std::string& argument) {
  const auto report = engine::ParseFlatJson(argument, kMaxImpressionBytes);
  if (!report || !report->is_object()) {
    Log::Warning("HuaweiAdsService :: an impression report that is no JSON object is ignored");
    return;
  }
  // A key that is missing or holds something other than a string gives an empty text, so an
  // incomplete report is still logged as an event.
  const auto text = [&](const char* key) {
    const auto it = report->find(key);
    return it != report->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  AdsHost::LogEvent("ad_impression", {{"ad_platform", std::string(AdMediationName)},
                                      {"ad_source", std::string("Huawei Ads")},
                                      {"ad_format", text("adType")},
                                      {"ad_unit_name", text("adId")},
                                      {"currency", std::string("USD")},
                                      {"value", 0.0}});
}

// [SECTION] Rewarded videos, with the interstitial standing in when asked to

bool HuaweiAdsService::IsVideoAvailable(const std::string& placement) {
  if (RequestLoadingAdapter::IsVideoAvailable(placement)) return true;
  // An interstitial can answer for the video only while no advert is on screen. The plugin is
  // asked last, so the call into Java is made only when the cheaper conditions hold.
  return shouldFallbackVideoToInterstitial_ && NetworkReady() && !IsAdShowed() && NetworkHasInterstitial();
}

void HuaweiAdsService::ShowVideo(const std::string& placement) {
  // The conditions run in order, and ShowInterstitialAsVideo, which acts, comes last: it is tried
  // only with the fallback on, the network ready and no video loaded. If it returns false, the
  // request goes the ordinary way below.
  if (shouldFallbackVideoToInterstitial_ && NetworkReady() && !NetworkHasRewarded() &&
      ShowInterstitialAsVideo(placement)) {
    // The interstitial has taken this request, so a video is loaded for a later one. Returning
    // here keeps the base class from handling the same request a second time.
    LoadRewarded();
    return;
  }
  RequestLoadingAdapter::ShowVideo(placement);
}

}  // namespace sdk::ads
