/*
 * Brings up the SDK's services under one game object and offers static calls that reach it through
 * instance_. Start_ creates the ad mechanisms and subscribes to consent changes.
 * CheckAndInitProviders then moves the state held in SdkRun forward as answers arrive: remote
 * configuration, attribution, an optional wait for the fetched configuration, an optional
 * deep-link wait, and last the ad provider in InitAds. Mechanism events are relayed to the public
 * static events, the analytics tracker and the banner. StartQVSDK has to come first; until then
 * the ad queries answer false and show requests do nothing. OnDestroy takes the subscriptions
 * back.
 */
#include "sdk/QVSDK.h"

#include <stdexcept>
#include <utility>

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
#include "sdk/AppsFlyerProvider.h"
#include "sdk/Consent.h"
#include "sdk/CrossPromoAds.h"
#include "sdk/DeviceRegionMechanism.h"
#include "sdk/FirebaseServices.h"
#include "sdk/RemoteConfig.h"
#include "sdk/WhitelistMechanism.h"
#include "sdk/ads/BannerMechanism.h"
#include "sdk/ads/HuaweiAdsService.h"
#include "sdk/ads/IronSourceProvider.h"
#include "sdk/ads/Mechanisms.h"
#include "sdk/ads/MoPubProvider.h"
#include "sdk/ads/Numbers.h"
#include "sdk/android/AndroidUtils.h"

