#include "sdk/ads/Mechanisms.h"

#include "engine/Time.h"
#include "framework/logging/Log.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads {

// [SECTION] Shared

AdShows& AdShows::Current() {
  static AdShows shows;
  return shows;
}

engine::Routine MechanismBase::AtEndOfFrame(std::function<void()> work) {
  co_await engine::EndOfFrame();
  work();
}

void MechanismBase::SubscribeToRemoteConfig() {
  ReadConfiguration();
  if (IAdsHost* host = AdsHost::Get()) {
    auto& fetched = host->RemoteConfigFetchedSuccessfully();
    remoteConfigSubscription_ = fetched.Add([this] { ReadConfiguration(); });
    unsubscribers_.push_back([&fetched, id = remoteConfigSubscription_] { fetched.Remove(id); });
  }
}

void MechanismBase::OnDestroy() {
  for (auto& off : unsubscribers_)
    off();
  unsubscribers_.clear();
  DestroyCrossPromo();
}

void MechanismBase::ReadConfiguration() {
  const std::string p = AdsHost::GetParameter(intervalKey_);
  if (p.empty()) return;
  const std::optional<int> interval = ParseInteger(p);
  if (!interval) {
    framework::logging::Log::WarningFormat("\"{0}\" is \"{1}\", not an integer; no cross-promotion turns",
                                           intervalKey_, p);
    cpInterval_ = -1;
    return;
  }
  cpInterval_ = *interval;
  if (cpInterval_ > 0 && !cpAd_) LoadCrossPromo();
}

void MechanismBase::LoadCrossPromo() {
  if (cpInterval_ < 0) return;
  cpAd_ = AdsHost::GetCrossPromoAd(unit_);
  if (!cpAd_) return;
  cpSubscriptions_ = {cpAd_->Clicked.Add([this] { OnCrossPromoClicked(); }),
                      cpAd_->Shown.Add([this] { OnCrossPromoShown(); }),
                      cpAd_->Hidden.Add([this] { OnCrossPromoHidden(); }),
                      cpAd_->ShowFailed.Add([this] { OnCrossPromoFailed(); })};
}

void MechanismBase::DestroyCrossPromo() {
  if (!cpAd_) return;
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
  if (!cpAd_) LoadCrossPromo();
  return cpAd_ != nullptr;
}

bool MechanismBase::TryCrossPromoTurn() {
  if (CrossPromoTurnDue() && CrossPromoAvailable()) {
    normalAdsCounter_ = 0;
    cpAd_->Show();
    return true;
  }
  return false;
}

bool MechanismBase::TryCrossPromoReplacement() {
  if (cpInterval_ >= 0 && CrossPromoAvailable()) {
    normalAdsCounter_ = 0;
    cpAd_->Show();
    return true;
  }
  return false;
}

// [SECTION] Interstitial

void InterstitialMechanism::Initialize() {
  SubscribeToRemoteConfig();
}

void InterstitialMechanism::SetAdsProvider(IAdsProvider* provider) {
  if (adsProvider_ || !provider) return;
  adsProvider_ = provider;
  auto listen = [this](auto& event, auto handler) {
    const auto id = event.Add(std::move(handler));
    unsubscribers_.push_back([&event, id] { event.Remove(id); });
  };
  listen(provider->EndOfAdEvent, [this] { InterstitialCloseEvent.Invoke(); });
  listen(provider->InterstitialClickedEvent, [this] { InterstitialClickEvent.Invoke(); });
  listen(provider->InterstitialDisplayEvent, [this](const std::string& p) {
    ++AdShows::Current().network.interstitials;
    InterstitialDisplayEvent.Invoke(p);
  });
  listen(provider->AdFailEvent, [this] { InterstitialFailEvent.Invoke(); });
}

bool InterstitialMechanism::IsInterstitialReady(const std::string& placement) {
  if (adsProvider_ && adsProvider_->IsInterstitialReady(placement)) return true;
  return CrossPromoUsable();
}

