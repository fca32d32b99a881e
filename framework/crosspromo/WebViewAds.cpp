/*
 * Shows banners, interstitials and rewarded adverts in Java web views and turns the Java side's
 * events back into calls on the C++ adverts. A controller creates an advert under a fresh id and
 * keeps it in liveAds_; Show passes that id to Java, and later messages carry it back through a
 * receiver object or, for rewarded adverts, a listener. HandleAdEvent then finds the advert by id
 * and runs its click, shown or hidden step. A Show call that returns is therefore only a request:
 * Shown or ShowFailed is raised when the answer arrives.
 */
#include "framework/crosspromo/WebViewAds.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Random.h"
#include "engine/RunLocal.h"
#include "engine/Video.h"
#include "framework/core/Exceptions.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/logging/Log.h"
#include "platform/Java.h"

namespace framework::crosspromo {

using logging::Log;

namespace {

// Looked up as text at run time, so a name changed on one side only still builds and then fails
// when the call is made.
constexpr const char* kBannerClass = "com.tarvolo.crosspromotion.WebViewBanner";
constexpr const char* kInterstitialClass = "com.tarvolo.crosspromotion.WebViewInterstitial";
constexpr const char* kRewardedClass = "com.tarvolo.crosspromotion.WebViewRewarded";
constexpr const char* kListenerClass = "com.tarvolo.crosspromotion.WebViewAdEventListner";
constexpr const char* kBannerReceiver = "core_CrossPromo_banners";
constexpr const char* kInterstitialReceiver = "core_CrossPromo_Interstitials";
constexpr const char* kProxyParent = "core_NativeProxies";

// Gets or creates a receiver object for the Java side's messages, under one parent kept across scenes.
template <class C>
C* Receiver(const char* name) {
  // An existing receiver is reused, so initializing again does not leave two objects taking the
  // same messages.
  if (auto* existing = engine::GameObject::FindIncludingInactive(name))
    if (auto* c = existing->GetComponent<C>()) return c;
  auto* parent = engine::GameObject::FindIncludingInactive(kProxyParent);
  if (!parent) {
    parent = engine::GameObject::Create(kProxyParent);
    engine::GameObject::DontDestroyOnLoad(parent);
  }
  auto* object = engine::GameObject::Create(name, parent);
  return object->AddComponent<C>();
}

template <class C>
void RemoveReceiver(const char* name) {
  if (auto* object = engine::GameObject::FindIncludingInactive(name)) {
    // Cleared first, so a message that still reaches the component is dropped in OnNativeMessage
    // rather than sent to a controller that has shut down.
    if (auto* c = object->GetComponent<C>()) c->controller = nullptr;
    engine::Object::Destroy(object);
  }
}

// The shared pointer keeps the advert alive through the wait, even if a hidden or unloaded event
// removes it from liveAds_. Clicked is raised only after the dispatch has ended without an
// exception.
engine::Task<> RunClick(std::shared_ptr<WebViewAd> ad, CrossPromoService* service, AdUnit unit,
                        DisplayedAdInfo info) {
  try {
    co_await service->ExecuteClickAsync(unit, std::move(info));
    ad->Clicked.Invoke();
  } catch (const std::exception& e) {
    Log::ErrorFormat("[CP] Exception during click.\n{0}", e.what());
  }
}

// The rewarded web view's listener: what the Java side calls back with the advert's events.
class RewardedAndroidListner final : public platform::JavaObject {
 public:
  RewardedAndroidListner() : JavaObject(kListenerClass) {}

