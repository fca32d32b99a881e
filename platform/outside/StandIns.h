#pragma once
// The stand-ins of the outside SDKs and of the publisher's Android wrappers, driven by the device
// profile's sections (platform/README.md lists their fields):
//   "mediation"    the advert mediation network: start-up latency; per format fill or no-fill, load
//                  latency, expiry, show failure; for rewarded videos how the player watches (to the
//                  end, closing early), the reward before or after the close with a delay, a click;
//                  it records the configuration it was started with
//   "huaweiAds"    the publisher's Huawei advert plugin: the same fields as "mediation"
//   "ironSource"   the alternative advert network: the same per-format answers, rewarded videos
//                  loaded by the network itself, and placements it reports as capped
//   "attribution"  conversion data: organic, non-organic (with or without media source and
//                  campaign), malformed, failure, never; after a latency (over 10 s is "late")
//   "social"       the social SDK's start latency, and whether it starts at all
//   "messaging"    the push token the messaging wrapper gives
// The wrappers of analytics, remote configuration, crash reporting and messaging are Java classes
// (StandIns installs them); their calls reach the device log like every Java call. Remote
// configuration is fetched over HTTP from the run's address (StandInSettings).
//
// Every answer comes later through Device::Schedule, on the main thread. A shown advert is a
// full-screen card over the game with its kind, a countdown and a close button. In a window (the
// device is interactive) the player closes it, and closing before the countdown ends skips the
// reward; headless, the profile decides when and how it ends. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/VideoAnswer.h"
#include "platform/outside/Attribution.h"
#include "platform/outside/FullScreenAdvert.h"
#include "platform/outside/IronSource.h"
#include "platform/outside/Mediation.h"
#include "platform/outside/Social.h"

namespace platform::outside {

struct AdFormatProfile {
  bool fill = true;
  double loadSeconds = 1.5;
  double expireSeconds = 0;  // 0: a loaded advert never expires
  bool showFails = false;
  double durationSeconds = 5;  // how long it stays on screen headless
  bool click = false;
};

struct RewardedProfile : AdFormatProfile {
  RewardedProfile() { durationSeconds = 15; }
  enum class Watch { ToTheEnd, ClosesEarly };
  Watch watch = Watch::ToTheEnd;
  bool rewardAfterClose = false;
  double rewardDelaySeconds = 0.1;
};

struct MediationProfile {
  double initSeconds = 1.0;
  RewardedProfile rewarded;
  AdFormatProfile interstitial;
  AdFormatProfile banner;
};

// The publisher's Huawei advert plugin (HuaweiAdsStandIn.h): the mediation network's answers.
struct HuaweiAdsProfile : MediationProfile {};

// The alternative network: the same per-format answers as the mediation network; "capped"
// placements are refused by the network's frequency cap.
struct IronSourceProfile {
  double initSeconds = 1.0;
  RewardedProfile rewarded;
  AdFormatProfile interstitial;
  AdFormatProfile banner;
  std::vector<std::string> cappedRewarded;
  std::vector<std::string> cappedInterstitial;
};

struct AttributionProfile {
  enum class Conversion { Organic, NonOrganic, Malformed, Failure, Never };
  Conversion conversion = Conversion::Organic;
  std::string mediaSource;  // non-organic only; empty: none given
  std::string campaign;
  double latencySeconds = 2.0;
  std::string attributionId = "1700000000000-1234567";
};

struct SocialProfile {
  bool initializes = true;
  double initSeconds = 0.5;
};

struct MessagingProfile {
  std::string pushToken = "stand-in-push-token";
};

// The profile readers of the sections above (and of "webViewAds", WebViewStandIn.h); the composition
// root calls this before it loads the
// profile.
void RegisterProfileSections();

// The advert formats of the networks' profiles.
enum class AdKind { Rewarded, Interstitial, Banner };

class MediationStandIn final : public IMediationSdk {
 public:
  explicit MediationStandIn(MediationProfile profile);
  ~MediationStandIn() override;

