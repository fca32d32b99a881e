// The alternative advert network on the simulated device, from the profile's "ironSource" section.
// Rewarded videos are loaded by the network itself once it has started, and again after every show;
// their availability is announced when it changes. Interstitials and banners load on request; a
// request made before the start has ended waits for it.
#include <algorithm>

#include "platform/Device.h"
#include "platform/outside/StandInParts.h"
#include "platform/outside/StandIns.h"

namespace platform::outside {

namespace {

constexpr const char* kIronSource = "IronSourceSdk";
// How long the network waits before it asks again for a rewarded video after a no-fill.
constexpr double kRewardedRefillSeconds = 30;
// Sent as the revenue of an impression by Impression: this one for a rewarded video, the next for
// an interstitial. Banners report no impression.
constexpr double kRewardedRevenue = 0.012;
constexpr double kInterstitialRevenue = 0.004;

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Used for the log line of LoadBanner. Every size but the three named ones is logged as SMART.
const char* BannerSizeName(IronSourceBannerSize size) {
  switch (size) {
    case IronSourceBannerSize::Banner:
      return "BANNER";
    case IronSourceBannerSize::Large:
      return "LARGE";
    case IronSourceBannerSize::Rectangle:
      return "RECTANGLE";
    default:
      return "SMART";
  }
}

}  // namespace

namespace parts {

// An absent format object leaves that format's defaults as they are. The capped placements belong
// to this network alone, so they are read beside the shared format fields, before Done ends the
// object.
void RegisterIronSourceProfileSection() {
  ProfileSections::Register("ironSource", [](ProfileReader& r) -> std::any {
    IronSourceProfile p;
    p.initSeconds = r.Number("initSeconds", p.initSeconds, 0, 600);
    if (auto rewarded = r.Object("rewarded")) {
      ReadRewarded(*rewarded, p.rewarded);
      p.cappedRewarded = rewarded->TextList("cappedPlacements");
      rewarded->Done();
    }
    if (auto interstitial = r.Object("interstitial")) {
      p.interstitial = ReadFormat(*interstitial, p.interstitial);
      p.cappedInterstitial = interstitial->TextList("cappedPlacements");
      interstitial->Done();
    }
    if (auto banner = r.Object("banner")) {
      p.banner = ReadFormat(*banner, p.banner);
      banner->Done();
    }
    r.Done();
    return p;
  });
}

}  // namespace parts

using parts::Later;
using parts::RecordAnswer;
using parts::RecordCall;

IronSourceStandIn::IronSourceStandIn(IronSourceProfile profile) : profile_(std::move(profile)) {}

// Each scheduled work holds this flag through Later. Clearing it drops the work still waiting,
// which would otherwise run on a destroyed object.
IronSourceStandIn::~IronSourceStandIn() {
  *alive_ = false;
}

void IronSourceStandIn::Init(const std::string& appKey) {
  RecordCall(kIronSource, "init", {appKey});
  if (!appKey_.empty()) return;  // started once per run
  appKey_ = appKey;
  // initialized_ has to be set before the loads below. LoadRewarded would otherwise return without
  // doing anything, and the other two would just put themselves back to waiting.
  Later(alive_, profile_.initSeconds, [this] {
    initialized_ = true;
    RecordAnswer(kIronSource, "Initialized");
    LoadRewarded();
    if (std::exchange(interstitialWaiting_, false)) LoadInterstitial();
    if (std::exchange(bannerWaiting_, false)) LoadBanner(bannerSize_, IronSourceBannerPosition::Bottom);
  });
}

void IronSourceStandIn::SetClientSideCallbacks(bool enabled) {
  RecordCall(kIronSource, "setClientSideCallbacks", {enabled});
}

void IronSourceStandIn::SetConsent(bool consent) {
  RecordCall(kIronSource, "setConsent", {consent});
}

void IronSourceStandIn::SetMetaData(const std::string& key, const std::string& value) {
  RecordCall(kIronSource, "setMetaData", {key, value});
}

void IronSourceStandIn::SetSegment(const IronSourceSegment& customProperties) {
  // Starts as an object, so a segment without properties is logged as {} and not as null.
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  for (const auto& [name, value] : customProperties)
    properties[name] = value;
  RecordCall(kIronSource, "setSegment", {properties});
  Later(alive_, 0, [this] {
    RecordAnswer(kIronSource, "SegmentReceived");
    SegmentReceived.Invoke("custom");
  });
}

// [SECTION] Rewarded videos

void IronSourceStandIn::SetRewardedAvailable(bool available) {
  // Repeats stop here: a second no-fill in a row passes false again and raises no event.
  if (announcedAvailability_ == available) return;
  announcedAvailability_ = available;
  RecordAnswer(kIronSource, "RewardedVideoAvailabilityChanged", available);
  RewardedVideoAvailabilityChanged.Invoke(available);
}

// Keeps one rewarded video in stock. It is called after the start, a refill wait, an expiry, a
// failed show and a close. The guard lets these callers overlap, since a running load or a held
// video makes the call do nothing.
void IronSourceStandIn::LoadRewarded() {
  if (!initialized_ || rewarded_.loading || rewarded_.ready) return;
  rewarded_.loading = true;
  Later(alive_, profile_.rewarded.loadSeconds, [this] {
    rewarded_.loading = false;
    // The fill is read when the load ends, so a SetFill during the load still decides its result.
    if (!profile_.rewarded.fill) {
      SetRewardedAvailable(false);
      // The loop goes on until a load is filled. With a loadSeconds of 2, a no-fill at second 2
      // starts the next load at 32, which answers at 34.
      Later(alive_, kRewardedRefillSeconds, [this] { LoadRewarded(); });
      return;
    }
    rewarded_.ready = true;
    // The number ties the expiry timer to this very video. Say video 1 loads at second 0 and
    // expires after 60, is shown at 50, and video 2 loads at 55: the timer at 60 finds a newer
    // generation and leaves video 2 alone.
    const std::uint64_t generation = ++rewarded_.generation;
    SetRewardedAvailable(true);
    // An expireSeconds of 0 means the video is held until it is shown.
    if (profile_.rewarded.expireSeconds > 0)
      Later(alive_, profile_.rewarded.expireSeconds, [this, generation] {
        if (rewarded_.generation != generation || !rewarded_.ready) return;
        rewarded_.ready = false;
        SetRewardedAvailable(false);
        LoadRewarded();
      });
  });
}

bool IronSourceStandIn::IsRewardedVideoPlacementCapped(const std::string& placement) const {
  return Contains(profile_.cappedRewarded, placement);
}

// Ends in one of three ways: refused, failed or opened. Each is answered through Later, so no
// event is raised inside this call.
void IronSourceStandIn::ShowRewardedVideo(const std::string& placement) {
  RecordCall(kIronSource, "showRewardedVideo", {placement});
  const bool capped = IsRewardedVideoPlacementCapped(placement);
  // Checked before Use, so a refused show leaves a held video for the next attempt.
  if (!rewarded_.ready || advert_.OnScreen() || capped) {
    Later(alive_, 0, [this, capped] {
      // The cap wins when several reasons hold: a capped placement without a loaded video is told
      // that it is capped.
      const char* error = capped ? "Placement is capped" : "No ads to show";
      RecordAnswer(kIronSource, "RewardedVideoAdShowFailed", error);
      RewardedVideoAdShowFailed.Invoke(error);
    });
    return;
  }
  // Spent before the outcome is decided, so a show that fails costs the video as well and
  // LoadRewarded can fetch a new one.
  rewarded_.Use();
  if (profile_.rewarded.showFails) {
    Later(alive_, 0.1, [this] {
      RecordAnswer(kIronSource, "RewardedVideoAdShowFailed", "show failed");
      RewardedVideoAdShowFailed.Invoke("Show failed");
      SetRewardedAvailable(false);
      LoadRewarded();
    });
    return;
  }
  Later(alive_, 0, [this, placement] {
    RecordAnswer(kIronSource, "RewardedVideoAdOpened");
    RewardedVideoAdOpened.Invoke();
    RewardedVideoAdStarted.Invoke();
    // The shown video is no longer in stock. The next load waits for the close, in AnswerEnd.
    SetRewardedAvailable(false);
    Impression("rewarded_video", placement, kRewardedRevenue);
  });
  advert_.Show(Kind::Rewarded, placement, profile_.rewarded.durationSeconds,
               profile_.rewarded.watch == RewardedProfile::Watch::ClosesEarly);
}

// [SECTION] Interstitials

void IronSourceStandIn::LoadInterstitial() {
  RecordCall(kIronSource, "loadInterstitial", nlohmann::ordered_json::array());
  // The request is kept as a flag, so several requests before the start become one load once Init
  // has finished.
  if (!initialized_) {
    interstitialWaiting_ = true;
    return;
  }
  // A request during a load gets no answer of its own; the running load's event serves both.
  if (interstitial_.loading) return;
  if (interstitial_.ready) {
    // Asked again while one is held: the network answers that it is ready.
    Later(alive_, 0, [this] { InterstitialAdReady.Invoke(); });
    return;
  }
  interstitial_.loading = true;
  Later(alive_, profile_.interstitial.loadSeconds, [this] {
    interstitial_.loading = false;
    // Unlike a rewarded video, a missing interstitial is not asked for again here. The caller has
    // to request it.
    if (!profile_.interstitial.fill) {
      RecordAnswer(kIronSource, "InterstitialAdLoadFailed", "no fill");
      InterstitialAdLoadFailed.Invoke("No Fill");
      return;
    }
    interstitial_.ready = true;
    const std::uint64_t generation = ++interstitial_.generation;
    RecordAnswer(kIronSource, "InterstitialAdReady");
    InterstitialAdReady.Invoke();
    // The network has no expiry callback: an expired interstitial is simply no longer ready.
    if (profile_.interstitial.expireSeconds > 0)
      Later(alive_, profile_.interstitial.expireSeconds, [this, generation] {
        if (interstitial_.generation != generation || !interstitial_.ready) return;
        // The caller finds out at the next ShowInterstitial, which is refused with "No ads to
        // show".
        interstitial_.ready = false;
        RecordAnswer(kIronSource, "InterstitialExpired");
      });
  });
}

bool IronSourceStandIn::IsInterstitialPlacementCapped(const std::string& placement) const {
  return Contains(profile_.cappedInterstitial, placement);
}

// Follows the same three ways as ShowRewardedVideo, but neither a failure nor a close starts a new
// load: the next interstitial needs a LoadInterstitial.
void IronSourceStandIn::ShowInterstitial(const std::string& placement) {
  RecordCall(kIronSource, "showInterstitial", {placement});
  const bool capped = IsInterstitialPlacementCapped(placement);
  if (!interstitial_.ready || advert_.OnScreen() || capped) {
    Later(alive_, 0, [this, capped] {
      const char* error = capped ? "Placement is capped" : "No ads to show";
      RecordAnswer(kIronSource, "InterstitialAdShowFailed", error);
      InterstitialAdShowFailed.Invoke(error);
    });
    return;
  }
  interstitial_.Use();
  if (profile_.interstitial.showFails) {
    Later(alive_, 0.1, [this] {
      RecordAnswer(kIronSource, "InterstitialAdShowFailed", "show failed");
      InterstitialAdShowFailed.Invoke("Show failed");
    });
    return;
  }
  Later(alive_, 0, [this, placement] {
    RecordAnswer(kIronSource, "InterstitialAdOpened");
    InterstitialAdOpened.Invoke();
    InterstitialAdShowSucceeded.Invoke();
    Impression("interstitial", placement, kInterstitialRevenue);
    // The simulated click follows the opening at once, in the same work, and does not end the
    // advert.
    if (profile_.interstitial.click) InterstitialAdClicked.Invoke();
  });
  advert_.Show(Kind::Interstitial, placement, profile_.interstitial.durationSeconds, false);
}

// [SECTION] The end of a full-screen advert

void IronSourceStandIn::AnswerEnd(Kind kind, const std::string& placement, bool early) {
  // An interstitial has a single answer, whether it was closed early or not.
  if (kind == Kind::Interstitial) {
    RecordAnswer(kIronSource, "InterstitialAdClosed");
    InterstitialAdClosed.Invoke();
    return;
  }
  // Holds its own copy of the placement, because the reward may run rewardDelaySeconds after this
  // method has returned.
  auto reward = [this, placement] {
    RecordAnswer(kIronSource, "RewardedVideoAdRewarded");
    RewardedVideoAdRewarded.Invoke({placement, "Virtual Item", 1});
  };
  // The close starts the next load. With rewardAfterClose the load therefore begins before the
  // reward is given.
  auto close = [this] {
    RecordAnswer(kIronSource, "RewardedVideoAdClosed");
    RewardedVideoAdClosed.Invoke();
    LoadRewarded();
  };
  // Raised for a video watched to its end, ahead of both the reward and the close.
  if (!early) RewardedVideoAdEnded.Invoke();
  parts::EndRewarded(alive_, profile_.rewarded, early, reward, close);
}

void IronSourceStandIn::Impression(const char* adUnit, const std::string& placement, double revenue) {
  IronSourceImpressionData data;
  data.auctionId = "stand-in-auction-" + std::to_string(++impressions_);
  data.adUnit = adUnit;
  data.adNetwork = "StandInExchange";
  data.instanceName = "Bidding";
  data.placement = placement;
  if (Device::IsInstalled())
    if (const auto& locale = Device::Profile().locale) data.country = locale->country;
  data.revenue = revenue;
  RecordAnswer(kIronSource, "ImpressionDataReady", {{"adUnit", data.adUnit}, {"revenue", revenue}});
  ImpressionDataReady.Invoke(data);
}

// [SECTION] Banner

void IronSourceStandIn::LoadBanner(IronSourceBannerSize size, IronSourceBannerPosition position) {
  RecordCall(kIronSource, "loadBanner",
             {BannerSizeName(size), position == IronSourceBannerPosition::Top ? "TOP" : "BOTTOM"});
  if (!initialized_) {
    bannerWaiting_ = true;
    bannerSize_ = size;
    return;
  }
  // Makes an earlier load that is still running stale. With a loadSeconds of 2 and requests at
  // seconds 0 and 1, the work at 2 finds a newer number and stays silent, and the work at 3
  // answers.
  const std::uint64_t generation = ++bannerGeneration_;
  Later(alive_, profile_.banner.loadSeconds, [this, generation] {
    if (generation != bannerGeneration_) return;  // destroyed or asked again meanwhile
    if (profile_.banner.fill) {
      RecordAnswer(kIronSource, "BannerAdLoaded");
      // The network shows a banner once it has loaded it, until it is hidden.
      parts::ShowNetworkBanner();
      BannerAdLoaded.Invoke();
    } else {
      RecordAnswer(kIronSource, "BannerAdLoadFailed", "no fill");
      BannerAdLoadFailed.Invoke("No Fill");
    }
  });
}

void IronSourceStandIn::DisplayBanner() {
  RecordCall(kIronSource, "displayBanner", nlohmann::ordered_json::array());
  parts::ShowNetworkBanner();
}

// Leaves the generation alone, so a load still running shows the banner when it ends.
// DestroyBanner is the call that stops it.
void IronSourceStandIn::HideBanner() {
  RecordCall(kIronSource, "hideBanner", nlohmann::ordered_json::array());
  parts::HideNetworkBanner();
}

void IronSourceStandIn::DestroyBanner() {
  RecordCall(kIronSource, "destroyBanner", nlohmann::ordered_json::array());
  parts::HideNetworkBanner();
  // Keeps a banner destroyed during its load from appearing afterwards. Clearing the waiting flag
  // does the same for a request made before the start.
  ++bannerGeneration_;
  bannerWaiting_ = false;
}

void IronSourceStandIn::OnApplicationPause(bool paused) {
  RecordCall(kIronSource, "onApplicationPause", {paused});
}

}  // namespace platform::outside