 protected:
  platform::JavaValue Invoke(std::string_view method, platform::JavaArgs args) override {
    if (method != "OnAdEventReceived") return JavaObject::Invoke(method, args);
    // Checked before the arguments are indexed.
    platform::ExpectArgCount(args, 3, method);
    const std::string& adId = args[0].AsString();
    const std::string& eventId = args[1].AsString();
    const std::string& data = args[2].AsString();
    engine::Debug::Log("ENTER callback OnAndroidAdEventReceived: " + adId + " " + eventId + " " + data);
    // The listener knows no controller, so the event goes through a static method and the advert
    // is found by its id.
    RewardedController::OnAndroidAdEventReceived(adId, eventId, data);
    return {};
  }
};

}  // namespace

std::string NewAdIdentifier() {
  // Seeded from the game's random source at the run's first advert, so a headless run with a seed
  // replays its advert ids too, a second run in the same process included.
  static engine::RunLocal<std::optional<std::mt19937_64>> generators;
  auto& slot = generators.Get();
  if (!slot) slot.emplace(engine::Random::State() ^ 0xC2B2AE3D27D4EB4Full);
  std::mt19937_64& generator = *slot;
  std::uniform_int_distribution<unsigned> nibble(0, 15);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(36, '-');
  // Fills 32 positions with random hex digits and leaves the four dashes. The two fixed positions
  // are drawn as well and then overwritten, so an id takes 33 draws from the generator; changing
  // that number would change the ids a seeded run replays.
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    id[i] = kHex[nibble(generator)];
  }
  id[14] = '4';                                // version 4: random
  // Keeps the low two bits and adds 8, so the digit is 8, 9, a or b: a draw of 13 gives 13 & 3 =
  // 1, then 8 + 1, the digit 9.
  id[19] = kHex[8 + (nibble(generator) & 3)];  // the RFC 4122 variant
  return id;
}

// "true" in any letter case is true; all other text, the empty string included, is false. An
// unclear answer thus counts as a failed show or a reward not granted.
bool ParseEventFlag(const std::string& data) {
  std::string lower(data);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "true";
}

// [SECTION] Adverts

WebViewAd::WebViewAd(CrossPromoService& service, AdUnit unit, std::string identifier,
                     std::string localHostAssetUrl, std::string localContentAssetUrl, DisplayedAdInfo info)
    : service_(&service),
      unit_(unit),
      identifier_(std::move(identifier)),
      localHostAssetUrl_(std::move(localHostAssetUrl)),
      localContentAssetUrl_(std::move(localContentAssetUrl)),
      info_(std::move(info)) {}

std::string WebViewAd::DisplayContent() const {
  // Built into one reserved buffer: a frame's allocations stay the same whatever the path's length.
  static constexpr std::string_view kOpen = R"({"$asset_path_0$":")", kClose = "\"}";
  std::string text;
  text.reserve(kOpen.size() + localContentAssetUrl_.size() * 6 + kClose.size());
  text += kOpen;
  for (const char c : localContentAssetUrl_) {
    // Compared as unsigned, because bytes of UTF-8 text can be negative as char and would be taken
    // for control characters. They are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\u00";
      text += kHex[u >> 4];
      text += kHex[u & 15];
    } else {
      text += c;
    }
  }
  text += kClose;
  return text;
}

bool WebViewAd::CanBeUsed() {
  if (!isDestroyed_) return true;
  core::Exceptions::Throw(std::logic_error(
      "This ad is disposed and should no longer be used. Request new ad through the service."));
  return false;
}

// The common path of the three Show methods: the advert must be unused, its creative must decode,
// and only then does the Java call run. A creative that cannot be decoded and a call that throws
// both end in ShowFailed, so the caller hears of a show that never reached the web view. `what` is
// only the word for the log.
void WebViewAd::ShowThrough(const char* what, const std::function<void()>& call) {
  if (!CanBeUsed()) {
    // Otherwise the caller, waiting for shown or failed, would wait for ever.
    ShowFailed.Invoke();
    return;
  }
  // A content file the decoder refuses (damaged, or a picture larger than any unit shows) would be
  // an empty card paid as an impression. The show fails instead, and the file leaves the cache so
  // the queues hand out the next creative. The decoded picture is kept for the web view's own use.
  if (!localContentAssetUrl_.empty()) {
    if (const auto picture = engine::VideoDecoder::FirstPictureOf(localContentAssetUrl_); !picture) {
      Log::ErrorFormat("[CP] The {0} {1} is not shown: its creative {2} cannot be decoded ({3}).", what,
                       identifier_, localContentAssetUrl_, picture.Reason());
      if (const auto& prefetcher = service_->GetAssetsDownloadManager())
        prefetcher->Discard(localContentAssetUrl_);
      ShowFailed.Invoke();
      return;
    }
  }
  const std::string content = DisplayContent();
  const std::string_view parts[] = {
      "[CP] Show ",       what,          " with id ", identifier_, ".\nHost asset ",
      localHostAssetUrl_, "\nContents:", content};
  std::string line;
  // The sizes are added up first, so the line is built in one allocation.
  std::size_t size = 0;
  for (const auto part : parts)
    size += part.size();
  line.reserve(size);
  for (const auto part : parts)
    line += part;
  Log::Info(line);
  try {
    call();
  } catch (const std::exception& e) {
    Log::ErrorFormat("[CP] Could not show the {0}: {1}", what, e.what());
    ShowFailed.Invoke();
  }
}

