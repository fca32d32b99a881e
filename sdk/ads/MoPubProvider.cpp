#include "sdk/ads/MoPubProvider.h"

#include <nlohmann/json.hpp>

#include "sdk/ads/AdImpressionTracker.h"

#include "framework/logging/Log.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads {

using framework::logging::Log;
using platform::outside::OutsideSdks;

using adapter::AtEndOfFrame;
using adapter::ReportSupply;

platform::outside::IMediationSdk* MoPubProvider::Network() const {
  return network_;
}

bool MoPubProvider::NetworkReady() const {
  return network_ && network_->IsSdkInitialized();
}

void MoPubProvider::Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) {
  Log::Info("START Init MoPub");
  network_ = OutsideSdks::Mediation();
  if (ids.size() > 0) rewardedId_ = ids[0];
  if (ids.size() > 1) interstitialId_ = ids[1];
  if (ids.size() > 2) bannerId_ = ids[2];
  autoInterstitialCaching_ = autoInterstitialCaching;
  auto* trackerObject = engine::GameObject::Create("AdImpressionTracker", &GetGameObject());
  trackerObject->AddComponent<AdImpressionTracker>()->Initialize();
  if (!network_) {
    // Without the network's SDK in the build every operation stays a no-op.
    Log::Error("MoPub SDK is not available on this device");
    DecisionSink().Adapter(AdMediationName, "unavailable", "the network's SDK is not on this device");
    return;
  }
  Subscribe();
  if (consent_) ChangeConsent(true);
  if (auto* attribution = OutsideSdks::Attribution()) attribution->StartAdRevenue({AdMediationName});
  network_->LoadPlugins({bannerId_, interstitialId_, rewardedId_});
  network_->InitializeSdk(MoPubConfigurator::GetConfiguration(rewardedId_));
  Log::Info("END Init MoPub");
}

void MoPubProvider::ChangeConsent(bool hasConsent) {
  if (hasConsent) adapter::SetAudienceNetworkDataProcessing(DecisionSink());
}

void MoPubProvider::Subscribe() {
  auto& n = *network_;
  auto Listen = [this](auto& event, auto&& handler) {
    subscriptions_.Listen(event, std::forward<decltype(handler)>(handler));
  };
  Listen(n.SdkInitialized, [this] { OnSdkInitialized(); });
  Listen(n.ImpressionTracked,
         [this](const std::string& unit, const platform::outside::ImpressionData& d) { OnImpression(unit, d); });
  Listen(n.RewardedVideoShown, [this](const std::string&) { VideoDisplayEvent.Invoke(lastRewardedPlacement_); });
  Listen(n.RewardedVideoReceivedReward, [this](const std::string&) {
    wasRewarded_ = true;
    adapter::NoteReward(*this, lateRewardWatch_);
  });
  Listen(n.RewardedVideoClosed, [this](const std::string&) {
    isVideoShowed_ = false;
    StartRoutine(AtEndOfFrame([this] {
      StartRoutine(adapter::VideoEndWait(wasRewarded_, *this, lateRewardWatch_));
      LoadRewarded();
    }));
  });
  Listen(n.RewardedVideoExpired, [this](const std::string&) {
    ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Expired);
    LoadRewarded();
  });
  Listen(n.RewardedVideoLoaded, [this](const std::string&) {
    videoFailCount_ = 0;
    whileVideoCaching_ = false;
    ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Filled);
    VideoCachedSuccessfulEvent.Invoke();
  });
  Listen(n.RewardedVideoFailed, [this](const std::string&, const std::string& error) {
    whileVideoCaching_ = false;
    ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Failed, error,
                 adapter::RetryDelaySeconds(videoFailCount_));
    VideoCachedFailEvent.Invoke();
    StartRoutine(RetryAfterFailure(Kind::Rewarded));
  });
  Listen(n.RewardedVideoFailedToPlay, [this](const std::string&, const std::string& error) {
    ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::ShowFailed, error);
    isVideoShowed_ = false;
    StartRoutine(AtEndOfFrame([this] { VideoFailEvent.Invoke(lastRewardedPlacement_); }));
    AddToStoredCount(ShowedVideoKey, -1);
  });
  Listen(n.InterstitialLoaded, [this](const std::string&) {
    interstitialFailCoint_ = 0;
    whileCachingInterstitial_ = false;
    ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Filled);
    InterstitialCachedSuccessfulEvent.Invoke();
  });
  Listen(n.InterstitialDismissed, [this](const std::string& unit) { OnInterstitialDismissed(unit); });
  Listen(n.InterstitialShown,
         [this](const std::string&) { InterstitialDisplayEvent.Invoke(lastInterstitialPlacement_); });
  Listen(n.InterstitialClicked, [this](const std::string&) { InterstitialClickedEvent.Invoke(); });
  Listen(n.InterstitialFailed,
         [this](const std::string& unit, const std::string& error) { OnInterstitialFailed(unit, error); });
  Listen(n.InterstitialExpired, [this](const std::string&) {
    ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Expired);
    LoadInterstitial();
  });
  Listen(n.BannerLoaded, [this](const std::string& unit, float height) { OnBannerLoaded(unit, height); });
  Listen(n.BannerFailed,
         [this](const std::string& unit, const std::string& error) { OnBannerFailed(unit, error); });
  Listen(n.BannerClicked, [this](const std::string&) { ClickOnBannerEvent.Invoke(AdMediationName); });
}

