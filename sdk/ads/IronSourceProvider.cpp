/*
 * Turns provider calls into SDK calls and SDK callbacks into provider events, with a few flags in
 * between that decide which calls go through. Initialize fetches the SDK object, sends the
 * segment, hooks the callbacks, passes on the consent and then starts the SDK; while network_ is
 * null, show and load requests stop at a check. A video or interstitial show raises its flag
 * before it reaches the SDK, and the closing or failure callback lowers it. Interstitials and
 * banners have a second flag that holds back a load while another is under way.
 */
#include "sdk/ads/IronSourceProvider.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "engine/Preferences.h"
#include "framework/logging/Log.h"
#include "platform/Device.h"
#include "platform/DeviceProfile.h"
#include "platform/outside/OutsideSdks.h"
#include "sdk/ads/AdImpressionTracker.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads {

using adapter::AtEndOfFrame;
using framework::logging::Log;
using platform::outside::IronSourceImpressionData;

namespace {

constexpr const char* kAdSourceKey = "QVSDK_ad_source";
constexpr const char* kSocialApp = "com.facebook.orca";

// The shortest text that reads back as the same number, in the invariant form ("33.333333333333336").
std::string NumberText(double value) {
  // A double in shortest form takes at most 24 characters, so 32 are enough. to_chars writes no
  // terminating zero, which is why the string is built up to end.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "1.2.3" with "." and "dot" gives "1dot2dot3". The searched text must not be
// empty, since an empty one matches at each position.
std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string WithoutSeparators(std::string text) {
  std::erase_if(text, [](char c) { return c == '-' || c == '_' || c == ' '; });
  return text;
}

// Without an installed device the answer is 0, so the segment still carries its memory entry.
std::int64_t DeviceMemoryMegabytes() {
  return platform::Device::IsInstalled() ? platform::Device::Profile().memory.totalMegabytes : 0;
}

}  // namespace

double IronSourceProvider::CancelPercentage(int showed, int canceled) {
  // Comes first because it also keeps a zero out of the division: 0 shown and 3 cancelled gives 0,
  // while 2 shown and 3 cancelled goes on to the cap of 100. With 4 shown and 1 cancelled the
  // result is 25.
  if (showed <= 0 || canceled <= 0) return 0;
  if (canceled > showed) return 100;
  // In floating point: with whole numbers every rate below 100 % would read as 0.
  return static_cast<double>(canceled) / static_cast<double>(showed) * 100.0;
}

platform::outside::IronSourceSegment IronSourceProvider::UserSegment() {
  platform::outside::IronSourceSegment segment;
  const std::string name = AdsHost::GetRemoteValue(SegmentNameKey);
  const std::string value = AdsHost::GetRemoteValue(SegmentValueKey);
  // The custom property needs both halves; with either one empty it is left out and the segment
  // begins with the cancel rate.
  if (!name.empty() && !value.empty()) segment.emplace_back(name, value);
  // Both counts come from storage and are read at the moment of the call. Initialize sends one
  // snapshot, so videos shown afterwards do not change what it has told the network.
  const double cancel =
      CancelPercentage(StoredCount(adapter::ShowedVideoKey), StoredCount(adapter::CanceledVideoKey));
  segment.emplace_back("CancelPercent", NumberText(cancel));
  segment.emplace_back("RAMMemory", std::to_string(DeviceMemoryMegabytes()));
  segment.emplace_back("QVSDKVersion", ReplaceAll(AdsHost::SdkVersion(), ".", "dot"));
  // A source that was not stored leaves the entry out instead of sending it empty. A stored
  // "my-source_1" is sent as "mysource1".
  if (engine::PlayerPrefs::HasKey(kAdSourceKey))
    segment.emplace_back("AdSource", WithoutSeparators(engine::PlayerPrefs::GetString(kAdSourceKey)));
  segment.emplace_back("FbInstalled", AdsHost::HasApp(kSocialApp) ? "TRUE" : "FALSE");
  return segment;
}

void IronSourceProvider::Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) {
  Log::Info("START Init IronSource");
  // The tracker is made before the SDK is looked up, so it exists even when the method returns
  // early below.
  auto* trackerObject = engine::GameObject::Create("AdImpressionTracker", &GetGameObject());
  impressionTracker_ = trackerObject->AddComponent<AdImpressionTracker>();
  impressionTracker_->Initialize(run_);
  network_ = platform::outside::OutsideSdks::IronSource();
  if (!network_) {
    // Without the network's SDK in the build every operation stays a no-op.
    Log::Error("IronSource SDK is not available on this device");
    DecisionSink().Adapter(AdMediationName, "unavailable", "the network's SDK is not on this device");
    return;
  }
  // An empty key is logged and reported, but the start goes on with it; no check further down
  // stops it.
  const std::string appKey = ids.empty() ? std::string() : ids.front();
  if (appKey.empty()) Log::Error("IronSourceProvider :: no app key (\"IronSource_id\") in the configuration");
  network_->SetSegment(UserSegment());
  network_->SetClientSideCallbacks(true);
  // Has to follow the null check, because Subscribe dereferences network_, and to precede Init, so
  // that a callback raised during Init finds its handler.
  Subscribe();
  isBannerVisible_ = false;
  // Sends the flag that SetConsent merely stored. It must run after network_ is set, or it would
  // return before telling the network, and before Init, so the SDK starts with the consent known.
  ChangeConsent(consent_);
  network_->Init(appKey);
  DecisionSink().Adapter(AdMediationName, "started", appKey.empty() ? "no app key (\"IronSource_id\")" : "");
  // Waiting for the end of the frame lets code that subscribes right after this call still hear
  // the first request event.
  if (autoInterstitialCaching) StartRoutine(AtEndOfFrame([this] { LoadInterstitial(); }));
  Log::Info("END Init IronSource");
}

