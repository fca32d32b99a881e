/*
 * Connects the mediation SDK to the loading and showing rules of the base class. Initialize stores
 * the unit ids, makes the impression tracker, listens to the network and then starts it with a
 * configuration built from AdsHost parameters. When the network reports its start, it is told the
 * consent first and the first loads follow. Load and show events go on to the base's On… methods,
 * while impressions become a tracker record and an analytics event here. SetConsent has to come
 * before Initialize for the consent to count throughout the start.
 */
#include "sdk/ads/MoPubProvider.h"

#include <nlohmann/json.hpp>

#include "framework/logging/Log.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/AdImpressionTracker.h"
#include "sdk/ads/AdsHost.h"

namespace sdk::ads {

using framework::logging::Log;
using platform::outside::OutsideSdks;

// The ids are taken by position: rewarded, interstitial, banner. A shorter list leaves the
// remaining ids as they were, empty on a first call; further entries are ignored.
void MoPubProvider::Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) {
  Log::Info("START Init MoPub");
  network_ = OutsideSdks::Mediation();
  if (ids.size() > 0) rewardedId_ = ids[0];
  if (ids.size() > 1) interstitialId_ = ids[1];
  if (ids.size() > 2) bannerId_ = ids[2];
  autoInterstitialCaching_ = autoInterstitialCaching;
  // Made before the check for the network, so the tracker exists without the SDK too. OnImpression
  // finds the object by this name, so the two strings must stay the same.
  auto* trackerObject = engine::GameObject::Create("AdImpressionTracker", &GetGameObject());
  trackerObject->AddComponent<AdImpressionTracker>()->Initialize(run_);
  if (!network_) {
    // Without the network's SDK in the build every operation stays a no-op.
    Log::Error("MoPub SDK is not available on this device");
    DecisionSink().Adapter(AdMediationName, "unavailable", "the network's SDK is not on this device");
    return;
  }
  // Listening comes before InitializeSdk, so a start event raised during that call is not missed;
  // without OnSdkInitialized no consent would be passed on and no first load would begin.
  Subscribe();
  if (consent_) ChangeConsent(true);
  if (auto* attribution = OutsideSdks::Attribution()) attribution->StartAdRevenue({AdMediationName});
  network_->LoadPlugins({bannerId_, interstitialId_, rewardedId_});
  network_->InitializeSdk(MoPubConfigurator::GetConfiguration(rewardedId_));
  Log::Info("END Init MoPub");
}

// Acts on a grant alone: false changes nothing, and consent_ is left as SetConsent put it, so what
// OnSdkInitialized sends does not depend on this call.
void MoPubProvider::ChangeConsent(bool hasConsent) {
  if (hasConsent) adapter::SetAudienceNetworkDataProcessing(DecisionSink());
}

// The handlers capture this, so the subscriptions must not outlive the component; OnDestroy clears
// them. Load and show handlers drop the unit id, because the adapter holds one unit per format.
void MoPubProvider::Subscribe() {
  auto& n = *network_;
  auto& s = subscriptions_;
  s.Listen(n.SdkInitialized, [this] { OnSdkInitialized(); });
  s.Listen(n.ImpressionTracked, [this](const std::string& unit, const platform::outside::ImpressionData& d) {
    OnImpression(unit, d);
  });
  s.Listen(n.RewardedVideoShown, [this](const std::string&) { OnRewardedShown(); });
  s.Listen(n.RewardedVideoReceivedReward, [this](const std::string&) { OnRewarded(); });
  s.Listen(n.RewardedVideoClosed, [this](const std::string&) { OnRewardedClosed(); });
  s.Listen(n.RewardedVideoExpired, [this](const std::string&) { OnRewardedExpired(); });
  s.Listen(n.RewardedVideoLoaded, [this](const std::string&) { OnRewardedLoaded(); });
  s.Listen(n.RewardedVideoFailed,
           [this](const std::string&, const std::string& error) { OnRewardedLoadFailed(error); });
  s.Listen(n.RewardedVideoFailedToPlay,
           [this](const std::string&, const std::string& error) { OnRewardedFailedToPlay(error); });
  s.Listen(n.InterstitialLoaded, [this](const std::string&) { OnInterstitialLoaded(); });
  s.Listen(n.InterstitialDismissed, [this](const std::string&) { OnInterstitialDismissed(); });
  s.Listen(n.InterstitialShown, [this](const std::string&) { OnInterstitialShown(); });
  s.Listen(n.InterstitialClicked, [this](const std::string&) { OnInterstitialClicked(); });
  s.Listen(n.InterstitialFailed,
           [this](const std::string&, const std::string& error) { OnInterstitialFailed(error); });
  s.Listen(n.InterstitialExpired, [this](const std::string&) { OnInterstitialExpired(); });
  s.Listen(n.BannerLoaded, [this](const std::string&, float) { OnBannerLoaded(); });
  s.Listen(n.BannerFailed, [this](const std::string&, const std::string& error) { OnBannerFailed(error); });
  s.Listen(n.BannerClicked, [this](const std::string&) { OnBannerClicked(); });
}

void MoPubProvider::OnDestroy() {
  subscriptions_.Clear();
}

