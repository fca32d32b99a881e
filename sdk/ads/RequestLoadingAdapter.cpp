/*
 * Runs the load, show and retry cycle of three advert formats over a network reached through the
 * Network… calls. A request sets a flag; the network's callback clears it, raises an event and,
 * after a failed load, may start a timed retry that leads back to the load. An interstitial may
 * stand in for a rewarded video, so flags set at the show decide which path its callbacks take.
 * The banner keeps the wish to show it apart from its loading state, because either may change
 * first.
 */
#include "sdk/ads/RequestLoadingAdapter.h"

#include <utility>

#include "sdk/ads/Numbers.h"

namespace sdk::ads::adapter {

// [SECTION] Start and loading

void RequestLoadingAdapter::OnNetworkReady(float interstitialDelay, float videoDelay) {
  if (autoInterstitialCaching_) {
    if (interstitialDelay > 0) {
      StartRoutine(LoadAfter(interstitialDelay, Kind::Interstitial));
    } else {
      StartRoutine(AtEndOfFrame([this] { LoadInterstitial(); }));
    }
  }
  if (videoDelay > 0) {
    StartRoutine(LoadAfter(videoDelay, Kind::Rewarded));
  } else {
    LoadRewarded();
  }
}

engine::Routine RequestLoadingAdapter::LoadAfter(float seconds, Kind kind) {
  co_await engine::SecondsRealtime(seconds);
  if (kind == Kind::Rewarded) {
    LoadRewarded();
  } else {
    LoadInterstitial();
  }
}

void RequestLoadingAdapter::LoadInterstitial() {
  if (!NetworkReady() || whileCachingInterstitial_) return;
  GetInterstitialRequestEvent.Invoke();
  // Keeps one request running at a time: further calls return early until the load's success or
  // failure clears the flag. It is set before the network is asked, so a callback raised inside
  // that call is not overwritten.
  whileCachingInterstitial_ = true;
  ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Requested);
  NetworkRequestInterstitial();
}

void RequestLoadingAdapter::LoadRewarded() {
  if (!NetworkReady() || whileVideoCaching_) return;
  whileVideoCaching_ = true;
  ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Requested);
  NetworkRequestRewarded();
}

engine::Routine RequestLoadingAdapter::RetryAfterFailure(Kind kind) {
  // The count is read before the wait and raised after it: the first failure waits 0 s with count
  // 0, the next 2 s with count 1. As a reference to the field, it also sees a reset made by a load
  // that succeeded meanwhile.
  int& count = kind == Kind::Rewarded ? videoFailCount_ : interstitialFailCoint_;
  co_await engine::SecondsRealtime(RetryDelaySeconds(count));
  ++count;
  if (kind == Kind::Rewarded) {
    LoadRewarded();
  } else {
    LoadInterstitial();
  }
}

// [SECTION] Interstitials

bool RequestLoadingAdapter::IsInterstitialReady(const std::string&) {
  if (!NetworkReady()) return false;
  if (NetworkHasInterstitial()) return true;
  LoadInterstitial();
  return false;
}

void RequestLoadingAdapter::StartCachingInterstitial() {
  if (NetworkReady() && !NetworkHasInterstitial()) LoadInterstitial();
}

void RequestLoadingAdapter::ShowAdWithLocation(const std::string& placement) {
  if (!NetworkReady() || isAdShow_ || interstitialAsVideo_) return;
  if (NetworkHasInterstitial()) {
    isAdShow_ = true;
    lastInterstitialPlacement_ = placement;
    NetworkShowInterstitial();
  } else {
    LoadInterstitial();
  }
}

void RequestLoadingAdapter::OnInterstitialLoaded() {
  interstitialFailCoint_ = 0;
  whileCachingInterstitial_ = false;
  ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Filled);
  InterstitialCachedSuccessfulEvent.Invoke();
}

void RequestLoadingAdapter::OnInterstitialShown() {
  if (interstitialAsVideo_) {
    VideoDisplayEvent.Invoke(lastRewardedPlacement_);
  } else {
    InterstitialDisplayEvent.Invoke(lastInterstitialPlacement_);
  }
}

