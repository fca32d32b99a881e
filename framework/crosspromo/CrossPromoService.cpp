/*
 * Ties the cross-promotion parts together: it builds the unit controllers and the prefetcher,
 * starts the configured waterfall source, and sends impressions and clicks to the targets. The
 * source pushes waterfalls into the controllers, whose queues ask this service for the filter and
 * the prefetcher; adverts are then read back through GetAd. configNode_ and isInitialized_ are
 * separate gates: the node alone lets availability questions reach the controllers, while the flag
 * marks a start that also found its source. Reports for the run and for the inspector are
 * assembled from the same queues and counters.
 */
#include "framework/crosspromo/CrossPromoService.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "framework/core/Core.h"
#include "framework/crosspromo/EmbeddedSquare.h"
#include "framework/crosspromo/Targets.h"
#include "framework/crosspromo/WebViewAds.h"
#include "framework/crosspromo/zorq/ZorqImpressionTarget.h"
#include "framework/crosspromo/zorq/ZorqWaterfallSource.h"
#include "framework/logging/Log.h"

namespace framework::crosspromo {

using logging::Log;

namespace {
// The throwing counterpart of Controller(): 0 to 3 pass, while -1 or 4 throws instead of reading
// outside controllers_.
std::size_t Index(AdUnit unit) {
  const auto i = static_cast<std::int32_t>(unit);
  if (i < 0 || i > 3)
    throw std::out_of_range("Specified argument was out of the range of valid values. (Parameter 'adUnit')");
  return static_cast<std::size_t>(i);
}
}  // namespace

CrossPromoService::CrossPromoService(CrossPromoRun& run)
    : run_(run),
      adFilter_(std::make_unique<LocalAdFilter>()),
      prefetcher_(std::make_shared<crosspromo::AssetsDownloadManager>(
          [] { return core::Core::GetService<assets::IAssetsService>(); }, &run.stats)) {
  // The slot numbers must equal the numeric AdUnit values, because Index and Controller use the
  // value directly as the array position.
  controllers_[0] = std::make_unique<EmbeddedSquareController>(*this);
  controllers_[1] = std::make_unique<BannerController>(*this);
  controllers_[2] = std::make_unique<InterstitialController>(*this);
  controllers_[3] = std::make_unique<RewardedController>(*this);
  prefetcher_->SetFailureListener([this] {
    // Running downloads may still fail after OnDeinitialize, and then there is nothing left to
    // prefetch for.
    if (!isInitialized_) return;
    for (auto& c : controllers_)
      c->PrefetchNext();
  });
}

CrossPromoService::~CrossPromoService() = default;

// An unknown name gives null rather than an exception; OnInitialize logs that and leaves the
// service uninitialized.
std::unique_ptr<IWaterfallsSource> CrossPromoService::CreateWaterfallsSource(const std::string& typeName,
                                                                             CrossPromoStats& stats) {
  // The configured class, by its name or a former one.
  if (typeName == zorq::ZorqWaterfallSource::TypeName || typeName == "Zorq.ZorqWaterfallSource" ||
      typeName == "ZorqWaterfallSource")
    return std::make_unique<zorq::ZorqWaterfallSource>(stats);
  return nullptr;
}

// A missing node throws, but an empty or unknown source name only logs and returns. In that second
// case configNode_ stays set and isInitialized_ stays false, so the controllers can be asked but
// have received no waterfall.
void CrossPromoService::OnInitialize() {
  configNode_ =
      core::Core::Config().GetDeserializedPropertyTree<CrossPromoConfigNode>(CrossPromoConfigNode::NodeKey);
  if (!configNode_) throw std::runtime_error("The \"CrossPromo\" configuration node is missing.");
  prefetcher_->SetMaximumActiveDownloads(configNode_->maximumConcurrentDownloads);
  if (configNode_->waterfallsSource.empty()) {
    Log::Error("Could not initialize Cross Promo service. The waterfall source is not set!");
    return;
  }
  waterfallsSource_ = CreateWaterfallsSource(configNode_->waterfallsSource, run_.stats);
  if (!waterfallsSource_) {
    Log::Error(
        "Could not initialize Cross Promo service. The waterfall source instance type is not assignable to "
        "IWaterfallsSource!");
    return;
  }
  // Set before the targets, filter and controllers start, so if one of them throws, OnDeinitialize
  // still takes the full teardown path.
  isInitialized_ = true;

  impressionTargets_ = {std::make_shared<zorq::ZorqImpressionTarget>(run_.stats),
                        std::make_shared<DefaultImpressionTarget>(run_.stats)};
  clickTargets_ = {std::make_shared<RedirectAndOpenStoreClickTarget>(run_.stats),
                   std::make_shared<DefaultClickTarget>(run_.stats)};
  for (auto& t : impressionTargets_)
    t->Initialize();
  for (auto& t : clickTargets_)
    t->Initialize();
  // Highest priority first, since dispatch stops at the first target that handles the event. The
  // sort is stable: with equal priorities the Zorq target stays ahead of the default one, as
  // listed above.
  std::stable_sort(impressionTargets_.begin(), impressionTargets_.end(),
                   [](const auto& a, const auto& b) { return a->Priority() > b->Priority(); });
  std::stable_sort(clickTargets_.begin(), clickTargets_.end(),
                   [](const auto& a, const auto& b) { return a->Priority() > b->Priority(); });

  adFilter_->Initialize();
  for (auto& c : controllers_)
    c->Initialize();
  // Comes last because the source delivers into the controllers, whose queues use the filter and
  // configuration prepared above. The lookup gives the source null for an unknown unit instead of
  // throwing.
  waterfallsSource_->Initialize([this](AdUnit unit) -> IAdUnitController* { return Controller(unit); });
}

void CrossPromoService::OnDeinitialize() {
  // The source stops first, before the queues it fills are cleared. It may be null when the
  // configuration named none, and this runs even if initialization stopped early.
  if (waterfallsSource_) waterfallsSource_->Deinitialize();
  if (!isInitialized_) {
    configNode_.reset();
    return;
  }
  for (auto& t : impressionTargets_)
    t->Deinitialize();
  impressionTargets_.clear();
  for (auto& t : clickTargets_)
    t->Deinitialize();
  clickTargets_.clear();
  for (auto& c : controllers_)
    c->Deinitialize();
  adFilter_->Deinitialize();
  // Only waiting requests are dropped. Downloads already running still finish, and the flag
  // cleared below keeps their failures from starting new prefetch steps.
  prefetcher_->StopAllDownloads();
  isInitialized_ = false;
  configNode_.reset();
}

AdUnitControllerBase* CrossPromoService::Controller(AdUnit adUnit) const {
  const auto i = static_cast<std::int32_t>(adUnit);
  return i >= 0 && i <= 3 ? controllers_[static_cast<std::size_t>(i)].get() : nullptr;
}

IAdUnitController* CrossPromoService::GetAdUnitController(AdUnit adUnit) {
  return controllers_[Index(adUnit)].get();
}

// Falls back to default settings while no node is loaded, so reports can be built before the start
// or after teardown. A reference into the loaded node is valid only until OnDeinitialize releases
// it; copy what must live longer.
const AdUnitConfiguration& CrossPromoService::GetAdUnitConfiguration(AdUnit adUnit) const {
  static const CrossPromoConfigNode defaults;
  const CrossPromoConfigNode& node = configNode_ ? *configNode_ : defaults;
  switch (adUnit) {
    case AdUnit::EmbeddedSquare:
      return node.embeddedSquareConfiguration;
    case AdUnit::Banner:
      return node.bannerConfiguration;
    case AdUnit::Interstitial:
      return node.interstitialConfiguration;
    case AdUnit::Rewarded:
      return node.rewardedConfiguration;
  }
  // Reached only for a value that matches no case; the return after it just gives the function an
  // ending on this path.
  Index(adUnit);  // throws
  return node.bannerConfiguration;
}

bool CrossPromoService::IsAdAvailable(AdUnit adUnit) {
  // Without this check the default configuration would supply a placement name even though the
  // service has no settings. With a node loaded, a unit outside the enumeration throws here,
  // whereas the overload taking a placement returns false.
  if (!configNode_) return false;
  return IsAdAvailable(adUnit, GetAdUnitConfiguration(adUnit).defaultPlacementIdentifier);
}

bool CrossPromoService::IsAdAvailable(AdUnit adUnit, const std::string& placement) {
  if (!configNode_ || placement.empty()) return false;
  auto* controller = Controller(adUnit);
  return controller && controller->IsAdAvailableForPlacement(placement);
}

std::shared_ptr<IAd> CrossPromoService::GetAd(AdUnit adUnit) {
  if (!configNode_) return nullptr;
  return GetAd(adUnit, GetAdUnitConfiguration(adUnit).defaultPlacementIdentifier);
}

std::shared_ptr<IAd> CrossPromoService::GetAd(AdUnit adUnit, const std::string& placement) {
  if (!configNode_ || placement.empty()) return nullptr;
  auto* controller = Controller(adUnit);
  // Null covers a missing configuration, an empty placement and an unknown unit alike; otherwise
  // the answer is the controller's own.
  return controller ? controller->GetAdForPlacement(placement) : nullptr;
}

bool CrossPromoService::CanShowAd(const AdFilterArgs& args) {
  // With no filter set, each advert is refused rather than shown unchecked.
  return adFilter_ && adFilter_->CanShowAd(args);
}

void CrossPromoService::ExecuteImpression(AdUnit adUnit, const DisplayedAdInfo& info) {
  try {
    // An exception here, such as the one for an empty placement, is logged and does not stop the
    // impression from being dispatched below.
    if (auto* controller = Controller(adUnit)) controller->AdvanceQueue(info.placementIdentifier);
  } catch (const std::exception& e) {
    Log::ErrorFormat("[cp] Unexpected error while processing impression.\n {0}.", e.what());
  }
  DispatchImpression(impressionTargets_, adUnit, info).Forget();
}

// Static, with its arguments taken by value, because nobody waits for it: the coroutine may
// outlive the caller's info and the service's target list. Targets are tried in order; one that
// throws or returns false passes the impression on, and the first that returns true ends the loop.
// If the first returns false and the second true, a third is never asked and no warning is logged.
engine::Task<> CrossPromoService::DispatchImpression(std::vector<std::shared_ptr<IImpressionTarget>> targets,
                                                     AdUnit adUnit, DisplayedAdInfo info) {
  try {
    for (const auto& target : targets) {
      bool handled = false;
      try {
        handled = co_await target->ExecuteImpression(adUnit, info);
      } catch (const std::exception& e) {
        Log::WarningFormat("[cp] Error when processing impression.\n{0}", e.what());
        continue;
      }
      if (handled) co_return;
    }
    Log::Warning("[cp] Could not find suitable target for impression!");
  } catch (const std::exception& e) {
    Log::ErrorFormat("[cp] Unexpected error while processing impression.\n {0}.", e.what());
  }
}

// Follows the same rule as DispatchImpression, but the caller can await the end. After copying the
// targets it touches no member of the service.
engine::Task<> CrossPromoService::ExecuteClickAsync(AdUnit adUnit, DisplayedAdInfo info) {
  // A copy: the service may be torn down while a click waits for its answer.
  const auto targets = clickTargets_;
  try {
    for (const auto& target : targets) {
      bool handled = false;
      try {
        handled = co_await target->ExecuteClick(adUnit, info);
      } catch (const std::exception& e) {
        Log::WarningFormat("[cp] Error when processing click.\n{0}", e.what());
        continue;
      }
      if (handled) co_return;
    }
    Log::Warning("[cp] Could not find suitable target for invoking click!");
  } catch (const std::exception& e) {
    Log::ErrorFormat("[cp] Unexpected error while processing click.\n {0}.", e.what());
  }
}

// Covers only each unit's default placement, using the same availability check as callers do. An
// identifier count that was never recorded is written as JSON null, which keeps it distinct from a
// recorded zero.
nlohmann::json CrossPromoService::ToJson() {
  const auto& stats = run_.stats;
  nlohmann::json available = nlohmann::json::object();
  for (AdUnit unit : kAllAdUnits) {
    nlohmann::json placements = nlohmann::json::object();
    const std::string placement = GetAdUnitConfiguration(unit).defaultPlacementIdentifier;
    placements[placement] = IsAdAvailable(unit, placement);
    available[std::string(ToString(unit))] = placements;
  }
  const auto totals = prefetcher_->Downloaded();
  return {
      {"queue_attempts", stats.queueAttempts},
      {"queue_statuses", stats.queueStatuses},
      {"zero_identifier_sent",
       stats.zeroIdentifierSent ? nlohmann::json(*stats.zeroIdentifierSent) : nlohmann::json()},
      {"ads_available", available},
      {"creatives_cached", {{"files", totals.files}, {"bytes", totals.bytes}}},
      {"peak_concurrent_downloads", stats.peakConcurrentDownloads},
      {"impressions_sent", stats.impressionsSent},
      {"clicks_sent", stats.clicksSent},
  };
}

// The checks narrow step by step, so the first that matches names the earliest obstacle;
// reordering them would change the reason. Take 5 entries, 4 usable, 3 allowed and 0 ready: with 3
// failed the answer is that every download failed, with 2 failed it is the download counts.
CrossPromoService::Unavailability CrossPromoService::WhyUnavailable(AdUnit adUnit) const {
  using Kind = Unavailability::Kind;
  const auto* controller = Controller(adUnit);
  if (!isInitialized_ || !configNode_ || !controller || !controller->IsAvailable())
    return {Kind::NotStarted, {}};
  const std::string& placement = GetAdUnitConfiguration(adUnit).defaultPlacementIdentifier;
  const auto queue = controller->Queue(placement);
  if (!queue) return {Kind::NoEntry, placement};
  const AdQueue::Census census = queue->Count();
  if (census.entries == 0) return {Kind::NoEntry, placement};
  if (census.usable == 0) return {Kind::Filtered, "no creative has the files this unit needs"};
  if (census.allowed == 0) return {Kind::AppInstalled, census.refusedName};
  if (census.ready > 0) return {Kind::None, {}};
  // allowed is above zero by now, so this cannot match as 0 == 0 on an empty queue.
  if (census.failed == census.allowed) return {Kind::NotCached, "every creative's download failed"};
  // These counts belong to the shared prefetcher, so they include downloads for other units and
  // placements.
  return {Kind::NotCached, std::to_string(prefetcher_->ActiveDownloads()) + " downloading, " +
                               std::to_string(prefetcher_->WaitingCount()) + " waiting"};
}

nlohmann::json CrossPromoService::Inspect() const {
  nlohmann::json units = nlohmann::json::object();
  for (AdUnit unit : kAllAdUnits) {
    const auto* controller = Controller(unit);
    // Starts as an empty object so that a unit without queues shows {} rather than null.
    nlohmann::json placements = nlohmann::json::object();
    if (controller)
      for (const auto& [placement, queue] : controller->Queues()) {
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& e : queue->Entries())
          entries.push_back({{"name", e.name}, {"ready", e.ready}, {"filtered", e.refused}});
        placements[placement] = entries;
      }
    // Reflects the controller's own flag, so it can be true with an empty placement list when a
    // waterfall arrived without entries.
    units[std::string(ToString(unit))] = {{"waterfall_received", controller && controller->IsAvailable()},
                                          {"placements", placements}};
  }
  const auto totals = prefetcher_->Downloaded();
  return {{"initialized", isInitialized_},
          {"units", units},
          {"creatives_cached", {{"files", totals.files}, {"bytes", totals.bytes}}},
          {"downloads_in_flight", prefetcher_->ActiveDownloads()},
          {"downloads_waiting", prefetcher_->WaitingCount()}};
}

}  // namespace framework::crosspromo
