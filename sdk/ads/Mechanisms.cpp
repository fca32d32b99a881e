/*
 * Decides for each interstitial or rewarded request whether the network or the publisher's own
 * cross-promotion unit is shown, and reports each choice to a decision sink. A show call tries a
 * due cross-promotion turn, then the network, then cross-promotion as a replacement, and otherwise
 * announces a failure at the end of the frame. The base class holds the unit, the rotation counter
 * and the interval read from the configuration; the two derived classes add their events and
 * readiness rules. Initialize has to run first, because the sink is used without a check, while
 * the provider may arrive later or not at all.
 */
#include "sdk/ads/Mechanisms.h"

#include <cstdio>

#include "engine/Time.h"
#include "framework/logging/Log.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads {

// [SECTION] Shared

engine::Routine MechanismBase::AtEndOfFrame(std::function<void()> work) {
  // The work is a by-value parameter, so the coroutine keeps its own copy while it is suspended; a
  // reference to the caller's lambda would dangle by then.
  co_await engine::EndOfFrame();
  work();
}

void MechanismBase::SubscribeToRemoteConfig(IDecisionSink& sink) {
  // Must be set before the first reading, which already reports through the sink.
  sink_ = &sink;
  ReadConfiguration();
  // Without a host the values read above stay in force. With one they are read again after each
  // successful fetch, so a mechanism created before the fetch still gets the new interval.
  if (IAdsHost* host = AdsHost::Get()) {
    auto& fetched = host->RemoteConfigFetchedSuccessfully();
    remoteConfigSubscription_ = fetched.Add([this] { ReadConfiguration(); });
    unsubscribers_.push_back([&fetched, id = remoteConfigSubscription_] { fetched.Remove(id); });
  }
}

void MechanismBase::OnDestroy() {
  // Each entry holds a reference to the event it leaves, so those events must still exist here.
  // The list is cleared so that no entry runs twice.
  for (auto& off : unsubscribers_)
    off();
  unsubscribers_.clear();
  DestroyCrossPromo();
}

void MechanismBase::ReadConfiguration() {
  const std::string p = AdsHost::GetParameter(intervalKey_);
  // An empty parameter keeps the interval as it is, while unreadable text sets it to -1: after
  // "5", an empty value leaves 5 and "abc" turns cross-promotion off.
  if (p.empty()) return;
  const std::optional<int> interval = ParseInteger(p);
  if (!interval) {
    framework::logging::Log::WarningFormat("\"{0}\" is \"{1}\", not an integer; no cross-promotion turns",
                                           intervalKey_, p);
    cpInterval_ = -1;
    ReportRotation();
    return;
  }
  cpInterval_ = *interval;
  ReportRotation();
  // Only a positive interval loads a unit ahead of time. With 0 nothing is loaded here, yet
  // TryCrossPromoReplacement accepts 0 and loads one on demand. A unit already held is kept when
  // the configuration is read again.
  if (cpInterval_ > 0 && !cpAd_) LoadCrossPromo();
}

void MechanismBase::LoadCrossPromo() {
  if (cpInterval_ < 0) return;
  ReportSupply(AdSource::CrossPromo, SupplyEvent::Requested);
  cpAd_ = AdsHost::GetCrossPromoAd(unit_);
  if (!cpAd_) {
    // Why, for the inspector's row: the service's reason, read without changing a queue.
    Detail detail;
    const Reason why = AdsHost::CrossPromoUnavailable(unit_, detail);
    char text[128];
    const std::string_view d = detail.View();
    // The view need not end in a zero, so its length is passed along with it. The result is the
    // bare code, or the code, a colon and the detail, cut to 127 characters if longer.
    std::snprintf(text, sizeof text, "%s%s%.*s", Code(why), d.empty() ? "" : ": ", static_cast<int>(d.size()),
                  d.data());
    ReportSupply(AdSource::CrossPromo, SupplyEvent::Failed, text);
    return;
  }
  ReportSupply(AdSource::CrossPromo, SupplyEvent::Filled);
  // The order matters: DestroyCrossPromo removes these ids by position, 0 for Clicked up to 3 for
  // ShowFailed.
  cpSubscriptions_ = {cpAd_->Clicked.Add([this] { OnCrossPromoClicked(); }),
                      cpAd_->Shown.Add([this] { OnCrossPromoShown(); }),
                      cpAd_->Hidden.Add([this] { OnCrossPromoHidden(); }),
                      cpAd_->ShowFailed.Add([this] { OnCrossPromoFailed(); })};
}

