/*
 * Downloads the files creatives need, one request per address however many creatives share it, and
 * writes the local path into each of them. A request waits in the priority queue until
 * ProcessNextQueueElement gives it a download slot; StartDownload then leads to OnSucceeded or
 * OnFailed, which free the slot and start the next one. Finished and failed requests stay in the
 * map, so later askers get the known path or learn of the failure. requestLock_ is released before
 * the service or the failure listener is called, since their answers can come back into methods
 * that lock it.
 */
#include "framework/crosspromo/AssetsDownloadManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "framework/assets/AssetsService.h"
#include "framework/logging/Log.h"

namespace framework::crosspromo {

using logging::Log;

namespace {

namespace fs = std::filesystem;

enum class Kind { None, Video, Image, Page };

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold.
Kind KindOfExtension(std::string ext) {
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".mp4") return Kind::Video;
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif") return Kind::Image;
  if (ext == ".html" || ext == ".htm") return Kind::Page;
  return Kind::None;
}

// The kind an address names by its own file name ("…/video.mp4" is a video), or None.
Kind NamedKind(std::string_view url) {
  // The query and fragment go first, so a slash or extension inside them is not mistaken for the
  // file name: "clip.mp4?next=a/b.png" is a Video.
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  return KindOfExtension(fs::path(std::string(url.substr(slash == std::string_view::npos ? 0 : slash + 1)))
                             .extension()
                             .string());
}

// Whether the file begins as files of its kind do (a page is text, with nothing fixed to check).
bool BeginsAs(const fs::path& file, Kind kind) {
  if (kind == Kind::Page) return true;
  char head[12] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(head, sizeof head);
  // Only the bytes really read are looked at. A file that is too short or cannot be opened gives a
  // shorter or empty view, which matches no signature.
  const std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
  if (kind == Kind::Video) {
    // An MP4 file is a sequence of boxes; the first one's type follows its 4-byte size.
    const std::string_view box = bytes.size() >= 8 ? bytes.substr(4, 4) : std::string_view();
    return box == "ftyp" || box == "moov" || box == "mdat" || box == "free" || box == "skip" || box == "wide";
  }
  // Any of the three image signatures will do, whichever image extension the file carries.
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("GIF8") ||
         bytes.starts_with("\xff\xd8\xff");
}

// Why a downloaded (or cached) file is no creative, or empty when it is one. A host is a page; a
// content file is a video or an image, and the one its address names when it names one.
std::string Unusable(const std::string& remoteUrl, const std::string& path, bool isContent) {
  std::error_code ec;
  // symlink_status does not follow links, so a link is refused even when it points at a regular
  // file.
  if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, ec))) return "not a file";
  const auto size = fs::file_size(path, ec);
  if (ec || size == 0) return "empty";
  const Kind kind = KindOfExtension(fs::path(path).extension().string());
  const Kind named = NamedKind(remoteUrl);
  // For an address naming "clip.mp4", a file stored as .png is refused. An address that names no
  // video or image accepts either kind, going by the local file's extension. For a host only the
  // local extension counts.
  const bool fits = !isContent ? kind == Kind::Page
                    : named == Kind::Video || named == Kind::Image
                        ? kind == named
                        : kind == Kind::Video || kind == Kind::Image;
  if (!fits) return "not the kind of file asked for";
  if (!BeginsAs(path, kind)) return "its bytes are not what its type says";
  return {};
}

}  // namespace

AssetsDownloadManager::AssetsDownloadManager(AssetsLookup assets, CrossPromoStats* stats)
    : assets_(std::move(assets)), stats_(stats) {}

AssetsDownloadManager::~AssetsDownloadManager() {
  *alive_ = false;
}

void AssetsDownloadManager::Apply(Request& request, AdData& element) {
  (request.isContent ? element.localContentAssetUrl : element.localHostAssetUrl) = request.localUrl;
}

