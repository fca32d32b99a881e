#include "platform/outside/StandIns.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "engine/WebRequest.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/DeviceProfile.h"
#include "platform/Java.h"
#include "platform/outside/HuaweiAdsStandIn.h"
#include "platform/outside/OutsideSdks.h"
#include "platform/outside/StandInParts.h"
#include "platform/outside/WebViewStandIn.h"

namespace platform::outside {

namespace parts {

void RecordCall(const char* service, const char* method, nlohmann::ordered_json args) {
  if (!DeviceLog::Recording()) return;
  DeviceLog::Record({{"kind", "call"}, {"class", service}, {"method", method}, {"args", std::move(args)}});
}

void RecordAnswer(const char* service, const char* event, nlohmann::ordered_json detail) {
  if (!DeviceLog::Recording()) return;
  nlohmann::ordered_json entry{{"kind", "answer"}, {"service", service}, {"event", event}};
  // An answer without a detail is written without the key, not with a null.
  if (!detail.is_null()) entry["detail"] = std::move(detail);
  DeviceLog::Record(std::move(entry));
}

void RecordAnswer(const char* service, const char* event, const char* detail) {
  // The text is wrapped explicitly so that the call picks the JSON overload; passing the plain
  // pointer would call this function again without end.
  if (DeviceLog::Recording()) RecordAnswer(service, event, nlohmann::ordered_json(detail));
}

// A delay of 0 goes through the scheduler too. Callers rely on that to raise their events after
// the SDK call has returned.
void Later(const std::shared_ptr<bool>& alive, double seconds, std::function<void()> work) {
  Device::Schedule(seconds, alive, std::move(work));
}

// The first callback runs inside this call and the second is scheduled. With a rewardDelaySeconds
// of 2, the reward comes at once and the close 2 seconds later; rewardAfterClose swaps them. An
// early end runs the close alone, without delay.
void EndRewarded(const std::shared_ptr<bool>& alive, const RewardedProfile& profile, bool early,
                 std::function<void()> reward, std::function<void()> close) {
  if (early) {
    close();
  } else if (profile.rewardAfterClose) {
    close();
    Later(alive, profile.rewardDelaySeconds, std::move(reward));
  } else {
    reward();
    Later(alive, profile.rewardDelaySeconds, std::move(close));
  }
}

// The scheduled work refers to the slot itself, so the slot must live as long as the owner whose
// flag is passed in. The slot's three callbacks must be set before the first load.
bool LoadSlot(const std::shared_ptr<bool>& alive, AdSlot& slot, const AdFormatProfile& format) {
  if (slot.loading || slot.ready) return false;
  slot.loading = true;
  // Copied at the start of the load: a change to the profile's fill while the load runs counts
  // from the next load on.
  slot.fill = format.fill;
  slot.expireSeconds = format.expireSeconds;
  // Kept for the expiry work scheduled later, which needs the same guard as the load.
  slot.alive = alive;
  Later(alive, format.loadSeconds, [&slot] {
    slot.loading = false;
    if (!slot.fill) {
      slot.failed();
      return;
    }
    // Set before the callback, so a handler of `loaded` that shows the advert at once finds it
    // ready.
    slot.ready = true;
    const std::uint64_t generation = ++slot.generation;
    slot.loaded();
    // An expireSeconds of 0 schedules no expiry, and the advert is held until it is used.
    if (slot.expireSeconds > 0)
      Later(slot.alive.lock(), slot.expireSeconds, [&slot, generation] {
        // Stops the timer of an advert that has been used, also when a newer one now sits in the
        // slot. Without the generation check the newer advert would expire on the older one's
        // clock.
        if (slot.generation != generation || !slot.ready) return;
        slot.ready = false;
        slot.expired();
      });
  });
  return true;
}

// The defaults come in by value and each field is read over its own default, so the result is
// complete even for an empty object. Times are in seconds: a load may take up to an hour, an
// expiry up to a day and a show up to ten minutes.
AdFormatProfile ReadFormat(ProfileReader& r, AdFormatProfile d) {
  d.fill = r.Flag("fill", d.fill);
  d.loadSeconds = r.Number("loadSeconds", d.loadSeconds, 0, 3600);
  d.expireSeconds = r.Number("expireSeconds", d.expireSeconds, 0, 86400);
  d.showFails = r.Flag("showFails", d.showFails);
  d.durationSeconds = r.Number("durationSeconds", d.durationSeconds, 0, 600);
  d.click = r.Flag("click", d.click);
  return d;
}

void ReadRewarded(ProfileReader& r, RewardedProfile& v) {
  // Assigns just the base part. The rewarded fields keep their values until they are read below.
  static_cast<AdFormatProfile&>(v) = ReadFormat(r, v);
  const std::string watch = r.Choice("watch", "toTheEnd", {"toTheEnd", "closesEarly"});
  v.watch = watch == "closesEarly" ? RewardedProfile::Watch::ClosesEarly : RewardedProfile::Watch::ToTheEnd;
  v.rewardAfterClose = r.Flag("rewardAfterClose", v.rewardAfterClose);
  v.rewardDelaySeconds = r.Number("rewardDelaySeconds", v.rewardDelaySeconds, 0, 60);
}

// The three formats are optional, and an absent one keeps its defaults. Each nested object is
// finished with its own Done before the section's.
void ReadNetwork(ProfileReader& r, MediationProfile& p) {
  p.initSeconds = r.Number("initSeconds", p.initSeconds, 0, 600);
  if (auto rewarded = r.Object("rewarded")) {
    ReadRewarded(*rewarded, p.rewarded);
    rewarded->Done();
  }
  if (auto interstitial = r.Object("interstitial")) {
    p.interstitial = ReadFormat(*interstitial, p.interstitial);
    interstitial->Done();
  }
  if (auto banner = r.Object("banner")) {
    p.banner = ReadFormat(*banner, p.banner);
    banner->Done();
  }
  r.Done();
}

// Without an answer the profile stands. Otherwise the answer overrides both fields: Unavailable
// turns the fill off, Skipped fills and closes early, and anything else fills and plays to the
// end, even where the profile says there is no fill.
void ApplyVideoAnswer(RewardedProfile& rewarded, std::optional<VideoAnswer> answer) {
  if (answer) {
    rewarded.fill = *answer != VideoAnswer::Unavailable;
    rewarded.watch = *answer == VideoAnswer::Skipped ? RewardedProfile::Watch::ClosesEarly
                                                     : RewardedProfile::Watch::ToTheEnd;
  }
}

}  // namespace parts

namespace {

using parts::Later;
using parts::ReadFormat;
using parts::RecordAnswer;
using parts::RecordCall;

constexpr const char* kMediation = "MediationSdk";
constexpr const char* kAttribution = "AttributionSdk";
constexpr const char* kSocial = "SocialSdk";

}  // namespace

// [SECTION] Profile sections

void RegisterProfileSections() {
  // The value returned must hold the same type that SectionOr asks for under this name in
  // StandIns. Change the two together; this goes for every section registered here.
  ProfileSections::Register("mediation", [](ProfileReader& r) -> std::any {
    MediationProfile p;
    parts::ReadNetwork(r, p);
    return p;
  });
  parts::RegisterIronSourceProfileSection();
  parts::RegisterHuaweiAdsProfileSection();
  ProfileSections::Register("attribution", [](ProfileReader& r) -> std::any {
    AttributionProfile p;
    const std::string c =
        r.Choice("conversion", "organic", {"organic", "nonOrganic", "malformed", "failure", "never"});
    using C = AttributionProfile::Conversion;
    // The last branch takes "organic", which is also the choice when the profile names none.
    p.conversion = c == "nonOrganic"  ? C::NonOrganic
                   : c == "malformed" ? C::Malformed
                   : c == "failure"   ? C::Failure
                   : c == "never"     ? C::Never
                                      : C::Organic;
    p.mediaSource = r.Text("mediaSource", p.mediaSource);
    p.campaign = r.Text("campaign", p.campaign);
    p.latencySeconds = r.Number("latencySeconds", p.latencySeconds, 0, 3600);
    p.attributionId = r.Text("attributionId", p.attributionId);
    r.Done();
    return p;
  });
  ProfileSections::Register("social", [](ProfileReader& r) -> std::any {
    SocialProfile p;
    p.initializes = r.Flag("initializes", p.initializes);
    p.initSeconds = r.Number("initSeconds", p.initSeconds, 0, 600);
    r.Done();
    return p;
  });
  RegisterWebViewProfileSection();
  ProfileSections::Register("messaging", [](ProfileReader& r) -> std::any {
    MessagingProfile p;
    p.pushToken = r.Text("pushToken", p.pushToken);
    r.Done();
    return p;
  });
}

// [SECTION] Mediation network

namespace parts {

void FullScreenAdvert::Show(Kind kind, const std::string& unit, double seconds, bool closesEarly) {
  kind_ = kind;
  unit_ = unit;
  seconds_ = seconds;
  // Close measures the time watched from here.
  shownAt_ = Device::Now();
  const AdvertCardLook look{kind == Kind::Rewarded ? "Rewarded video" : "Interstitial advert",
                            "A stand-in advert", kind == Kind::Rewarded, true};
  // The card's close holds only this advert: its end or its destructor takes the close back.
  ShowAdvertCard(look, seconds, [this] { Close(); });
  cardShow_ = AdvertCardShow();
  // Without a player nobody presses the close button, so the end is scheduled. An early close
  // comes at 40 percent of the length: 12 seconds into a 30 second video. In an interactive run
  // the card's close button ends the advert.
  if (!Device::IsInteractive()) {
    endWork_ = Device::Schedule(closesEarly ? seconds * 0.4 : seconds, alive_, [this, closesEarly] { End(closesEarly); });
  }
}

// Clearing the flag drops a scheduled end. The card's close also refers to this object, so a card
// still showing is hidden, by its show number so that a newer card of another owner stays.
FullScreenAdvert::~FullScreenAdvert() {
  *alive_ = false;
  if (OnScreen()) HideAdvertCard(cardShow_);
}

// Whether the close is early follows from the time watched. For a 30 second video, a close at 12
// is early and one at 30 is not. The small tolerance keeps a rounding error in the clock from
// turning a full view into an early one.
void FullScreenAdvert::Close() {
  if (kind_ == Kind::None) return;
  End(Device::Now() - shownAt_ < seconds_ - 1e-6);
}

// Shared end of the card's close and the scheduled work. Whichever comes first resets the kind,
// and the other then returns at the first line, so a show is answered once.
void FullScreenAdvert::End(bool early) {
  if (kind_ == Kind::None) return;
  HideAdvertCard();
  // The answer gets this copy because its handler may show another advert at once, which
  // overwrites unit_.
  endedUnit_ = unit_;
  const Kind kind = std::exchange(kind_, Kind::None);
  // After a close by hand the scheduled end must not stay behind, or it would cut short the next
  // advert. An endWork_ of 0 means nothing is scheduled.
  if (endWork_) Device::Cancel(endWork_);
  endWork_ = 0;
  // Comes last, when the state is already cleared, so the handler may start a new show from inside
  // it.
  answer_(kind, endedUnit_, early);
}

}  // namespace parts

// Connects the two slots to this network's events. LoadSlot knows nothing of the network and just
// runs these callbacks, which read the ad unit from the slot at the time they run.
MediationStandIn::MediationStandIn(MediationProfile profile) : profile_(std::move(profile)) {
  interstitial_.loaded = [this] {
    RecordAnswer(kMediation, "InterstitialLoaded");
    InterstitialLoaded.Invoke(interstitial_.unit);
  };
  interstitial_.failed = [this] {
    RecordAnswer(kMediation, "InterstitialFailed", "no fill");
    InterstitialFailed.Invoke(interstitial_.unit, "NO_FILL");
  };
  interstitial_.expired = [this] {
    RecordAnswer(kMediation, "InterstitialExpired");
    InterstitialExpired.Invoke(interstitial_.unit);
  };
  rewarded_.loaded = [this] {
    RecordAnswer(kMediation, "RewardedVideoLoaded");
    RewardedVideoLoaded.Invoke(rewarded_.unit);
  };
  rewarded_.failed = [this] {
    RecordAnswer(kMediation, "RewardedVideoFailed", "no fill");
    RewardedVideoFailed.Invoke(rewarded_.unit, "NO_FILL");
  };
  rewarded_.expired = [this] {
    RecordAnswer(kMediation, "RewardedVideoExpired");
    RewardedVideoExpired.Invoke(rewarded_.unit);
  };
}

MediationStandIn::~MediationStandIn() {
  *alive_ = false;
}

// For calls whose arguments are all texts. The early return saves building the JSON when nothing
// is recorded.
void MediationStandIn::Log(const char* method, std::initializer_list<std::string_view> args) {
  if (!DeviceLog::Recording()) return;
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& s : args)
    a.push_back(s);
  RecordCall(kMediation, method, std::move(a));
}