void MechanismBase::DestroyCrossPromo() {
  if (!cpAd_) return;
  // Moving the pointer out leaves cpAd_ null before anything else happens, so a nested call
  // returns at once. The handlers are then removed before Destroy, so events raised by it do not
  // come back here.
  std::shared_ptr<ICrossPromoAd> ad = std::move(cpAd_);
  if (cpSubscriptions_.size() == 4) {
    ad->Clicked.Remove(cpSubscriptions_[0]);
    ad->Shown.Remove(cpSubscriptions_[1]);
    ad->Hidden.Remove(cpSubscriptions_[2]);
    ad->ShowFailed.Remove(cpSubscriptions_[3]);
  }
  cpSubscriptions_.clear();
  ad->Destroy();
}

bool MechanismBase::CrossPromoAvailable() {
  // Asking can load: as long as no unit is held, each call tries again and reports the attempt.
  if (!cpAd_) LoadCrossPromo();
  return cpAd_ != nullptr;
}

bool MechanismBase::TryCrossPromoTurn() {
  // Tested before availability, so a request whose turn is not due does not load a unit here.
  if (!CrossPromoTurnDue()) return false;
  if (!CrossPromoAvailable()) {
    // The turn passes to the network; the trace says why the publisher's own advert missed it.
    Decision skipped;
    skipped.format = format_;
    skipped.source = AdSource::CrossPromo;
    skipped.outcome = Outcome::Refused;
    // The counter is left alone on this path, so a missed turn does not start the rotation over.
    skipped.reason = CrossPromoReason(skipped.detail);
    sink_->Decide(skipped);
    return false;
  }
  // Counter and reports come before Show, because the unit's handlers may run inside that call.
  normalAdsCounter_ = 0;
  ReportRotation();
  Report(Outcome::Showing, AdSource::CrossPromo, Reason::RotationTurn);
  cpAd_->Show();
  return true;
}

bool MechanismBase::TryCrossPromoReplacement() {
  if (cpInterval_ >= 0 && CrossPromoAvailable()) {
    // A replacement also restarts the count, so the next turn is measured from this advert and
    // does not follow it needlessly soon.
    normalAdsCounter_ = 0;
    ReportRotation();
    Decision d;
    d.format = format_;
    d.source = AdSource::CrossPromo;
    d.outcome = Outcome::Showing;
    d.reason = Reason::Replacement;
    // A failed last load gives "no fill", otherwise the network is just not ready. With no
    // provider at all, the line below replaces either with what keeps the adverts from starting.
    d.cause = networkLoadFailed_ ? Reason::NoFill : Reason::NetworkNotReady;
    if (!adsProvider_) d.cause = AdsHost::AdsStartBlocker();
    sink_->Decide(d);
    cpAd_->Show();
    return true;
  }
  return false;
}

// [SECTION] What the inspector hears

void MechanismBase::Report(Outcome outcome, AdSource source, Reason reason, bool explainCause) {
  Decision d;
  d.format = format_;
  d.source = source;
  d.outcome = outcome;
  d.reason = reason;
  d.limit = cpInterval_;
  // Only the reason that Explain finds is taken over as the cause; its own cause and detail are
  // dropped.
  if (explainCause) {
    Decision why;
    Explain(why);
    d.cause = why.reason;
  }
  sink_->Decide(d);
}

void MechanismBase::ReportSupply(AdSource source, SupplyEvent event, std::string_view error) {
  sink_->Supply(format_, source, event, error);
}

// Keeps the result of the latest network load: a failure raises the flag and a later fill lowers
// it. Explain and the replacement path read it to choose between "no fill" and "not ready".
template <class E>
void MechanismBase::FollowLoads(E& filled, E& failed) {
  const auto f = filled.Add([this] { networkLoadFailed_ = false; });
  const auto g = failed.Add([this] { networkLoadFailed_ = true; });
  unsubscribers_.push_back([&filled, &failed, f, g] {
    filled.Remove(f);
    failed.Remove(g);
  });
}