void MoPubProvider::OnSdkInitialized() {
  // Consent is settled before OnNetworkReady, because that call requests a rewarded video at once
  // and the request should already run under the user's choice.
  if (consent_) {
    network_->GrantConsent();
  } else {
    network_->RevokeConsent();
  }
  DecisionSink().Adapter(AdMediationName, "ready");
  DecisionSink().ConsentSignal(AdMediationName, "partner consent", consent_ ? "granted" : "revoked");
  OnNetworkReady(0, 0);
}

// --- impressions

void MoPubProvider::OnImpression(const std::string&, const platform::outside::ImpressionData& data) {
  if (auto* object = GetGameObject().FindChild("AdImpressionTracker"))
    if (auto* tracker = object->GetComponent<AdImpressionTracker>()) {
      nlohmann::json record = tracker->NewRecord();
      tracker->SetField(record, "adunit_id", data.adUnitId);
      tracker->SetField(record, "adunit_name", data.adUnitName);
      tracker->SetField(record, "adunit_format", data.adUnitFormat);
      tracker->SetField(record, "network_name", data.networkName);
      tracker->SetField(record, "currency", data.currency);
      // An impression without revenue gets no publisher_revenue field, so its record differs from
      // one that earned 0; the analytics event below sends 0.0 in both cases.
      if (data.publisherRevenue) tracker->SetField(record, "publisher_revenue", *data.publisherRevenue);
      tracker->TrackImpression(std::move(record), std::string(AdMediationName), data.publisherRevenue);
    }
  // Built once and refilled for each impression. The values handed to Refill stand in the order of
  // these keys, so adding or moving a key means changing both lists.
  static EventParameters impression{{"ad_platform", std::string()}, {"ad_source", std::string()},
                                     {"ad_format", std::string()},   {"ad_unit_name", std::string()},
                                     {"currency", std::string()},    {"value", 0.0}};
  AdsHost::LogEvent("ad_impression",
                    Refill(impression, {AdMediationName, data.networkName, data.adUnitFormat, data.adUnitName,
                                        data.currency, data.publisherRevenue.value_or(0.0)}));
}

// --- configuration

namespace {
struct NetworkEntry {
  const char* className;
  std::vector<std::pair<const char*, const char*>> options;  // option key <- parameter
};
}  // namespace

platform::outside::MediationConfiguration MoPubConfigurator::GetConfiguration(const std::string& adUnitId) {
  static const NetworkEntry kNetworks[] = {
      {"com.fyber.mediation.mopub.FyberAdapterConfiguration", {{"KEY_FYBER_APP_ID", "Fyber_AppId"}}},
      {"com.mopub.mobileads.AdColonyAdapterConfiguration",
       {{"appId", "AdColony_appId"}, {"allZoneIds", "adColony_allZoneIds"}}},
      {"com.mopub.mobileads.AppLovinAdapterConfiguration", {{"sdk_key", "AppLovin_id"}}},
      {"com.mopub.mobileads.ChartboostAdapterConfiguration",
       {{"appId", "ChartBoost_id"}, {"appSignature", "ChartBoost_signature"}}},
      {"com.mopub.mobileads.PangleAdapterConfiguration", {{"app_id", "Pangle_id"}}},
      {"com.mopub.mobileads.TapjoyAdapterConfiguration", {{"sdkKey", "Tapjoy_sdk_key"}}},
      {"com.mopub.mobileads.VungleAdapterConfiguration", {{"appId", "Vungle_id"}}},
      {"com.mopub.mobileads.IronSourceAdapterConfiguration", {{"applicationKey", "IronSource_moPub_id"}}},
  };
  platform::outside::MediationConfiguration configuration;
  configuration.adUnitId = adUnitId;
  configuration.allowLegitimateInterest = false;
  for (const NetworkEntry& entry : kNetworks) {
    if (std::string_view(entry.className).find("AppLovin") != std::string_view::npos)
      Log::Info("MoPubConfiguration :: AddAppLovinIfPossible");
    platform::outside::MediatedNetwork network{entry.className, {}};
    // A network goes in with all its options or not at all. With AdColony_appId set and
    // adColony_allZoneIds empty, the first option is stored, the second ends the loop with
    // complete false, and the half-filled entry is dropped.
    bool complete = true;
    for (const auto& [option, parameter] : entry.options) {
      std::string value = AdsHost::GetParameter(parameter);
      if (value.empty()) {
        complete = false;
        break;
      }
      network.options.emplace(option, std::move(value));
    }
    if (!complete) continue;
    Log::Info(std::string("MoPubConfiguration :: AddProividerIfPossible :: ") + entry.className);
    configuration.networks.push_back(std::move(network));
  }
  const std::string level = AdsHost::GetParameter("MP_LOG_LEVEL");
  // The match is exact and case-sensitive: "Debug" gives Debug, while "debug", an empty value or
  // other text gives None.
  configuration.logLevel = level == "Info"    ? platform::outside::MediationLogLevel::Info
                           : level == "Debug" ? platform::outside::MediationLogLevel::Debug
                                              : platform::outside::MediationLogLevel::None;
  return configuration;
}

}  // namespace sdk::ads