void MediationStandIn::LoadPlugins(const std::vector<std::string>& adUnits) {
  RecordCall(kMediation, "loadPluginsForAdUnits", adUnits);
}

void MediationStandIn::InitializeSdk(const MediationConfiguration& configuration) {
  nlohmann::ordered_json networks = nlohmann::ordered_json::array();
  for (const auto& n : configuration.networks)
    networks.push_back({{"class", n.adapterConfigurationClass}, {"options", n.options}});
  RecordCall(kMediation, "initializeSdk",
             {{{"adUnitId", configuration.adUnitId},
               {"networks", networks},
               {"allowLegitimateInterest", configuration.allowLegitimateInterest},
               {"logLevel", configuration.logLevel == MediationLogLevel::Debug  ? "Debug"
                            : configuration.logLevel == MediationLogLevel::Info ? "Info"
                                                                                : "None"}}});
  // A repeated call still replaces the stored configuration, but it neither starts the network
  // again nor raises a second SdkInitialized.
  configuration_ = configuration;
  // initializing_ stays set after the start has ended; initialized_ is what tells whether the
  // network is usable.
  if (initialized_ || initializing_) return;
  initializing_ = true;
  Later(alive_, profile_.initSeconds, [this] {
    initialized_ = true;
    RecordAnswer(kMediation, "SdkInitialized");
    SdkInitialized.Invoke();
  });
}