Reason MechanismBase::CrossPromoReason(Detail& detail) const {
  // The negative interval is tested before the unit, so a unit loaded earlier does not hide that
  // cross-promotion is switched off. A unit in hand then means there is no reason to give.
  if (cpInterval_ < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%s is below 0 or unreadable", intervalKey_);
    detail = std::string_view(text);
    return Reason::CrossPromoOff;
  }
  if (cpAd_) return Reason::None;
  return AdsHost::CrossPromoUnavailable(unit_, detail);
}

void MechanismBase::Explain(Decision& d) const {
  d.format = format_;
  if (!adsProvider_) {
    d.reason = AdsHost::AdsStartBlocker();
    // Nothing blocks the start, yet there is no provider, so "not ready" stands in for a missing
    // reason.
    if (d.reason == Reason::None) d.reason = Reason::NetworkNotReady;
  } else {
    d.reason = networkLoadFailed_ ? Reason::NoFill : Reason::NetworkNotReady;
  }
  // The network's reasons take their detail from the adapter's last error (the sink fills it in);
  // the cross-promotion cause names its own only where the reason names none.
  Detail cpDetail;
  d.cause = CrossPromoReason(cpDetail);
  if (!UsesDetail(d.reason)) d.detail = cpDetail;
}

// [SECTION] Interstitial

void InterstitialMechanism::Initialize(AdShows& shows, IDecisionSink& sink) {
  shows_ = &shows;
  SubscribeToRemoteConfig(sink);
}

void InterstitialMechanism::SetAdsProvider(IAdsProvider* provider) {
  // The first provider stays: a null or a second one is ignored, so no event gets a second set of
  // handlers.
  if (adsProvider_ || !provider) return;
  adsProvider_ = provider;
  auto listen = [this](auto& event, auto handler) {
    const auto id = event.Add(std::move(handler));
    // Keeps a reference to the provider's event, so the provider has to live until OnDestroy has
    // run.
    unsubscribers_.push_back([&event, id] { event.Remove(id); });
  };
  listen(provider->EndOfAdEvent, [this] {
    ReportSupply(AdSource::Network, SupplyEvent::Closed);
    InterstitialCloseEvent.Invoke();
  });
  listen(provider->InterstitialClickedEvent, [this] { InterstitialClickEvent.Invoke(); });
  listen(provider->InterstitialDisplayEvent, [this](const std::string& p) {
    // Counted when the advert opens, not when it is requested, so a show that fails does not enter
    // the totals.
    if (shows_) ++shows_->network.interstitials;
    ReportSupply(AdSource::Network, SupplyEvent::Shown);
    InterstitialDisplayEvent.Invoke(p);
  });
  listen(provider->AdFailEvent, [this] {
    Report(Outcome::Failed, AdSource::Network, Reason::ShowFailed);
    InterstitialFailEvent.Invoke();
  });
  FollowLoads(provider->InterstitialCachedSuccessfulEvent, provider->InterstitialCachedFailEvent);
}

bool InterstitialMechanism::IsInterstitialReady(const std::string& placement) {
  // The network is asked first, and the question may make its adapter start a load.
  // Cross-promotion is looked at only when the network says no.
  if (adsProvider_ && adsProvider_->IsInterstitialReady(placement)) return true;
  return CrossPromoUsable();
}

void InterstitialMechanism::ShowInterstitial(const std::string& placement) {
  // Kept because the unit's Shown event names no placement; OnCrossPromoShown passes this one on.
  lastPlacement_ = placement;
  if (TryCrossPromoTurn()) return;
  if (adsProvider_ && adsProvider_->IsInterstitialReady(placement)) {
    // Counts adverts handed to the network, before it is known whether they appear.
    ++normalAdsCounter_;
    ReportRotation();
    Report(Outcome::Showing, AdSource::Network, Reason::NetworkReady);
    adsProvider_->ShowAdWithLocation(placement);
    return;
  }
  if (TryCrossPromoReplacement()) return;
  Decision nothing;
  // The reason is worked out now and captured by value, so the report describes the moment of the
  // request even if a load finishes before the frame ends. The outcome is set after Explain has
  // filled in the rest.
  Explain(nothing);
  nothing.outcome = Outcome::Failed;
  StartRoutine(AtEndOfFrame([this, nothing] {
    sink_->Decide(nothing);
    InterstitialFailEvent.Invoke();
  }));
}

