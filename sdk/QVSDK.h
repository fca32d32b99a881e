#pragma once
// QVSDK: the publisher SDK's single static facade. The game calls its static operations and listens
// to its static events. Behind it, one scene object "QVSDK" (kept across scene loads) carries the
// facade and the SDK's parts as children, and a start-up gated by consent:
//   analytics consent answered  -> analytics consent and crash collection set, remote configuration
//                                  started (after "delay_for_remote_config"), attribution started
//   attribution has its data (or gave up after 10 s), first-run deep-link wait over, and with
//   "initialize_after_remote_config" the first fetch ended -> the advert adapter starts, once per run
// Parameters are looked up remote value first, then the local configuration. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Task.h"
#include "sdk/Consent.h"
#include "sdk/LocalConfiguration.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/Decisions.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk {

namespace ads {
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

// When the start-up reached its steps, in unscaled seconds (the run's report shows them).
struct StartUpTimes {
  std::optional<double> attribution;
  std::optional<double> remoteConfig;
  std::optional<double> adapter;
  std::string adapterName;  // "" until the adapter starts
};

class QVSDK final : public engine::Component {
 public:
  QVSDK();
  ~QVSDK() override;

  static void StartQVSDK();
  // None once destroyed; otherwise starts the SDK first when it has not started.
  static QVSDK* Instance();
  static bool InitializationComplete() { return initializationComplete_; }

  static std::string GetLocalParameter(std::string_view key);
  static std::string GetRemoteParameter(std::string_view key);
  static std::string GetParameter(std::string_view key);

  static bool IsInterstitialReady(const std::string& placement);
  static bool IsRewardedReady(const std::string& placement);
  static bool IsRewardedShowed();
  static void ShowInterstitial(const std::string& placement);
  static void ShowRewarded(const std::string& placement);
  // The banner mechanism's (BannerMechanism.h).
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

  static const StartUpTimes& Times() { return times_; }
  // Where the advert road's decisions go (the inspector): the composition root hands the run's sink
  // before the SDK starts, and the facade passes it to the mechanisms, the banner and the adapter.
  // Null: nobody listens.
  static void SetDecisionSink(ads::IDecisionSink* sink) { decisions_ = sink; }
  static ads::IDecisionSink& Decisions() { return decisions_ ? *decisions_ : ads::NullDecisionSink(); }
  // The local configuration as loaded (null without one), for the inspector.
  static const ConfigurationValues* LocalValues();
  // The advert adapter once the adverts started, else null.
  ads::IAdsProvider* AdsProvider() const { return adsProvider_; }

  // Forgets the process-wide state (tests run each case in a fresh process; this is for the few
  // that start the SDK twice).
  static void ResetForTests();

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
  bool isPaused_ = false;
  std::optional<ConfigurationValues> configuration_;
  ads::IAdsProvider* adsProvider_ = nullptr;
  AppsFlyerProvider* appsFlyer_ = nullptr;
  std::unique_ptr<AnalyticsTracker> analyticsTracker_;
  WhitelistMechanism* whitelistMechanism_ = nullptr;
  DeviceRegionMechanism* deviceRegionMechanism_ = nullptr;
  bool isFirstSession_ = false;
  bool shouldWaitForAttPopup_ = false;
  bool adsInitialized_ = false;
  bool fConsent_ = false;
  ConsentAnswer analyticsAnswer_ = ConsentAnswer::Unknown;  // the one the outside parties were told
  ads::InterstitialMechanism* interstitialMechanism_ = nullptr;
  ads::RewardedMechanism* rewardedMechanism_ = nullptr;
  bool isFbCcpaSet_ = false;
  bool reviewPopupShowed_ = false;
  bool isFbInitStarted_ = false;
  bool waitingForFetch_ = false;
  bool remoteConfigStarted_ = false;
  bool deepLinkWaiting_ = false;
  std::uint32_t waitsReported_ = 0;  // one bit per ads::Reason
  std::vector<std::function<void()>> unsubscribers_;
  engine::Subscription consentSubscription_ = 0;
  engine::Subscription fetchSuccessWait_ = 0, fetchFailWait_ = 0, conversionWait_ = 0;

  static inline bool wasDestroyed_ = false;
  static inline engine::Weak<QVSDK> instance_;
  static inline bool initializationComplete_ = false;
  static inline StartUpTimes times_;
  static inline ads::IDecisionSink* decisions_ = nullptr;
};

}  // namespace sdk
