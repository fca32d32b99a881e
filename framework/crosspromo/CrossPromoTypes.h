#pragma once
// The vocabulary of cross-promotion: advert units, waterfall entries, queued creatives, what an
// advert reports when shown or clicked, and the interfaces of the pluggable parts (waterfall source,
// impression and click targets, ad filter, unit controllers, adverts).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/Task.h"

namespace framework::crosspromo {

enum class AdUnit : std::int32_t { EmbeddedSquare = 0, Banner = 1, Interstitial = 2, Rewarded = 3 };
inline constexpr AdUnit kAllAdUnits[] = {AdUnit::EmbeddedSquare, AdUnit::Banner, AdUnit::Interstitial,
                                         AdUnit::Rewarded};
std::string_view ToString(AdUnit unit);

// One creative as a waterfall source delivers it.
struct WaterfallEntry {
  std::string internalId;
  std::string targetPlacement;
  std::string hostAssetUrl;
  std::map<std::string, std::string> contentAssetsUrl;  // "video" is required
  std::string impressionUrl;
  std::string clickUrl;
  std::string displayName;
  std::string creationId;
  std::string mediaType;
};

// One queued creative. Shared by its queue and the prefetcher's requests, so a queue replaced while
// downloads run leaves them writing into creatives nobody reads any more, never into freed memory.
struct AdData {
  std::string internalIdentifier;
  std::string name;
  std::string remoteHostAssetUrl;
  std::string remoteContentAssetUrl;
  std::string impressionUrl;
  std::string clickUrl;
  std::string localContentAssetUrl;
  std::string localHostAssetUrl;
  std::string creationId;
  std::string mediaType;
  // The ad filter's last verdict (an installed app), kept so the inspector can say why without
  // asking the device again.
  bool refusedByFilter = false;

  bool HostAssetReady() const { return remoteHostAssetUrl.empty() || !localHostAssetUrl.empty(); }
  bool ContentAssetReady() const { return remoteContentAssetUrl.empty() || !localContentAssetUrl.empty(); }
};

struct DisplayedAdInfo {
  std::string placementIdentifier;
  std::string creationId;
  std::string promotedAppId;
  std::string promotedAppName;
  std::string clickTrackingUrl;
  std::string impressionTrackingUrl;
  std::string promotedMediaType;
};

// Views of the asking advert's texts, for the length of the filter's call.
struct AdFilterArgs {
  std::string_view bundleId;
  std::string_view numericId;
  std::string_view advertisingIdentifier;
  std::string_view idfv;
  std::string_view name;
};

class IAd {
 public:
  virtual ~IAd() = default;
  engine::Event<> Shown, Hidden, ShowFailed, Clicked;
  virtual void Show() = 0;
  virtual void Click() = 0;
  virtual void Hide() = 0;
  virtual void Destroy() = 0;
  virtual void Impress() = 0;
};

class IAdUnitController {
 public:
  virtual ~IAdUnitController() = default;
  virtual bool IsAvailable() const = 0;
  virtual void Initialize() = 0;
  virtual void Deinitialize() = 0;
  virtual std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) = 0;
  virtual void SetWaterfallsData(const std::vector<WaterfallEntry>& entries) = 0;
  virtual bool IsAdAvailableForPlacement(const std::string& placement) = 0;
  virtual void AdvanceQueue(const std::string& placement) = 0;
};

class IAdSignature {
 public:
  virtual ~IAdSignature() = default;
  virtual std::string Signature() const = 0;
  virtual std::string Nonce() const = 0;
  virtual std::int64_t Timestamp() const = 0;
  virtual std::uint16_t CampaignId() const = 0;
  virtual std::string PromotedAppId() const = 0;
  virtual std::string PromotingAppId() const = 0;
};

class IWaterfallsSource {
 public:
  using GetAdController = std::function<IAdUnitController*(AdUnit)>;
  virtual ~IWaterfallsSource() = default;
  virtual void Initialize(GetAdController getAdController) = 0;
  virtual void Deinitialize() = 0;
  virtual engine::Task<std::shared_ptr<IAdSignature>> GetSkAdNetworkSignatureAsync(
      const std::string& promotedAppId, AdUnit adUnit, std::uint16_t fidelityType) = 0;
};

class IImpressionTarget {
 public:
  virtual ~IImpressionTarget() = default;
  virtual int Priority() const = 0;
  virtual void Initialize() = 0;
  virtual void Deinitialize() = 0;
  // `info` is the caller's, kept until the task ends (the service's dispatch holds its own copy).
  virtual engine::Task<bool> ExecuteImpression(AdUnit adUnit, const DisplayedAdInfo& info) = 0;
};

class IClickTarget {
 public:
  virtual ~IClickTarget() = default;
  virtual int Priority() const = 0;
  virtual void Initialize() = 0;
  virtual void Deinitialize() = 0;
  virtual engine::Task<bool> ExecuteClick(AdUnit adUnit, DisplayedAdInfo info) = 0;
};

class IAdFilter {
 public:
  virtual ~IAdFilter() = default;
  virtual void Initialize() = 0;
  virtual void Deinitialize() = 0;
  virtual bool CanShowAd(const AdFilterArgs& args) = 0;
};

// What the cross-promotion of one run did, for the report. Main thread only.
struct CrossPromoStats {
  int queueAttempts = 0;
  std::vector<int> queueStatuses;          // per attempt; 0 when no answer came
  std::optional<bool> zeroIdentifierSent;  // unset until a query was sent
  int peakConcurrentDownloads = 0;
  int impressionsSent = 0;  // tracking GETs and display events that reached the server
  int clicksSent = 0;       // click addresses requested or opened
};

// The publisher's own adverts that reached the screen this run, per unit.
struct CrossPromoShows {
  int banners = 0, interstitials = 0, rewarded = 0, squares = 0;
  // The report's "ads"."crosspromo_shown": "banners", "interstitials", "rewarded", "squares".
  nlohmann::json ToJson() const;
};

// The cross-promotion's slice of one run: the composition root's run context owns it and hands it
// to the service's constructor, which hands it on to the parts that count.
struct CrossPromoRun {
  CrossPromoStats stats;
  CrossPromoShows shows;
};

// Waits `seconds` of unscaled time without blocking (through the framework host's routines).
engine::Task<> WaitRealtime(double seconds);

// A cancel token for asynchronous work that may outlive its owner: the work keeps a copy and stops
// at its next step once the owner cancelled it.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void Cancel() { flag_->store(true); }
  bool IsCanceled() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace framework::crosspromo