void WebViewAd::Click() {
  // shared_from_this needs an advert owned by a shared pointer, as those handed out by
  // GetAdForPlacement are.
  RunClick(shared_from_this(), service_, unit_, info_).Forget();
}

void WebViewAd::Impress() {
  // One impression per advert, however often it is shown. A banner shown, hidden and shown again
  // adds 2 to shows.banners in OnAdExecuted but sends one impression. The flag is set before the
  // call, so a nested call stops here too.
  if (impressionTracked_) return;
  impressionTracked_ = true;
  service_->ExecuteImpression(unit_, info_);
}

// Takes the web view's answer to a Show. The counter and the impression come before Shown, so they
// are done whatever a Shown handler does with the advert.
void WebViewAd::OnAdExecuted(bool success) {
  if (success && !WantedOnScreen()) {
    // A banner hidden (a full-screen advert came) before its web view answered was never seen:
    // neither counted nor reported as an impression.
    Log::InfoFormat("[CP] The {0} {1} was hidden before it was shown: no impression.", "banner", identifier_);
    return;
  }
  if (success) {
    auto& shows = service_->Run().shows;
    ++(unit_ == AdUnit::Banner         ? shows.banners
       : unit_ == AdUnit::Interstitial ? shows.interstitials
                                       : shows.rewarded);
    Impress();
    Shown.Invoke();
  } else {
    ShowFailed.Invoke();
  }
}

void Banner::Show() {
  // Set before the Java call, so an answer arriving at once is not mistaken for one about a hidden
  // banner.
  wanted_ = true;
  ShowThrough("banner", [this] {
    platform::Java::CallStatic(kBannerClass, "ShowBanner",
                               {identifier_, localHostAssetUrl_, DisplayContent()});
  });
}

// The banner is not marked destroyed, so Show may follow. Hidden is raised here, even if the Java
// call fails, because the banner's message table has no hidden entry.
void Banner::Hide() {
  wanted_ = false;
  Log::Info("[CP] Hide banner");
  try {
    platform::Java::CallStatic(kBannerClass, "HideBanner");
  } catch (const std::exception& e) {
    Log::WarningFormat("[CP] Could not hide the banner: {0}", e.what());
  }
  Hidden.Invoke();
}

void Banner::Destroy() {
  // Later shows are refused from here on. The entry in liveAds_ goes when the Java side reports
  // the unload and OnUnloaded runs.
  isDestroyed_ = true;
  try {
    platform::Java::CallStatic(kBannerClass, "UnloadBanner");
  } catch (const std::exception& e) {
    Log::WarningFormat("[CP] Could not unload the banner: {0}", e.what());
  }
}

void Interstitial::Show() {
  ShowThrough("interstitial", [this] {
    platform::Java::CallStatic(kInterstitialClass, "ShowInterstitial",
                               {identifier_, localHostAssetUrl_, DisplayContent()});
  });
}

void Interstitial::Hide() {
  Hidden.Invoke();
  isDestroyed_ = true;
}

void Rewarded::Show() {
  ShowThrough("rewarded", [this] {
    // A new listener for each show, handed over as the fourth argument; the advert's events come
    // back through it.
    platform::JavaRef listener = std::make_shared<RewardedAndroidListner>();
    platform::Java::CallStatic(kRewardedClass, "ShowRewarded",
                               {identifier_, localHostAssetUrl_, DisplayContent(), listener});
  });
}

void Rewarded::HideWithResult(bool grantReward) {
  // The result and the destroyed flag are stored before the events, so a handler reads the final
  // state. Listeners for the result run ahead of those for Hidden.
  grantReward_ = grantReward;
  isDestroyed_ = true;
  HiddenWithResult.Invoke(grantReward);
  Hidden.Invoke();
}

// [SECTION] Controllers