void IronSourceProvider::ChangeConsent(bool hasConsent) {
  if (hasConsent) adapter::SetAudienceNetworkDataProcessing(DecisionSink());
  // Stored before the null check, so a change made before the SDK object is there is kept and sent
  // by Initialize.
  consent_ = hasConsent;
  if (!network_) return;
  network_->SetConsent(hasConsent);
  // The two signals are opposites: consent given sends "false" here, consent refused sends "true".
  network_->SetMetaData("do_not_sell", hasConsent ? "false" : "true");
  DecisionSink().ConsentSignal(AdMediationName, "consent", hasConsent ? "true" : "false");
  DecisionSink().ConsentSignal(AdMediationName, "do_not_sell", hasConsent ? "false" : "true");
}

// The handlers capture this, so they may stay connected only as long as the component lives;
// OnDestroy clears them. Callbacks that carry no placement are answered with the one the last show
// call stored.
void IronSourceProvider::Subscribe() {
  auto& n = *network_;
  auto& s = subscriptions_;
  s.Listen(n.ImpressionDataReady, [this](const IronSourceImpressionData& d) { OnImpression(d); });
  s.Listen(n.SegmentReceived, [](const std::string& segment) {
    Log::Info("IronSourceProvider :: onSegmentReceivedEvent :: " + segment);
  });
  // Rewarded videos.
  s.Listen(n.RewardedVideoAdOpened, [this] {
    Log::Info("IronSourceProvider :: RewardedVideoAdOpenedEvent");
    VideoDisplayEvent.Invoke(lastRewardedPlacement_);
  });
  s.Listen(n.RewardedVideoAdRewarded, [this](const platform::outside::IronSourcePlacement& placement) {
    Log::Info("IronSourceProvider :: RewardedVideoAdRewardedEvent :: " + placement.rewardName);
    // The close handler passes this flag to VideoEndWait. ShowVideo lowers it before each show, so
    // a reward from an earlier video does not count for the next.
    wasRewarded_ = true;
    adapter::NoteReward(*this, lateRewardWatch_);
  });
  s.Listen(n.RewardedVideoAdClosed, [this] {
    Log::Info("IronSourceProvider :: RewardedVideoAdClosedEvent");
    // Falls at the close itself, while success or cancellation is announced later by the wait. A
    // false IsVideoShowed therefore does not mean that the outcome is known.
    isVideoShowed_ = false;
    StartRoutine(adapter::VideoEndWait(wasRewarded_, *this, lateRewardWatch_));
  });
  s.Listen(n.RewardedVideoAvailabilityChanged, [this](bool available) {
    Log::Info(std::string("IronSourceProvider :: VideoAvailabilityChangedEvent :: ") +
              (available ? "True" : "False"));
    if (available) {
      adapter::ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Filled);
      VideoCachedSuccessfulEvent.Invoke();
    } else {
      // Losing availability is passed on as a failed load. The mechanisms listen to this event
      // pair to tell "no fill" from "not ready yet".
      adapter::ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Failed, "no video available");
      VideoCachedFailEvent.Invoke();
    }
  });
  s.Listen(n.RewardedVideoAdStarted, [] { Log::Info("IronSourceProvider :: VideoStartEvent"); });
  s.Listen(n.RewardedVideoAdEnded, [] { Log::Info("IronSourceProvider :: VideoEndEvent"); });
  s.Listen(n.RewardedVideoAdShowFailed, [this](const std::string& error) {
    Log::Info("IronSourceProvider :: VideoFailEvent");
    adapter::ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::ShowFailed, error);
    isVideoShowed_ = false;
    StartRoutine(AtEndOfFrame([this] { VideoFailEvent.Invoke(lastRewardedPlacement_); }));
    // Takes back the 1 that ShowVideo added, so a video that did not appear does not lower the
    // cancel rate: 5 attempts with 1 failure and 1 cancellation count as 1 of 4, or 25 %.
    AddToStoredCount(adapter::ShowedVideoKey, -1);
  });
  // Interstitials.
  s.Listen(n.InterstitialAdReady, [this] {
    // Both load results must lower this flag; if one left it up, LoadInterstitial would return
    // early from then on.
    whileCachingInterstitial_ = false;
    adapter::ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Filled);
    InterstitialCachedSuccessfulEvent.Invoke();
  });
  s.Listen(n.InterstitialAdLoadFailed, [this](const std::string& error) {
    whileCachingInterstitial_ = false;
    adapter::ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Failed, error);
    InterstitialCachedFailEvent.Invoke();
  });
  s.Listen(n.InterstitialAdOpened, [this] { InterstitialDisplayEvent.Invoke(lastInterstitialPlacement_); });
  s.Listen(n.InterstitialAdShowSucceeded,
           [] { Log::Info("IronSourceProvider :: OnInterstitialAdShowSucceeded"); });
  s.Listen(n.InterstitialAdShowFailed, [this](const std::string& error) {
    // A failure without a show in progress is dropped, so one show cannot raise two failure
    // events.
    if (!isAdShow_) return;
    adapter::ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::ShowFailed, error);
    // Lowered before the event, so a listener that asks for another show from inside it is not
    // refused by ShowAdWithLocation.
    isAdShow_ = false;
    AdFailEvent.Invoke();
    LoadInterstitial();
  });
  s.Listen(n.InterstitialAdClicked, [this] {
    Log::Info("IronSourceProvider :: OnInterstitialAdClicked");
    InterstitialClickedEvent.Invoke();
  });
  s.Listen(n.InterstitialAdClosed, [this] {
    Log::Info("IronSourceProvider :: OnInterstitialAdClosed");
    // The same guard as for a failed show: the first of the two callbacks ends the show, and the
    // end is announced before the next load begins.
    if (!isAdShow_) return;
    isAdShow_ = false;
    EndOfAdEvent.Invoke();
    LoadInterstitial();
  });
  // Banner; its clicks and screens change nothing here.
  s.Listen(n.BannerAdLoaded, [this] { OnBannerLoaded(); });
  s.Listen(n.BannerAdLoadFailed, [this](const std::string& error) { OnBannerFailed(error); });
}