void MediationStandIn::GrantConsent() {
  Log("grantConsent", {});
}
void MediationStandIn::RevokeConsent() {
  Log("revokeConsent", {});
}

void MediationStandIn::Load(parts::AdSlot& slot, const AdFormatProfile& format, const std::string& adUnit) {
  // A request before the start is dropped, not kept for later. The unit can be written after
  // LoadSlot because the slot's callbacks run from scheduled work. It changes only when a load
  // really starts, so a request for another unit while an advert is held leaves the held one's
  // unit in place.
  if (initialized_ && parts::LoadSlot(alive_, slot, format)) slot.unit = adUnit;
}

void MediationStandIn::RequestInterstitial(const std::string& adUnit) {
  Log("requestInterstitialAd", {adUnit});
  Load(interstitial_, profile_.interstitial, adUnit);
}

// The ad unit is not looked at: there is one interstitial slot for all units, and the answer is
// about that slot. HasRewardedVideo works the same way.
bool MediationStandIn::IsInterstitialReady(const std::string&) const {
  return initialized_ && interstitial_.ready;
}

void MediationStandIn::RequestRewardedVideo(const std::string& adUnit) {
  Log("requestRewardedVideo", {adUnit});
  Load(rewarded_, profile_.rewarded, adUnit);
}

