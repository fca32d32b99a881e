#pragma once
// The creative prefetcher: downloads host pages and content files of queued creatives a few at a
// time through the assets service (its temporary-file cache) and writes the local paths into every
// creative that waits for them. One request per remote address, however many creatives share it.
//
// Waiting requests leave lowest priority first, then in the order they were asked (a min-heap on
// (priority, sequence)); asking again for a waiting file halves its priority. A file that arrives
// but is no creative (empty, not the kind asked for — a page for a host, a video or image for
// content, the kind its address names —, or bytes that are not what its type says) is deleted from
// the cache and fetched once more, then counts as failed. A failed file is not downloaded again in
// the run, and creatives that need it are passed over; so is a file larger than kMaxCreativeBytes.
//
// Locks: requestLock guards the requests and the waiting heap. Callers that hold a queue lock take
// it second (queue lock, then request lock, never the reverse). The assets service calls back on a
// later main-thread turn, never inside QueueAssetDownload.
#include <boost/heap/d_ary_heap.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::assets {
class IAssetsService;
class AssetFileDownloadRequest;
}  // namespace framework::assets

namespace framework::crosspromo {

class AssetsDownloadManager {
 public:
  using AssetsLookup = std::function<assets::IAssetsService*()>;
  static constexpr int kDefaultMaximumActiveDownloads = 3;
  // The most one creative file (a host page, a picture, a video) may bring: a short advert video is
  // a few hundred KB, so a bigger answer fails as a download and nothing of it is cached.
  static constexpr std::uint64_t kMaxCreativeBytes = 4u << 20;

  // `assets` finds the assets service when a download starts (the registry owns it).
  // `stats` (may be null; it outlives the manager) takes the peak of concurrent downloads.
  explicit AssetsDownloadManager(AssetsLookup assets, CrossPromoStats* stats = nullptr);
  ~AssetsDownloadManager();

  void QueueAssetDownload(const std::string& remoteUrl, bool isContent,
                          const std::shared_ptr<AdData>& element, float priority);
  // Adds a creative to an existing request without asking again (no priority change): it gets the
  // file when the request finishes, or at once when it already has. Nothing when there is none.
  void Attach(const std::string& remoteUrl, const std::shared_ptr<AdData>& element);
  // Waiting in the heap (not started, finished or failed).
  bool IsQueued(const std::string& assetUrl) const;
  // Its download failed in this run.
  bool HasFailed(const std::string& assetUrl) const;
  // Called after a download failed (outside every lock), so the queues can move on to their next
  // creatives instead of waiting for an impression that cannot come.
  void SetFailureListener(std::function<void()> listener) { failureListener_ = std::move(listener); }
  // A finished file that turned out unusable after all (a video that does not play): deleted from
  // the cache, taken back from every creative that had it, and counted as failed, so the queues pass
  // over those creatives and fetch the next ones. Nothing for a path no request holds.
  void Discard(const std::string& localPath);
  // Empties the waiting heap; running downloads finish and are applied.
  void StopAllDownloads();

  int MaximumActiveDownloads() const { return maximumActiveDownloads_; }
  void SetMaximumActiveDownloads(int limit) { maximumActiveDownloads_ = limit < 1 ? 1 : limit; }

  int ActiveDownloads() const { return activeDownloads_; }
  int PeakActiveDownloads() const { return peakActiveDownloads_; }
  std::size_t WaitingCount() const;
  // The waiting request's priority, or a negative value when it is not waiting.
  float PriorityOf(const std::string& assetUrl) const;
  // Files downloaded (or found cached) in this run and their size on disk.
  struct Totals {
    int files = 0;
    std::uintmax_t bytes = 0;
  };
  Totals Downloaded() const;

 private:
  struct Request;
  struct Waiting {
    float priority;
    std::uint64_t sequence;
    Request* request;
  };
  // Boost's heaps are max-heaps: "less" here means "leaves later".
  struct LeavesLater {
    bool operator()(const Waiting& a, const Waiting& b) const {
      if (a.priority != b.priority) return a.priority > b.priority;
      return a.sequence > b.sequence;
    }
  };
  using Heap = boost::heap::d_ary_heap<Waiting, boost::heap::arity<4>, boost::heap::mutable_<true>,
                                       boost::heap::compare<LeavesLater>>;
  struct Request {
    std::string remoteUrl;
    std::string localUrl;
    bool isContent = false;
    bool isBeingDownloaded = false;
    bool waiting = false;
    bool failed = false;
    bool retried = false;  // it arrived once as no creative and was fetched again
    std::vector<std::shared_ptr<AdData>> elements;
    Heap::handle_type handle;
  };

  void ProcessNextQueueElement();
  // Hands the address to the assets service; the slot is counted already.
  void StartDownload(const std::string& url);
  void OnSucceeded(const std::string& url, const std::shared_ptr<assets::AssetFileDownloadRequest>& result);
  void OnFailed(const std::string& url);
  static void Apply(Request& request, AdData& element);

  AssetsLookup assets_;
  CrossPromoStats* stats_;
  std::function<void()> failureListener_;
  mutable std::mutex requestLock_;
  std::map<std::string, std::unique_ptr<Request>> requests_;
  Heap queue_;
  std::uint64_t nextSequence_ = 0;
  int activeDownloads_ = 0;
  int peakActiveDownloads_ = 0;
  int maximumActiveDownloads_ = kDefaultMaximumActiveDownloads;
  // Callbacks that arrive after this object is gone do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace framework::crosspromo
