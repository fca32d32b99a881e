#pragma once
// The advert mediation network's device SDK, as the SDK's mediation adapter calls it. The stand-in
// (MediationStandIn.h) implements it from the device profile; tests may implement it themselves.
//
// Calls are answered later through the callback events below, never inside the call, and always on
// the main thread. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Event.h"

namespace platform::outside {

enum class MediationLogLevel { None, Info, Debug };

// One mediated network the SDK is told to start, with its options.
struct MediatedNetwork {
  std::string adapterConfigurationClass;
  std::map<std::string, std::string> options;
};

struct MediationConfiguration {
  std::string adUnitId;
  std::vector<MediatedNetwork> networks;
  bool allowLegitimateInterest = false;
  MediationLogLevel logLevel = MediationLogLevel::None;
};

// What the network reports for each impression.
struct ImpressionData {
  std::string adUnitId;
  std::string adUnitName;
  std::string adUnitFormat;
  std::string networkName;
  std::string currency;
  std::optional<double> publisherRevenue;
};

class IMediationSdk {
 public:
  virtual ~IMediationSdk() = default;

  virtual bool IsSdkInitialized() const = 0;
  virtual void LoadPlugins(const std::vector<std::string>& adUnits) = 0;
  virtual void InitializeSdk(const MediationConfiguration& configuration) = 0;
  virtual void GrantConsent() = 0;
  virtual void RevokeConsent() = 0;

  virtual void RequestInterstitial(const std::string& adUnit) = 0;
  virtual bool IsInterstitialReady(const std::string& adUnit) const = 0;
  virtual void ShowInterstitial(const std::string& adUnit) = 0;

  virtual void RequestRewardedVideo(const std::string& adUnit) = 0;
  virtual bool HasRewardedVideo(const std::string& adUnit) const = 0;
  virtual void ShowRewardedVideo(const std::string& adUnit) = 0;

  // A loaded banner is visible at once (bottom centre, at most 320x50).
  virtual void RequestBanner(const std::string& adUnit) = 0;
  virtual void ShowBanner(const std::string& adUnit, bool visible) = 0;
  virtual void DestroyBanner(const std::string& adUnit) = 0;

  // Callbacks; the first argument is the ad unit.
  engine::Event<> SdkInitialized;
  engine::Event<const std::string&, const ImpressionData&> ImpressionTracked;
  engine::Event<const std::string&> RewardedVideoShown;
  engine::Event<const std::string&> RewardedVideoReceivedReward;
  engine::Event<const std::string&> RewardedVideoClosed;
  engine::Event<const std::string&> RewardedVideoExpired;
  engine::Event<const std::string&> RewardedVideoLoaded;
  engine::Event<const std::string&, const std::string&> RewardedVideoFailed;
  engine::Event<const std::string&, const std::string&> RewardedVideoFailedToPlay;
  engine::Event<const std::string&> InterstitialLoaded;
  engine::Event<const std::string&> InterstitialDismissed;
  engine::Event<const std::string&> InterstitialShown;
  engine::Event<const std::string&> InterstitialClicked;
  engine::Event<const std::string&, const std::string&> InterstitialFailed;
  engine::Event<const std::string&> InterstitialExpired;
  engine::Event<const std::string&, float> BannerLoaded;
  engine::Event<const std::string&, const std::string&> BannerFailed;
  engine::Event<const std::string&> BannerClicked;
};

}  // namespace platform::outside
