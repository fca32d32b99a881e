#pragma once
// One file download into the cache: saves a remote file under a cache path, has the cache rename it
// to carry the extension its Content-Type maps to and then write its meta file (atomically; both on
// the cache's writer thread, AssetsCache::QueueDownloadedItem), and reports a status.
// Exactly one of the two callbacks runs, on the main thread and never inside StartDownload.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/WebRequest.h"
#include "framework/assets/AssetsCache.h"

namespace framework::assets {

class AssetFileDownloadRequest : public std::enable_shared_from_this<AssetFileDownloadRequest> {
 public:
  using Callback = std::function<void(const std::shared_ptr<AssetFileDownloadRequest>&)>;
  using ProgressCallback = std::function<void(float)>;

  // The default time-out when a caller gives none (a download must always end).
  static constexpr int kDefaultTimeoutMs = 60000;
  // The most a download may bring unless its caller says: a server cannot fill the data folder.
  // Assets are pictures of at most 2048x2048, well under it even uncompressed.
  static constexpr std::uint64_t kDefaultMaxBytes = 16u << 20;

  // A bigger answer fails the download (BadWebRequest, "The answer is larger than N bytes") and
  // leaves nothing in the cache.
  static std::shared_ptr<AssetFileDownloadRequest> Create(std::string url, std::string relativeSavePath,
                                                          std::uint32_t version, int timeoutMs,
                                                          std::uint64_t maxBytes = kDefaultMaxBytes);
  // A request finalised without any transfer (served from the cache, or refused).
  static std::shared_ptr<AssetFileDownloadRequest> Finished(std::string url, std::string relativeSavePath,
                                                            std::uint32_t version, bool success,
                                                            AssetsRequestStatusCode status,
                                                            std::string error = {});

  void StartDownload(ProgressCallback progress = {}, Callback succeeded = {}, Callback failed = {});
  // Stops the transfer; the request fails with WebRequestCanceled and `failed` runs (on a later
  // main-thread turn).
  void CancelDownload();

  bool IsDone() const { return done_; }
  bool IsSuccessful() const { return successful_; }
  bool HasStarted() const { return started_; }
  AssetsRequestStatusCode StatusCode() const { return status_; }
  const std::string& Error() const { return error_; }
  const std::string& FileUrl() const { return url_; }
  const std::string& RelativeSavePath() const { return savePath_; }
  std::uint32_t Version() const { return version_; }
  const std::optional<std::string>& MimeType() const { return mimeType_; }
  // Absolute path of the current save path under the persistent data folder.
  std::string DestinationPath() const;

 private:
  AssetFileDownloadRequest(std::string url, std::string relativeSavePath, std::uint32_t version,
                           int timeoutMs, std::uint64_t maxBytes);
  void OnAnswer(const engine::WebResponse& response);
  void Finalize(bool success, FileDownloaderStatusCode code, std::string error);
  void Fail(FileDownloaderStatusCode code, std::string error);
  void Report(bool success);

  std::string url_;
  std::string savePath_;
  std::uint32_t version_ = 0;
  int timeoutMs_ = kDefaultTimeoutMs;
  std::uint64_t maxBytes_ = kDefaultMaxBytes;
  bool started_ = false, done_ = false, successful_ = false;
  AssetsRequestStatusCode status_ = AssetsRequestStatusCode::Success;
  std::string error_;
  std::optional<std::string> mimeType_;
  ProgressCallback progress_;
  Callback succeeded_, failed_;
  engine::WebRequestHandle handle_;
};

}  // namespace framework::assets