  bool IsSdkInitialized() const override { return initialized_; }
  void LoadPlugins(const std::vector<std::string>& adUnits) override;
  void InitializeSdk(const MediationConfiguration& configuration) override;
  void GrantConsent() override;
  void RevokeConsent() override;
  void RequestInterstitial(const std::string& adUnit) override;
  bool IsInterstitialReady(const std::string& adUnit) const override;
  void ShowInterstitial(const std::string& adUnit) override;
  void RequestRewardedVideo(const std::string& adUnit) override;
  bool HasRewardedVideo(const std::string& adUnit) const override;
  void ShowRewardedVideo(const std::string& adUnit) override;
  void RequestBanner(const std::string& adUnit) override;
  void ShowBanner(const std::string& adUnit, bool visible) override;
  void DestroyBanner(const std::string& adUnit) override;

  // What the adapter started the network with (tests, the device log).
  const std::optional<MediationConfiguration>& Configuration() const { return configuration_; }
  const MediationProfile& Profile() const { return profile_; }
  // Every later load of that format fills, or finds no fill, whatever the profile said.
  void SetFill(AdKind kind, bool fill);
  // Closes the advert on screen as the player's close button does (window runs, tests).
  void CloseShownAdvert() { advert_.Close(); }
  bool AdvertOnScreen() const { return advert_.OnScreen(); }

 private:
  using Kind = parts::FullScreenAdvert::Kind;
  void Load(parts::AdSlot& slot, const AdFormatProfile& format, const std::string& adUnit);
  void AnswerEnd(Kind kind, const std::string& adUnit, bool early);
  void TrackImpression(const std::string& adUnit, const char* name, const char* format, double revenue);
  void Log(const char* method, std::initializer_list<std::string_view> args);