bool MediationStandIn::HasRewardedVideo(const std::string&) const {
  return initialized_ && rewarded_.ready;
}

void MediationStandIn::ShowInterstitial(const std::string& adUnit) {
  Log("showInterstitialAd", {adUnit});
  // A refused show does not spend the held advert. The refusal carries the unit that was asked
  // for, not the one in the slot.
  if (!interstitial_.ready || advert_.OnScreen()) {
    Later(alive_, 0, [this, adUnit] { InterstitialFailed.Invoke(adUnit, "NOT_READY"); });
    return;
  }
  // Spent before the failure is decided, so a show that fails needs a new request as well.
  interstitial_.Use();
  if (profile_.interstitial.showFails) {
    Later(alive_, 0.1, [this, adUnit] {
      RecordAnswer(kMediation, "InterstitialFailed", "show failed");
      InterstitialFailed.Invoke(adUnit, "SHOW_FAILED");
    });
    return;
  }
  // Scheduled first but run after Show below has stored the unit, which is why the work can read
  // it from advert_ instead of holding a copy.
  Later(alive_, 0, [this] {
    const std::string& adUnit = advert_.Unit();
    RecordAnswer(kMediation, "InterstitialShown");
    InterstitialShown.Invoke(adUnit);
    TrackImpression(adUnit, "Interstitial", "Fullscreen", 0.004);
    if (profile_.interstitial.click) InterstitialClicked.Invoke(adUnit);
  });
  advert_.Show(Kind::Interstitial, adUnit, profile_.interstitial.durationSeconds, false);
}

