#include "sdk/QVSDK.h"
#include "sdk/BannerMechanism.h"
#include "sdk/CrossPromoAds.h"

#include <stdexcept>

#include "engine/Preferences.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "framework/core/Core.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "framework/logging/Log.h"
#include "platform/Android.h"
#include "platform/Java.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/Analytics.h"
#include "sdk/android/AndroidUtils.h"
#include "sdk/AppsFlyerProvider.h"
#include "sdk/Consent.h"
#include "sdk/DeviceRegionMechanism.h"
#include "sdk/FirebaseServices.h"
#include "sdk/RemoteConfig.h"
#include "sdk/WhitelistMechanism.h"
#include "sdk/ads/Mechanisms.h"
#include "sdk/ads/HuaweiAdsService.h"
#include "sdk/ads/IronSourceProvider.h"
#include "sdk/ads/MoPubProvider.h"
#include "sdk/ads/Numbers.h"

namespace sdk {

using framework::logging::Log;

namespace {
constexpr const char* kFirstSessionKey = "QVSDK_FIRST_SESSION";

ConsentAnswer AnalyticsConsent() {
  IConsents* c = Consents::Get();
  return c ? c->Analytics() : ConsentAnswer::Unknown;
}

double Now() {
  return engine::Time::UnscaledTimeAsDouble();
}

const char* AnswerName(ConsentAnswer answer) {
  return answer == ConsentAnswer::Granted  ? "granted"
         : answer == ConsentAnswer::Denied ? "denied"
                                           : "unknown";
}
const char* OnOff(bool on) {
  return on ? "on" : "off";
}
}  // namespace

QVSDK::QVSDK() = default;
QVSDK::~QVSDK() = default;

template <class E, class F>
void QVSDK::Listen(E& event, F handler) {
  const engine::Subscription id = event.Add(std::move(handler));
  unsubscribers_.push_back([&event, id] { event.Remove(id); });
}

// [SECTION] Start-up

void QVSDK::StartQVSDK() {
  if (wasDestroyed_ || !engine::Runtime::Get().IsInitialized() || instance_) return;
  engine::GameObject* object = engine::GameObject::Create("QVSDK");
  engine::GameObject::DontDestroyOnLoad(object);
  QVSDK* facade = object->AddComponent<QVSDK>();
  instance_ = facade;
  facade->Start_();
}

QVSDK* QVSDK::Instance() {
  if (wasDestroyed_) return nullptr;
  if (!instance_) StartQVSDK();
  return instance_.Get();
}

void QVSDK::Start_() {
  configuration_ = LocalConfiguration::Load();
  android::AndroidUtils::SetLocalParameterSource([](std::string_view key) { return GetLocalParameter(key); });
  ads::AdsHost::Set(&adsHost_);
  engine::GameObject& self = GetGameObject();
  Decisions().StartUp(ads::StartUpStep::SdkStarted);

  interstitialMechanism_ =
      engine::GameObject::Create("InterstitialMechanism", &self)->AddComponent<ads::InterstitialMechanism>();
  interstitialMechanism_->Initialize(Decisions());
  rewardedMechanism_ = engine::GameObject::Create("RewardedMechanism", &self)->AddComponent<ads::RewardedMechanism>();
  rewardedMechanism_->Initialize(Decisions());
  auto* banner = engine::GameObject::Create("BannerMechanism", &self)->AddComponent<BannerMechanism>();
  banner->SetDecisionSink(Decisions());
  Listen(banner->BannerShown, [] { BannerDisplayEvent.Invoke(); });
  // The mechanisms report from the start: a request made before the adverts start (answered by a
  // cross-promotion unit or by a failure) must still reach whoever asked.
  SetAdEvents();

  engine::GameObject::Create(FirebaseManager::ObjectName, &self)->AddComponent<FirebaseManager>();

  if (engine::PlayerPrefs::GetInt(kFirstSessionKey, 1) == 1) {
    isFirstSession_ = true;
    engine::PlayerPrefs::SetInt(kFirstSessionKey, 0);
  }

  if (IConsents* consents = Consents::Get())
    consentSubscription_ = consents->Changed().Add([this] { CheckAndInitProviders(); });

  whitelistMechanism_ =
      engine::GameObject::Create(WhitelistMechanism::ObjectName, &self)->AddComponent<WhitelistMechanism>();
  deviceRegionMechanism_ = engine::GameObject::Create(DeviceRegionMechanism::ObjectName, &self)
                               ->AddComponent<DeviceRegionMechanism>();

  analyticsTracker_ = std::make_unique<AnalyticsTracker>();
  CheckAndInitProviders();

  Listen(framework::core::Core::InitializationSucceeded, [this] {
    if (IConsents* consents = Consents::Get(); consents && consentSubscription_ == 0)
      consentSubscription_ = consents->Changed().Add([this] { CheckAndInitProviders(); });
  });
  Listen(framework::core::Core::WillDeinitialize, [this] {
    if (IConsents* consents = Consents::Get(); consents && consentSubscription_ != 0)
      consents->Changed().Remove(consentSubscription_);
    consentSubscription_ = 0;
  });
}

bool QVSDK::CheckIfIdfaReady() const {
  IConsents* consents = Consents::Get();
  return !(shouldWaitForAttPopup_ && (!consents || consents->AdvertisingIdentifier() == ConsentAnswer::Unknown));
}

void QVSDK::CheckAndInitProviders() {
  IConsents* consents = Consents::Get();
  const ConsentAnswer analytics = AnalyticsConsent();

  ads::IDecisionSink& decisions = Decisions();
  if (consents) {
    decisions.ConsentSignal("consent service", "privacy policy", AnswerName(consents->PrivacyPolicy()));
    decisions.ConsentSignal("consent service", "analytics", AnswerName(analytics));
    decisions.ConsentSignal("consent service", "identifier", AnswerName(consents->AdvertisingIdentifier()));
  }
  if (analytics == ConsentAnswer::Unknown) ReportWait(ads::Reason::ConsentWait);

  if (analytics != ConsentAnswer::Unknown && !appsFlyer_ && CheckIfIdfaReady()) InitAppsFlyer();

  // The first answer, and every later change of it (the settings screen).
  if (analytics != ConsentAnswer::Unknown && analytics != analyticsAnswer_) {
    const bool granted = analytics == ConsentAnswer::Granted;
    if (analyticsAnswer_ == ConsentAnswer::Unknown) decisions.StartUp(ads::StartUpStep::ConsentAnswered);
    FirebaseBinding::SetConsent(granted);
    SetCrashlyticsCollectionEnabled(granted);
    if (appsFlyer_) appsFlyer_->ChangeConsent(granted);
    decisions.ConsentSignal("analytics", "consent", AnswerName(analytics));
    decisions.ConsentSignal("crash reports", "collection", OnOff(granted));
    if (appsFlyer_) decisions.ConsentSignal("attribution", "consent", AnswerName(analytics));
    analyticsAnswer_ = analytics;
  }
  if (!fConsent_ && analytics != ConsentAnswer::Unknown) {
    StartRoutine(InitRemoteConfig());
    fConsent_ = true;
    // Analytics calls wait for the player's answer: the app instance id and the one-time device
    // event are asked for only now, and only a grant lets them through (AnalyticsConsentGate).
    FirebaseBinding::RequestAppInstanceId();
  }

  if (!adsInitialized_ && appsFlyer_ && CheckIfIdfaReady()) {
    if (LocalConfiguration::IsTrue(GetLocalParameter("initialize_after_remote_config")) &&
        !FirebaseRemoteConfig::FirebaseConfigFetched()) {
      if (!waitingForFetch_) {
        waitingForFetch_ = true;
        fetchSuccessWait_ = FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Add([this] { WaitForFetchConfig(); });
        fetchFailWait_ = FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Add([this] { WaitForFetchConfig(); });
        ReportWait(ads::Reason::RemoteConfigWait);
      }
    } else {
      StartRoutine(WaitBeforeInitAdsProvider());
    }
  }

  // The social SDK reports app events from its start, so it waits for the analytics answer too.
  platform::outside::ISocialSdk* social = platform::outside::OutsideSdks::Social();
  if (social && !isFbInitStarted_ && !social->IsInitialized() && analytics != ConsentAnswer::Unknown) {
    isFbInitStarted_ = true;
    engine::Weak<QVSDK> weak(this);
    social->Init(GetLocalParameter("Facebook_appId"), [weak] {
      if (QVSDK* self = weak.Get()) self->OnFbInitComplete();
    });
  }
  if (social && social->IsInitialized() && consents) {
    if (!isFbCcpaSet_ && consents->PrivacyPolicy() == ConsentAnswer::Granted) {
      social->SetDataProcessingOptions({});
      isFbCcpaSet_ = true;
      decisions.ConsentSignal("social", "data-processing options", "[] (no limited use)");
    }
    const ConsentAnswer idfa = consents->AdvertisingIdentifier();
    if (idfa != ConsentAnswer::Unknown) {
      social->SetAdvertiserTrackingEnabled(idfa == ConsentAnswer::Granted);
      decisions.ConsentSignal("social", "advertiser tracking", OnOff(idfa == ConsentAnswer::Granted));
    }
  }

  if (fConsent_) analyticsTracker_->TrackNoTablet();
}

void QVSDK::OnFbInitComplete() {
  FbInitComplete.Invoke();
  CheckAndInitProviders();
}

void QVSDK::InitAppsFlyer() {
  appsFlyer_ = engine::GameObject::Create("AppsFlyerProvider", &GetGameObject())->AddComponent<AppsFlyerProvider>();
  appsFlyer_->SetConsent(AnalyticsConsent() == ConsentAnswer::Granted);
  times_.attribution = Now();
  Decisions().StartUp(ads::StartUpStep::AttributionStarted);
  Decisions().ConsentSignal("attribution", "consent", AnswerName(AnalyticsConsent()));
  appsFlyer_->Initialize(GetLocalParameter("AppsFlyer_appId"), GetLocalParameter("AppsFlyer_devKey"));
}

engine::Routine QVSDK::InitRemoteConfig() {
  const char* key = "delay_for_remote_config";
  if (const float delay = LocalConfiguration::Seconds(key, GetLocalParameter(key), 0); delay > 0)
    co_await engine::SecondsRealtime(delay);
  StartRemoteConfig();
}

void QVSDK::StartRemoteConfig() {
  if (FirebaseRemoteConfig::FirebaseConfigInitialized()) return;
  engine::GameObject::Create(FirebaseRemoteConfig::ObjectName, &GetGameObject())->AddComponent<FirebaseRemoteConfig>();
  Listen(BackFromBackgroundEvent, [] { FirebaseRemoteConfig::FetchFirebaseRemoteConfig(); });
  Listen(FirebaseRemoteConfig::FirebaseRemoteConfigInitializedSuccessfulEvent,
         [] { FirebaseRemoteConfig::FetchFirebaseRemoteConfig(); });
  times_.remoteConfig = Now();
  ads::IDecisionSink& decisions = Decisions();
  decisions.StartUp(ads::StartUpStep::RemoteConfigStarted);
  decisions.RemoteFetch(ads::FetchState::Fetching);
  Listen(FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent, [] {
    Decisions().StartUp(ads::StartUpStep::RemoteConfigFetched);
    Decisions().RemoteFetch(ads::FetchState::Fetched);
  });
  Listen(FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent,
         [] { Decisions().RemoteFetch(ads::FetchState::Failed, FirebaseRemoteConfig::LastFailure()); });
  FirebaseRemoteConfig::Initialize();
}

void QVSDK::WaitForFetchConfig() {
  FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Remove(fetchSuccessWait_);
  FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Remove(fetchFailWait_);
  waitingForFetch_ = false;
  if (!adsInitialized_) StartRoutine(WaitBeforeInitAdsProvider());
}

bool QVSDK::ShouldWaitBeforeIS(float& waitTime) const {
  waitTime = 6;
  if (!isFirstSession_ || !LocalConfiguration::IsTrue(GetLocalParameter("wait_for_deeplink"))) return false;
  waitTime = LocalConfiguration::Seconds("deepling_wait_time", GetLocalParameter("deepling_wait_time"), waitTime);
  return true;
}

engine::Routine QVSDK::WaitBeforeInitAdsProvider() {
  adsInitialized_ = true;
  Decisions().StartUp(ads::StartUpStep::AdsStarting);
  co_await engine::EndOfFrame();
  float wait = 0;
  if (ShouldWaitBeforeIS(wait)) {
    deepLinkWaiting_ = true;
    ReportWait(ads::Reason::DeepLinkWait, wait);
    co_await engine::SecondsRealtime(wait);
    deepLinkWaiting_ = false;
  }
  if (appsFlyer_->HasConversionData()) {
    InitAds();
  } else {
    ReportWait(ads::Reason::AttributionWait);
    conversionWait_ = appsFlyer_->ReceivedConversionData.Add([this] { InitAds(); });
  }
}

void QVSDK::ReportWait(ads::Reason reason, double seconds) {
  const std::uint32_t bit = 1u << static_cast<unsigned>(reason);
  if (waitsReported_ & bit) return;
  waitsReported_ |= bit;
  ads::Decision wait;
  wait.outcome = ads::Outcome::Waiting;
  wait.reason = reason;
  wait.value = seconds;
  wait.placement = "start_up";
  Decisions().Decide(wait);
}

void QVSDK::InitAds() {
  if (appsFlyer_ && conversionWait_) appsFlyer_->ReceivedConversionData.Remove(conversionWait_);
  conversionWait_ = 0;
  IConsents* consents = Consents::Get();
  if (!consents || !consents->ServiceAvailable() || initializationComplete_) return;
  initializationComplete_ = true;
  InitializationStartEvent.Invoke();
  const bool autoInterstitials = !LocalConfiguration::IsTrue(GetLocalParameter("manual_interstitial_caching"));

  const std::string tag = GetParameter("ads_mediation");
  std::vector<std::string> ids;
  if (android::AndroidUtils::GetCurrentStorefront() == android::AndroidUtils::Storefront::HuaweiAppGallery) {
    adsProvider_ = engine::GameObject::Create(ads::HuaweiAdsService::ObjectName, &GetGameObject())
                       ->AddComponent<ads::HuaweiAdsService>();
  } else if (tag == "MP") {
    ids = {GetLocalParameter("MoPub_rewarded"), GetLocalParameter("MoPub_interstitial"), GetLocalParameter("MoPub_banner")};
    adsProvider_ = engine::GameObject::Create("MoPubProvider", &GetGameObject())->AddComponent<ads::MoPubProvider>();
  } else {
    ids = {GetLocalParameter("IronSource_id")};
    adsProvider_ =
        engine::GameObject::Create("IronSourceProvider", &GetGameObject())->AddComponent<ads::IronSourceProvider>();
  }
  adsProvider_->SetDecisionSink(Decisions());
  adsProvider_->SetConsent(consents->PrivacyPolicy() == ConsentAnswer::Granted);
  Decisions().ConsentSignal(adsProvider_->InspectorName(), "privacy policy",
                            AnswerName(consents->PrivacyPolicy()));
  Listen(adsProvider_->BannerShowEvent, [] { BannerDisplayEvent.Invoke(); });
  if (auto* attribution = platform::outside::OutsideSdks::Attribution())
    attribution->SendAdditionalData({{"mediation", tag.empty() ? std::string("IS") : tag}});
  times_.adapter = Now();
  times_.adapterName = adsProvider_->Name();
  Decisions().StartUp(ads::StartUpStep::AdapterStarted);
  Decisions().Adapter(adsProvider_->InspectorName(), "starting");
  adsProvider_->Initialize(ids, autoInterstitials);
  interstitialMechanism_->SetAdsProvider(adsProvider_);
  rewardedMechanism_->SetAdsProvider(adsProvider_);
  if (auto* banner = BannerMechanism::Instance()) banner->SetAdsProvider(adsProvider_);
}

void QVSDK::SetAdEvents() {
  auto* i = interstitialMechanism_;
  auto* r = rewardedMechanism_;
  Listen(i->InterstitialCloseEvent, [] { InterstitialCloseEvent.Invoke(); });
  Listen(i->InterstitialDisplayEvent, [this](const std::string& placement) {
    analyticsTracker_->TrackDisplay(AdType::interstitial, placement);
    InterstitialDisplayEvent.Invoke();
  });
  Listen(i->InterstitialClickEvent, [] { InterstitialClickEvent.Invoke(); });
  Listen(i->InterstitialFailEvent, [] { InterstitialFailEvent.Invoke(); });
  Listen(r->VideoCachedSuccessfulEvent, [this] { analyticsTracker_->TrackFill(AdType::rewarded); });
  Listen(r->VideoCanceledEvent, [this] {
    VideoCancelEvent.Invoke();
    analyticsTracker_->TrackFill(AdType::rewarded);
  });
  Listen(r->VideoClickEvent, [] { VideoClickEvent.Invoke(); });
  Listen(r->VideoSuccessEvent, [] { VideoSuccessEvent.Invoke(); });
  Listen(r->VideoFailEvent, [this](const std::string& placement) {
    analyticsTracker_->TrackAdFail(AdType::rewarded, placement);
    VideoFailEvent.Invoke();
  });
  Listen(r->VideoDisplayEvent, [this](const std::string& placement) {
    analyticsTracker_->TrackDisplay(AdType::rewarded, placement);
    VideoDisplayEvent.Invoke();
  });
}

// [SECTION] Lifetime

void QVSDK::OnDestroy() {
  wasDestroyed_ = true;
  for (auto& off : unsubscribers_)
    off();
  unsubscribers_.clear();
  if (IConsents* consents = Consents::Get(); consents && consentSubscription_ != 0)
    consents->Changed().Remove(consentSubscription_);
  if (waitingForFetch_) {
    FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Remove(fetchSuccessWait_);
    FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Remove(fetchFailWait_);
  }
  if (ads::AdsHost::Get() == &adsHost_) ads::AdsHost::Set(nullptr);
}

void QVSDK::OnApplicationPause(bool paused) {
  if (isPaused_ && !paused) BackFromBackgroundEvent.Invoke();
  isPaused_ = paused;
}

void QVSDK::ResetForTests() {
  wasDestroyed_ = false;
  instance_ = nullptr;
  initializationComplete_ = false;
  times_ = {};
  decisions_ = nullptr;
  for (auto* e : {&VideoSuccessEvent, &VideoFailEvent, &VideoCancelEvent, &VideoDisplayEvent, &VideoClickEvent,
                  &InterstitialCloseEvent, &InterstitialDisplayEvent, &InterstitialClickEvent, &InterstitialFailEvent,
                  &InitializationStartEvent, &BannerDisplayEvent, &BackFromBackgroundEvent, &FbInitComplete})
    e->Clear();
  FirebaseRemoteConfig::ResetForTests();
  AnalyticsConsentGate::ResetForTests();
  FirebaseManager::AppInstanceId.reset();
  FirebaseManager::AppInstanceIdArrived.Clear();
  android::AndroidUtils::Reset();
}

// [SECTION] Parameters

std::string QVSDK::GetLocalParameter(std::string_view key) {
  QVSDK* self = Instance();
  if (!self || !self->configuration_) return {};
  auto it = self->configuration_->find(key);
  return it == self->configuration_->end() ? std::string() : it->second;
}

std::string QVSDK::GetRemoteParameter(std::string_view key) {
  return FirebaseRemoteConfig::GetValueForKey(key);
}

std::string QVSDK::GetParameter(std::string_view key) {
  std::string remote = GetRemoteParameter(key);
  return remote.empty() ? GetLocalParameter(key) : remote;
}

std::string QVSDK::GetAppId() {
  return GetLocalParameter("appId");
}

std::string QVSDK::GetDeviceRegion() {
  QVSDK* self = Instance();
  return self && self->deviceRegionMechanism_ ? self->deviceRegionMechanism_->GetDeviceLocalization()
                                              : std::string();
}

engine::Event<>& QVSDK::AdsHost::RemoteConfigFetchedSuccessfully() {
  return FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent;
}

void QVSDK::AdsHost::LogEvent(std::string_view name, const ads::EventParameters& parameters) {
  FirebaseBinding::LogEvent(std::string(name), parameters);
}

bool QVSDK::AdsHost::HasApp(std::string_view package) const {
  WhitelistMechanism* whitelist = WhitelistMechanism::Instance();
  return whitelist && whitelist->HasApp(package);
}

std::shared_ptr<ads::ICrossPromoAd> QVSDK::AdsHost::GetCrossPromoAd(ads::CrossPromoUnit unit) {
  return sdk::GetCrossPromoAd(unit);
}

ads::Reason QVSDK::AdsHost::CrossPromoUnavailable(ads::CrossPromoUnit unit, ads::Detail& detail) const {
  using framework::crosspromo::AdUnit;
  return sdk::CrossPromoUnavailable(
      unit == ads::CrossPromoUnit::Rewarded ? AdUnit::Rewarded : AdUnit::Interstitial, detail);
}

ads::Reason QVSDK::AdsHost::AdsStartBlocker() const {
  const QVSDK* self = instance_.Get();
  if (!self || initializationComplete_)
    return self && self->adsProvider_ ? ads::Reason::None : ads::Reason::NoAdapter;
  if (AnalyticsConsent() == ConsentAnswer::Unknown || !self->appsFlyer_) return ads::Reason::ConsentWait;
  if (self->waitingForFetch_) return ads::Reason::RemoteConfigWait;
  if (self->deepLinkWaiting_) return ads::Reason::DeepLinkWait;
  return ads::Reason::AttributionWait;
}

const ConfigurationValues* QVSDK::LocalValues() {
  const QVSDK* self = instance_.Get();
  return self && self->configuration_ ? &*self->configuration_ : nullptr;
}

// [SECTION] Adverts

bool QVSDK::IsInterstitialReady(const std::string& placement) {
  QVSDK* self = Instance();
  return self && self->interstitialMechanism_ && self->interstitialMechanism_->IsInterstitialReady(placement);
}

bool QVSDK::IsRewardedReady(const std::string& placement) {
  QVSDK* self = Instance();
  return self && self->rewardedMechanism_ && self->rewardedMechanism_->IsRewardedReady(placement);
}

bool QVSDK::IsRewardedShowed() {
  QVSDK* self = Instance();
  return self && self->rewardedMechanism_ && self->rewardedMechanism_->IsRewardedShowed();
}

void QVSDK::ShowInterstitial(const std::string& placement) {
  QVSDK* self = Instance();
  if (!self || !self->interstitialMechanism_) return;
  self->interstitialMechanism_->ShowInterstitial(placement);
}

void QVSDK::ShowRewarded(const std::string& placement) {
  QVSDK* self = Instance();
  if (!self || !self->rewardedMechanism_) return;
  self->rewardedMechanism_->ShowRewarded(placement);
}

void QVSDK::ExplainNotReady(ads::AdFormat format, ads::Decision& decision) {
  decision.format = format;
  QVSDK* self = Instance();
  const ads::MechanismBase* mechanism = nullptr;
  if (self && format == ads::AdFormat::Interstitial) mechanism = self->interstitialMechanism_;
  if (self && format == ads::AdFormat::Rewarded) mechanism = self->rewardedMechanism_;
  if (mechanism) {
    mechanism->Explain(decision);
  } else {
    decision.reason = ads::Reason::NoAdapter;
  }
}

void QVSDK::StartCachingInterstitial() {
  QVSDK* self = Instance();
  if (self && self->adsProvider_) self->adsProvider_->StartCachingInterstitial();
}

void QVSDK::TrackNoRewardedVideo(const std::string& placement) {
  if (QVSDK* self = Instance()) self->analyticsTracker_->TrackAdFail(AdType::rewarded, placement);
}

// [SECTION] Consent and review mode

engine::Task<> QVSDK::ShowConsent() {
  IConsents* consents = Consents::Get();
  if (!consents || !consents->ServiceAvailable()) throw std::runtime_error("There is no consent service");
  co_await consents->AskPrivacyPolicyAndAnalytics();
}

void QVSDK::SetReviewMode(bool reviewMode) {
  QVSDK* self = Instance();
  if (!self || !reviewMode || self->reviewPopupShowed_) return;
  std::string show = GetParameter("QVSDK_SHOW_IDFA_POPUP");
  for (char& c : show)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (show == "FALSE") return;
  self->reviewPopupShowed_ = true;
  self->ReviewPopup().Forget();
}

engine::Task<> QVSDK::ReviewPopup() {
  IConsents* consents = Consents::Get();
  if (!consents || !consents->ServiceAvailable() || consents->AdvertisingIdentifier() == ConsentAnswer::Denied) co_return;
  try {
    co_await consents->AskAdvertisingIdentifier();
  } catch (const std::exception& e) {
    Log::Error(std::string("Error while showing popup: ") + e.what());
  }
}

// [SECTION] Analytics and crash reporting

void QVSDK::SendEvent(const std::string& name) {
  FirebaseBinding::LogEvent(name);
}
void QVSDK::SendEvent(const std::string& name, const ads::EventParameters& parameters) {
  FirebaseBinding::LogEvent(name, parameters);
}
void QVSDK::SetProperty(const std::string& name, const std::string& value) {
  FirebaseBinding::SetProperty(name, value);
}
void QVSDK::RegisterNotification() {
  FirebaseBinding::ManualRegisterNotification();
}

IFirebaseCrashlyticsService* QVSDK::FirebaseCrashlytics() {
  return framework::core::Core::GetService<IFirebaseCrashlyticsService>();
}
IFirebaseMessagingService* QVSDK::FirebaseMessaging() {
  return framework::core::Core::GetService<IFirebaseMessagingService>();
}
// Crash-report keys and logs describe the player's session: like analytics, they wait for the
// analytics answer (AnalyticsConsentGate). The service is looked up when the call is made.
namespace {
template <class V>
void SetCustomKeyNow(const std::string& key, const V& value) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->SetCustomKey(key, value);
}
void LogMessageNow(const std::string& message) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->LogMessage(message);
}
void SetUserIdNow(const std::string& id) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->SetUserId(id);
}
void LogExceptionNow(const std::string& what) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->LogException(std::runtime_error(what));
}
void SetCollectionNow(bool enabled) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->SetCrashlyticsCollectionEnabled(enabled);
}
}  // namespace