void RequestLoadingAdapter::OnInterstitialDismissed() {
  if (std::exchange(interstitialAsVideo_, false)) {
    // Watched to its end: the stand-in for a video earns the video's reward.
    wasRewarded_ = true;
    OnRewardedClosed();
    LoadInterstitial();
  } else if (isAdShow_) {
    isAdShow_ = false;
    EndOfAdEvent.Invoke();
    LoadInterstitial();
  } else {
    // No show was under way, so the dismissal counts as the end of a load. No retry is started;
    // releasing the flag lets the next readiness question load again.
    whileCachingInterstitial_ = false;
    InterstitialCachedFailEvent.Invoke();
  }
}

// One callback serves loads and shows, and the flags set at the show tell them apart. A failed
// show loads again at once; a failed load goes through the growing retry delay.
void RequestLoadingAdapter::OnInterstitialFailed(std::string_view error) {
  if (std::exchange(interstitialAsVideo_, false)) {
    OnRewardedFailedToPlay(error);
    LoadInterstitial();
  } else if (isAdShow_) {
    ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::ShowFailed, error);
    isAdShow_ = false;
    AdFailEvent.Invoke();
    LoadInterstitial();
  } else {
    whileCachingInterstitial_ = false;
    ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Failed, error,
                 RetryDelaySeconds(interstitialFailCoint_));
    InterstitialCachedFailEvent.Invoke();
    StartRoutine(RetryAfterFailure(Kind::Interstitial));
  }
}

void RequestLoadingAdapter::OnInterstitialExpired() {
  ReportSupply(*this, AdFormat::Interstitial, SupplyEvent::Expired);
  LoadInterstitial();
}

// [SECTION] Rewarded videos

bool RequestLoadingAdapter::IsVideoAvailable(const std::string&) {
  if (!NetworkReady()) return false;
  if (NetworkHasRewarded()) return true;
  LoadRewarded();
  return false;
}

void RequestLoadingAdapter::ShowVideo(const std::string& placement) {
  if (!NetworkReady()) return;
  lastRewardedPlacement_ = placement;
  // The question itself starts a load when there is no video, so a failed request prepares a later
  // one. The lambda copies the placement because the caller's string may be gone by the end of the
  // frame.
  if (!IsVideoAvailable(placement)) {
    StartRoutine(AtEndOfFrame([this, placement] { VideoFailEvent.Invoke(placement); }));
    return;
  }
  isVideoShowed_ = true;
  GetVideoRequestEvent.Invoke();
  wasRewarded_ = false;
  lateRewardWatch_ = false;
  // Counted before the show and taken back by OnRewardedFailedToPlay: a count of 7 becomes 8, then
  // 7 again if the video cannot play.
  AddToStoredCount(ShowedVideoKey, 1);
  NetworkShowRewarded();
}

bool RequestLoadingAdapter::ShowInterstitialAsVideo(const std::string& placement) {
  if (!NetworkReady() || isAdShow_ || interstitialAsVideo_ || !NetworkHasInterstitial()) return false;
  lastRewardedPlacement_ = placement;
  // isAdShow_ stays false here: this flag alone sends the shown, dismissed and failed callbacks
  // down the video path, and while it is set ShowAdWithLocation starts no other interstitial.
  interstitialAsVideo_ = true;
  isVideoShowed_ = true;
  GetVideoRequestEvent.Invoke();
  wasRewarded_ = false;
  lateRewardWatch_ = false;
  AddToStoredCount(ShowedVideoKey, 1);
  NetworkShowInterstitial();
  return true;
}

void RequestLoadingAdapter::OnRewardedLoaded() {
  videoFailCount_ = 0;
  whileVideoCaching_ = false;
  ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Filled);
  VideoCachedSuccessfulEvent.Invoke();
}

void RequestLoadingAdapter::OnRewardedLoadFailed(std::string_view error) {
  whileVideoCaching_ = false;
  ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Failed, error, RetryDelaySeconds(videoFailCount_));
  VideoCachedFailEvent.Invoke();
  StartRoutine(RetryAfterFailure(Kind::Rewarded));
}

