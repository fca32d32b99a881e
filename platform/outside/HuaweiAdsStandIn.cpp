// The publisher's Huawei advert plugin on the simulated device, from the profile's "huaweiAds"
// section. Its answers are messages to the object the adapter named at init, sent through the
// device like the Java side's messages to the engine.
#include "platform/outside/HuaweiAdsStandIn.h"

#include <nlohmann/json.hpp>

#include "platform/Device.h"
#include "platform/Java.h"
#include "platform/outside/StandInParts.h"

namespace platform::outside {

namespace parts {

// The section is handed back inside a std::any, so whoever takes it out must cast to exactly
// HuaweiAdsProfile; changing the type here means changing it there too.
void RegisterHuaweiAdsProfileSection() {
  ProfileSections::Register("huaweiAds", [](ProfileReader& r) -> std::any {
    HuaweiAdsProfile p;
    ReadNetwork(r, p);
    return p;
  });
}

}  // namespace parts

HuaweiAdsStandIn::HuaweiAdsStandIn(HuaweiAdsProfile profile) : profile_(std::move(profile)) {}

// The delayed answers capture this and are scheduled together with alive_, so the flag has to turn
// false here to mark them as belonging to an object that is gone.
HuaweiAdsStandIn::~HuaweiAdsStandIn() {
  *alive_ = false;
}

// The receiver is looked up when the message is sent, not when the work was scheduled, so answers
// still pending after a second init go to the newly named object.
void HuaweiAdsStandIn::Tell(const char* method, std::string argument, double delay) {
  if (receiver_.empty()) return;  // nobody to tell before init
  Device::SendMessage(receiver_, method, std::move(argument), delay);
}

// Handlers check the argument count before indexing into args. The two banner calls bound to the
// empty handler are accepted and change nothing.
void HuaweiAdsStandIn::Register() {
  const auto nothing = [](JavaArgs) -> JavaValue { return {}; };
  Java::Register(JavaClass(ClassName)
                     .Static("init",
                             [this](JavaArgs args) -> JavaValue {
                               ExpectArgCount(args, 2, "init");
                               Init(args[0].AsString(), args[1].AsBool());
                               return {};
                             })
                     .Static("setConsent",
                             [](JavaArgs args) -> JavaValue {
                               ExpectArgCount(args, 1, "setConsent");
                               // The value is read and then dropped: consent alters no answer
                               // here.
                               args[0].AsBool();
                               return {};
                             })
                     .Static("loadInterstitial",
                             [this](JavaArgs args) -> JavaValue {
                               ExpectArgCount(args, 1, "loadInterstitial");
                               // Stored even when Load turns the request down, so a later
                               // impression carries the id asked for last.
                               interstitialId_ = args[0].AsString();
                               Load(interstitial_, profile_.interstitial, "OnInterstitial");
                               return {};
                             })
                     .Static("isInterstitialLoaded",
                             [this](JavaArgs) -> JavaValue { return initialized_ && interstitial_.ready; })
                     .Static("showInterstitial",
                             [this](JavaArgs) -> JavaValue {
                               Show(interstitial_, Kind::Interstitial);
                               return {};
                             })
                     .Static("loadRewarded",
                             [this](JavaArgs args) -> JavaValue {
                               ExpectArgCount(args, 1, "loadRewarded");
                               rewardedId_ = args[0].AsString();
                               Load(rewarded_, profile_.rewarded, "OnRewarded");
                               return {};
                             })
                     .Static("isRewardedLoaded",
                             [this](JavaArgs) -> JavaValue { return initialized_ && rewarded_.ready; })
                     .Static("showRewarded",
                             [this](JavaArgs) -> JavaValue {
                               Show(rewarded_, Kind::Rewarded);
                               return {};
                             })
                     .Static("loadBanner",
                             [this](JavaArgs args) -> JavaValue {
                               ExpectArgCount(args, 3, "loadBanner");
                               LoadBanner();
                               return {};
                             })
                     .Static("setBannerVisible", nothing)
                     .Static("destroyBanner", nothing));
}

// A repeated init still replaces the receiver and the test mode, but start-up runs once and
// "OnInitialized" is sent once.
void HuaweiAdsStandIn::Init(const std::string& receiver, bool testMode) {
  receiver_ = receiver;
  testMode_ = testMode;
  if (initialized_ || initializing_) return;
  initializing_ = true;
  parts::Later(alive_, profile_.initSeconds, [this] {
    // Set before the message goes out, so a receiver that answers by loading is not turned away by
    // the check in Load.
    initialized_ = true;
    Tell("OnInitialized");
  });
}

// A request before start-up has finished, or while the slot is loading or already filled, is
// dropped without any message. Otherwise the prefix builds the answer names: "OnRewarded" gives
// "OnRewardedLoaded", "OnRewardedFailedToLoad" and "OnRewardedExpired".
void HuaweiAdsStandIn::Load(parts::AdSlot& slot, const AdFormatProfile& format, const char* prefix) {
  if (!initialized_) return;
  if (slot.loading || slot.ready) return;
  const std::string on(prefix);
  slot.loaded = [this, on] { Tell((on + "Loaded").c_str()); };
  slot.failed = [this, on] { Tell((on + "FailedToLoad").c_str(), NoAdErrorCode); };
  slot.expired = [this, on] { Tell((on + "Expired").c_str()); };
  parts::LoadSlot(alive_, slot, format);
}

void HuaweiAdsStandIn::Show(parts::AdSlot& slot, Kind kind) {
  const bool rewarded = kind == Kind::Rewarded;
  const char* on = rewarded ? "OnRewarded" : "OnInterstitial";
  // The cast names the common type of both branches, so the reference binds to the profile's own
  // entry and nothing is copied.
  const AdFormatProfile& format =
      rewarded ? static_cast<const AdFormatProfile&>(profile_.rewarded) : profile_.interstitial;
  // Tested before the slot is used: a show refused because another advert is on screen leaves the
  // loaded one ready for a later try.
  if (!slot.ready || advert_.OnScreen()) {
    Tell((std::string(on) + "FailedToShow").c_str(), "not loaded");
    return;
  }
  // From here the advert is spent, even if the show fails below, and the slot accepts a new load.
  slot.Use();
  if (format.showFails) {
    Tell((std::string(on) + "FailedToShow").c_str(), "show failed", 0.1);
    return;
  }
  const std::string adId = rewarded ? rewardedId_ : interstitialId_;
  Tell((std::string(on) + "Opened").c_str());
  // For a rewarded id "r1" the argument is {"adId":"r1","adType":"rewarded"}, since the library
  // sorts keys by name.
  Tell("OnAdImpression",
       nlohmann::json{{"adType", rewarded ? "rewarded" : "interstitial"}, {"adId", adId}}.dump());
  if (format.click) Tell((std::string(on) + "Clicked").c_str());
  advert_.Show(kind, adId, format.durationSeconds,
               rewarded && profile_.rewarded.watch == RewardedProfile::Watch::ClosesEarly);
}

// Reached through the callback given to advert_. An interstitial closes the same way whether early
// or not; for a rewarded video, early and the profile go to EndRewarded along with both possible
// messages.
void HuaweiAdsStandIn::AnswerEnd(Kind kind, bool early) {
  if (kind == Kind::Interstitial) {
    Tell("OnInterstitialClosed");
    return;
  }
  parts::EndRewarded(
      alive_, profile_.rewarded, early, [this] { Tell("OnRewarded"); }, [this] { Tell("OnRewardedClosed"); });
}

// Unlike Load, nothing marks a banner as loading, so each call after start-up gets its own answer.
// The fill is read when that answer is due, so a change made during the wait counts.
void HuaweiAdsStandIn::LoadBanner() {
  if (!initialized_) return;
  parts::Later(alive_, profile_.banner.loadSeconds, [this] {
    if (profile_.banner.fill) {
      Tell("OnBannerLoaded");
    } else {
      Tell("OnBannerFailedToLoad", NoAdErrorCode);
    }
  });
}

}  // namespace platform::outside