void InterstitialMechanism::ShowInterstitial(const std::string& placement) {
  lastPlacement_ = placement;
  if (TryCrossPromoTurn()) return;
  if (adsProvider_ && adsProvider_->IsInterstitialReady(placement)) {
    ++normalAdsCounter_;
    adsProvider_->ShowAdWithLocation(placement);
    return;
  }
  if (TryCrossPromoReplacement()) return;
  StartRoutine(AtEndOfFrame([this] { InterstitialFailEvent.Invoke(); }));
}

void InterstitialMechanism::StartCachingInterstitial() {
  if (adsProvider_) adsProvider_->StartCachingInterstitial();
}

void InterstitialMechanism::OnCrossPromoShown() {
  ++AdShows::Current().crossPromo.interstitials;
  InterstitialDisplayEvent.Invoke(lastPlacement_);
}

void InterstitialMechanism::OnCrossPromoHidden() {
  StartRoutine(AtEndOfFrame([this] {
    DestroyCrossPromo();
    InterstitialCloseEvent.Invoke();
  }));
}

void InterstitialMechanism::OnCrossPromoFailed() {
  StartRoutine(AtEndOfFrame([this] {
    DestroyCrossPromo();
    InterstitialFailEvent.Invoke();
  }));
}

// [SECTION] Rewarded

void RewardedMechanism::Initialize() {
  SubscribeToRemoteConfig();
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
    ++AdShows::Current().network.rewarded;
    OnVideoDisplayEvent(p);
  });
  listen(provider->VideoSuccessEvent, [this] { OnVideoSuccessEvent(); });
  listen(provider->VideoFailEvent, [this](const std::string& p) { OnVideoFailEvent(p); });
  listen(provider->VideoCaneceledEvent, [this] { OnVideoCanceledEvent(); });
  listen(provider->VideoClickEvent, [this] { OnVideoClickEvent(); });
}

// A cross-promotion unit counts as well as the network's video, since ShowRewarded would use it; but
// in place of a network video only once that video has had its chance, or a video that loads a
// moment later loses the request to the publisher's own unit.
bool RewardedMechanism::IsRewardedReady(const std::string& placement) {
  if (!adsProvider_) return CrossPromoUsable();
  if (adsProvider_->IsVideoAvailable(placement)) {
    waitingSince_.reset();
    return true;
  }
  if (CrossPromoTurnDue()) return CrossPromoAvailable();
  return NetworkHadItsChance() && CrossPromoUsable();
}

// True when no network video is on its way, or this request's questions have waited
// kNetworkGraceSeconds for it.
bool RewardedMechanism::NetworkHadItsChance() {
  const double now = engine::Time::UnscaledTimeAsDouble();
  if (!waitingSince_ || now - lastQuestion_ > kQuestionGapSeconds) waitingSince_ = now;
  lastQuestion_ = now;
  return !adsProvider_->IsVideoLoading() || now - *waitingSince_ >= kNetworkGraceSeconds;
}

void RewardedMechanism::ShowRewarded(const std::string& placement) {
  lastPlacement_ = placement;
  waitingSince_.reset();
  if (TryCrossPromoTurn()) return;
  if (adsProvider_ && adsProvider_->IsVideoAvailable(placement)) {
    ++normalAdsCounter_;
    adsProvider_->ShowVideo(placement);
    return;
  }
  if (TryCrossPromoReplacement()) return;
  StartRoutine(AtEndOfFrame([this] { OnVideoFailEvent(lastPlacement_); }));
}

bool RewardedMechanism::IsRewardedShowed() const {
  return adsProvider_ && adsProvider_->IsVideoShowed();
}

void RewardedMechanism::OnCrossPromoShown() {
  ++AdShows::Current().crossPromo.rewarded;
  OnVideoDisplayEvent(lastPlacement_);
}

void RewardedMechanism::OnCrossPromoHidden() {
  StartRoutine(AtEndOfFrame([this] {
    const bool rewarded = cpAd_ && cpAd_->GrantReward();
    if (rewarded) {
      OnVideoSuccessEvent();
    } else {
      OnVideoCanceledEvent();
    }
    DestroyCrossPromo();
    LoadCrossPromo();
  }));
}

void RewardedMechanism::OnCrossPromoFailed() {
  StartRoutine(AtEndOfFrame([this] {
    OnVideoFailEvent(lastPlacement_);
    DestroyCrossPromo();
    LoadCrossPromo();
  }));
}

}  // namespace sdk::ads