void RequestLoadingAdapter::OnRewardedClosed() {
  isVideoShowed_ = false;
  // The outcome is judged no earlier than the end of the frame, so a reward callback that follows
  // the close within the same frame still counts.
  StartRoutine(AtEndOfFrame([this] {
    StartRoutine(VideoEndWait(wasRewarded_, *this, lateRewardWatch_));
    LoadRewarded();
  }));
}

void RequestLoadingAdapter::OnRewarded() {
  wasRewarded_ = true;
  NoteReward(*this, lateRewardWatch_);
}

void RequestLoadingAdapter::OnRewardedExpired() {
  ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::Expired);
  LoadRewarded();
}

void RequestLoadingAdapter::OnRewardedFailedToPlay(std::string_view error) {
  ReportSupply(*this, AdFormat::Rewarded, SupplyEvent::ShowFailed, error);
  isVideoShowed_ = false;
  StartRoutine(AtEndOfFrame([this] { VideoFailEvent.Invoke(lastRewardedPlacement_); }));
  AddToStoredCount(ShowedVideoKey, -1);
}

// [SECTION] Banner

void RequestLoadingAdapter::ShowBanner() {
  if (!NetworkReady()) return;
  // Recorded before the early return, because OnBannerLoaded and the retry read the wish to decide
  // whether the banner appears.
  bannerShowed_ = true;
  // A load on its way or a retry waiting brings the banner; a second load would run beside it.
  if (isBannerCaching_ || bannerRetry_.Waiting()) return;
  if (isBannerCached_) {
    BannerShowEvent.Invoke();
    NetworkSetBannerVisible(true);
  } else {
    LoadBanner();
  }
}

// Unlike the other two loads, this one does not refuse a second request; its callers check first
// that none is running.
void RequestLoadingAdapter::LoadBanner() {
  if (!NetworkReady()) return;
  isBannerCached_ = false;
  isBannerCaching_ = true;
  ReportSupply(*this, AdFormat::Banner, SupplyEvent::Requested);
  NetworkRequestBanner();
}

void RequestLoadingAdapter::HideBanner() {
  if (!NetworkReady()) return;
  // The wish is dropped whatever the state: a banner left "wanted" after a hide would come back with
  // the next load or retry, over a full-screen advert.
  bannerShowed_ = false;
  // A banner still loading cannot be hidden yet; OnBannerLoaded finds the wish dropped and hides
  // it on arrival.
  if (!isBannerCaching_ && isBannerCached_) HideLoadedBanner();
}

void RequestLoadingAdapter::HideLoadedBanner() {
  NetworkSetBannerVisible(false);
  StartRoutine(AtEndOfFrame([this] { BannerHideEvent.Invoke(); }));
}

// One BannerShowEvent per banner that reaches the screen: a banner loaded after it was hidden is
// hidden at once and announces nothing.
void RequestLoadingAdapter::OnBannerLoaded() {
  isBannerCaching_ = false;
  isBannerCached_ = true;
  bannerRetry_.Loaded();
  ReportSupply(*this, AdFormat::Banner, SupplyEvent::Filled);
  if (bannerShowed_) {
    BannerShowEvent.Invoke();
  } else {
    HideLoadedBanner();
  }
}

void RequestLoadingAdapter::OnBannerFailed(std::string_view error) {
  ReportSupply(*this, AdFormat::Banner, SupplyEvent::Failed, error);
  NetworkDestroyBanner();
  isBannerCaching_ = false;
  isBannerCached_ = false;
  BannerIsNotShownEvent.Invoke();
  // An unwanted banner is not retried; as isBannerCached_ is now false, the next ShowBanner loads
  // a new one.
  if (bannerShowed_ && !bannerRetry_.Waiting())
    StartRoutine(bannerRetry_.AfterFailure([this] {
      // Checked again after the wait, since HideBanner may have dropped the wish in the meantime.
      if (bannerShowed_ && !isBannerCaching_ && !isBannerCached_) LoadBanner();
    }));
}

}  // namespace sdk::ads::adapter