namespace sdk {

using framework::logging::Log;

namespace {
constexpr const char* kFirstSessionKey = "QVSDK_FIRST_SESSION";

// A missing consent service counts as Unknown, not as Denied, so start-up keeps waiting instead of
// applying a refusal the player did not give.
ConsentAnswer AnalyticsConsent() {
  IConsents* c = Consents::Get();
  return c ? c->Analytics() : ConsentAnswer::Unknown;
}

// The three start-up times in StartUpTimes are read from this one clock, so they can be subtracted
// from each other.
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

// Subscribes and queues the matching removal for OnDestroy, so handlers may capture `this`. The
// event is held by reference and must still exist when OnDestroy runs the queue. Subscriptions
// that have to end earlier, such as the fetch waits and the conversion wait, use Add directly and
// keep their id.
template <class E, class F>
void QVSDK::Listen(E& event, F handler) {
  const engine::Subscription id = event.Add(std::move(handler));
  unsubscribers_.push_back([&event, id] { event.Remove(id); });
}

// [SECTION] Start-up

void QVSDK::StartQVSDK(SdkRun& run) {
  // A run starts at most once: after OnDestroy its state is Destroyed, not NotStarted, so starting
  // again takes a fresh SdkRun. A facade that already exists also blocks a second one.
  if (run.state != StartUpState::NotStarted || !engine::Runtime::Get().IsInitialized() || instance_) return;
  engine::GameObject* object = engine::GameObject::Create("QVSDK");
  engine::GameObject::DontDestroyOnLoad(object);
  QVSDK* facade = object->AddComponent<QVSDK>();
  // instance_ and run_ must both be set before Start_, because Decisions() finds the facade
  // through instance_ and then dereferences run_ without a check.
  instance_ = facade;
  facade->run_ = &run;
  run.state = StartUpState::Started;
  facade->Start_();
}

QVSDK* QVSDK::Instance() {
  return instance_.Get();
}

// Gives a usable sink in each case: the run's own if it has one, otherwise the null sink. Callers
// can therefore report without checking, even when there is no facade.
ads::IDecisionSink& QVSDK::Decisions() {
  const QVSDK* self = Instance();
  return self && self->run_->decisions ? *self->run_->decisions : ads::NullDecisionSink();
}

// True from the moment InitAds commits to starting the adverts, which is before the provider is
// created. It says nothing about an advert being loaded.
bool QVSDK::InitializationComplete() {
  QVSDK* self = Instance();
  return self && self->run_->state == StartUpState::AdsStarted;
}

// A step that has not been reached is written as null rather than left out, so the keys are the
// same at whatever point of start-up this is called. With attribution at 1.5 and no adapter yet,
// the first value is 1.5 and adapter_started_second is null.
nlohmann::json StartUpTimes::ToJson() const {
  auto seconds = [](const std::optional<double>& s) {
    return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
  };
  return {{"attribution_started_second", seconds(attribution)},
          {"remote_config_started_second", seconds(remoteConfig)},
          {"adapter_started_second", seconds(adapter)},
          {"adapter", adapterName}};
}

void QVSDK::Start_() {
  // Loaded before anything else because GetLocalParameter reads from it. If loading fails, the
  // optional stays empty and each local parameter reads as an empty string, so switches are off
  // and waits take their fallbacks.
  configuration_ = LocalConfiguration::Load();
  // The lambda captures nothing and looks the facade up on each call, so it yields empty text
  // instead of touching a destroyed object once the facade is gone.
  android::AndroidUtils::SetLocalParameterSource([](std::string_view key) { return GetLocalParameter(key); });
  ads::AdsHost::Set(&adsHost_);
  engine::GameObject& self = GetGameObject();
  Decisions().StartUp(ads::StartUpStep::SdkStarted);

  interstitialMechanism_ =
      engine::GameObject::Create("InterstitialMechanism", &self)->AddComponent<ads::InterstitialMechanism>();
  interstitialMechanism_->Initialize(run_->ads.shows, Decisions());
  rewardedMechanism_ =
      engine::GameObject::Create("RewardedMechanism", &self)->AddComponent<ads::RewardedMechanism>();
  rewardedMechanism_->Initialize(run_->ads.shows, Decisions());
  bannerMechanism_ =
      engine::GameObject::Create("BannerMechanism", &self)->AddComponent<ads::BannerMechanism>();
  bannerMechanism_->Initialize(run_->ads.shows, Decisions());
  Listen(bannerMechanism_->BannerShown, [] { BannerDisplayEvent.Invoke(); });
  // The mechanisms report from the start: a request made before the adverts start (answered by a
  // cross-promotion unit or by a failure) must still reach whoever asked.
  SetAdEvents();

  engine::GameObject::Create(FirebaseManager::ObjectName, &self)->AddComponent<FirebaseManager>();

  // An absent key reads as 1, which marks the first session; 0 is then stored, so the next start
  // reads 0 and leaves the flag alone. The flag matters later in ShouldWaitBeforeIS, which allows
  // the deep-link wait in a first session only.
  if (engine::PlayerPrefs::GetInt(kFirstSessionKey, 1) == 1) {
    isFirstSession_ = true;
    engine::PlayerPrefs::SetInt(kFirstSessionKey, 0);
  }

  // The service may not exist yet. In that case consentSubscription_ stays 0, which stands for
  // "not subscribed", and the InitializationSucceeded handler below makes up for it.
  if (IConsents* consents = Consents::Get())
    consentSubscription_ = consents->Changed().Add([this] { CheckAndInitProviders(); });

  whitelistMechanism_ =
      engine::GameObject::Create(WhitelistMechanism::ObjectName, &self)->AddComponent<WhitelistMechanism>();
  deviceRegionMechanism_ = engine::GameObject::Create(DeviceRegionMechanism::ObjectName, &self)
                               ->AddComponent<DeviceRegionMechanism>();

  // The tracker must exist before CheckAndInitProviders, which calls it without a check once the
  // state has reached ConsentApplied. That can happen within this first call if the player
  // answered in an earlier session.
  analyticsTracker_ = std::make_unique<AnalyticsTracker>();
  CheckAndInitProviders();

  // The test for 0 prevents a double subscription when Start_ has already subscribed. After a
  // deinitialization the id is back at 0, so the next successful initialization subscribes to the
  // new service.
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

// Ready means answered, not granted: Denied lets start-up go on as well. While the popup is to be
// waited for, a missing consent service counts as unanswered. When shouldWaitForAttPopup_ is false
// the result is true whatever the service says.
bool QVSDK::CheckIfIdfaReady() const {
  IConsents* consents = Consents::Get();
  return !(shouldWaitForAttPopup_ &&
           (!consents || consents->AdvertisingIdentifier() == ConsentAnswer::Unknown));
}

// Safe to repeat: it runs at start, on each consent change and after the social SDK's
// initialization, and advances as far as the answers allow. `state` is a reference into the run,
// so the steps below fall through: with both answers known, one call goes from Started by way of
// ConsentApplied and AttributionStarted to AdsStarting. Their order in the text is therefore part
// of the logic.
void QVSDK::CheckAndInitProviders() {
  IConsents* consents = Consents::Get();
  const ConsentAnswer analytics = AnalyticsConsent();
  StartUpState& state = run_->state;

  ads::IDecisionSink& decisions = Decisions();
  if (consents) {
    decisions.ConsentSignal("consent service", "privacy policy", AnswerName(consents->PrivacyPolicy()));
    decisions.ConsentSignal("consent service", "analytics", AnswerName(analytics));
    decisions.ConsentSignal("consent service", "identifier", AnswerName(consents->AdvertisingIdentifier()));
  }
  if (analytics == ConsentAnswer::Unknown) ReportWait(ads::Reason::ConsentWait);

  // The first answer, and every later change of it (the settings screen).
  if (analytics != ConsentAnswer::Unknown && analytics != analyticsAnswer_) {
    const bool granted = analytics == ConsentAnswer::Granted;
    if (analyticsAnswer_ == ConsentAnswer::Unknown) decisions.StartUp(ads::StartUpStep::ConsentAnswered);
    FirebaseBinding::SetConsent(granted);
    SetCrashlyticsCollectionEnabled(granted);
    // Null at the first answer, since attribution is created further down and takes its consent in
    // InitAppsFlyer. This call serves later changes of mind.
    if (appsFlyer_) appsFlyer_->ChangeConsent(granted);
    decisions.ConsentSignal("analytics", "consent", AnswerName(analytics));
    decisions.ConsentSignal("crash reports", "collection", OnOff(granted));
    if (appsFlyer_) decisions.ConsentSignal("attribution", "consent", AnswerName(analytics));
    analyticsAnswer_ = analytics;
  }
  if (state == StartUpState::Started && analytics != ConsentAnswer::Unknown) {
    state = StartUpState::ConsentApplied;
    StartRoutine(InitRemoteConfig());
    // Analytics calls wait for the player's answer: the app instance id and the one-time device
    // event are asked for only now, and only a grant lets them through (AnalyticsConsentGate).
    FirebaseBinding::RequestAppInstanceId();
  }
  if (state == StartUpState::ConsentApplied && CheckIfIdfaReady()) {
    state = StartUpState::AttributionStarted;
    InitAppsFlyer();
  }
  if (state == StartUpState::AttributionStarted && CheckIfIdfaReady()) {
    state = StartUpState::AdsStarting;
    // With the switch on and no configuration fetched yet, the adverts wait for the fetch to end,
    // well or badly: both events lead to WaitForFetchConfig, so a failed fetch does not hold them
    // back for good. Both ids are set together and cleared together, and a non-zero
    // fetchSuccessWait_ is also how AdsStartBlocker recognises this wait.
    if (LocalConfiguration::IsTrue(GetLocalParameter("initialize_after_remote_config")) &&
        !FirebaseRemoteConfig::FirebaseConfigFetched()) {
      fetchSuccessWait_ = FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Add(
          [this] { WaitForFetchConfig(); });
      fetchFailWait_ =
          FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Add([this] { WaitForFetchConfig(); });
      ReportWait(ads::Reason::RemoteConfigWait);
    } else {
      StartRoutine(WaitBeforeInitAdsProvider());
    }
  }

  // The social SDK reports app events from its start, so it waits for the analytics answer too.
  platform::outside::ISocialSdk* social = platform::outside::OutsideSdks::Social();
  // The flag covers the time between Init and its completion, when IsInitialized() may still be
  // false and another consent change would otherwise start a second initialization.
  if (social && !isFbInitStarted_ && !social->IsInitialized() && analytics != ConsentAnswer::Unknown) {
    isFbInitStarted_ = true;
    // The completion can arrive after the facade has been destroyed, so it holds a weak reference
    // and does nothing when the object is gone.
    engine::Weak<QVSDK> weak(this);
    social->Init(GetLocalParameter("Facebook_appId"), [weak] {
      if (QVSDK* self = weak.Get()) self->OnFbInitComplete();
    });
  }
  // Usually reached through OnFbInitComplete, which runs this method again once the SDK is ready.
  // The data-processing options are set once, after the privacy policy is granted, while the
  // tracking switch is sent on each pass so that a changed answer gets through.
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

  if (state >= StartUpState::ConsentApplied) analyticsTracker_->TrackNoTablet();
}

void QVSDK::OnFbInitComplete() {
  FbInitComplete.Invoke();
  CheckAndInitProviders();
}

// Consent is handed over before Initialize, so the provider starts with the player's answer
// already in place. CheckAndInitProviders moves the state on before calling this, which keeps a
// second provider from being created.
void QVSDK::InitAppsFlyer() {
  appsFlyer_ =
      engine::GameObject::Create("AppsFlyerProvider", &GetGameObject())->AddComponent<AppsFlyerProvider>();
  appsFlyer_->SetConsent(AnalyticsConsent() == ConsentAnswer::Granted);
  run_->startUp.attribution = Now();
  Decisions().StartUp(ads::StartUpStep::AttributionStarted);
  Decisions().ConsentSignal("attribution", "consent", AnswerName(AnalyticsConsent()));
  appsFlyer_->Initialize(GetLocalParameter("AppsFlyer_appId"), GetLocalParameter("AppsFlyer_devKey"));
}

engine::Routine QVSDK::InitRemoteConfig() {
  const char* key = "delay_for_remote_config";
  // Absent or unusable text gives 0 and no wait. For example "2.5" waits 2.5 real seconds, while
  // "-1" is out of range, logs a warning and starts at once.
  if (const float delay = LocalConfiguration::Seconds(key, GetLocalParameter(key), 0); delay > 0)
    co_await engine::SecondsRealtime(delay);
  StartRemoteConfig();
}

void QVSDK::StartRemoteConfig() {
  // Guards the whole method: a second pass would create another component and register the fetch
  // handlers twice, doubling the fetches on each return from the background.
  if (FirebaseRemoteConfig::FirebaseConfigInitialized()) return;
  engine::GameObject::Create(FirebaseRemoteConfig::ObjectName, &GetGameObject())
      ->AddComponent<FirebaseRemoteConfig>();
  // From here on, each return from the background fetches the configuration again. The handlers
  // are registered before Initialize at the end, so an initialization that succeeds at once still
  // triggers the first fetch.
  Listen(BackFromBackgroundEvent, [] { FirebaseRemoteConfig::FetchFirebaseRemoteConfig(); });
  Listen(FirebaseRemoteConfig::FirebaseRemoteConfigInitializedSuccessfulEvent,
         [] { FirebaseRemoteConfig::FetchFirebaseRemoteConfig(); });
  run_->startUp.remoteConfig = Now();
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

// Runs on whichever fetch event comes first. It removes both subscriptions, because a later fetch,
// such as one after a return from the background, would otherwise start the advert routine a
// second time. The exchange with 0 also ends the RemoteConfigWait that AdsStartBlocker reports.
void QVSDK::WaitForFetchConfig() {
  FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Remove(
      std::exchange(fetchSuccessWait_, 0));
  FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Remove(std::exchange(fetchFailWait_, 0));
  StartRoutine(WaitBeforeInitAdsProvider());
}

// Decides whether the adverts wait for a deep link, and for how long. It applies to a first
// session with the switch at exactly "TRUE". The time is 6 seconds unless configured: "10" gives
// 10, while "700" is above the 600-second limit and falls back to 6 with a warning. When the
// result is false, waitTime holds 6 and is not meant to be used.
bool QVSDK::ShouldWaitBeforeIS(float& waitTime) const {
  waitTime = 6;
  if (!isFirstSession_ || !LocalConfiguration::IsTrue(GetLocalParameter("wait_for_deeplink"))) return false;
  waitTime =
      LocalConfiguration::Seconds("deepling_wait_time", GetLocalParameter("deepling_wait_time"), waitTime);
  return true;
}

engine::Routine QVSDK::WaitBeforeInitAdsProvider() {
  Decisions().StartUp(ads::StartUpStep::AdsStarting);
  co_await engine::EndOfFrame();
  float wait = 0;
  if (ShouldWaitBeforeIS(wait)) {
    // Raised for the length of the wait alone, so that AdsStartBlocker can name the deep link as
    // the reason adverts have not started.
    deepLinkWaiting_ = true;
    ReportWait(ads::Reason::DeepLinkWait, wait);
    co_await engine::SecondsRealtime(wait);
    deepLinkWaiting_ = false;
  }
  // appsFlyer_ is set by now: this routine is started only after the state has passed
  // AttributionStarted, and InitAppsFlyer runs in that step. Without conversion data yet, InitAds
  // is left to the event, and conversionWait_ lets it unsubscribe itself.
  if (appsFlyer_->HasConversionData()) {
    InitAds();
  } else {
    ReportWait(ads::Reason::AttributionWait);
    conversionWait_ = appsFlyer_->ReceivedConversionData.Add([this] { InitAds(); });
  }
}

// Reports each reason once per facade, although CheckAndInitProviders may meet the same wait many
// times. One bit stands for one reason: the reason with value 3 uses 1u << 3, which is 8. The
// values must stay below 32 to fit the mask.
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
  // Without a consent service the adverts never start in this run: the state stays AdsStarting.
  if (!consents || !consents->ServiceAvailable() || run_->state != StartUpState::AdsStarting) return;
  // Moved on before the event and the provider's creation, so a handler or a repeated conversion
  // event that leads back here is stopped by the state check above.
  run_->state = StartUpState::AdsStarted;
  InitializationStartEvent.Invoke();
  const bool autoInterstitials =
      !LocalConfiguration::IsTrue(GetLocalParameter("manual_interstitial_caching"));

  // Read this late so that a fetched remote value can choose the provider; the local value is used
  // when there is none. The Huawei store overrides the tag and passes no ids. Elsewhere "MP" picks
  // MoPub, with ids in the order rewarded, interstitial, banner, and other text, including none,
  // picks IronSource with its single id.
  const std::string tag = GetParameter("ads_mediation");
  std::vector<std::string> ids;
  if (android::AndroidUtils::GetCurrentStorefront() == android::AndroidUtils::Storefront::HuaweiAppGallery) {
    adsProvider_ = engine::GameObject::Create(ads::HuaweiAdsService::ObjectName, &GetGameObject())
                       ->AddComponent<ads::HuaweiAdsService>();
  } else if (tag == "MP") {
    ids = {GetLocalParameter("MoPub_rewarded"), GetLocalParameter("MoPub_interstitial"),
           GetLocalParameter("MoPub_banner")};
    adsProvider_ = engine::GameObject::Create("MoPubProvider", &GetGameObject())
                       ->AddComponent<ads::MoPubProvider>(run_->ads);
  } else {
    ids = {GetLocalParameter("IronSource_id")};
    adsProvider_ = engine::GameObject::Create("IronSourceProvider", &GetGameObject())
                       ->AddComponent<ads::IronSourceProvider>(run_->ads);
  }
  // The sink and the privacy answer are set before Initialize, so the provider has both when it
  // starts working.
  adsProvider_->SetDecisionSink(Decisions());
  adsProvider_->SetConsent(consents->PrivacyPolicy() == ConsentAnswer::Granted);
  Decisions().ConsentSignal(adsProvider_->InspectorName(), "privacy policy",
                            AnswerName(consents->PrivacyPolicy()));
  // A second source for BannerDisplayEvent, beside the banner mechanism's BannerShown subscribed
  // in Start_.
  Listen(adsProvider_->BannerShowEvent, [] { BannerDisplayEvent.Invoke(); });
  // An empty tag is sent as "IS" rather than as blank text, in line with the fallback branch
  // above.
  if (auto* attribution = platform::outside::OutsideSdks::Attribution())
    attribution->SendAdditionalData({{"mediation", tag.empty() ? std::string("IS") : tag}});
  run_->startUp.adapter = Now();
  run_->startUp.adapterName = adsProvider_->Name();
  Decisions().StartUp(ads::StartUpStep::AdapterStarted);
  Decisions().Adapter(adsProvider_->InspectorName(), "starting");
  adsProvider_->Initialize(ids, autoInterstitials);
  interstitialMechanism_->SetAdsProvider(adsProvider_);
  rewardedMechanism_->SetAdsProvider(adsProvider_);
  bannerMechanism_->SetAdsProvider(adsProvider_);
}

// Connects the mechanisms to the public events. An interstitial ends by closing or failing, a
// video by cancel, success or failure, and each of these endings calls FullscreenAdOver with its
// kind. A new ending has to do the same, or the banner would not hear that the advert is over.
void QVSDK::SetAdEvents() {
  auto* i = interstitialMechanism_;
  auto* r = rewardedMechanism_;
  // The banner hears of full-screen adverts after the game has.
  using Fullscreen = ads::BannerMechanism::FullscreenKind;
  auto* banner = bannerMechanism_;
  Listen(i->InterstitialCloseEvent, [banner] {
    InterstitialCloseEvent.Invoke();
    banner->FullscreenAdOver(Fullscreen::Interstitial);
  });
  // The tracker is reached through `this` when the event fires, because Start_ creates it only
  // after these handlers are registered.
  Listen(i->InterstitialDisplayEvent, [this, banner](const std::string& placement) {
    analyticsTracker_->TrackDisplay(AdType::interstitial, placement);
    InterstitialDisplayEvent.Invoke();
    banner->FullscreenAdShowed(Fullscreen::Interstitial);
  });
  Listen(i->InterstitialClickEvent, [] { InterstitialClickEvent.Invoke(); });
  Listen(i->InterstitialFailEvent, [banner] {
    InterstitialFailEvent.Invoke();
    banner->FullscreenAdOver(Fullscreen::Interstitial);
  });
  Listen(r->VideoCachedSuccessfulEvent, [this] { analyticsTracker_->TrackFill(AdType::rewarded); });
  Listen(r->VideoCanceledEvent, [this, banner] {
    VideoCancelEvent.Invoke();
    banner->FullscreenAdOver(Fullscreen::Video);
    analyticsTracker_->TrackFill(AdType::rewarded);
  });
  Listen(r->VideoClickEvent, [] { VideoClickEvent.Invoke(); });
  Listen(r->VideoSuccessEvent, [banner] {
    VideoSuccessEvent.Invoke();
    banner->FullscreenAdOver(Fullscreen::Video);
  });
  Listen(r->VideoFailEvent, [this, banner](const std::string& placement) {
    analyticsTracker_->TrackAdFail(AdType::rewarded, placement);
    VideoFailEvent.Invoke();
    banner->FullscreenAdOver(Fullscreen::Video);
  });
  Listen(r->VideoDisplayEvent, [this, banner](const std::string& placement) {
    analyticsTracker_->TrackDisplay(AdType::rewarded, placement);
    VideoDisplayEvent.Invoke();
    banner->FullscreenAdShowed(Fullscreen::Video);
  });
}

// [SECTION] Lifetime

void QVSDK::OnDestroy() {
  // Set first, so that an InitAds still to come fails its check for AdsStarting and creates no
  // provider during teardown.
  run_->state = StartUpState::Destroyed;
  for (auto& off : unsubscribers_)
    off();
  unsubscribers_.clear();
  if (IConsents* consents = Consents::Get(); consents && consentSubscription_ != 0)
    consents->Changed().Remove(consentSubscription_);
  // One test serves both ids, since they are set and cleared as a pair.
  if (fetchSuccessWait_ != 0) {
    FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Remove(fetchSuccessWait_);
    FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Remove(fetchFailWait_);
  }
  // Withdraws the host only if it is still this facade's, so that one installed by somebody else
  // stays in place.
  if (ads::AdsHost::Get() == &adsHost_) ads::AdsHost::Set(nullptr);
}

// Fires on the change from paused to running alone; repeated calls with the same value raise
// nothing. The remote configuration listens to this event to fetch again.
void QVSDK::OnApplicationPause(bool paused) {
  if (isPaused_ && !paused) BackFromBackgroundEvent.Invoke();
  isPaused_ = paused;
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

// The remote value wins unless it is empty, so an empty remote value cannot blank out a local one:
// remote "" with local "MP" gives "MP".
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
  const AdUnit adUnit = unit == ads::CrossPromoUnit::Rewarded ? AdUnit::Rewarded
                        : unit == ads::CrossPromoUnit::Banner ? AdUnit::Banner
                                                              : AdUnit::Interstitial;
  return sdk::CrossPromoUnavailable(adUnit, detail);
}

// Names what start-up is waiting for by testing the steps in the order they happen. A missing
// attribution provider counts as ConsentWait, because it is created only after the consent answers
// are in. AttributionWait is what remains when none of the earlier waits applies. Once adverts
// have started, None means a provider exists and NoAdapter that it does not.
ads::Reason QVSDK::AdsHost::AdsStartBlocker() const {
  const QVSDK* self = instance_.Get();
  if (!self || self->run_->state >= StartUpState::AdsStarted)
    return self && self->adsProvider_ ? ads::Reason::None : ads::Reason::NoAdapter;
  if (AnalyticsConsent() == ConsentAnswer::Unknown || !self->appsFlyer_) return ads::Reason::ConsentWait;
  if (self->fetchSuccessWait_ != 0) return ads::Reason::RemoteConfigWait;
  if (self->deepLinkWaiting_) return ads::Reason::DeepLinkWait;
  return ads::Reason::AttributionWait;
}

// Points into the facade's own copy, so the pointer must not be kept beyond the facade's life.
// Null when there is no facade or the configuration did not load.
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

// The banner mechanism's, unless there is no facade.
void QVSDK::ShowBanner() {
  if (QVSDK* self = Instance(); self && self->bannerMechanism_) self->bannerMechanism_->ShowBanner();
}

void QVSDK::HideBanner() {
  if (QVSDK* self = Instance(); self && self->bannerMechanism_) self->bannerMechanism_->HideBanner(true);
}

// Interstitial and rewarded have their mechanism fill in the reason. Another format, or a missing
// facade or mechanism, ends as NoAdapter.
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

// Goes straight to the provider, not through the mechanism, so a call made before InitAds has
// created one is dropped and not remembered.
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
  // The popup is started at most once per facade. The flag is raised before the task begins, so a
  // second call while the popup is open does not launch another.
  if (!self || !reviewMode || self->reviewPopupShowed_) return;
  std::string show = GetParameter("QVSDK_SHOW_IDFA_POPUP");
  // Compares without regard to case, unlike IsTrue, so a property-list boolean, read as "False",
  // also switches the popup off. Absent or other text leaves it on. The cast to unsigned char is
  // needed because std::toupper is undefined for negative values.
  for (char& c : show)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Leaves the flag down, so a later call can still show the popup if the parameter has changed by
  // then.
  if (show == "FALSE") return;
  self->reviewPopupShowed_ = true;
  // Nobody awaits this task, which is why ReviewPopup catches and logs exceptions itself.
  self->ReviewPopup().Forget();
}

engine::Task<> QVSDK::ReviewPopup() {
  IConsents* consents = Consents::Get();
  // Denied is the only answer that skips the question; both Unknown and Granted go on to ask.
  if (!consents || !consents->ServiceAvailable() ||
      consents->AdvertisingIdentifier() == ConsentAnswer::Denied)
    co_return;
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
// These helpers do the real calls once the gate lets them through. If no crash-report service
// exists at that moment, the call is dropped without an error.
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
// Rebuilds an exception from the kept text, so the service receives a std::runtime_error and not
// the caller's original type.
void LogExceptionNow(const std::string& what) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->LogException(std::runtime_error(what));
}
void SetCollectionNow(bool enabled) {
  if (auto* c = QVSDK::FirebaseCrashlytics()) c->SetCrashlyticsCollectionEnabled(enabled);
}
}  // namespace

// The template argument is spelled out in these overloads because a bare template name passed to
// Run would give the compiler no type to deduce.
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
    // The current activity is used as the context because an activity can start an intent without
    // the new-task flag that other contexts need. With no activity the call ends quietly.
    platform::JavaRef activity =
        platform::Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
    if (!activity) return;
    platform::JavaRef intent =
        platform::Java::New("android.content.Intent", {"android.settings.WIFI_SETTINGS"});
    activity->Call("startActivity", {intent});
  } catch (const platform::JavaException& e) {
    Log::Warning(std::string("Cannot open the Wi-Fi settings: ") + e.what());
  }
}

}  // namespace sdk
