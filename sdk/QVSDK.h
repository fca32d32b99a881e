#pragma once
// QVSDK: the publisher SDK's single static facade. The game calls its static operations and listens
// to its static events. Behind it, one scene object "QVSDK" (kept across scene loads) carries the
// facade and the SDK's parts as children, and a start-up gated by consent, one state at a time
// (StartUpState below):
//   StartQVSDK                   -> Started: configuration loaded, mechanisms and helpers made
//   analytics consent answered   -> ConsentApplied: analytics consent and crash collection set, remote
//                                   configuration started (after "delay_for_remote_config")
//   (and the identifier gate open) -> AttributionStarted
//   (again)                      -> AdsStarting: with "initialize_after_remote_config", waiting for the
//                                   first fetch to end; then the end of the frame, the first-run
//                                   deep-link wait and attribution's data (or its 10 s time-out)
//   the adapter starts           -> AdsStarted, once per run
// The facade's object gone -> Destroyed: nothing starts it again in this run. The program calls
// StartQVSDK; nothing else makes the facade, and every question before it answers as nobody would.
// Parameters are looked up remote value first, then the local configuration. Main thread only.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Task.h"
#include "sdk/Consent.h"
#include "sdk/LocalConfiguration.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/AdsRun.h"
#include "sdk/ads/Decisions.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk {

namespace ads {
class BannerMechanism;
class InterstitialMechanism;
class RewardedMechanism;
}  // namespace ads
class AppsFlyerProvider;
class AnalyticsTracker;
class DeviceRegionMechanism;
class WhitelistMechanism;
class IFirebaseCrashlyticsService;
class IFirebaseMessagingService;

struct QVSDKVersion {
  static constexpr const char* Version = "1.25.3";
};

// When the start-up reached its steps, in unscaled seconds.
struct StartUpTimes {
  std::optional<double> attribution;
  std::optional<double> remoteConfig;
  std::optional<double> adapter;
  std::string adapterName;  // "" until the adapter starts
  // The report's "sdk": "attribution_started_second", "remote_config_started_second",
  // "adapter_started_second", "adapter".
  nlohmann::json ToJson() const;
};

// Where the start-up stands (the header comment above says how it moves on).
enum class StartUpState {
  NotStarted,
  Started,
  ConsentApplied,
  AttributionStarted,
  AdsStarting,
  AdsStarted,
  Destroyed
};

// What the SDK of one run records and where it sends: where its start-up stands and when it got
// there, and what the advert parts count and their collector (ads::AdsRun). The composition root's
// run context owns it and hands it to StartQVSDK; the facade passes the advert slice to every part
// it makes.
struct SdkRun {
  StartUpState state = StartUpState::NotStarted;
  StartUpTimes startUp;
  ads::AdsRun ads;
  // Who hears the advert road's decisions (the run's inspector); null: nobody listens.
  ads::IDecisionSink* decisions = nullptr;
};

class QVSDK final : public engine::Component {
 public:
  QVSDK();
  ~QVSDK() override;

  // Builds the facade's object for this run, recording into `run`; once per run (a run that started
  // or lost its facade is not started again). The composition root calls it with the game's services
  // bridge.
  static void StartQVSDK(SdkRun& run);
  // The started facade; none before StartQVSDK and once destroyed.
  static QVSDK* Instance();
  // The adverts have started (AdsStarted) and the facade is still there.
  static bool InitializationComplete();

  static std::string GetLocalParameter(std::string_view key);
  static std::string GetRemoteParameter(std::string_view key);
  static std::string GetParameter(std::string_view key);

  static bool IsInterstitialReady(const std::string& placement);
  static bool IsRewardedReady(const std::string& placement);
  static bool IsRewardedShowed();
  static void ShowInterstitial(const std::string& placement);
  static void ShowRewarded(const std::string& placement);
  // The banner mechanism's (ads/BannerMechanism.h).
  static void ShowBanner();
  static void HideBanner();
  static void StartCachingInterstitial();
  // Why the SDK has no advert of that format to show now (the inspector's reason), read without
  // starting a load or taking a unit.
  static void ExplainNotReady(ads::AdFormat format, ads::Decision& decision);
  static std::string GetAppId();
  // The device's country, ISO 3166-1 alpha-2 ("US" when unknown); "" before the start or once destroyed.
  static std::string GetDeviceRegion();
  static void SetReviewMode(bool reviewMode);
  static engine::Task<> ShowConsent();

  // Events, user properties and the crash-report calls below (but switching collection off) wait
  // for the analytics answer: held while it is unknown, made in order on a grant, dropped on a
  // denial (AnalyticsConsentGate, Analytics.h).
  static void SendEvent(const std::string& name);
  static void SendEvent(const std::string& name, const ads::EventParameters& parameters);
  static void SetProperty(const std::string& name, const std::string& value);
  static void RegisterNotification();
  static void TrackNoRewardedVideo(const std::string& placement);