// Refuses, fails or shows as ShowInterstitial does. No load follows by itself, neither after a
// failure nor after the close: the next video needs a RequestRewardedVideo.
void MediationStandIn::ShowRewardedVideo(const std::string& adUnit) {
  Log("showRewardedVideo", {adUnit});
  if (!rewarded_.ready || advert_.OnScreen()) {
    Later(alive_, 0, [this, adUnit] { RewardedVideoFailedToPlay.Invoke(adUnit, "NOT_READY"); });
    return;
  }
  rewarded_.Use();
  if (profile_.rewarded.showFails) {
    Later(alive_, 0.1, [this, adUnit] {
      RecordAnswer(kMediation, "RewardedVideoFailedToPlay", "show failed");
      RewardedVideoFailedToPlay.Invoke(adUnit, "SHOW_FAILED");
    });
    return;
  }
  Later(alive_, 0, [this] {
    const std::string& adUnit = advert_.Unit();
    RecordAnswer(kMediation, "RewardedVideoShown");
    RewardedVideoShown.Invoke(adUnit);
    TrackImpression(adUnit, "Rewarded", "Rewarded Video", 0.012);
  });
  advert_.Show(Kind::Rewarded, adUnit, profile_.rewarded.durationSeconds,
               profile_.rewarded.watch == RewardedProfile::Watch::ClosesEarly);
}

// Handlers receive a reference to the one shared record, and the next impression overwrites it. A
// handler that needs the data later has to copy it.
void MediationStandIn::TrackImpression(const std::string& adUnit, const char* name, const char* format,
                                       double revenue) {
  // Filled in place: the impression's texts keep their room from the last one.
  impression_.adUnitId = adUnit;
  impression_.adUnitName = name;
  impression_.adUnitFormat = format;
  impression_.networkName = "StandInExchange";
  impression_.currency = "USD";
  impression_.publisherRevenue = revenue;
  ImpressionTracked.Invoke(adUnit, impression_);
}

void MediationStandIn::AnswerEnd(Kind kind, const std::string& unit, bool early) {
  // An interstitial has one answer and no reward, so it skips the ordering done by EndRewarded.
  if (kind == Kind::Interstitial) {
    RecordAnswer(kMediation, "InterstitialDismissed");
    InterstitialDismissed.Invoke(unit);
    return;
  }
  // The later of the two answers names the unit of the last rewarded show, as only one shows at a time.
  rewardedEndedUnit_ = unit;
  auto reward = [this] {
    RecordAnswer(kMediation, "RewardedVideoReceivedReward");
    RewardedVideoReceivedReward.Invoke(rewardedEndedUnit_);
  };
  auto close = [this] {
    RecordAnswer(kMediation, "RewardedVideoClosed");
    RewardedVideoClosed.Invoke(rewardedEndedUnit_);
  };
  parts::EndRewarded(alive_, profile_.rewarded, early, reward, close);
}

void MediationStandIn::RequestBanner(const std::string& adUnit) {
  Log("requestBanner", {adUnit, "BottomCenter", "320x50"});
  // The fill is read when the load ends. A SetFill for banners during the load therefore counts,
  // unlike one for the two full-screen formats.
  Later(alive_, profile_.banner.loadSeconds, [this, adUnit] {
    if (profile_.banner.fill) {
      // A loaded banner shows at once, as the network's view does, until it is hidden.
      parts::ShowNetworkBanner();
      BannerLoaded.Invoke(adUnit, 50.0f);
    } else {
      BannerFailed.Invoke(adUnit, "NO_FILL");
    }
  });
}

void MediationStandIn::ShowBanner(const std::string& adUnit, bool visible) {
  Log("showBanner", {adUnit, visible ? "true" : "false"});
  if (visible) {
    parts::ShowNetworkBanner();
  } else {
    parts::HideNetworkBanner();
  }
}

void MediationStandIn::DestroyBanner(const std::string& adUnit) {
  Log("destroyBanner", {adUnit});
  parts::HideNetworkBanner();
}

// [SECTION] Attribution

