#pragma once
// The four advert unit controllers: one AdQueue per placement, filled from the unit's waterfall.
// The banner, interstitial and rewarded units need a host page and a content file; the embedded
// square only its content file. Availability asks exactly what handing out an advert asks.
// Main thread only.
#include <map>
#include <memory>
#include <string>

#include "framework/crosspromo/AdQueue.h"
#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::crosspromo {

class CrossPromoService;

class AdUnitControllerBase : public IAdUnitController {
 public:
  AdUnitControllerBase(CrossPromoService& service, AdUnit unit, bool requireHost)
      : service_(service), unit_(unit), requireHost_(requireHost) {}

  bool IsAvailable() const final { return isAvailable_; }
  bool IsAdAvailableForPlacement(const std::string& placement) final;
  void AdvanceQueue(const std::string& placement) final;
  void Initialize() override {}
  void Deinitialize() override;
  AdUnit SupportedAdUnit() const { return unit_; }
  bool RequiresHost() const { return requireHost_; }
  std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;
  void SetWaterfallsData(const std::vector<WaterfallEntry>& entries) override;

  std::shared_ptr<AdQueue> Queue(const std::string& placement) const;
  // One prefetch step in every queue (after a download failed, so the next creative is fetched).
  void PrefetchNext();

 private:
  CrossPromoService& service_;
  AdUnit unit_;
  bool requireHost_;
  bool isAvailable_ = false;
  std::map<std::string, std::shared_ptr<AdQueue>> placementQueues_;
};

class EmbeddedSquareController final : public AdUnitControllerBase {
 public:
  explicit EmbeddedSquareController(CrossPromoService& s) : AdUnitControllerBase(s, AdUnit::EmbeddedSquare, false) {}
};
class BannerController final : public AdUnitControllerBase {
 public:
  explicit BannerController(CrossPromoService& s) : AdUnitControllerBase(s, AdUnit::Banner, true) {}
  // The process-wide supported banner size: 320 × 50 from its first read.
  static int SupportedBannerWidth() { return 320; }
};
class InterstitialController final : public AdUnitControllerBase {
 public:
  explicit InterstitialController(CrossPromoService& s) : AdUnitControllerBase(s, AdUnit::Interstitial, true) {}
};
class RewardedController final : public AdUnitControllerBase {
 public:
  explicit RewardedController(CrossPromoService& s) : AdUnitControllerBase(s, AdUnit::Rewarded, true) {}
};

// The advert a controller hands out: the creative's record and what it reports. The units that draw
// it (web views, the embedded square) build on this.
class QueuedAd final : public IAd {
 public:
  QueuedAd(CrossPromoService& service, AdUnit unit, std::shared_ptr<AdData> data, DisplayedAdInfo info)
      : service_(&service), unit_(unit), data_(std::move(data)), info_(std::move(info)) {}
  const AdData& Data() const { return *data_; }
  const DisplayedAdInfo& Info() const { return info_; }
  void Show() override { Shown.Invoke(); }
  void Click() override;
  void Hide() override { Hidden.Invoke(); }
  void Destroy() override {}
  void Impress() override;

 private:
  CrossPromoService* service_;
  AdUnit unit_;
  std::shared_ptr<AdData> data_;
  DisplayedAdInfo info_;
};

}  // namespace framework::crosspromo
