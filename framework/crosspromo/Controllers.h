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
  void SetWaterfallsData(const std::vector<WaterfallEntry>& entries) override;

  std::shared_ptr<AdQueue> Queue(const std::string& placement) const;
  const std::map<std::string, std::shared_ptr<AdQueue>>& Queues() const { return placementQueues_; }
  // One prefetch step in every queue (after a download failed, so the next creative is fetched).
  void PrefetchNext();

 protected:
  CrossPromoService& Service() const { return service_; }
  static DisplayedAdInfo InfoFor(const std::string& placement, const AdData& data) {
    return {placement,     data.creationId,    data.internalIdentifier, data.name,
            data.clickUrl, data.impressionUrl, data.mediaType};
  }

 private:
  CrossPromoService& service_;
  AdUnit unit_;
  bool requireHost_;
  bool isAvailable_ = false;
  std::map<std::string, std::shared_ptr<AdQueue>> placementQueues_;
};

// The unit controllers themselves: EmbeddedSquare.h (the square) and WebViewAds.h (banner,
// interstitial, rewarded).

}  // namespace framework::crosspromo