  MediationProfile profile_;
  bool initialized_ = false;
  bool initializing_ = false;
  std::optional<MediationConfiguration> configuration_;
  parts::AdSlot interstitial_, rewarded_;
  std::string rewardedEndedUnit_;
  ImpressionData impression_;
  parts::FullScreenAdvert advert_{
      [this](Kind kind, const std::string& unit, bool early) { AnswerEnd(kind, unit, early); }};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class IronSourceStandIn final : public IIronSourceSdk {
 public:
  explicit IronSourceStandIn(IronSourceProfile profile);
  ~IronSourceStandIn() override;

  void Init(const std::string& appKey) override;
  void SetClientSideCallbacks(bool enabled) override;
  void SetConsent(bool consent) override;
  void SetMetaData(const std::string& key, const std::string& value) override;
  void SetSegment(const IronSourceSegment& customProperties) override;
  bool IsRewardedVideoAvailable() const override { return rewarded_.ready; }
  bool IsRewardedVideoPlacementCapped(const std::string& placement) const override;
  void ShowRewardedVideo(const std::string& placement) override;
  void LoadInterstitial() override;
  bool IsInterstitialReady() const override { return interstitial_.ready; }
  bool IsInterstitialPlacementCapped(const std::string& placement) const override;
  void ShowInterstitial(const std::string& placement) override;
  void LoadBanner(IronSourceBannerSize size, IronSourceBannerPosition position) override;
  void DisplayBanner() override;
  void HideBanner() override;
  void DestroyBanner() override;
  void OnApplicationPause(bool paused) override;

  const IronSourceProfile& Profile() const { return profile_; }
  const std::string& AppKey() const { return appKey_; }
  void SetFill(AdKind kind, bool fill);
  // Closes the advert on screen as the player's close button does (window runs, tests).
  void CloseShownAdvert() { advert_.Close(); }
  bool AdvertOnScreen() const { return advert_.OnScreen(); }

 private:
  using Kind = parts::FullScreenAdvert::Kind;
  void LoadRewarded();
  void SetRewardedAvailable(bool available);
  void AnswerEnd(Kind kind, const std::string& placement, bool early);
  void Impression(const char* adUnit, const std::string& placement, double revenue);

  IronSourceProfile profile_;
  std::string appKey_;
  bool initialized_ = false;
  std::optional<bool> announcedAvailability_;
  parts::AdSlot rewarded_, interstitial_;
  bool interstitialWaiting_ = false;  // asked before the start ended
  bool bannerWaiting_ = false;
  IronSourceBannerSize bannerSize_ = IronSourceBannerSize::Smart;
  std::uint64_t bannerGeneration_ = 0;
  parts::FullScreenAdvert advert_{
      [this](Kind kind, const std::string& placement, bool early) { AnswerEnd(kind, placement, early); }};
  std::uint64_t impressions_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AttributionStandIn final : public IAttributionSdk {
 public:
  explicit AttributionStandIn(AttributionProfile profile) : profile_(std::move(profile)) {}
  ~AttributionStandIn() override { *alive_ = false; }
  void InitSdk(const std::string& devKey, const std::string& appId, IConversionListener* listener) override;
  void SetListener(IConversionListener* listener) override { listener_ = listener; }
  void SetCustomerUserId(const std::string& id) override;
  void StartSdk() override;
  void SendAdditionalData(const std::map<std::string, std::string>& data) override;
  void AttributeAndOpenStore(const std::string& appId, const std::string& campaign,
                             const std::map<std::string, std::string>& parameters) override;
  void StartAdRevenue(const std::vector<std::string>& networks) override;
  std::string GetAttributionId() const override { return profile_.attributionId; }
  void UpdateServerUninstallToken(const std::string& token) override;
  // The conversion data text this profile answers with (tests).
  std::string ConversionText() const;

 private:
  AttributionProfile profile_;
  IConversionListener* listener_ = nullptr;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SocialStandIn final : public ISocialSdk {
 public:
  explicit SocialStandIn(SocialProfile profile) : profile_(profile) {}
  ~SocialStandIn() override { *alive_ = false; }
  bool IsInitialized() const override { return initialized_; }
  void Init(const std::string& appId, std::function<void()> onComplete) override;
  void SetDataProcessingOptions(const std::vector<std::string>& options) override;
  void SetAdvertiserTrackingEnabled(bool enabled) override;

 private:
  SocialProfile profile_;
  bool initialized_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a run tells the stand-ins.
struct StandInSettings {
  // Where the remote-configuration wrapper fetches from ("http://127.0.0.1:PORT/remote-config");
  // empty: every fetch fails.
  std::string remoteConfigAddress;
  // --videos: how both advert networks end rewarded videos, whatever the profile says.
  std::optional<VideoAnswer> videos;
};

// The Huawei advert plugin's stand-in, whose Java class the run's StandIns register (HuaweiAdsStandIn.h).
class HuaweiAdsStandIn;

// The outside SDKs (made from the installed profile's sections) and the publisher's Android
// wrappers (analytics "com.tarvolo.sdk.firebase.core.Analytics", remote configuration
// "com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig", crash reporting and messaging)
// of one run. Making it installs them into OutsideSdks and the Java class registry; dropping it takes
// the outside SDKs away again. The composition root's run context owns it: made once the device is
// installed, dropped before the device is uninstalled.
class StandIns {
 public:
  explicit StandIns(StandInSettings settings);
  ~StandIns();
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  MediationStandIn& Mediation() { return *mediation_; }
  IronSourceStandIn& IronSource() { return *ironSource_; }
  HuaweiAdsStandIn& HuaweiAds() { return *huaweiAds_; }
  // The advert inspector's test controls: every later load of that format, on each network, fills
  // (true) or finds no fill (false); written to the device log as an event.
  void ForceFill(AdKind kind, bool fill);

 private:
  void InstallPublisherWrappers();

  StandInSettings settings_;
  std::unique_ptr<MediationStandIn> mediation_;
  std::unique_ptr<IronSourceStandIn> ironSource_;
  std::unique_ptr<AttributionStandIn> attribution_;
  std::unique_ptr<SocialStandIn> social_;
  std::unique_ptr<HuaweiAdsStandIn> huaweiAds_;
};

}  // namespace platform::outside