// A receiver object's name and the messages it takes, each standing for one of the unit's events.
struct ReceiverMessage {
  std::string_view method;
  // One of the event words that HandleAdEvent or a controller's HandleOwnEvent compares with.
  const char* eventId;
  const char* data;
};
struct ReceiverMessages {
  const char* object;
  std::span<const ReceiverMessage> messages;
};

namespace {

// Success and failure share one event and differ in the data: "OnBannerFailedToShow" becomes
// "shown" with "false", which ends in OnAdExecuted(false) and ShowFailed.
constexpr ReceiverMessage kBannerMessages[] = {{"OnBannerShown", "shown", "true"},
                                               {"OnBannerFailedToShow", "shown", "false"},
                                               {"OnBannerClicked", "click", ""},
                                               {"OnBannerOverriden", "override", ""},
                                               {"OnBannerUnloaded", "unloaded", ""}};
// The "false" of the hidden entry is the reward flag of the common hidden event; the
// interstitial's OnHidden ignores it.
constexpr ReceiverMessage kInterstitialMessages[] = {{"OnAdShown", "shown", "true"},
                                                     {"OnAdFailedToShow", "shown", "false"},
                                                     {"OnAdClicked", "click", ""},
                                                     {"OnAdHidden", "hidden", "false"}};
// The spans point at the arrays above, which exist for the whole run, so receivers may keep them.
constexpr ReceiverMessages kBannerReceiverMessages{kBannerReceiver, kBannerMessages};
constexpr ReceiverMessages kInterstitialReceiverMessages{kInterstitialReceiver, kInterstitialMessages};

// The receiver objects' component: the Java side's messages by method name, with the advert id.
class WebViewReceiver final : public engine::Component {
 public:
  // Null before Initialize and after RemoveReceiver; messages are then dropped.
  WebViewControllerBase* controller = nullptr;
  std::span<const ReceiverMessage> messages;

  void OnNativeMessage(std::string_view method, const std::string& id) override {
    if (!controller) return;
    // A method missing from the table falls out of the loop and is ignored.
    for (const auto& m : messages) {
      if (m.method != method) continue;
      Log::InfoFormat("[CP] Managed - " + std::string(method) + " `{0}`", id);
      controller->HandleAdEvent(id, m.eventId, m.data);
      return;
    }
  }
};

}  // namespace

std::shared_ptr<IAd> WebViewControllerBase::GetAdForPlacement(const std::string& placement) {
  const auto queue = Queue(placement);
  if (!IsAvailable() || !queue) return nullptr;
  const auto data = queue->GetNextReadyQueueElement(true, true);
  if (!data) return nullptr;
  std::string id = NewAdIdentifier();
  auto ad = MakeAd(id, *data, InfoFor(placement, *data));
  // Registered before the caller can show it, so the first event already finds it. The map holds a
  // strong reference: events still reach the advert after the caller has let go of its own.
  liveAds_[id] = ad;
  return ad;
}

void WebViewControllerBase::Initialize() {
  // A unit without a receiver table needs no object here; its events come in another way.
  if (!receiver_) return;
  auto* receiver = Receiver<WebViewReceiver>(receiver_->object);
  receiver->controller = this;
  receiver->messages = receiver_->messages;
}

void WebViewControllerBase::Deinitialize() {
  // The receiver goes before the adverts, so no message arrives for a controller whose map is
  // being emptied.
  if (receiver_) RemoveReceiver<WebViewReceiver>(receiver_->object);
  liveAds_.clear();
  AdUnitControllerBase::Deinitialize();
}

// For callers whose controller pointer may be null: the event is then logged and dropped.
void WebViewControllerBase::Route(WebViewControllerBase* controller, AdUnit unit, const std::string& adId,
                                  const std::string& eventId, const std::string& data) {
  if (!controller) {
    Log::Error(fmt::format("[CP] {0} event received, but the controller is not set!", ToString(unit)));
    return;
  }
  controller->HandleAdEvent(adId, eventId, data);
}

const char* WebViewControllerBase::UnitWord() const {
  switch (SupportedAdUnit()) {
    case AdUnit::Banner:
      return "banner";
    case AdUnit::Interstitial:
      return "interstitial";
    default:
      return "rewarded";
  }
}