void MoPubProvider::OnDestroy() {
  subscriptions_.Clear();
}

void MoPubProvider::OnSdkInitialized() {
  if (consent_) {
    network_->GrantConsent();
  } else {
    network_->RevokeConsent();
  }
  DecisionSink().Adapter(AdMediationName, "ready");
  DecisionSink().ConsentSignal(AdMediationName, "partner consent", consent_ ? "granted" : "revoked");
  if (autoInterstitialCaching_) StartRoutine(AtEndOfFrame([this] { LoadInterstitial(); }));
  LoadRewarded();
}

// --- loading

void MoPubProvider::LoadInterstitial() {
  if (!NetworkReady() || whileCachingInterstitial_) return;
  GetInterstitialRequestEvent.Invoke();
  whileCachingInterstitial_ = true;
  ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Requested);
  network_->RequestInterstitial(interstitialId_);
}

void MoPubProvider::LoadRewarded() {
  if (!NetworkReady() || whileVideoCaching_) return;
  whileVideoCaching_ = true;
  ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Requested);
  network_->RequestRewardedVideo(rewardedId_);
}

engine::Routine MoPubProvider::RetryAfterFailure(Kind kind) {
  int& count = kind == Kind::Rewarded ? videoFailCount_ : interstitialFailCoint_;
  co_await engine::SecondsRealtime(adapter::RetryDelaySeconds(count));
  ++count;
  if (kind == Kind::Rewarded) {
    LoadRewarded();
  } else {
    LoadInterstitial();
  }
}

// --- interstitials

bool MoPubProvider::IsInterstitialReady(const std::string&) {
  if (!NetworkReady()) return false;
  if (network_->IsInterstitialReady(interstitialId_)) return true;
  LoadInterstitial();
  return false;
}

void MoPubProvider::StartCachingInterstitial() {
  if (NetworkReady() && !network_->IsInterstitialReady(interstitialId_)) LoadInterstitial();
}

void MoPubProvider::ShowAdWithLocation(const std::string& placement) {
  if (!NetworkReady() || isAdShow_) return;
  if (network_->IsInterstitialReady(interstitialId_)) {
    isAdShow_ = true;
    lastInterstitialPlacement_ = placement;
    network_->ShowInterstitial(interstitialId_);
  } else {
    LoadInterstitial();
  }
}

void MoPubProvider::OnInterstitialDismissed(const std::string&) {
  if (isAdShow_) {
    isAdShow_ = false;
    EndOfAdEvent.Invoke();
    LoadInterstitial();
  } else {
    whileCachingInterstitial_ = false;
    InterstitialCachedFailEvent.Invoke();
  }
}

void MoPubProvider::OnInterstitialFailed(const std::string&, const std::string& error) {
  if (isAdShow_) {
    ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::ShowFailed, error);
    isAdShow_ = false;
    AdFailEvent.Invoke();
    LoadInterstitial();
  } else {
    whileCachingInterstitial_ = false;
    ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Failed, error,
                 adapter::RetryDelaySeconds(interstitialFailCoint_));
    InterstitialCachedFailEvent.Invoke();
    StartRoutine(RetryAfterFailure(Kind::Interstitial));
  }
}

// --- rewarded videos

bool MoPubProvider::IsVideoAvailable(const std::string&) {
  if (!NetworkReady()) return false;
  if (network_->HasRewardedVideo(rewardedId_)) return true;
  LoadRewarded();
  return false;
}