void IronSourceProvider::OnDestroy() {
  // Without this the SDK could still call handlers whose this is gone.
  subscriptions_.Clear();
}

void IronSourceProvider::OnApplicationPause(bool paused) {
  if (network_) network_->OnApplicationPause(paused);
}

// --- interstitials

void IronSourceProvider::LoadInterstitial() {
  // One load at a time: the flag stays up until the ready or failed callback, and requests made in
  // between are dropped, not queued.
  if (!network_ || whileCachingInterstitial_) return;
  Log::Info("IronSourceProvider :: LoadInterstitial");
  GetInterstitialRequestEvent.Invoke();
  // Raised before the SDK call, so a result delivered inside that call lowers it for good instead
  // of being overwritten afterwards.
  whileCachingInterstitial_ = true;
  adapter::ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Requested);
  network_->LoadInterstitial();
}

bool IronSourceProvider::IsInterstitialReady(const std::string& placement) {
  if (!network_) return false;
  // The question has a side effect: with nothing loaded it starts a load. A loaded advert whose
  // placement is capped gives false without a load, since the advert is already there.
  const bool ready = network_->IsInterstitialReady();
  if (ready && !network_->IsInterstitialPlacementCapped(placement)) return true;
  if (!ready) LoadInterstitial();
  return false;
}