void AttributionStandIn::InitSdk(const std::string& devKey, const std::string& appId,
                                 IConversionListener* listener) {
  RecordCall(kAttribution, "initSDK", {devKey, appId});
  // The listener is not owned. It must stay valid until the conversion answer has been given,
  // which is latencySeconds after StartSdk.
  listener_ = listener;
}

void AttributionStandIn::SetCustomerUserId(const std::string& id) {
  RecordCall(kAttribution, "setCustomerUserId", {id});
}

// Builds the text handed to onConversionDataSuccess. An organic install gives
// {"af_status":"Organic","is_first_launch":true}; the ordered JSON keeps the keys in the order
// they are written here.
std::string AttributionStandIn::ConversionText() const {
  using C = AttributionProfile::Conversion;
  nlohmann::ordered_json data;
  switch (profile_.conversion) {
    case C::Organic:
      data = {{"af_status", "Organic"}, {"is_first_launch", true}};
      break;
    case C::NonOrganic:
      data = {{"af_status", "Non-organic"}, {"is_first_launch", true}};
      // An empty source or campaign is left out altogether, so the receiver sees a missing key and
      // not an empty text.
      if (!profile_.mediaSource.empty()) data["media_source"] = profile_.mediaSource;
      if (!profile_.campaign.empty()) data["campaign"] = profile_.campaign;
      break;
    case C::Malformed:
      // Breaks off after a key on purpose: no JSON parser can accept it, which exercises the
      // receiver's error path.
      return "{\"af_status\": \"Non-organic\", \"media_source\": ";
    // Failure and Never end up here, but StartSdk handles both before it asks for a text.
    default:
      return {};
  }
  return data.dump();
}

void AttributionStandIn::StartSdk() {
  RecordCall(kAttribution, "startSDK", nlohmann::ordered_json::array());
  if (started_) return;
  started_ = true;
  using C = AttributionProfile::Conversion;
  // The start counts as made, yet the listener hears nothing, as if the service did not respond.
  if (profile_.conversion == C::Never) return;
  Later(alive_, profile_.latencySeconds, [this] {
    // Looked up when the answer is due, so a listener set after StartSdk but within the latency
    // still gets it.
    if (!listener_) return;
    if (profile_.conversion == C::Failure) {
      RecordAnswer(kAttribution, "onConversionDataFail", "stand-in failure");
      listener_->onConversionDataFail("stand-in failure");
      return;
    }
    const std::string text = ConversionText();
    RecordAnswer(kAttribution, "onConversionDataSuccess", text);
    listener_->onConversionDataSuccess(text);
  });
}

void AttributionStandIn::SendAdditionalData(const std::map<std::string, std::string>& data) {
  RecordCall(kAttribution, "setAdditionalData", {data});
}

// Recorded and nothing more: no store page opens on the simulated device.
void AttributionStandIn::AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                                               const std::map<std::string, std::string>& parameters) {
  RecordCall(kAttribution, "attributeAndOpenStore", {appId, campaign, parameters});
}

void AttributionStandIn::StartAdRevenue(const std::vector<std::string>& networks) {
  RecordCall(kAttribution, "startAdRevenue", {networks});
}

void AttributionStandIn::UpdateServerUninstallToken(const std::string& token) {
  RecordCall(kAttribution, "updateServerUninstallToken", {token});
}

// [SECTION] Social

void SocialStandIn::Init(const std::string& appId, std::function<void()> onComplete) {
  RecordCall(kSocial, "init", {appId});
  // With `initializes` off the call is recorded, but onComplete does not run and the SDK does not
  // become initialized.
  if (!profile_.initializes) return;
  Later(alive_, profile_.initSeconds, [this, onComplete = std::move(onComplete)] {
    // Set before onComplete runs, so the callback already sees the SDK as initialized.
    initialized_ = true;
    RecordAnswer(kSocial, "InitComplete");
    if (onComplete) onComplete();
  });
}

void SocialStandIn::SetDataProcessingOptions(const std::vector<std::string>& options) {
  RecordCall(kSocial, "setDataProcessingOptions", {options});
}

void SocialStandIn::SetAdvertiserTrackingEnabled(bool enabled) {
  RecordCall(kSocial, "setAdvertiserTrackingEnabled", {enabled});
}

// [SECTION] Installation