// A network that is still starting loads a video as soon as it is ready, so one is on its way then too.
bool MoPubProvider::IsVideoLoading() const {
  return network_ && (!network_->IsSdkInitialized() || whileVideoCaching_);
}

void MoPubProvider::ShowVideo(const std::string& placement) {
  if (!NetworkReady()) return;
  lastRewardedPlacement_ = placement;
  if (!IsVideoAvailable(placement)) {
    StartRoutine(AtEndOfFrame([this, placement] { VideoFailEvent.Invoke(placement); }));
    return;
  }
  isVideoShowed_ = true;
  GetVideoRequestEvent.Invoke();
  wasRewarded_ = false;
  lateRewardWatch_ = false;
  AddToStoredCount(ShowedVideoKey, 1);
  network_->ShowRewardedVideo(rewardedId_);
}

// --- banner

void MoPubProvider::ShowBanner() {
  if (!NetworkReady()) return;
  bannerShowed_ = true;
  // A load on its way or a retry waiting brings the banner; a second load would run beside it.
  if (isBannerCaching_ || bannerRetry_.Waiting()) return;
  if (isBannerCached_) {
    BannerShowEvent.Invoke();
    network_->ShowBanner(bannerId_, true);
  } else {
    LoadBanner();
  }
}

void MoPubProvider::LoadBanner() {
  if (!NetworkReady()) return;
  isBannerCached_ = false;
  isBannerCaching_ = true;
  ReportSupply(*this, AdFormat::Banner, SupplyEvent::Requested);
  network_->RequestBanner(bannerId_);
}

void MoPubProvider::HideBanner() {
  if (!NetworkReady()) return;
  // The wish is dropped whatever the state: a banner left "wanted" after a hide would come back with
  // the next load or retry, over a full-screen advert.
  bannerShowed_ = false;
  if (!isBannerCaching_ && isBannerCached_) HideLoadedBanner();
}

void MoPubProvider::HideLoadedBanner() {
  network_->ShowBanner(bannerId_, false);
  StartRoutine(AtEndOfFrame([this] { BannerHideEvent.Invoke(); }));
}

// One BannerShowEvent per banner that reaches the screen: a banner loaded after it was hidden is
// hidden at once and announces nothing.
void MoPubProvider::OnBannerLoaded(const std::string&, float) {
  isBannerCaching_ = false;
  isBannerCached_ = true;
  bannerRetry_.Loaded();
  ReportSupply(*this, AdFormat::Banner, SupplyEvent::Filled);
  if (bannerShowed_) {
    BannerShowEvent.Invoke();
  } else {
    HideLoadedBanner();
  }
}

void MoPubProvider::OnBannerFailed(const std::string& adUnit, const std::string& error) {
  ReportSupply(*this, AdFormat::Banner, SupplyEvent::Failed, error);
  network_->DestroyBanner(adUnit);
  isBannerCaching_ = false;
  isBannerCached_ = false;
  BannerIsNotShownEvent.Invoke();
  if (bannerShowed_ && !bannerRetry_.Waiting())
    StartRoutine(bannerRetry_.AfterFailure([this] {
      if (bannerShowed_ && !isBannerCaching_ && !isBannerCached_) LoadBanner();
    }));
}

// --- impressions

void MoPubProvider::OnImpression(const std::string&, const platform::outside::ImpressionData& data) {
  if (auto* object = GetGameObject().FindChild("AdImpressionTracker"))
    if (auto* tracker = object->GetComponent<AdImpressionTracker>()) {
      nlohmann::json record = {{"adunit_id", data.adUnitId},     {"adunit_name", data.adUnitName},
                               {"adunit_format", data.adUnitFormat}, {"network_name", data.networkName},
                               {"currency", data.currency}};
      if (data.publisherRevenue) record["publisher_revenue"] = *data.publisherRevenue;
      tracker->TrackImpression(std::move(record), std::string(AdMediationName), data.publisherRevenue);
    }
  AdsHost::LogEvent("ad_impression", {{"ad_platform", std::string(AdMediationName)},
                                      {"ad_source", data.networkName},
                                      {"ad_format", data.adUnitFormat},
                                      {"ad_unit_name", data.adUnitName},
                                      {"currency", data.currency},
                                      {"value", data.publisherRevenue.value_or(0.0)}});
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
  configuration.logLevel = level == "Info"    ? platform::outside::MediationLogLevel::Info
                           : level == "Debug" ? platform::outside::MediationLogLevel::Debug
                                              : platform::outside::MediationLogLevel::None;
  return configuration;
}

}  // namespace sdk::ads