void IronSourceProvider::StartCachingInterstitial() {
  if (network_ && !network_->IsInterstitialReady()) LoadInterstitial();
}

void IronSourceProvider::ShowAdWithLocation(const std::string& placement) {
  if (!network_ || isAdShow_) return;
  if (!network_->IsInterstitialPlacementCapped(placement) && network_->IsInterstitialReady()) {
    // Set before the SDK call because the failure and close handlers ignore callbacks while it is
    // down.
    isAdShow_ = true;
    lastInterstitialPlacement_ = placement;
    network_->ShowInterstitial(placement);
  } else {
    LoadInterstitial();
  }
}

// --- rewarded videos

bool IronSourceProvider::IsVideoAvailable(const std::string& placement) {
  // A capped placement counts as having no video even when one is loaded. IsVideoLoading ignores
  // the cap, so in that case both answers are false.
  return network_ && network_->IsRewardedVideoAvailable() &&
         !network_->IsRewardedVideoPlacementCapped(placement);
}

// The network loads its videos by itself and says only when one becomes available, not when a load
// fails: without a video one may always be on its way.
bool IronSourceProvider::IsVideoLoading() const {
  return network_ && !network_->IsRewardedVideoAvailable();
}

void IronSourceProvider::ShowVideo(const std::string& placement) {
  Log::Info("IronSourceProvider :: ShowVideoForCoin :: " + placement);
  lastRewardedPlacement_ = placement;
  if (IsVideoAvailable(placement)) {
    isVideoShowed_ = true;
    // The state of the previous video is cleared before the SDK call, since its callbacks may set
    // these flags again.
    wasRewarded_ = false;
    lateRewardWatch_ = false;
    AddToStoredCount(adapter::ShowedVideoKey, 1);
    network_->ShowRewardedVideo(placement);
    Log::Info("IronSourceProvider :: showRewardedVideo OK");
  } else {
    Log::Info("IronSourceProvider :: showRewardedVideo FAIL");
    // Deferred so that the caller's ShowVideo returns before it hears of the failure. The
    // placement is captured by value, so a later call cannot change it.
    StartRoutine(AtEndOfFrame([this, placement] { VideoFailEvent.Invoke(placement); }));
  }
}

// --- banner

void IronSourceProvider::ShowBanner() {
  if (!network_) return;
  // Records the wish, not what is on screen, which isBannerVisible_ tells. It is set even when no
  // load starts here, because OnBannerLoaded and the retry read it later.
  bannerShowed_ = true;
  // A load on its way or a retry waiting brings the banner; a second load would run beside it.
  if (isBannerCaching_ || bannerRetry_.Waiting()) return;
  if (!isBannerCached_) {
    LoadBanner();
  } else {
    // A hidden banner stays loaded, so it is displayed again without a new request.
    isBannerVisible_ = true;
    BannerShowEvent.Invoke();
    network_->DisplayBanner();
  }
}

// Callers have to make sure that network_ is set. The caching flag stays up until one of the two
// banner callbacks arrives.
void IronSourceProvider::LoadBanner() {
  isBannerCached_ = false;
  isBannerCaching_ = true;
  adapter::ReportSupply(*this, AdFormat::Banner, SupplyEvent::Requested);
  network_->LoadBanner(platform::outside::IronSourceBannerSize::Smart,
                       platform::outside::IronSourceBannerPosition::Bottom);
}

