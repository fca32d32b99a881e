#pragma once
// The publisher's Huawei advert plugin, com.tarvolo.plugins.huawei.ads.HuaweiAds, as the SDK's Huawei
// adapter calls it (static methods; every call reaches the device log as a Java call):
//
//   init(receiver, testMode)                  starts Huawei Ads; later "OnInitialized"
//   setConsent(personalized)                  personalised adverts only with the player's consent
//   loadInterstitial(adId), isInterstitialLoaded(), showInterstitial()
//   loadRewarded(adId), isRewardedLoaded(), showRewarded()
//   loadBanner(adId, size, position)          a loaded banner is on screen at once
//   setBannerVisible(visible), destroyBanner()
//
// The plugin answers with messages to the scene object named at init, on later frames:
// "OnInitialized"; "OnInterstitialLoaded", "OnInterstitialFailedToLoad" (the error code),
// "OnInterstitialOpened", "OnInterstitialClicked", "OnInterstitialClosed",
// "OnInterstitialFailedToShow", "OnInterstitialExpired"; the same for "OnRewarded…" with
// "OnRewarded" for the reward; "OnBannerLoaded", "OnBannerFailedToLoad", "OnBannerClicked"; and
// "OnAdImpression" ({"adType", "adId"}: the plugin gives no revenue).
//
// The profile's "huaweiAds" section decides the answers, with the fields of "mediation": start-up
// latency, per format fill, load latency, expiry, show failure, time on screen, click; for rewarded
// videos how the player watches and the reward's timing (`--videos` overrides it). A shown advert is
// the networks' full-screen card. Main thread only.
#include <memory>
#include <string>

#include "platform/outside/FullScreenAdvert.h"
#include "platform/outside/StandIns.h"

namespace platform::outside {

class HuaweiAdsStandIn {
 public:
  static constexpr const char* ClassName = "com.tarvolo.plugins.huawei.ads.HuaweiAds";
  // The plugin's error code for a request no advert answered.
  static constexpr const char* NoAdErrorCode = "3";

  explicit HuaweiAdsStandIn(HuaweiAdsProfile profile);
  ~HuaweiAdsStandIn();
  HuaweiAdsStandIn(const HuaweiAdsStandIn&) = delete;
  HuaweiAdsStandIn& operator=(const HuaweiAdsStandIn&) = delete;

  // Registers the Java class (after Device::Install, which clears the registry).
  void Register();

  const HuaweiAdsProfile& Profile() const { return profile_; }
  bool TestMode() const { return testMode_; }
  // Closes the advert on screen as the player's close button does (window runs, tests).
  void CloseShownAdvert() { advert_.Close(); }
  bool AdvertOnScreen() const { return advert_.OnScreen(); }
  // Every later load of that format fills or finds no fill (ForceFill, the inspector's controls).
  void SetFill(AdKind kind, bool fill);

 private:
  using Kind = parts::FullScreenAdvert::Kind;
  void Init(const std::string& receiver, bool testMode);
  void Load(parts::AdSlot& slot, const AdFormatProfile& format, const char* prefix);
  void Show(parts::AdSlot& slot, Kind kind);
  void LoadBanner();
  void Tell(const char* method, std::string argument = {}, double delay = 0);
  void AnswerEnd(Kind kind, bool early);

  HuaweiAdsProfile profile_;
  std::string receiver_;
  bool testMode_ = false;
  bool initialized_ = false;
  bool initializing_ = false;
  std::string interstitialId_, rewardedId_;
  parts::AdSlot interstitial_, rewarded_;
  parts::FullScreenAdvert advert_{
      [this](Kind kind, const std::string&, bool early) { AnswerEnd(kind, early); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::outside
