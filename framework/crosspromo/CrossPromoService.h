#pragma once
// The cross-promotion service: the publisher's own adverts for its other apps. A waterfall source
// (the Zorq connector) delivers each unit's creatives once per run; the unit controllers queue them
// per placement and prefetch their files; impressions and clicks go through prioritised targets.
//
// Starts after the consent service and requires the assets service. Main thread only; the
// dispatches continue asynchronously on the main thread.
#include <array>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "framework/assets/AssetsService.h"
#include "framework/core/CoreService.h"
#include "framework/core/ServiceDeclarations.h"
#include "framework/crosspromo/AssetsDownloadManager.h"
#include "framework/crosspromo/Controllers.h"
#include "framework/crosspromo/CrossPromoConfig.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "framework/privacy/IConsentService.h"

namespace framework::crosspromo {

class CrossPromoService final : public core::CoreService {
 public:
  static constexpr std::string_view TypeName = "framework.crosspromo.CrossPromoService";
  using RequiredServices = core::RequiredServices<assets::IAssetsService>;
  using InitializeAfterServices = core::InitializeAfterServices<privacy::IConsentService>;
  static constexpr core::ServiceInitializationConfiguration ServiceInitializationConfiguration{
      .FailCoreInitializationOnServiceInitializationFail = false};

  // Counts into `run`, which must outlive the service (the composition root's run context owns it;
  // the service is registered with a factory that hands it over).
  explicit CrossPromoService(CrossPromoRun& run);
  ~CrossPromoService() override;
  CrossPromoRun& Run() const { return run_; }

  bool IsAdAvailable(AdUnit adUnit);
  bool IsAdAvailable(AdUnit adUnit, const std::string& placement);
  std::shared_ptr<IAd> GetAd(AdUnit adUnit);
  std::shared_ptr<IAd> GetAd(AdUnit adUnit, const std::string& placement);
  bool CanShowAd(const AdFilterArgs& args);
  // Fire and forget: advances the placement's queue, then tries the impression targets.
  void ExecuteImpression(AdUnit adUnit, const DisplayedAdInfo& info);
  engine::Task<> ExecuteClickAsync(AdUnit adUnit, DisplayedAdInfo info);

  // Throw std::out_of_range naming "adUnit" for a value outside the enumeration.
  IAdUnitController* GetAdUnitController(AdUnit adUnit);
  const AdUnitConfiguration& GetAdUnitConfiguration(AdUnit adUnit) const;

  IWaterfallsSource* WaterfallsSource() const { return waterfallsSource_.get(); }
  // The service took its configuration and a waterfall source (CoreService::IsInitialized only says it ran).
  bool IsCrossPromoInitialized() const { return isInitialized_; }
  const std::shared_ptr<crosspromo::AssetsDownloadManager>& GetAssetsDownloadManager() const {
    return prefetcher_;
  }
  // Replaces the filter (tests; runs without a package manager use EditorAdFilter).
  void SetAdFilter(std::unique_ptr<IAdFilter> filter) { adFilter_ = std::move(filter); }

  // The report's "crosspromo" object: "queue_attempts", "queue_statuses", "zero_identifier_sent",
  // "ads_available", "creatives_cached", "peak_concurrent_downloads", "impressions_sent",
  // "clicks_sent".
  nlohmann::json ToJson();

  // Why GetAd would give nothing for the unit's default placement now, read without changing a
  // queue or asking the device (the inspector's reason); kind None when it would give one.
  struct Unavailability {
    enum class Kind { None, NotStarted, NoEntry, NotCached, AppInstalled, Filtered };
    Kind kind = Kind::None;
    std::string detail;
  };
  Unavailability WhyUnavailable(AdUnit adUnit) const;
  // The inspector's view, read without changing anything: each unit's waterfall entries per
  // placement (ready, kept out by the filter), the cached creatives and the downloads in flight.
  nlohmann::json Inspect() const;

  // Waterfall sources by configured class name (and former names), counting into `stats`.
  static std::unique_ptr<IWaterfallsSource> CreateWaterfallsSource(const std::string& typeName,
                                                                   CrossPromoStats& stats);

 protected:
  void OnInitialize() override;
  void OnDeinitialize() override;

 private:
  AdUnitControllerBase* Controller(AdUnit adUnit) const;
  static engine::Task<> DispatchImpression(std::vector<std::shared_ptr<IImpressionTarget>> targets,
                                           AdUnit adUnit, DisplayedAdInfo info);

  CrossPromoRun& run_;
  std::shared_ptr<CrossPromoConfigNode> configNode_;
  std::array<std::unique_ptr<AdUnitControllerBase>, 4> controllers_;
  std::unique_ptr<IAdFilter> adFilter_;
  std::unique_ptr<IWaterfallsSource> waterfallsSource_;
  std::vector<std::shared_ptr<IImpressionTarget>> impressionTargets_;
  std::vector<std::shared_ptr<IClickTarget>> clickTargets_;
  bool isInitialized_ = false;
  std::shared_ptr<crosspromo::AssetsDownloadManager> prefetcher_;
};

}  // namespace framework::crosspromo