  static void CrashlyticsSetCustomKey(const std::string& key, const std::string& value);
  static void CrashlyticsSetCustomKey(const std::string& key, int value);
  static void CrashlyticsSetCustomKey(const std::string& key, float value);
  static void CrashlyticsSetCustomKey(const std::string& key, bool value);
  static void CrashlyticsLogMessage(const std::string& message);
  static void CrashlyticsSetUserId(const std::string& id);
  static void CrashlyticsLogException(const std::exception& exception);
  static void SetCrashlyticsCollectionEnabled(bool enabled);
  static IFirebaseCrashlyticsService* FirebaseCrashlytics();
  static IFirebaseMessagingService* FirebaseMessaging();
  static void ShowWifiSettings();

  static inline engine::Event<> VideoSuccessEvent;
  static inline engine::Event<> VideoFailEvent;
  static inline engine::Event<> VideoCancelEvent;
  static inline engine::Event<> VideoDisplayEvent;
  static inline engine::Event<> VideoClickEvent;
  static inline engine::Event<> InterstitialCloseEvent;
  static inline engine::Event<> InterstitialDisplayEvent;
  static inline engine::Event<> InterstitialClickEvent;
  static inline engine::Event<> InterstitialFailEvent;
  static inline engine::Event<> InitializationStartEvent;
  static inline engine::Event<> BannerDisplayEvent;
  static inline engine::Event<> BackFromBackgroundEvent;
  static inline engine::Event<> FbInitComplete;
  static inline engine::Event<> LoginInGCSuccessfullEvent;
  static inline engine::Event<> LoginInGCFailEvent;
  static inline engine::Event<> LoggedOutGC;

  // Where the advert road's decisions go (the inspector): the run's sink (SdkRun::decisions), which the
  // facade passes to the mechanisms, the banner and the adapter; the null sink before the start, once
  // the facade is gone, or when the run has none.
  static ads::IDecisionSink& Decisions();
  // The local configuration as loaded (null without one), for the inspector.
  static const ConfigurationValues* LocalValues();
  // The advert adapter once the adverts started, else null.
  ads::IAdsProvider* AdsProvider() const { return adsProvider_; }

 protected:
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;

 private:
  void Start_();
  void CheckAndInitProviders();
  bool CheckIfIdfaReady() const;
  void InitAppsFlyer();
  engine::Routine InitRemoteConfig();
  void StartRemoteConfig();
  void WaitForFetchConfig();
  engine::Routine WaitBeforeInitAdsProvider();
  bool ShouldWaitBeforeIS(float& waitTime) const;
  void InitAds();
  void SetAdEvents();
  void OnFbInitComplete();
  engine::Task<> ReviewPopup();
  template <class E, class F>
  void Listen(E& event, F handler);

  // What the advert mechanisms and the adapter see of the SDK.
  class AdsHost final : public ads::IAdsHost {
   public:
    std::string GetParameter(std::string_view key) const override { return QVSDK::GetParameter(key); }
    std::string GetRemoteValue(std::string_view key) const override { return QVSDK::GetRemoteParameter(key); }
    bool HasApp(std::string_view package) const override;
    std::string SdkVersion() const override { return QVSDKVersion::Version; }
    engine::Event<>& RemoteConfigFetchedSuccessfully() override;
    void LogEvent(std::string_view name, const ads::EventParameters& parameters) override;
    std::shared_ptr<ads::ICrossPromoAd> GetCrossPromoAd(ads::CrossPromoUnit unit) override;
    ads::Reason CrossPromoUnavailable(ads::CrossPromoUnit unit, ads::Detail& detail) const override;
    ads::Reason AdsStartBlocker() const override;
  };
  // A start-up gate the adverts wait at, said once per run and gate.
  void ReportWait(ads::Reason reason, double seconds = 0);
  AdsHost adsHost_;
  SdkRun* run_ = nullptr;
  bool isPaused_ = false;
  std::optional<ConfigurationValues> configuration_;
  ads::IAdsProvider* adsProvider_ = nullptr;
  AppsFlyerProvider* appsFlyer_ = nullptr;
  std::unique_ptr<AnalyticsTracker> analyticsTracker_;
  WhitelistMechanism* whitelistMechanism_ = nullptr;
  DeviceRegionMechanism* deviceRegionMechanism_ = nullptr;
  bool isFirstSession_ = false;
  bool shouldWaitForAttPopup_ = false;
  ConsentAnswer analyticsAnswer_ = ConsentAnswer::Unknown;  // the one the outside parties were told
  ads::InterstitialMechanism* interstitialMechanism_ = nullptr;
  ads::RewardedMechanism* rewardedMechanism_ = nullptr;
  ads::BannerMechanism* bannerMechanism_ = nullptr;
  bool isFbCcpaSet_ = false;
  bool reviewPopupShowed_ = false;
  bool isFbInitStarted_ = false;
  bool deepLinkWaiting_ = false;
  std::uint32_t waitsReported_ = 0;  // one bit per ads::Reason
  std::vector<std::function<void()>> unsubscribers_;
  engine::Subscription consentSubscription_ = 0;
  engine::Subscription fetchSuccessWait_ = 0, fetchFailWait_ = 0, conversionWait_ = 0;

  static inline engine::Weak<QVSDK> instance_;
};

}  // namespace sdk