void QVSDK::CrashlyticsSetCustomKey(const std::string& key, const std::string& value) {
  AnalyticsConsentGate::Run(SetCustomKeyNow<std::string>, key, value);
}
void QVSDK::CrashlyticsSetCustomKey(const std::string& key, int value) {
  AnalyticsConsentGate::Run(SetCustomKeyNow<int>, key, value);
}
void QVSDK::CrashlyticsSetCustomKey(const std::string& key, float value) {
  AnalyticsConsentGate::Run(SetCustomKeyNow<float>, key, value);
}
void QVSDK::CrashlyticsSetCustomKey(const std::string& key, bool value) {
  AnalyticsConsentGate::Run(SetCustomKeyNow<bool>, key, value);
}
void QVSDK::CrashlyticsLogMessage(const std::string& message) {
  AnalyticsConsentGate::Run(LogMessageNow, message);
}
void QVSDK::CrashlyticsSetUserId(const std::string& id) {
  AnalyticsConsentGate::Run(SetUserIdNow, id);
}
void QVSDK::CrashlyticsLogException(const std::exception& exception) {
  // A held call outlives the caller's exception object: it keeps the text.
  AnalyticsConsentGate::Run(LogExceptionNow, std::string(exception.what()));
}
void QVSDK::SetCrashlyticsCollectionEnabled(bool enabled) {
  // Switching collection off never tells anyone anything, so it is never held back.
  if (enabled) {
    AnalyticsConsentGate::Run(SetCollectionNow, true);
  } else {
    SetCollectionNow(false);
  }
}

void QVSDK::ShowWifiSettings() {
  try {
    platform::JavaRef activity = platform::Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
    if (!activity) return;
    platform::JavaRef intent = platform::Java::New("android.content.Intent", {"android.settings.WIFI_SETTINGS"});
    activity->Call("startActivity", {intent});
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("Cannot open the Wi-Fi settings: ") + e.what());
  }
}

}  // namespace sdk
