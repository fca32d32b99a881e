#pragma once
// The alternative advert network's device SDK, as the SDK's network adapter calls it. Unlike the
// mediation network it loads rewarded videos by itself and announces their availability; one
// interstitial and one banner at a time. The stand-in (IronSourceStandIn in StandIns.h) implements
// it from the device profile; tests may implement it themselves.
//
// Calls are answered later through the callback events below, never inside the call, and always on
// the main thread. Main thread only.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Event.h"

namespace platform::outside {

// What the network reports for each impression.
struct IronSourceImpressionData {
  std::string auctionId;
  std::string adUnit;        // "rewarded_video", "interstitial", "banner"
  std::string adNetwork;     // the demand source that served it
  std::string instanceName;  // the network instance within that source
  std::string placement;
  std::string country;
  std::optional<double> revenue;  // US dollars
};

// A rewarded placement as the reward callback names it.
struct IronSourcePlacement {
  std::string placementName;
  std::string rewardName;
  int rewardAmount = 0;
};

enum class IronSourceBannerSize { Smart, Banner, Large, Rectangle };
enum class IronSourceBannerPosition { Top, Bottom };

// Custom segment properties, in the order they are given.
using IronSourceSegment = std::vector<std::pair<std::string, std::string>>;

class IIronSourceSdk {
 public:
  virtual ~IIronSourceSdk() = default;

  virtual void Init(const std::string& appKey) = 0;
  virtual void SetClientSideCallbacks(bool enabled) = 0;
  virtual void SetConsent(bool consent) = 0;
  virtual void SetMetaData(const std::string& key, const std::string& value) = 0;
  virtual void SetSegment(const IronSourceSegment& customProperties) = 0;

  virtual bool IsRewardedVideoAvailable() const = 0;
  virtual bool IsRewardedVideoPlacementCapped(const std::string& placement) const = 0;
  virtual void ShowRewardedVideo(const std::string& placement) = 0;

  virtual void LoadInterstitial() = 0;
  virtual bool IsInterstitialReady() const = 0;
  virtual bool IsInterstitialPlacementCapped(const std::string& placement) const = 0;
  virtual void ShowInterstitial(const std::string& placement) = 0;

  // A loaded banner is displayed at once.
  virtual void LoadBanner(IronSourceBannerSize size, IronSourceBannerPosition position) = 0;
  virtual void DisplayBanner() = 0;
  virtual void HideBanner() = 0;
  virtual void DestroyBanner() = 0;

  virtual void OnApplicationPause(bool paused) = 0;

  // Callbacks.
  engine::Event<const IronSourceImpressionData&> ImpressionDataReady;
  engine::Event<const std::string&> SegmentReceived;
  engine::Event<> RewardedVideoAdOpened;
  engine::Event<const IronSourcePlacement&> RewardedVideoAdRewarded;
  engine::Event<> RewardedVideoAdClosed;
  engine::Event<bool> RewardedVideoAvailabilityChanged;
  engine::Event<> RewardedVideoAdStarted;
  engine::Event<> RewardedVideoAdEnded;
  engine::Event<const std::string&> RewardedVideoAdShowFailed;
  engine::Event<> InterstitialAdReady;
  engine::Event<const std::string&> InterstitialAdLoadFailed;
  engine::Event<> InterstitialAdOpened;
  engine::Event<> InterstitialAdShowSucceeded;
  engine::Event<const std::string&> InterstitialAdShowFailed;
  engine::Event<> InterstitialAdClicked;
  engine::Event<> InterstitialAdClosed;
  engine::Event<> BannerAdLoaded;
  engine::Event<const std::string&> BannerAdLoadFailed;
  engine::Event<> BannerAdClicked;
  engine::Event<> BannerAdScreenPresented;
  engine::Event<> BannerAdScreenDismissed;
  engine::Event<> BannerAdLeftApplication;
};

}  // namespace platform::outside
