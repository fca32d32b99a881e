/*
 * Holds the creatives of one placement and decides both whose files to fetch next and which one to
 * show next. The two walks are independent: prefetching starts from the front at each step, while
 * selection first retries the indices it earlier found not ready and then goes on from
 * currentAdIndex_. Both ask the filter through Allowed, which leaves its verdict on the creative,
 * where Count and Entries read it. queueLock_ is not recursive, so the private helpers expect the
 * caller to hold it already.
 */
#include "framework/crosspromo/AdQueue.h"

#include <algorithm>

#include "framework/logging/Log.h"

namespace framework::crosspromo {

using logging::Log;

AdQueue::AdQueue(std::string placementId, std::shared_ptr<AssetsDownloadManager> prefetcher, Filter filter,
                 bool requireHost)
    : placementId_(std::move(placementId)),
      prefetcher_(std::move(prefetcher)),
      filter_(std::move(filter)),
      requireHost_(requireHost) {}

void AdQueue::Add(std::shared_ptr<AdData> element) {
  std::lock_guard lock(queueLock_);
  queue_.push_back(std::move(element));
}

std::size_t AdQueue::Size() const {
  std::lock_guard lock(queueLock_);
  return queue_.size();
}

int AdQueue::CurrentAdIndex() const {
  std::lock_guard lock(queueLock_);
  return currentAdIndex_;
}

// Although const, this writes the verdict into the shared creative, so it needs queueLock_ held.
// Without a filter, every creative is allowed.
bool AdQueue::Allowed(AdData& element) const {
  const bool allowed =
      !filter_ || filter_({element.internalIdentifier, element.internalIdentifier, "", "", element.name});
  element.refusedByFilter = !allowed;
  return allowed;
}

// Each creative passes the checks in turn and stops at the first that excludes it. Five creatives,
// of which one lacks its content address, one is refused, one is ready, one has a failed file and
// one is still loading, give entries 5, usable 4, allowed 3, ready 1, failed 1. The filter itself
// is not asked here.
AdQueue::Census AdQueue::Count() const {
  std::lock_guard lock(queueLock_);
  Census census;
  for (const auto& e : queue_) {
    ++census.entries;
    if (e->remoteContentAssetUrl.empty() || (requireHost_ && e->remoteHostAssetUrl.empty())) continue;
    ++census.usable;
    if (e->refusedByFilter) {
      if (census.refusedName.empty()) census.refusedName = e->name;
      continue;
    }
    ++census.allowed;
    if (e->ContentAssetReady() && e->HostAssetReady()) {
      ++census.ready;
    } else if (prefetcher_ &&
               ((!e->ContentAssetReady() && prefetcher_->HasFailed(e->remoteContentAssetUrl)) ||
                (!e->HostAssetReady() && prefetcher_->HasFailed(e->remoteHostAssetUrl)))) {
      ++census.failed;
    }
  }
  return census;
}

std::vector<AdQueue::Entry> AdQueue::Entries() const {
  std::lock_guard lock(queueLock_);
  std::vector<Entry> entries;
  for (const auto& e : queue_)
    entries.push_back({e->name, e->ContentAssetReady() && e->HostAssetReady(), e->refusedByFilter});
  return entries;
}

void AdQueue::StartDownloadingAssets(int count) {
  Log::InfoFormat("[CP] Starting assets prewarm for placement {0}", placementId_);
  std::size_t length = 0;
  {
    // The lock covers only the size, because QueueNextAdForDownload takes it again for each step.
    std::lock_guard lock(queueLock_);
    length = queue_.size();
  }
  // A count of 5 with 3 creatives gives 3 steps; a negative count gives none instead of wrapping
  // to a huge unsigned value.
  const std::size_t steps = std::min<std::size_t>(count < 0 ? 0 : static_cast<std::size_t>(count), length);
  for (std::size_t i = 0; i < steps; ++i)
    QueueNextAdForDownload();
}

void AdQueue::QueueNextAdForDownload() {
  std::lock_guard lock(queueLock_);
  if (!prefetcher_) return;
  for (const auto& element : queue_) {
    if (element->ContentAssetReady() && element->HostAssetReady()) continue;
    // Fetching its files would take the turn of a creative that can be shown.
    if (element->remoteContentAssetUrl.empty() || (requireHost_ && element->remoteHostAssetUrl.empty()))
      continue;
    if (!Allowed(*element)) continue;
    // A creative whose file failed will never be ready: asking again would only grow the request's
    // list and keep every later creative from being fetched.
    if ((!element->ContentAssetReady() && prefetcher_->HasFailed(element->remoteContentAssetUrl)) ||
        (!element->HostAssetReady() && prefetcher_->HasFailed(element->remoteHostAssetUrl)))
      continue;
    // A file still waiting for a slot is not asked for again, but the creative joins its request:
    // otherwise creatives sharing a file (units share host pages and videos) would only get it
    // after an impression made them ask once more.
    bool asked = false;
    // Both files of a creative are handled in the same step, so a new content request does not end
    // the step before the host page has been looked at. When both files are merely waiting, the
    // loop goes on to the next creative.
    if (!element->ContentAssetReady()) {
      if (prefetcher_->IsQueued(element->remoteContentAssetUrl)) {
        prefetcher_->Attach(element->remoteContentAssetUrl, element);
      } else {
        prefetcher_->QueueAssetDownload(element->remoteContentAssetUrl, true, element, kPrefetchPriority);
        asked = true;
      }
    }
    if (!element->HostAssetReady()) {
      if (prefetcher_->IsQueued(element->remoteHostAssetUrl)) {
        prefetcher_->Attach(element->remoteHostAssetUrl, element);
      } else {
        prefetcher_->QueueAssetDownload(element->remoteHostAssetUrl, false, element, kPrefetchPriority);
        return;
      }
    }
    if (asked) return;
  }
}

void AdQueue::Advance() {
  {
    std::lock_guard lock(queueLock_);
    // The index may run past the end here; GetNextReadyQueueElement sets it back to 0 before using
    // it. With 3 creatives, an index of 3 becomes 0.
    ++currentAdIndex_;
  }
  QueueNextAdForDownload();
}

// The caller holds queueLock_ and passes an index within the queue. An index is recorded only when
// missing files are the sole obstacle; a creative without a needed address or refused by the
// filter is not recorded.
bool AdQueue::IsAdReadyAtIndex(int i, bool addToNotReady, bool requireHost, bool requireContent) {
  AdData& e = *queue_[static_cast<std::size_t>(i)];
  if ((requireHost && e.remoteHostAssetUrl.empty()) || (requireContent && e.remoteContentAssetUrl.empty()))
    return false;
  if (!Allowed(e)) return false;
  if (e.ContentAssetReady() && e.HostAssetReady()) return true;
  if (addToNotReady) notReadyElements_.push_back(i);
  return false;
}

std::shared_ptr<AdData> AdQueue::GetNextReadyQueueElement(bool requireHostContent, bool requireAssetContent) {
  // Until something has once been ready, this probe answers without touching the index or the
  // not-ready list. The flag is never cleared, so later calls skip the probe.
  if (!isAnyAdReady_.load()) {
    std::lock_guard lock(queueLock_);
    bool any = false;
    for (int i = 0; i < static_cast<int>(queue_.size()) && !any; ++i)
      any = IsAdReadyAtIndex(i, false, requireHostContent, requireAssetContent);
    if (!any) return nullptr;
    isAnyAdReady_.store(true);
  }
  std::lock_guard lock(queueLock_);
  const int length = static_cast<int>(queue_.size());
  if (length == 0) return nullptr;
  if (currentAdIndex_ >= length) currentAdIndex_ = 0;
  // Creatives passed over earlier get the first chance, and currentAdIndex_ stays where it is. The
  // stored indices keep their meaning because Add only appends.
  for (auto it = notReadyElements_.begin(); it != notReadyElements_.end(); ++it) {
    const int index = *it;
    if (index < length && IsAdReadyAtIndex(index, false, requireHostContent, requireAssetContent)) {
      notReadyElements_.erase(it);
      return queue_[static_cast<std::size_t>(index)];
    }
  }
  for (int step = 0; step < length; ++step) {
    // Recorded indices were tested just above, and skipping them also keeps the list free of
    // duplicates.
    const bool recorded = std::find(notReadyElements_.begin(), notReadyElements_.end(), currentAdIndex_) !=
                          notReadyElements_.end();
    if (!recorded && IsAdReadyAtIndex(currentAdIndex_, true, requireHostContent, requireAssetContent))
      return queue_[static_cast<std::size_t>(currentAdIndex_)];
    // After a full round without a hit the index is back where it started.
    currentAdIndex_ = (currentAdIndex_ + 1) % length;
  }
  return nullptr;
}

}  // namespace framework::crosspromo