void InterstitialMechanism::StartCachingInterstitial() {
  if (adsProvider_) adsProvider_->StartCachingInterstitial();
}

void InterstitialMechanism::OnCrossPromoShown() {
  if (shows_) ++shows_->crossPromo.interstitials;
  ReportSupply(AdSource::CrossPromo, SupplyEvent::Shown);
  InterstitialDisplayEvent.Invoke(lastPlacement_);
}

void InterstitialMechanism::OnCrossPromoHidden() {
  ReportSupply(AdSource::CrossPromo, SupplyEvent::Closed);
  // The unit is raising its own event at this point, so it is destroyed after the handler has
  // returned. No new one is loaded here; the next request that needs it does that.
  StartRoutine(AtEndOfFrame([this] {
    DestroyCrossPromo();
    InterstitialCloseEvent.Invoke();
  }));
}

void InterstitialMechanism::OnCrossPromoFailed() {
  ReportSupply(AdSource::CrossPromo, SupplyEvent::ShowFailed, "the web view failed to show");
  Report(Outcome::Failed, AdSource::CrossPromo, Reason::ShowFailed);
  StartRoutine(AtEndOfFrame([this] {
    // Destroyed before the event, so a listener that shows again at once gets a newly loaded unit
    // and not the failed one.
    DestroyCrossPromo();
    InterstitialFailEvent.Invoke();
  }));
}

// [SECTION] Rewarded

void RewardedMechanism::Initialize(AdShows& shows, IDecisionSink& sink) {
  shows_ = &shows;
  SubscribeToRemoteConfig(sink);
}

void RewardedMechanism::SetAdsProvider(IAdsProvider* provider) {
  if (adsProvider_ || !provider) return;
  adsProvider_ = provider;
  auto listen = [this](auto& event, auto handler) {
    const auto id = event.Add(std::move(handler));
    unsubscribers_.push_back([&event, id] { event.Remove(id); });
  };
  listen(provider->VideoCachedSuccessfulEvent, [this] { OnVideoCachedSuccessfulEvent(); });
  listen(provider->VideoDisplayEvent, [this](const std::string& p) {
    // Counted at display, as for interstitials.
    if (shows_) ++shows_->network.rewarded;
    ReportSupply(AdSource::Network, SupplyEvent::Shown);
    OnVideoDisplayEvent(p);
  });
  listen(provider->VideoSuccessEvent, [this] {
    ReportSupply(AdSource::Network, SupplyEvent::Closed);
    Report(Outcome::Rewarded, AdSource::Network, Reason::Watched);
    OnVideoSuccessEvent();
  });
  listen(provider->VideoFailEvent, [this](const std::string& p) {
    Report(Outcome::Failed, AdSource::Network, Reason::ShowFailed);
    OnVideoFailEvent(p);
  });
  listen(provider->VideoCaneceledEvent, [this] {
    ReportSupply(AdSource::Network, SupplyEvent::Closed);
    Report(Outcome::Cancelled, AdSource::Network, Reason::ClosedEarly);
    OnVideoCanceledEvent();
  });
  listen(provider->VideoClickEvent, [this] { OnVideoClickEvent(); });
  FollowLoads(provider->VideoCachedSuccessfulEvent, provider->VideoCachedFailEvent);
}