void IronSourceProvider::HideBanner() {
  if (!network_) return;
  // The wish is dropped whatever the state, as the mediation adapter does: a banner left "wanted"
  // after a hide would come back with the next load or retry, over a full-screen advert.
  bannerShowed_ = false;
  // During a load there is nothing to hide yet; OnBannerLoaded finds the wish dropped and hides
  // the banner then.
  if (!isBannerCaching_ && isBannerCached_) HideLoadedBanner();
}

// Leaves isBannerCached_ up, which lets the next ShowBanner skip the load. The visible flag falls
// at once, the event follows at the end of the frame.
void IronSourceProvider::HideLoadedBanner() {
  isBannerVisible_ = false;
  network_->HideBanner();
  StartRoutine(AtEndOfFrame([this] {
    Log::Info("IronSourceProvider OnBannerHide");
    BannerHideEvent.Invoke();
  }));
}

// One BannerShowEvent per banner that reaches the screen: a banner loaded after it was hidden is
// hidden at once and announces nothing.
void IronSourceProvider::OnBannerLoaded() {
  isBannerCaching_ = false;
  // True even for a banner nobody wants any more, until HideLoadedBanner below lowers it.
  isBannerVisible_ = true;
  isBannerCached_ = true;
  bannerRetry_.Loaded();
  adapter::ReportSupply(*this, AdFormat::Banner, SupplyEvent::Filled);
  if (bannerShowed_) {
    BannerShowEvent.Invoke();
  } else {
    HideLoadedBanner();
  }
}

void IronSourceProvider::OnBannerFailed(const std::string& error) {
  adapter::ReportSupply(*this, AdFormat::Banner, SupplyEvent::Failed, error);
  network_->DestroyBanner();
  // The flags fall before the event, so a listener that calls ShowBanner from it starts a fresh
  // load.
  isBannerCaching_ = false;
  isBannerVisible_ = false;
  isBannerCached_ = false;
  BannerIsNotShownEvent.Invoke();
  // Still wanted and not asked for meanwhile when the wait is over.
  if (bannerShowed_ && !bannerRetry_.Waiting())
    StartRoutine(bannerRetry_.AfterFailure([this] {
      // Checked again because the wait leaves time for changes: a HideBanner drops the wish, and a
      // ShowBanner from a listener may have begun or finished a load.
      if (bannerShowed_ && !isBannerCaching_ && !isBannerCached_) LoadBanner();
    }));
}

// --- impressions

void IronSourceProvider::OnImpression(const IronSourceImpressionData& data) {
  // Only the exact text "TRUE" switches the tracker off; "true" or an empty parameter does not.
  // The analytics event below is sent either way.
  if (AdsHost::GetParameter(DisableImpressionsKey) != "TRUE" && impressionTracker_) {
    nlohmann::json record = impressionTracker_->NewRecord();
    impressionTracker_->SetField(record, "auctionId", data.auctionId);
    impressionTracker_->SetField(record, "adUnit", data.adUnit);
    impressionTracker_->SetField(record, "adNetwork", data.adNetwork);
    impressionTracker_->SetField(record, "instanceName", data.instanceName);
    impressionTracker_->SetField(record, "placement", data.placement);
    impressionTracker_->SetField(record, "country", data.country);
    // Unknown revenue leaves the field out of the record, while the analytics event gets 0.0.
    if (data.revenue) impressionTracker_->SetField(record, "revenue", *data.revenue);
    impressionTracker_->TrackImpression(std::move(record), AdMediationName, data.revenue);
  }
  static EventParameters impression{{"ad_platform", std::string()}, {"ad_source", std::string()},
                                     {"ad_format", std::string()},   {"ad_unit_name", std::string()},
                                     {"currency", std::string()},    {"value", 0.0}};
  // The values are given without names, so their order must match the keys above: adUnit fills
  // "ad_format" and instanceName fills "ad_unit_name". The static list is reused by later
  // impressions, which relies on calls from one thread.
  AdsHost::LogEvent("ad_impression", Refill(impression, {"ironSource", data.adNetwork, data.adUnit,
                                                         data.instanceName, "USD", data.revenue.value_or(0.0)}));
}

}  // namespace sdk::ads