void AssetsDownloadManager::QueueAssetDownload(const std::string& remoteUrl, bool isContent,
                                               const std::shared_ptr<AdData>& element, float priority) {
  // Nothing is requested without a creative to receive the file.
  if (!element) return;
  {
    std::lock_guard lock(requestLock_);
    auto it = requests_.find(remoteUrl);
    if (it != requests_.end()) {
      Request& r = *it->second;
      // A creative asked for again is served by the same request, once.
      if (std::find(r.elements.begin(), r.elements.end(), element) == r.elements.end())
        r.elements.push_back(element);
      if (!r.localUrl.empty()) {
        (isContent ? element->localContentAssetUrl : element->localHostAssetUrl) = r.localUrl;
      } else if (r.waiting) {
        // Each repeated request for a waiting file at least halves its priority number: waiting at
        // 2 and asked again with 2 gives 1, and once more gives min(0.5, 1) = 0.5. The entry is
        // copied, changed and handed to update, so that the queue can reorder itself.
        Waiting w = *r.handle;
        w.priority = std::min(w.priority * 0.5f, priority * 0.5f);
        queue_.update(r.handle, w);
      }
    } else {
      // The map owns the request, while the queue entry holds a plain pointer to it. That pointer
      // survives the move into the map because the Request object itself stays in place.
      auto r = std::make_unique<Request>();
      r->remoteUrl = remoteUrl;
      r->isContent = isContent;
      r->elements.push_back(element);
      r->waiting = true;
      r->handle = queue_.push({priority, nextSequence_++, r.get()});
      requests_.emplace(remoteUrl, std::move(r));
    }
  }
  // This runs after the lock is released, because it takes the same lock. It starts the top
  // request, which need not be the one just added.
  ProcessNextQueueElement();
}

// Joins an existing request without touching its priority or starting a download; an unknown
// address is ignored. If the file has already arrived, the creative gets its path at once.
void AssetsDownloadManager::Attach(const std::string& remoteUrl, const std::shared_ptr<AdData>& element) {
  if (!element) return;
  std::lock_guard lock(requestLock_);
  const auto it = requests_.find(remoteUrl);
  if (it == requests_.end()) return;
  Request& r = *it->second;
  if (std::find(r.elements.begin(), r.elements.end(), element) == r.elements.end())
    r.elements.push_back(element);
  if (!r.localUrl.empty()) Apply(r, *element);
}

// True only before a slot is given: a request being downloaded, finished or failed is no longer
// waiting.
bool AssetsDownloadManager::IsQueued(const std::string& assetUrl) const {
  std::lock_guard lock(requestLock_);
  const auto it = requests_.find(assetUrl);
  return it != requests_.end() && it->second->waiting;
}

// Covers a failed download as well as a file given up later through Discard.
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
  // The handle refers to a queue entry only while waiting is set, so the flag is tested before it
  // is followed. An address that is not waiting gives -1.
  if (it == requests_.end() || !it->second->waiting) return -1;
  return (*it->second->handle).priority;
}

// Takes back a file that was delivered but turned out unusable. Creatives sharing it lose the
// path, so they no longer point at a deleted file, and the failed mark makes prefetching pass the
// address over. An empty or unknown path changes nothing.
void AssetsDownloadManager::Discard(const std::string& localPath) {
  std::string url;
  {
    std::lock_guard lock(requestLock_);
    for (auto& [remoteUrl, r] : requests_) {
      if (localPath.empty() || r->localUrl != localPath) continue;
      url = remoteUrl;
      for (const auto& element : r->elements) {
        std::string& local = r->isContent ? element->localContentAssetUrl : element->localHostAssetUrl;
        if (local == localPath) local.clear();
      }
      r->localUrl.clear();
      r->failed = true;
      break;
    }
  }
  // An empty url means no request had this path, so there is nothing to delete or report.
  if (url.empty()) return;
  Log::ErrorFormat("[CP] Asset {0} at '{1}' cannot be used; it is deleted and not fetched again in this run.",
                   url, localPath);
  if (auto* service = assets_ ? assets_() : nullptr) service->DeleteTemporaryResource(url);
  if (failureListener_) failureListener_();
}

void AssetsDownloadManager::StopAllDownloads() {
  std::lock_guard lock(requestLock_);
  // The flags are cleared before the queue is, since a request still marked as waiting would have
  // PriorityOf follow a handle to a removed entry. Downloads already running are not stopped.
  for (const Waiting& w : queue_)
    w.request->waiting = false;
  queue_.clear();
}

AssetsDownloadManager::Totals AssetsDownloadManager::Downloaded() const {
  std::lock_guard lock(requestLock_);
  Totals totals;
  for (const auto& [url, r] : requests_) {
    if (r->localUrl.empty()) continue;
    std::error_code ec;
    const auto size = std::filesystem::file_size(r->localUrl, ec);
    ++totals.files;
    // A file whose size cannot be read still counts as a file but adds no bytes.
    if (!ec) totals.bytes += size;
  }
  return totals;
}

void AssetsDownloadManager::ProcessNextQueueElement() {
  std::string url;
  {
    std::lock_guard lock(requestLock_);
    // One call starts at most one download. The chain goes on because each finished download calls
    // this again; with no free slot or nothing waiting it simply ends.
    if (activeDownloads_ >= maximumActiveDownloads_ || queue_.empty()) return;
    Request* r = queue_.top().request;
    queue_.pop();
    r->waiting = false;
    r->isBeingDownloaded = true;
    url = r->remoteUrl;
    ++activeDownloads_;
    peakActiveDownloads_ = std::max(peakActiveDownloads_, activeDownloads_);
    if (stats_)
      stats_->peakConcurrentDownloads = std::max(stats_->peakConcurrentDownloads, peakActiveDownloads_);
  }
  StartDownload(url);
}