std::shared_ptr<WebViewAd> WebViewControllerBase::Find(const std::string& adId) const {
  const auto it = liveAds_.find(adId);
  return it == liveAds_.end() ? nullptr : it->second;
}

// Find with a warning when the id is unknown, except for banners, where the event is passed over
// silently. `event` brings its own article, so the text reads "Received a 'clicked' event for
// rewarded which is no longer available."
std::shared_ptr<WebViewAd> WebViewControllerBase::Live(const std::string& adId, const char* event) const {
  if (auto ad = Find(adId)) return ad;
  if (SupportedAdUnit() != AdUnit::Banner)
    Log::Warning(std::string("Received ") + event + " event for " + UnitWord() +
                 " which is no longer available.");
  return nullptr;
}

void WebViewControllerBase::HandleAdEvent(const std::string& adId, const std::string& eventId,
                                          const std::string& data) {
  // The events common to the units are tried first, and the rest go to the controller's
  // HandleOwnEvent; only an event that it refuses too is logged as an error. For example, "hidden"
  // with "true" on a rewarded advert becomes OnHidden(adId, true) and grants the reward.
  if (eventId == "click") {
    OnClicked(adId);
  } else if (eventId == "hidden") {
    OnHidden(adId, ParseEventFlag(data));
  } else if (eventId == "shown") {
    OnExecuted(adId, ParseEventFlag(data));
  } else if (!HandleOwnEvent(eventId, adId)) {
    Log::Error(std::string("[CP] Unrecognized ad event ") + eventId + " for " + UnitWord() + " with id " +
               adId + " and data: " + data);
  }
}

void WebViewControllerBase::OnExecuted(const std::string& adId, bool success) {
  // The local shared pointer keeps the advert alive while its handlers run, even if one of them
  // leads to its removal from the map.
  if (auto ad = Live(adId, "an 'executed'")) ad->OnAdExecuted(success);
}

void WebViewControllerBase::OnClicked(const std::string& adId) {
  if (auto ad = Live(adId, "a 'clicked'")) ad->Click();
}

// Banner

BannerController::BannerController(CrossPromoService& s) : WebViewController(s, &kBannerReceiverMessages) {}

void BannerController::OnHidden(const std::string&, bool) {
  // The banner stays live: it may be shown again.
  Log::Info("[CP] Banner hidden.");
}

void BannerController::OnOverridden(const std::string& adId) {
  Log::Warning("[CP] You've shown another banner w/o properly destroying previous banner.");
  // The overridden banner can no longer be shown, but it stays in the map until its unloaded
  // event.
  if (auto ad = Find(adId)) ad->MarkDestroyed();
}

void BannerController::OnUnloaded(const std::string& adId) {
  // Drops only the map's reference; a caller may still hold the banner. An unknown id changes
  // nothing.
  liveAds_.erase(adId);
}

// True means the event was known and dealt with, even if no advert has that id; false makes
// HandleAdEvent log it as unrecognized.
bool BannerController::HandleOwnEvent(const std::string& eventId, const std::string& adId) {
  if (eventId == "override") {
    OnOverridden(adId);
    return true;
  }
  if (eventId == "unloaded") {
    OnUnloaded(adId);
    return true;
  }
  return false;
}

// Interstitial

InterstitialController::InterstitialController(CrossPromoService& s)
    : WebViewController(s, &kInterstitialReceiverMessages) {}

void InterstitialController::OnHidden(const std::string& adId, bool) {
  auto ad = Live(adId, "a 'hidden'");
  if (!ad) return;
  // Removed before Hidden is raised, so a second hidden event for the same id, even one caused by
  // a handler, finds nothing and Hidden is not raised twice from here. The local pointer keeps the
  // advert valid to the end.
  liveAds_.erase(adId);
  ad->Hidden.Invoke();
  ad->MarkDestroyed();
}

// Rewarded

void RewardedController::OnHidden(const std::string& adId, bool grantReward) {
  // The cast passes null through, so an unknown id and an advert of another type both stop at the
  // next line.
  auto ad = std::dynamic_pointer_cast<Rewarded>(Live(adId, "a 'hidden'"));
  if (!ad) return;
  // Out of the map before the handlers run, so a repeated event cannot grant the reward a second
  // time.
  liveAds_.erase(adId);
  ad->HideWithResult(grantReward);
}

}  // namespace framework::crosspromo
