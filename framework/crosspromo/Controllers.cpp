/*
 * Turns a unit's waterfall into one queue per placement and answers availability from those
 * queues. SetWaterfallsData fills the queues and starts their downloads; afterwards an impression
 * moves one queue on through AdvanceQueue, while a failed download moves the unit's queues on
 * through PrefetchNext. The placement map is the shared state, and a placement missing from it
 * counts as having no advert.
 */
#include "framework/crosspromo/Controllers.h"

#include <stdexcept>

#include "framework/core/Exceptions.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/logging/Log.h"

namespace framework::crosspromo {

using logging::Log;

std::shared_ptr<AdQueue> AdUnitControllerBase::Queue(const std::string& placement) const {
  const auto it = placementQueues_.find(placement);
  return it == placementQueues_.end() ? nullptr : it->second;
}

bool AdUnitControllerBase::IsAdAvailableForPlacement(const std::string& placement) {
  const auto queue = Queue(placement);
  // The same requirements as handing the advert out, so "available" never promises what GetAd refuses.
  return isAvailable_ && queue && queue->GetNextReadyQueueElement(requireHost_, true) != nullptr;
}

void AdUnitControllerBase::AdvanceQueue(const std::string& placement) {
  if (placement.empty()) {
    core::Exceptions::Throw(std::invalid_argument("Value cannot be null. (Parameter 'placement')"));
    return;
  }
  // A placement without a queue is ignored; only an empty name is an error.
  if (const auto queue = Queue(placement)) queue->Advance();
}

void AdUnitControllerBase::PrefetchNext() {
  if (!isAvailable_) return;
  // A copy: a step may start downloads whose callbacks replace nothing now, but stay safe anyway.
  const auto queues = placementQueues_;
  for (const auto& [placement, queue] : queues)
    queue->QueueNextAdForDownload();
}

void AdUnitControllerBase::Deinitialize() {
  placementQueues_.clear();
}

void AdUnitControllerBase::SetWaterfallsData(const std::vector<WaterfallEntry>& entries) {
  const std::string unit(ToString(unit_));
  // Formatted in two passes: fmt puts in the unit name and turns {{0}} into {0}, which InfoFormat
  // then fills with the entry count.
  Log::InfoFormat(fmt::format("[CP] Received waterfalls for {0}. Entries: {{0}}", unit), entries.size());
  placementQueues_.clear();
  // Asks the service on each call, so a filter put in later with SetAdFilter also applies to
  // queues built here.
  const auto filter = [this](const AdFilterArgs& args) { return service_.CanShowAd(args); };
  for (const auto& entry : entries) {
    // The first entry of a placement creates its queue; later entries of that placement join it in
    // waterfall order.
    auto& queue = placementQueues_[entry.targetPlacement];
    if (!queue)
      queue = std::make_shared<AdQueue>(entry.targetPlacement, service_.GetAssetsDownloadManager(), filter,
                                        requireHost_);
    const auto video = entry.contentAssetsUrl.find("video");
    if (video == entry.contentAssetsUrl.end())
      throw std::invalid_argument("The waterfall entry of " + entry.internalId +
                                  " has no \"video\" content address.");
    auto data = std::make_shared<AdData>();
    data->internalIdentifier = entry.internalId;
    data->name = entry.displayName;
    data->remoteHostAssetUrl = entry.hostAssetUrl;
    data->remoteContentAssetUrl = video->second;
    data->impressionUrl = entry.impressionUrl;
    data->clickUrl = entry.clickUrl;
    data->creationId = entry.creationId;
    data->mediaType = entry.mediaType;
    queue->Add(std::move(data));
  }
  Log::InfoFormat("[CP] Finished setting waterfalls data for {0}", unit);
  const int count = service_.GetAdUnitConfiguration(unit_).adsDownloadedInAdvance;
  // Runs after the loop above, so a queue holds its whole waterfall before it picks downloads. The
  // count is per placement: with 2 and three placements, each of the three queues is asked for 2.
  for (auto& [placement, queue] : placementQueues_)
    queue->StartDownloadingAssets(count);
  isAvailable_ = true;
}

}  // namespace framework::crosspromo
