/*
 * Downloads one asset into the assets cache and reports the outcome through a success or a failure
 * callback. StartDownload hands the transfer to the engine, whose answer comes back through
 * OnAnswer on the main thread in a later frame. OnAnswer then either queues the cache's renaming
 * and meta write or ends in Fail. The done and started flags guard the order of calls: a request
 * starts once, and ends by storing its final state before its callback runs, so the callback reads
 * settled values.
 */
#include "framework/assets/AssetFileDownloadRequest.h"

#include "engine/MainThread.h"
#include "framework/logging/Log.h"

namespace framework::assets {

using logging::Log;

namespace {

// A ProtocolError is split by status: 503 gives ServerError, 404 gives BadWebRequest. An answer
// over the size limit is a ProtocolError too, so with status 200 it also gives BadWebRequest.
FileDownloaderStatusCode StatusOf(const engine::WebResponse& r) {
  switch (r.Result()) {
    case engine::WebResult::Success:
      return FileDownloaderStatusCode::Success;
    case engine::WebResult::Timeout:
      return FileDownloaderStatusCode::Timeout;
    case engine::WebResult::FileError:
      return FileDownloaderStatusCode::FileSaveFailed;
    case engine::WebResult::Aborted:
      return FileDownloaderStatusCode::WebRequestCanceled;
    case engine::WebResult::ProtocolError:
      return r.StatusCode() >= 500 ? FileDownloaderStatusCode::ServerError
                                   : FileDownloaderStatusCode::BadWebRequest;
    case engine::WebResult::ConnectionError:
      break;
  }
  return FileDownloaderStatusCode::BadWebRequest;
}

}  // namespace

// A zero or negative timeoutMs takes the default, because the engine reads a time-out of 0 as
// waiting forever.
AssetFileDownloadRequest::AssetFileDownloadRequest(std::string url, std::string relativeSavePath,
                                                   std::uint32_t version, int timeoutMs,
                                                   std::uint64_t maxBytes)
    : url_(std::move(url)),
      savePath_(std::move(relativeSavePath)),
      version_(version),
      timeoutMs_(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs),
      maxBytes_(maxBytes) {}

std::shared_ptr<AssetFileDownloadRequest> AssetFileDownloadRequest::Create(std::string url,
                                                                           std::string relativeSavePath,
                                                                           std::uint32_t version,
                                                                           int timeoutMs,
                                                                           std::uint64_t maxBytes) {
  // A shared_ptr has to own the object from the start: StartDownload, CancelDownload and Report
  // call shared_from_this, which throws without one.
  return std::shared_ptr<AssetFileDownloadRequest>(new AssetFileDownloadRequest(
      std::move(url), std::move(relativeSavePath), version, timeoutMs, maxBytes));
}

// Builds a request that is already over, with no transfer and no callbacks. StartDownload on it
// only logs an error, and CancelDownload does nothing.
std::shared_ptr<AssetFileDownloadRequest> AssetFileDownloadRequest::Finished(
    std::string url, std::string relativeSavePath, std::uint32_t version, bool success,
    AssetsRequestStatusCode status, std::string error) {
  auto r = Create(std::move(url), std::move(relativeSavePath), version, 0);
  r->done_ = true;
  r->successful_ = success;
  r->status_ = status;
  r->error_ = std::move(error);
  return r;
}

// Empty when the save path does not resolve inside the cache. The result changes after a
// successful download, when savePath_ gains the extension.
std::string AssetFileDownloadRequest::DestinationPath() const {
  const auto path = AssetsCache::Resolve(savePath_);
  return path ? path->string() : std::string();
}

void AssetFileDownloadRequest::StartDownload(ProgressCallback progress, Callback succeeded, Callback failed) {
  if (done_) {
    Log::Error("The download process has already been finalized.");
    return;
  }
  if (started_) {
    Log::Error("The download process has already been started");
    return;
  }
  started_ = true;
  progress_ = std::move(progress);
  succeeded_ = std::move(succeeded);
  failed_ = std::move(failed);
  const auto destination = AssetsCache::Resolve(savePath_);
  if (!destination) {
    // A save path outside the cache is never written; report on a later turn like any answer.
    auto self = shared_from_this();
    engine::MainThread::Post(
        [self] { self->Fail(FileDownloaderStatusCode::FileSaveFailed, "Invalid save path"); });
    return;
  }
  // The lambda's shared_ptr keeps this request alive while the transfer runs, even if the caller
  // drops its own. Dividing by 1000.0 keeps fractions: 1500 ms becomes 1.5 s.
  handle_ = engine::WebRequest::Get(url_)
                .SetDownloadPath(*destination)
                .SetTimeoutSeconds(timeoutMs_ / 1000.0)
                .SetMaxBodyBytes(maxBytes_)
                .Send([self = shared_from_this()](const engine::WebResponse& r) { self->OnAnswer(r); });
}

void AssetFileDownloadRequest::CancelDownload() {
  if (done_ || !started_) return;
  handle_.Abort();
  auto self = shared_from_this();
  // An aborted request never calls back, so the failure has to be posted here. The done_ check
  // lets two cancels in a row report only once.
  engine::MainThread::Post([self] {
    if (!self->done_) self->Fail(FileDownloaderStatusCode::WebRequestCanceled, "The download was canceled.");
  });
}

void AssetFileDownloadRequest::OnAnswer(const engine::WebResponse& response) {
  if (done_) return;
  const auto code = StatusOf(response);
  if (code != FileDownloaderStatusCode::Success) return Fail(code, response.Error());

  mimeType_ = response.Header("Content-Type");
  const std::string extension = AssetsUtility::ExtensionForMimeType(mimeType_.value_or(""));
  // The engine saved the file under the bare path, as the type was unknown until now. With base
  // "icons/a" and extension ".png" the file becomes "icons/a.png", while the meta's name is built
  // on "icons/a".
  const std::string base = savePath_;
  const std::string file = base + extension;
  // The renaming and the meta's write are the cache's writer thread's; everything the cache does
  // afterwards waits for them, so the item reads as cached from here on.
  const auto queued = AssetsCache::QueueDownloadedItem(base, file, {version_, mimeType_, extension},
                                                       base + std::string(AssetsUtility::MetaSuffix));
  if (!queued) {
    Log::ErrorFormat(
        "Could not create meta file for asset '{0}' in version '{1}'. The file might be corrupted.", file,
        version_);
    AssetsCache::DeleteFile(file, false);
    AssetsCache::DeleteFile(base, true);
    Finalize(false, FileDownloaderStatusCode::FileSaveFailed, queued.Reason());
    Report(false);
    return;
  }
  // Changed only once the queue has accepted the item, and before the callbacks, which may ask for
  // DestinationPath.
  savePath_ = file;
  // Has to come before Report, which clears progress_.
  if (progress_) progress_(1.0f);
  Finalize(true, FileDownloaderStatusCode::Success, {});
  Report(true);
}

void AssetFileDownloadRequest::Report(bool success) {
  // The callbacks often hold whoever holds this request: let go of them before calling one, so
  // nothing keeps the other alive afterwards.
  Callback callback = std::move(success ? succeeded_ : failed_);
  succeeded_ = nullptr;
  failed_ = nullptr;
  progress_ = nullptr;
  if (callback) callback(shared_from_this());
}

void AssetFileDownloadRequest::Fail(FileDownloaderStatusCode code, std::string error) {
  // Whatever was saved goes; the engine never leaves a partial file, but an earlier copy may exist.
  AssetsCache::DeleteFile(savePath_, true);
  Finalize(false, code, std::move(error));
  Report(false);
}

// Only stores the outcome; Report does the calling. With done_ already set, a callback that starts
// or cancels this request again has no effect on it.
void AssetFileDownloadRequest::Finalize(bool success, FileDownloaderStatusCode code, std::string error) {
  successful_ = success;
  done_ = true;
  status_ = ToRequestStatus(code);
  error_ = std::move(error);
}

}  // namespace framework::assets