// A cross-promotion unit counts as well as the network's video, since ShowRewarded would use it; but
// in place of a network video only once that video has had its chance, or a video that loads a
// moment later loses the request to the publisher's own unit.
bool RewardedMechanism::IsRewardedReady(const std::string& placement) {
  if (!adsProvider_) return CrossPromoUsable();
  if (adsProvider_->IsVideoAvailable(placement)) {
    // The video has arrived, so the wait is over and a later shortage starts a new one.
    waitingSince_.reset();
    return true;
  }
  // A due turn belongs to cross-promotion, so it needs no waiting time; otherwise the network is
  // given its time first.
  if (CrossPromoTurnDue()) return CrossPromoAvailable();
  return NetworkHadItsChance() && CrossPromoUsable();
}

// True when no network video is on its way, or this request's questions have waited
// kNetworkGraceSeconds for it.
bool RewardedMechanism::NetworkHadItsChance() {
  const double now = engine::Time::UnscaledTimeAsDouble();
  // A pause longer than kQuestionGapSeconds counts as a new request and restarts the wait. If
  // questions keep coming from second 100 on, the answer becomes true at 100 +
  // kNetworkGraceSeconds, or earlier once no video is loading.
  if (!waitingSince_ || now - lastQuestion_ > kQuestionGapSeconds) waitingSince_ = now;
  // Updated after the comparison above, which needs the time of the previous question.
  lastQuestion_ = now;
  return !adsProvider_->IsVideoLoading() || now - *waitingSince_ >= kNetworkGraceSeconds;
}

void RewardedMechanism::ShowRewarded(const std::string& placement) {
  lastPlacement_ = placement;
  // The show ends the waiting request, so the next readiness question begins its own grace time.
  waitingSince_.reset();
  if (TryCrossPromoTurn()) return;
  if (adsProvider_ && adsProvider_->IsVideoAvailable(placement)) {
    ++normalAdsCounter_;
    ReportRotation();
    Report(Outcome::Showing, AdSource::Network, Reason::NetworkReady);
    adsProvider_->ShowVideo(placement);
    return;
  }
  if (TryCrossPromoReplacement()) return;
  Decision nothing;
  // Taken at the request, like the interstitial's, while the event itself waits until the caller
  // has returned.
  Explain(nothing);
  nothing.outcome = Outcome::Failed;
  StartRoutine(AtEndOfFrame([this, nothing] {
    sink_->Decide(nothing);
    OnVideoFailEvent(lastPlacement_);
  }));
}

bool RewardedMechanism::IsRewardedShowed() const {
  return adsProvider_ && adsProvider_->IsVideoShowed();
}

void RewardedMechanism::OnCrossPromoShown() {
  if (shows_) ++shows_->crossPromo.rewarded;
  ReportSupply(AdSource::CrossPromo, SupplyEvent::Shown);
  OnVideoDisplayEvent(lastPlacement_);
}

void RewardedMechanism::OnCrossPromoHidden() {
  ReportSupply(AdSource::CrossPromo, SupplyEvent::Closed);
  StartRoutine(AtEndOfFrame([this] {
    // Has to be asked before DestroyCrossPromo empties cpAd_. If the unit is already gone by the
    // end of the frame, the view counts as cancelled.
    const bool rewarded = cpAd_ && cpAd_->GrantReward();
    if (rewarded) {
      Report(Outcome::Rewarded, AdSource::CrossPromo, Reason::Watched);
      OnVideoSuccessEvent();
    } else {
      Report(Outcome::Cancelled, AdSource::CrossPromo, Reason::ClosedEarly);
      OnVideoCanceledEvent();
    }
    // Destroying comes before loading, because LoadCrossPromo overwrites the pointer and the
    // subscription ids without releasing the old ones. The next unit is fetched right away, unlike
    // for interstitials.
    DestroyCrossPromo();
    LoadCrossPromo();
  }));
}

void RewardedMechanism::OnCrossPromoFailed() {
  ReportSupply(AdSource::CrossPromo, SupplyEvent::ShowFailed, "the web view failed to show");
  Report(Outcome::Failed, AdSource::CrossPromo, Reason::ShowFailed);
  // The failed unit is still held while the event runs and is replaced afterwards, in the same
  // order as after a normal close.
  StartRoutine(AtEndOfFrame([this] {
    OnVideoFailEvent(lastPlacement_);
    DestroyCrossPromo();
    LoadCrossPromo();
  }));
}

}  // namespace sdk::ads