// Expects the caller to have taken a slot already, and must be called without requestLock_,
// because the failure path locks it. Without a service the request fails at once, and OnFailed
// moves on to the next waiting one, so the queue drains as failures.
void AssetsDownloadManager::StartDownload(const std::string& url) {
  assets::IAssetsService* service = assets_ ? assets_() : nullptr;
  if (!service) {
    OnFailed(url);
    return;
  }
  // The callbacks hold only a weak pointer, which expires with the manager. An answer arriving
  // after its destruction is therefore dropped before any member is used.
  std::weak_ptr<bool> alive = alive_;
  service->DownloadTemporaryResource(
      url, 1, nullptr,
      [this, alive, url](const std::shared_ptr<assets::AssetFileDownloadRequest>& r) {
        if (alive.lock()) OnSucceeded(url, r);
      },
      [this, alive, url](const std::shared_ptr<assets::AssetFileDownloadRequest>& r) {
        if (!alive.lock()) return;
        // Why it failed (a refused size, a time-out, a status) is worth its own line.
        if (r && !r->Error().empty())
          Log::WarningFormat("[CP] The download of {0} failed: {1}", url, r->Error());
        OnFailed(url);
      },
      kMaxCreativeBytes);
}

// A missing result gives an empty path, which Unusable reports as "not a file", so it takes the
// same retry and failure path as a broken body.
void AssetsDownloadManager::OnSucceeded(const std::string& url,
                                        const std::shared_ptr<assets::AssetFileDownloadRequest>& result) {
  const std::string path = result ? result->DestinationPath() : std::string();
  bool known = false, isContent = false, retried = false;
  {
    std::lock_guard lock(requestLock_);
    if (const auto it = requests_.find(url); it != requests_.end()) {
      known = true;
      isContent = it->second->isContent;
      retried = it->second->retried;
    }
  }
  if (!known) {
    Log::WarningFormat("[CP] Could not find matching request for url {0}", url);
    // The slot is given back even for an unknown address; otherwise it would stay taken and fewer
    // downloads could run at once.
    --activeDownloads_;
    ProcessNextQueueElement();
    return;
  }
  // A 200 answer is not yet a creative: an empty, cut or mislabelled body would show as a blank
  // advert (and be paid as one), and stay cached for the next run.
  if (const std::string why = Unusable(url, path, isContent); !why.empty()) {
    Log::ErrorFormat("[CP] Asset {0} arrived as '{1}', which no creative can use ({2}); it is not kept.", url,
                     path, why);
    if (auto* service = assets_ ? assets_() : nullptr) service->DeleteTemporaryResource(url);
    // Fetched once more (a broken copy cached by an earlier run, or a passing fault on the way, gets
    // a fresh download); a second one that is no creative counts as failed.
    if (!retried) {
      {
        std::lock_guard lock(requestLock_);
        requests_.at(url)->retried = true;
      }
      // The retry keeps the slot it already has, so activeDownloads_ is neither lowered nor
      // raised. retried is set first, so a second bad file ends in OnFailed instead of another
      // round.
      StartDownload(url);
      return;
    }
    OnFailed(url);
    return;
  }
  Log::InfoFormat("[CP] Received asset {0} {1}", url, path);
  {
    std::lock_guard lock(requestLock_);
    Request& r = *requests_.at(url);
    r.localUrl = path;
    r.isBeingDownloaded = false;
    // Creatives that joined while the file was loading are in the list too, so one download serves
    // them all.
    for (const auto& element : r.elements)
      Apply(r, *element);
  }
  --activeDownloads_;
  ProcessNextQueueElement();
}

void AssetsDownloadManager::OnFailed(const std::string& url) {
  {
    std::lock_guard lock(requestLock_);
    if (auto it = requests_.find(url); it != requests_.end()) {
      it->second->failed = true;
      it->second->isBeingDownloaded = false;
    }
  }
  // The slot is freed before the next element is processed, or a full set of downloads would keep
  // the waiting request from starting.
  --activeDownloads_;
  Log::ErrorFormat("[CP] Could not download asset {0}", url);
  ProcessNextQueueElement();
  // The listener comes last, when the request is already marked as failed, so a HasFailed call
  // from inside it gives true.
  if (failureListener_) failureListener_();
}

}  // namespace framework::crosspromo
