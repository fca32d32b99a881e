/*
 * Turns requests for remote creative files into a limited number of simultaneous downloads and
 * writes each local path into the creatives that share the address. A new request enters the map
 * and the waiting heap together, leaves the heap when a download slot is free, and ends with
 * either a local path or the failed mark. Each finished download, good or bad, gives its slot back
 * and starts the next waiting one, so the heap drains without a timer. Finished requests stay in
 * the map, so a later asker gets the file at once and a failed address is not fetched again.
 */
#include "framework/crosspromo/AssetsDownloadManager.h"

#include <algorithm>
#include <filesystem>

#include "framework/assets/AssetsService.h"
#include "framework/logging/Log.h"

namespace framework::crosspromo {

using logging::Log;

namespace {

// The kinds of file each role can use; anything else (a wrong Content-Type) is not a usable creative.
bool FitsRole(const std::string& path, bool isContent) {
  // The comparison is case-sensitive and includes the dot: "clip.mp4" fits the content role,
  // "clip.MP4" does not.
  const std::string ext = std::filesystem::path(path).extension().string();
  if (isContent) return ext == ".mp4" || ext == ".png" || ext == ".jpg" || ext == ".gif";
  return ext == ".html";
}

}  // namespace

AssetsDownloadManager::AssetsDownloadManager(AssetsLookup assets) : assets_(std::move(assets)) {}

AssetsDownloadManager::~AssetsDownloadManager() { *alive_ = false; }

// Call with requestLock held. The role stored when the address was first requested picks the
// field, not the role of a later asker.
void AssetsDownloadManager::Apply(Request& request, AdData& element) {
  (request.isContent ? element.localContentAssetUrl : element.localHostAssetUrl) = request.localUrl;
}

void AssetsDownloadManager::QueueAssetDownload(const std::string& remoteUrl, bool isContent,
                                               const std::shared_ptr<AdData>& element, float priority) {
  if (!element) return;
  {
    std::lock_guard lock(requestLock_);
    auto it = requests_.find(remoteUrl);
    if (it != requests_.end()) {
      Request& r = *it->second;
      // A creative asked for again is served by the same request, once.
      if (std::find(r.elements.begin(), r.elements.end(), element) == r.elements.end()) r.elements.push_back(element);
      if (!r.localUrl.empty()) {
        (isContent ? element->localContentAssetUrl : element->localHostAssetUrl) = r.localUrl;
      } else if (r.waiting) {
        // The heap orders by its stored values, so the changed copy has to go back through update,
        // which moves the entry. The sequence stays the same and still breaks ties.
        Waiting w = *r.handle;
        // The smaller half wins: a file waiting at 2 and asked for again at 2 moves to 1, and
        // asked for once more at 2 it moves to 0.5.
        w.priority = std::min(w.priority * 0.5f, priority * 0.5f);
        queue_.update(r.handle, w);
      }
    } else {
      auto r = std::make_unique<Request>();
      r->remoteUrl = remoteUrl;
      r->isContent = isContent;
      r->elements.push_back(element);
      r->waiting = true;
      // The heap entry points at the request itself, which the map owns through a unique_ptr.
      // Moving that pointer into the map below does not move the request, so the entry stays
      // valid.
      r->handle = queue_.push({priority, nextSequence_++, r.get()});
      requests_.emplace(remoteUrl, std::move(r));
    }
  }
  // Outside the block above, because this call takes requestLock itself and a std::mutex cannot be
  // locked twice by one thread.
  ProcessNextQueueElement();
}

void AssetsDownloadManager::Attach(const std::string& remoteUrl, const std::shared_ptr<AdData>& element) {
  if (!element) return;
  std::lock_guard lock(requestLock_);
  const auto it = requests_.find(remoteUrl);
  if (it == requests_.end()) return;
  Request& r = *it->second;
  if (std::find(r.elements.begin(), r.elements.end(), element) == r.elements.end()) r.elements.push_back(element);
  if (!r.localUrl.empty()) Apply(r, *element);
}

bool AssetsDownloadManager::IsQueued(const std::string& assetUrl) const {
  std::lock_guard lock(requestLock_);
  const auto it = requests_.find(assetUrl);
  return it != requests_.end() && it->second->waiting;
}

bool AssetsDownloadManager::HasFailed(const std::string& assetUrl) const {
  std::lock_guard lock(requestLock_);
  const auto it = requests_.find(assetUrl);
  return it != requests_.end() && it->second->failed;
}

std::size_t AssetsDownloadManager::WaitingCount() const {
  std::lock_guard lock(requestLock_);
  return queue_.size();
}

float AssetsDownloadManager::PriorityOf(const std::string& assetUrl) const {
  std::lock_guard lock(requestLock_);
  const auto it = requests_.find(assetUrl);
  // The handle refers to a heap entry only while the request is waiting, so the flag must be
  // tested before the handle is read.
  if (it == requests_.end() || !it->second->waiting) return -1;
  return (*it->second->handle).priority;
}

void AssetsDownloadManager::StopAllDownloads() {
  std::lock_guard lock(requestLock_);
  // The flags are cleared with the heap, since they vouch for handles that stop being usable once
  // it is emptied.
  for (const Waiting& w : queue_) w.request->waiting = false;
  queue_.clear();
}

AssetsDownloadManager::Totals AssetsDownloadManager::Downloaded() const {
  std::lock_guard lock(requestLock_);
  Totals totals;
  for (const auto& [url, r] : requests_) {
    if (r->localUrl.empty()) continue;
    // With the error code, a file that is gone from disk does not throw; it still counts as a file
    // but adds no bytes.
    std::error_code ec;
    const auto size = std::filesystem::file_size(r->localUrl, ec);
    ++totals.files;
    if (!ec) totals.bytes += size;
  }
  return totals;
}

void AssetsDownloadManager::ProcessNextQueueElement() {
  std::string url;
  {
    std::lock_guard lock(requestLock_);
    if (activeDownloads_ >= maximumActiveDownloads_ || queue_.empty()) return;
    Request* r = queue_.top().request;
    queue_.pop();
    // Changed under the same lock as the pop. Otherwise a repeated request could see the flag
    // still set and update a handle whose entry has left the heap.
    r->waiting = false;
    r->isBeingDownloaded = true;
    url = r->remoteUrl;
    ++activeDownloads_;
    peakActiveDownloads_ = std::max(peakActiveDownloads_, activeDownloads_);
    CrossPromoStats::Current().peakConcurrentDownloads =
        std::max(CrossPromoStats::Current().peakConcurrentDownloads, peakActiveDownloads_);
  }
  assets::IAssetsService* service = assets_ ? assets_() : nullptr;
  if (!service) {
    OnFailed(url);
    return;
  }
  // The callbacks test whether the flag object still exists, not its value. They hold it weakly,
  // so it disappears together with this manager.
  std::weak_ptr<bool> alive = alive_;
  service->DownloadTemporaryResource(
      url, 1, nullptr,
      [this, alive, url](const std::shared_ptr<assets::AssetFileDownloadRequest>& r) {
        if (alive.lock()) OnSucceeded(url, r);
      },
      [this, alive, url](const std::shared_ptr<assets::AssetFileDownloadRequest>&) {
        if (alive.lock()) OnFailed(url);
      });
}

void AssetsDownloadManager::OnSucceeded(const std::string& url,
                                        const std::shared_ptr<assets::AssetFileDownloadRequest>& result) {
  const std::string path = result ? result->DestinationPath() : std::string();
  bool fits = false;
  {
    std::lock_guard lock(requestLock_);
    const auto it = requests_.find(url);
    fits = it != requests_.end() && !path.empty() && FitsRole(path, it->second->isContent);
  }
  if (!fits) {
    bool known = false;
    {
      std::lock_guard lock(requestLock_);
      known = requests_.contains(url);
    }
    if (!known) {
      Log::WarningFormat("[CP] Could not find matching request for url {0}", url);
      --activeDownloads_;
      ProcessNextQueueElement();
      return;
    }
    Log::ErrorFormat("[CP] Asset {0} arrived as '{1}', which no creative can use; it is not kept.", url, path);
    if (auto* service = assets_ ? assets_() : nullptr) service->DeleteTemporaryResource(url);
    OnFailed(url);
    return;
  }
  Log::InfoFormat("[CP] Received asset {0} {1}", url, path);
  {
    std::lock_guard lock(requestLock_);
    Request& r = *requests_.at(url);
    // The path is stored and handed out under one lock, so a creative joining at the same moment
    // is either in the list already or finds the path set.
    r.localUrl = path;
    r.isBeingDownloaded = false;
    for (const auto& element : r.elements) Apply(r, *element);
  }
  --activeDownloads_;
  ProcessNextQueueElement();
}

void AssetsDownloadManager::OnFailed(const std::string& url) {
  {
    std::lock_guard lock(requestLock_);
    if (auto it = requests_.find(url); it != requests_.end()) {
      // Set before the listener runs, so queues that look for their next creative already see this
      // address as failed.
      it->second->failed = true;
      it->second->isBeingDownloaded = false;
    }
  }
  --activeDownloads_;
  Log::ErrorFormat("[CP] Could not download asset {0}", url);
  ProcessNextQueueElement();
  if (failureListener_) failureListener_();
}

}  // namespace framework::crosspromo