namespace {
// Answers a copy of the profile's section, or a default T when no device is installed or the
// profile lacks the section. Callers therefore need no check and may change the copy freely.
template <class T>
T SectionOr(std::string_view name) {
  const T* section = Device::IsInstalled() ? Device::Profile().Section<T>(name) : nullptr;
  return section ? *section : T{};
}

// The game object that receives the answers of both remote configuration wrappers, so the game
// handles the two services in one place.
constexpr const char* kRemoteConfigObject = "FirebaseRemoteConfig";

constexpr const char* kFirebaseRemoteConfig =
    "com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig";
constexpr const char* kHuaweiRemoteConfig =
    "com.tarvolo.sdk.agconnectremoteconfig.NativeAGConnectRemoteConfig";

// Google's and Huawei's remote configuration behave alike here: both fetch what the services serve.
JavaRef MakeRemoteConfigWrapper(const char* className, std::string address) {
  auto wrapper = std::make_shared<JavaObject>(className);
  // Succeeds in every case; the answer arrives as a message 0.2 seconds later, not as the return
  // value.
  wrapper->Method("initialize", [](JavaArgs) -> JavaValue {
    Device::SendMessage(kRemoteConfigObject, "OnInitializeSucceeded", "", 0.2);
    return {};
  });
  // The address moves into the method because the wrapper outlives the function that builds it.
  wrapper->Method("fetch", [url = std::move(address)](JavaArgs) -> JavaValue {
    // Without an address no request is sent, and the game gets the same failure message as for a
    // fetch that went wrong.
    if (url.empty()) {
      Device::SendMessage(kRemoteConfigObject, "OnFetchFailed", "no remote configuration address", 0.1);
      return {};
    }
    // The engine delivers the answer on the frame its simulated latency says (headless runs), so
    // the wrapper answers the app as soon as it has it.
    engine::WebRequest::Get(url).SetTimeoutSeconds(30).Send([](const engine::WebResponse& response) {
      // Nothing but a 200 passes the body on. A 204 is reported as "HTTP 204", and a request that
      // got no status at all as "no answer: " followed by the error.
      if (response.IsSuccess() && response.StatusCode() == 200) {
        Device::SendMessage(kRemoteConfigObject, "ConfigJsonReceiver", response.Body());
      } else {
        // Like the real wrapper's exception message: what the answer was.
        Device::SendMessage(kRemoteConfigObject, "OnFetchFailed",
                            response.StatusCode() > 0 ? "HTTP " + std::to_string(response.StatusCode())
                                                      : "no answer: " + response.Error());
      }
    });
    return {};
  });
  // The list knows just its size, which is 0, so a caller that loops over it stops before asking
  // for an element.
  wrapper->Method("getRemoteConfigs", [](JavaArgs) -> JavaValue {
    auto list = std::make_shared<JavaObject>("java.util.ArrayList");
    list->Method("size", [](JavaArgs) -> JavaValue { return std::int32_t{0}; });
    return JavaRef(list);
  });
  return wrapper;
}
}  // namespace

namespace {
// The three networks' profiles share the per-format fields; a later load reads the fill from there.
template <class Profile>
void SetProfileFill(Profile& profile, AdKind kind, bool fill) {
  (kind == AdKind::Rewarded       ? profile.rewarded
   : kind == AdKind::Interstitial ? profile.interstitial
                                  : profile.banner)
      .fill = fill;
}
}  // namespace

// A running interstitial or rewarded load keeps the fill it copied at its start, and an advert
// already held stays available.
void MediationStandIn::SetFill(AdKind kind, bool fill) {
  SetProfileFill(profile_, kind, fill);
}

// Here all three formats read the fill when a load ends, so a running load is affected too.
// Turning it on ends a rewarded no-fill loop at the next retry.
void IronSourceStandIn::SetFill(AdKind kind, bool fill) {
  SetProfileFill(profile_, kind, fill);
}

void HuaweiAdsStandIn::SetFill(AdKind kind, bool fill) {
  SetProfileFill(profile_, kind, fill);
}

// Changes the fill of one format in all three networks at once, so the result does not depend on
// which network the game asks first. The log line marks when the change was made.
void StandIns::ForceFill(AdKind kind, bool fill) {
  const char* format = kind == AdKind::Rewarded       ? "rewarded"
                       : kind == AdKind::Interstitial ? "interstitial"
                                                      : "banner";
  DeviceLog::Record({{"kind", "event"}, {"event", "force_fill"}, {"format", format}, {"fill", fill}});
  mediation_->SetFill(kind, fill);
  ironSource_->SetFill(kind, fill);
  huaweiAds_->SetFill(kind, fill);
}

