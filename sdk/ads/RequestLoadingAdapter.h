#pragma once
// The adapter of a network that loads each advert when it is asked to: the mediation network and the
// Huawei plugin. Both keep one contract, written here once:
//
// - interstitials: loaded ahead (at the start when automatic caching is on, again after every show,
//   on a readiness question that finds none); a failed load is retried after 0, 2, 4 … s, without
//   upper bound, and a success starts the count again; results reach the mechanisms at once;
// - rewarded videos: the same loading and retries; a show without a video fails at the end of the
//   frame, one that fails to play too; a finished video's success or cancellation comes 1 s of real
//   time after its close (a reward that comes within that second still counts), and the next load
//   starts at the end of the close's frame; "qvsdk_showed_video" and "qvsdk_canceled_video" count;
// - the banner: shown when wanted, announced once per banner that reaches the screen, hidden with the
//   wish dropped, a failed load destroyed and retried one at a time after 0, 2, 4 … s, at most 30 s.
//
// A subclass supplies the network: it implements the Network… calls below and turns the network's
// callbacks into the On… calls (with the network's error where it gives one). Loads, fills, failures
// with their retry time, expiries and failed shows are reported here to the decision sink, alike for
// every network on this base. Every operation is a no-op (a question answers false) while the
// network is not ready. Main thread only.
#include <string>
#include <string_view>

#include "engine/GameObject.h"
#include "sdk/ads/AdapterParts.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk::ads::adapter {

class RequestLoadingAdapter : public engine::Component, public IAdsProvider {
 public:
  static constexpr const char* ShowedVideoKey = adapter::ShowedVideoKey;
  static constexpr const char* CanceledVideoKey = adapter::CanceledVideoKey;

  void StartCachingInterstitial() override;
  bool IsInterstitialReady(const std::string& placement) override;
  void ShowAdWithLocation(const std::string& placement) override;
  bool IsVideoAvailable(const std::string& placement) override;
  bool IsVideoShowed() override { return isVideoShowed_; }
  // A network that is still starting loads a video as soon as it is ready, so one is on its way then too.
  bool IsVideoLoading() const override { return NetworkPresent() && (!NetworkReady() || whileVideoCaching_); }
  void ShowVideo(const std::string& placement) override;
  void ShowBanner() override;
  void HideBanner() override;

  bool IsAdShowed() const { return isAdShow_; }
  bool BannerWanted() const { return bannerShowed_; }

 protected:
  // --- the network
  virtual bool NetworkPresent() const = 0;
  virtual bool NetworkReady() const = 0;
  virtual void NetworkRequestInterstitial() = 0;
  virtual bool NetworkHasInterstitial() const = 0;
  virtual void NetworkShowInterstitial() = 0;
  virtual void NetworkRequestRewarded() = 0;
  virtual bool NetworkHasRewarded() const = 0;
  virtual void NetworkShowRewarded() = 0;
  virtual void NetworkRequestBanner() = 0;
  virtual void NetworkSetBannerVisible(bool visible) = 0;
  virtual void NetworkDestroyBanner() = 0;

  // --- its callbacks
  // The network has started: loads what the start loads, after these delays of real time (0: the
  // interstitial at the end of the frame, the video at once).
  void OnNetworkReady(float interstitialDelay, float videoDelay);
  void OnInterstitialLoaded();
  void OnInterstitialFailed(std::string_view error = {});  // a load or a show
  void OnInterstitialShown();
  void OnInterstitialClicked() { InterstitialClickedEvent.Invoke(); }
  void OnInterstitialDismissed();
  void OnInterstitialExpired();
  void OnRewardedLoaded();
  void OnRewardedLoadFailed(std::string_view error = {});
  void OnRewardedShown() { VideoDisplayEvent.Invoke(lastRewardedPlacement_); }
  void OnRewarded();
  void OnRewardedClosed();
  void OnRewardedFailedToPlay(std::string_view error = {});
  void OnRewardedExpired();
  void OnBannerLoaded();
  void OnBannerFailed(std::string_view error = {});
  void OnBannerClicked() { ClickOnBannerEvent.Invoke(static_cast<const IAdsProvider&>(*this).Name()); }

  void LoadInterstitial();
  void LoadRewarded();
  // A rewarded request answered by the loaded interstitial, for a network whose videos run short: it
  // is shown and ended as a video (displayed, then rewarded 1 s after its close, or failed). False
  // when the network has no interstitial ready either.
  bool ShowInterstitialAsVideo(const std::string& placement);

  bool autoInterstitialCaching_ = false;

 private:
  enum class Kind { Rewarded, Interstitial };
  engine::Routine RetryAfterFailure(Kind kind);
  engine::Routine LoadAfter(float seconds, Kind kind);
  void LoadBanner();
  void HideLoadedBanner();

  bool wasRewarded_ = false;
  bool isVideoShowed_ = false;
  bool isBannerCached_ = false;
  bool bannerShowed_ = false;
  bool isBannerCaching_ = false;
  bool isAdShow_ = false;
  bool whileCachingInterstitial_ = false;
  bool whileVideoCaching_ = false;
  bool lateRewardWatch_ = false;      // a cancelled video's reward may still come, too late
  bool interstitialAsVideo_ = false;  // the interstitial on screen stands for a video
  std::string lastInterstitialPlacement_;
  std::string lastRewardedPlacement_;
  int videoFailCount_ = 0;
  int interstitialFailCoint_ = 0;
  BannerRetry bannerRetry_;
};

}  // namespace sdk::ads::adapter
