#pragma once
// One placement's queue of creatives, in waterfall order. It prefetches the files of the next
// creatives through the prefetcher and hands out the next ready one; impressions move it on.
//
// Locks: queueLock guards the list, the index and the not-ready list; calls into the prefetcher are
// made while holding it (queue lock, then the prefetcher's request lock). isAnyAdReady is an atomic
// read without the lock as a fast path and set under it.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/crosspromo/AssetsDownloadManager.h"
#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::crosspromo {

class AdQueue {
 public:
  using Filter = std::function<bool(const AdFilterArgs&)>;
  static constexpr float kPrefetchPriority = 2;

  // `requireHost`: the unit shows only creatives with a host page (the web-view units).
  AdQueue(std::string placementId, std::shared_ptr<AssetsDownloadManager> prefetcher, Filter filter,
          bool requireHost = false);

  const std::string& PlacementId() const { return placementId_; }
  void Add(std::shared_ptr<AdData> element);
  std::size_t Size() const;
  int CurrentAdIndex() const;

  // Schedules min(count, length) prefetch steps.
  void StartDownloadingAssets(int count);
  // One prefetch step: asks for the files of the first allowed creative that is neither ready nor
  // fully waiting; creatives whose files failed to download, and those the unit can never show (no
  // content address, or no host page where one is required), are passed over.
  void QueueNextAdForDownload();
  // An impression: the next creative, and the next prefetch step.
  void Advance();
  // The next ready creative, or null.
  std::shared_ptr<AdData> GetNextReadyQueueElement(bool requireHostContent, bool requireAssetContent);

  // What the queue holds, read without changing it (the inspector): creatives the unit can show
  // (addresses present), those the filter let through at its last verdict, those ready, and those
  // that never will be.
  struct Census {
    int entries = 0, usable = 0, allowed = 0, ready = 0;
    int failed = 0;  // allowed, not ready, and a file of theirs failed to download: never ready this run
    std::string refusedName;  // a creative the filter kept out
  };
  Census Count() const;
  struct Entry {
    std::string name;
    bool ready = false, refused = false;
  };
  std::vector<Entry> Entries() const;

 private:
  bool Allowed(AdData& element) const;
  bool IsAdReadyAtIndex(int i, bool addToNotReady, bool requireHost, bool requireContent);

  std::string placementId_;
  std::shared_ptr<AssetsDownloadManager> prefetcher_;
  Filter filter_;
  bool requireHost_;
  mutable std::mutex queueLock_;
  std::vector<std::shared_ptr<AdData>> queue_;
  int currentAdIndex_ = 0;
  std::vector<int> notReadyElements_;
  std::atomic<bool> isAnyAdReady_{false};
};

}  // namespace framework::crosspromo