StandIns::StandIns(StandInSettings settings) : settings_(std::move(settings)) {
  auto mediation = SectionOr<MediationProfile>("mediation");
  auto ironSource = SectionOr<IronSourceProfile>("ironSource");
  auto huaweiAds = SectionOr<HuaweiAdsProfile>("huaweiAds");
  parts::ApplyVideoAnswer(mediation.rewarded, settings_.videos);
  parts::ApplyVideoAnswer(ironSource.rewarded, settings_.videos);
  parts::ApplyVideoAnswer(huaweiAds.rewarded, settings_.videos);
  mediation_ = std::make_unique<MediationStandIn>(std::move(mediation));
  ironSource_ = std::make_unique<IronSourceStandIn>(std::move(ironSource));
  attribution_ = std::make_unique<AttributionStandIn>(SectionOr<AttributionProfile>("attribution"));
  social_ = std::make_unique<SocialStandIn>(SectionOr<SocialProfile>("social"));
  huaweiAds_ = std::make_unique<HuaweiAdsStandIn>(std::move(huaweiAds));
  huaweiAds_->Register();
  OutsideSdks::SetMediation(mediation_.get());
  OutsideSdks::SetIronSource(ironSource_.get());
  OutsideSdks::SetAttribution(attribution_.get());
  OutsideSdks::SetSocial(social_.get());
  InstallPublisherWrappers();
}

StandIns::~StandIns() {
  // Only what is still ours: a later run's stand-ins may already be installed.
  if (OutsideSdks::Mediation() == mediation_.get()) OutsideSdks::SetMediation(nullptr);
  if (OutsideSdks::IronSource() == ironSource_.get()) OutsideSdks::SetIronSource(nullptr);
  if (OutsideSdks::Attribution() == attribution_.get()) OutsideSdks::SetAttribution(nullptr);
  if (OutsideSdks::Social() == social_.get()) OutsideSdks::SetSocial(nullptr);
  if (Java::HasClass(HuaweiAdsStandIn::ClassName)) Java::Unregister(HuaweiAdsStandIn::ClassName);
}

// [SECTION] Publisher wrappers

void StandIns::InstallPublisherWrappers() {
  // Shared by the calls that need to exist but have no effect: it ignores its arguments and
  // returns an empty value.
  auto nothing = [](JavaArgs) -> JavaValue { return {}; };
  Java::Register(JavaClass("com.tarvolo.sdk.firebase.core.Analytics")
                     .Static("logEvent", nothing)
                     .Static("setConsent", nothing)
                     .Static("setUserProperty", nothing)
                     .Static("getAppInstanceId", [](JavaArgs) -> JavaValue {
                       // The id travels as a message to the game object, 0.1 seconds later; the
                       // call itself returns nothing.
                       Device::SendMessage("FirebaseManager", "AppInstanceIdReceived",
                                           "stand-in-app-instance-id", 0.1);
                       return {};
                     }));
  // One wrapper object per class for the run, as the Java side's singleton.
  for (const char* className : {kFirebaseRemoteConfig, kHuaweiRemoteConfig}) {
    // Made once per class and held by getInstance, so repeated calls get the same object.
    JavaRef wrapper = MakeRemoteConfigWrapper(className, settings_.remoteConfigAddress);
    Java::Register(
        JavaClass(className).Static("getInstance", [wrapper](JavaArgs) -> JavaValue { return wrapper; }));
  }
  Java::Register(JavaClass("com.tarvolo.sdk.firebase.crashlytics.Crashlytics")
                     .Static("setCustomKey", nothing)
                     .Static("log", nothing)
                     .Static("setUserId", nothing)
                     .Static("recordException", nothing)
                     .Static("setCrashlyticsCollectionEnabled", nothing));
  Java::Register(
      JavaClass("com.tarvolo.sdk.firebase.messaging.Messaging").Static("getToken", [](JavaArgs) -> JavaValue {
        // Reads the profile at each call. Without a "messaging" section the token is the default
        // one of MessagingProfile.
        return SectionOr<MessagingProfile>("messaging").pushToken;
      }));
}

}  // namespace platform::outside
