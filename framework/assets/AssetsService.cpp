#include "framework/assets/AssetsService.h"

#include <filesystem>
#include <stdexcept>
#include <typeinfo>

#include "engine/BoundedInput.h"
#include "engine/MainThread.h"
#include "engine/Time.h"
#include "engine/WebRequest.h"
#include "framework/core/Core.h"
#include "framework/logging/Log.h"

namespace framework::assets {

namespace fs = std::filesystem;
using logging::Log;

namespace {

// The result starts with a space so that it can follow a quoted name in a log format: "icons" with
// variant hd gives "icons" variant "hd", and an empty identifier adds nothing.
std::string VariantPhrase(const AssetsResourceVariant& variant) {
  return variant.identifier.empty() ? std::string() : " variant \"" + variant.identifier + "\"";
}

// Key of the downloads_ map. An unnamed variant still gets a distinct key: resource logo with an
// empty variant identifier gives "logo/".
std::string Key(const AssetsResource& resource, const AssetsResourceVariant& variant) {
  return resource.identifier + "/" + variant.identifier;
}

// Gives the base path without an extension. The stored file may carry the extension named in its
// meta, so code that needs the real file passes this through ResolveItemPath.
std::string CachePath(const AssetsResource& resource, const AssetsResourceVariant& variant) {
  return AssetsUtility::GetVariantCachePath(resource.identifier, variant.identifier);
}

// Runs `work` on the next main-thread turn: outcomes known at once still reach the caller after
// the call returned, as a download's would.
void Later(std::function<void()> work) {
  engine::MainThread::Post(std::move(work));
}

// Whether the cached item (a path under the data folder) holds at most `maxBytes`.
bool WithinBytes(const std::string& relativePath, std::uint64_t maxBytes) {
  const auto file = AssetsCache::Resolve(relativePath);
  std::error_code ec;
  const auto size = file ? fs::file_size(*file, ec) : 0;
  return file && !ec && size <= maxBytes;
}

// Recognises the format by the leading signature bytes, not by the file name. The size tests come
// first so that short input fails early, and the texture keeps the bytes as read, still encoded.
std::optional<Texture> Decode(const std::string& bytes) {
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return Texture{"png", bytes};
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return Texture{"jpg", bytes};
  return std::nullopt;
}

}  // namespace

// [SECTION] Configuration

void AssetsResourceVariant::ReadFields(const core::ConfigReader& reader) {
  reader.Read("identifier", identifier);
  reader.Read("resourceName", resourceName);
  // The lowest version a local copy may have to be used without a download.
  reader.Read("requiredVersion", requiredVersion);
  reader.Read("serverRelativePath", serverRelativePath);
  // An empty url in here means the node's serverConfig is used, see DownloadUrl.
  reader.Read("customServerConfig", customServerConfig);
  // An empty path means that no copy is shipped with the application.
  reader.Read("streamingAssetsPath", streamingAssetsPath);
  reader.Read("versionInStreamingAssets", versionInStreamingAssets);
}

void AssetsResource::ReadFields(const core::ConfigReader& reader) {
  reader.Read("identifier", identifier);
  // Used when the variants list is empty; otherwise GetVariant picks from that list and ignores
  // this one.
  reader.Read("defaultVariant", defaultVariant);
  reader.Read("variants", variants);
}

void AssetsConfigNode::ReadFields(const core::ConfigReader& reader) {
  // Zero or a negative value selects the downloader's default, see Timeout().
  reader.Read("timeout", timeout);
  reader.Read("temporaryResourcesRetention", temporaryResourcesRetention);
  reader.Read("serverConfig", serverConfig);
  reader.Read("resources", resources);
}

// [SECTION] Requests

void AssetRequest::Finish(bool success) {
  successful_ = success;
  if (success) {
    // A failing caller has to set error_ and status_ before calling this. An empty error_ is taken
    // as an unknown cause, and then status_ is overwritten as well.
    Log::Info("Asset request has been completed.");
  } else if (error_.empty()) {
    error_ = "Unknown texture request error.";
    status_ = AssetsRequestStatusCode::UnknownError;
    Log::Error("Asset request finished with an unknown error.");
  } else {
    Log::ErrorFormat("Asset request finished with an error: \"{0}\".", error_);
  }
  // Progress ends at 1 on failure too, so it tells that work has stopped, not that it succeeded.
  progress_ = 1;
  state_ = AssetRequestState::Idle;
  // Download callbacks that arrive later test this flag and leave the recorded outcome alone.
  done_ = true;
}

void AssetRequest::CancelDownload() {
  if (state_ != AssetRequestState::Downloading) {
    Log::Warning("Cannot cancel request which is currently not downloading file.");
    return;
  }
  // Does not touch downloads_: the entry is erased by the callbacks that were given to
  // StartDownload.
  if (download_) download_->CancelDownload();
  error_ = "Client closed the request.";
  // Set together with the error text before Finish, which would otherwise replace the status with
  // UnknownError.
  status_ = AssetsRequestStatusCode::ClientClosedRequest;
  Finish(false);
}

void TextureRequest::SetProgress(float progress) {
  // The base call comes first so that listeners reading the request see the new progress.
  // shared_from_this requires the request to be owned by a shared_ptr, as the ones made in this
  // service are.
  AssetRequest::SetProgress(progress);
  ProgressUpdated.Invoke(std::static_pointer_cast<TextureRequest>(shared_from_this()));
}

void TextureRequest::Finish(bool success) {
  // The outcome is recorded before the event fires, so listeners find the request done, with its
  // final status and texture.
  AssetRequest::Finish(success);
  Finished.Invoke(std::static_pointer_cast<TextureRequest>(shared_from_this()));
}

void BundleRequest::SetProgress(float progress) {
  AssetRequest::SetProgress(progress);
  ProgressUpdated.Invoke(std::static_pointer_cast<BundleRequest>(shared_from_this()));
}

void BundleRequest::Finish(bool success) {
  AssetRequest::Finish(success);
  Finished.Invoke(std::static_pointer_cast<BundleRequest>(shared_from_this()));
}

// [SECTION] Lifecycle

void AssetsService::OnInitialize() {
  node_ = core::Core::Config().GetDeserializedPropertyTree<AssetsConfigNode>(AssetsConfigNode::NodeKey);
  // Without a config entry the service runs on a default-constructed node instead of a null one.
  if (!node_) node_ = std::make_shared<AssetsConfigNode>();
  defaultVariants_.clear();
  // Has to follow the loading of node_, because the configured resources decide which cached items
  // are kept.
  ClearCache();
}

void AssetsService::OnDeinitialize() {
  defaultVariants_.clear();
  // The loop runs over a moved-out map because the download callbacks erase from downloads_, which
  // could invalidate the iterator if both were the same map.
  auto downloads = std::move(downloads_);
  for (auto& [key, request] : downloads)
    if (request->State() == AssetRequestState::Downloading) request->CancelDownload();
  node_.reset();
}

// In milliseconds. A configured 5000 is used as it is, while 0, a negative value or a missing node
// gives kDefaultTimeoutMs.
int AssetsService::Timeout() const {
  return node_ && node_->timeout > 0 ? node_->timeout : AssetFileDownloadRequest::kDefaultTimeoutMs;
}

// [SECTION] Lookups

const AssetsResource& AssetsService::FindResource(const std::string& resourceId) const {
  // The first match in config order wins. The returned reference points into node_ and is valid
  // only as long as that node lives; a null node ends in the same exception as an unknown
  // identifier.
  if (node_)
    for (const auto& r : node_->resources)
      if (r.identifier == resourceId) return r;
  throw std::invalid_argument("Could not find resource named \"" + resourceId + "\" in Assets config.");
}

const AssetsResourceVariant& AssetsService::GetVariant(const AssetsResource& resource,
                                                       const VariantId& variantId) const {
  // A named variant is looked up in the variants list alone, so the identifier of defaultVariant
  // is not matched here.
  if (variantId) {
    for (const auto& v : resource.variants)
      if (v.identifier == *variantId) return v;
    throw std::invalid_argument("Variant with identifier \"" + *variantId + "\" does not exist in \"" +
                                resource.identifier + "\" resource.");
  }
  if (!resource.HasVariants()) return resource.defaultVariant;
  // The resource's own order decides, not that of defaultVariants_: with variants sd, hd and
  // defaults hd, sd the outer loop reaches sd first, finds it among the defaults and returns it.
  for (const auto& v : resource.variants)
    for (const auto& d : defaultVariants_)
      if (v.identifier == d) return v;
  throw std::invalid_argument("Resource with identifier \"" + resource.identifier +
                              "\" contains at least one variant. None from default variants were found. Use "
                              "GetVariant with variantName instead.");
}

AssetsService::Selected AssetsService::Select(const std::string& resourceId,
                                              const VariantId& variantId) const {
  const auto& resource = FindResource(resourceId);
  return {&resource, &GetVariant(resource, variantId)};
}

std::string AssetsService::DownloadUrl(const AssetsResourceVariant& variant) const {
  const std::string& server =
      variant.customServerConfig.url.empty() ? node_->serverConfig.url : variant.customServerConfig.url;
  return AssetsUtility::CombineUri(server, variant.serverRelativePath);
}

bool AssetsService::ShippedCopyQualifies(const AssetsResourceVariant& variant) const {
  if (variant.streamingAssetsPath.empty() || variant.versionInStreamingAssets < variant.requiredVersion)
    return false;
  const auto path = AssetsCache::Resolve(variant.streamingAssetsPath, TargetDirectory::StreamingAssets);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

bool AssetsService::AdoptLegacyCopy(const AssetsResource& resource, const AssetsResourceVariant& variant) {
  const std::string legacy = AssetsUtility::GetFilePathInCache(variant.serverRelativePath);
  const std::string current = CachePath(resource, variant);
  if (legacy == current || !AssetsCache::IsCachedVersionUpToDate(legacy, variant.requiredVersion))
    return false;
  Log::InfoFormat("Moving resource \"{0}\"{1} to the new path...", resource.identifier,
                  VariantPhrase(variant));
  const auto meta = AssetsCache::LoadFileMeta(legacy + std::string(AssetsUtility::MetaSuffix));
  const std::string extension = meta ? meta->fileExtension : std::string();
  AssetsCache::MoveFile(legacy, current);
  if (!extension.empty()) {
    const auto from = AssetsCache::Resolve(legacy + extension);
    const auto to = AssetsCache::Resolve(current + extension);
    std::error_code ec;
    if (from && to) fs::rename(*from, *to, ec);
  }
  return true;
}

// [SECTION] Configured resources

bool AssetsService::IsDownloadingResource(const std::string& resourceId, const VariantId& variantId) {
  const auto s = Select(resourceId, variantId);
  // True for texture loads that are downloading as well, since LoadTexture registers its requests
  // in the same map.
  return downloads_.contains(Key(*s.resource, *s.variant));
}

std::shared_ptr<AssetRequest> AssetsService::GetCurrentDownloadRequest(const std::string& resourceId,
                                                                       const VariantId& variantId) {
  const auto s = Select(resourceId, variantId);
  const auto it = downloads_.find(Key(*s.resource, *s.variant));
  return it == downloads_.end() ? nullptr : it->second;
}

void AssetsService::CancelDownload(const std::string& resourceId, const VariantId& variantId) {
  const auto request = GetCurrentDownloadRequest(resourceId, variantId);
  if (!request) {
    if (variantId)
      Log::WarningFormat(
          "There is no asset download request being active for the resource: {0} with variant {1}.",
          resourceId, *variantId);
    else
      Log::WarningFormat("There is no asset download request being active for the resource: {0}.",
                         resourceId);
    return;
  }
  if (request->State() == AssetRequestState::Downloading) request->CancelDownload();
}

bool AssetsService::IsResourceUpToDate(const std::string& resourceId, const VariantId& variantId) {
  const auto s = Select(resourceId, variantId);
  // A shipped copy that qualifies is enough, whatever the cache holds. A legacy copy is not
  // considered here; the load and download paths adopt it themselves.
  return ShippedCopyQualifies(*s.variant) ||
         AssetsCache::IsCachedVersionUpToDate(CachePath(*s.resource, *s.variant), s.variant->requiredVersion);
}

void AssetsService::DeleteCachedResource(const std::string& resourceId, const VariantId& variantId) {
  const auto s = Select(resourceId, variantId);
  // The base is first turned into the stored file name. Passing true also removes parent folders
  // left empty. A shipped copy is not affected, so the resource can still count as up to date
  // afterwards.
  AssetsCache::DeleteFile(AssetsCache::ResolveItemPath(CachePath(*s.resource, *s.variant)), true);
}

std::optional<std::string> AssetsService::GetCachedResourcePath(const std::string& resourceId,
                                                                const VariantId& variantId) {
  const auto s = Select(resourceId, variantId);
  const std::string base = CachePath(*s.resource, *s.variant);
  const std::string item = AssetsCache::ResolveItemPath(base);
  const auto meta = AssetsCache::Resolve(base + std::string(AssetsUtility::MetaSuffix));
  const auto file = AssetsCache::Resolve(item);
  if (!meta || !file || !AssetsCache::IsRegularFile(*meta) || !AssetsCache::IsRegularFile(*file))
    return std::nullopt;
  return file->string();
}

void AssetsService::DownloadResource(const std::string& resourceId, const VariantId& variantId,
                                     ProgressCallback progress, Callback succeeded, Callback failed) {
  const auto s = Select(resourceId, variantId);
  const AssetsResource& resource = *s.resource;
  const AssetsResourceVariant& variant = *s.variant;
  const std::string cachePath = CachePath(resource, variant);
  const std::string url = DownloadUrl(variant);
  const bool upToDate = IsResourceUpToDate(resourceId, variantId) || AdoptLegacyCopy(resource, variant);
  if (upToDate || downloads_.contains(Key(resource, variant))) {
    auto done = AssetFileDownloadRequest::Finished(
        url, AssetsCache::ResolveItemPath(cachePath), variant.requiredVersion, upToDate,
        upToDate ? AssetsRequestStatusCode::Success : AssetsRequestStatusCode::AlreadyDownloading);
    Later([done, upToDate, progress, succeeded, failed] {
      if (progress) progress(1.0f);
      if (upToDate && succeeded) succeeded(done);
      if (!upToDate && failed) failed(done);
    });
    return;
  }
  auto request = std::make_shared<AssetRequest>();
  request->state_ = AssetRequestState::Downloading;
  const std::string key = Key(resource, variant);
  downloads_[key] = request;
  Log::InfoFormat("Downloading resource \"{0}\"{1} from remote server...", resource.identifier,
                  VariantPhrase(variant));
  request->download_ = AssetFileDownloadRequest::Create(url, cachePath, variant.requiredVersion, Timeout());
  request->download_->StartDownload(
      progress,
      [this, key, request, succeeded](const std::shared_ptr<AssetFileDownloadRequest>& r) {
        downloads_.erase(key);
        request->status_ = AssetsRequestStatusCode::Success;
        request->Finish(true);
        if (succeeded) succeeded(r);
      },
      [this, key, request, failed](const std::shared_ptr<AssetFileDownloadRequest>& r) {
        downloads_.erase(key);
        if (!request->IsDone()) {
          request->error_ = r->Error();
          request->status_ = r->StatusCode();
          request->Finish(false);
        }
        if (failed) failed(r);
      });
}

std::shared_ptr<TextureRequest> AssetsService::LoadTexture(const std::string& resourceId,
                                                           const VariantId& variantId,
                                                           TextureCallback finished) {
  auto request = std::make_shared<TextureRequest>();
  if (finished) request->Finished.Add(finished);
  LoadResource(request, resourceId, variantId);
  return request;
}

std::shared_ptr<BundleRequest> AssetsService::LoadBundle(const std::string& resourceId,
                                                         const VariantId& variantId,
                                                         BundleCallback finished) {
  auto request = std::make_shared<BundleRequest>();
  if (finished) request->Finished.Add(finished);
  const auto s = Select(resourceId, variantId);
  const std::string& name = s.variant->resourceName;
  if (auto loaded = name.empty() ? nullptr : engine::AssetBundle::FindLoaded(name)) {
    Log::InfoFormat("Loading asset bundle \"{0}\" from memory...", name);
    request->bundle_ = std::move(loaded);
    Later([request] {
      request->status_ = AssetsRequestStatusCode::Success;
      request->Finish(true);
    });
    return request;
  }
  LoadResource(request, resourceId, variantId);
  return request;
}

void AssetsService::LoadResource(const std::shared_ptr<AssetRequest>& request, const std::string& resourceId,
                                 const VariantId& variantId) {
  const auto s = Select(resourceId, variantId);
  const AssetsResource& resource = *s.resource;
  const AssetsResourceVariant& variant = *s.variant;
  const std::uint32_t version = variant.requiredVersion;
  if (ShippedCopyQualifies(variant)) {
    if (variant.requiredVersion < variant.versionInStreamingAssets)
      Log::WarningFormat(
          "Resource \"{0}\"{1} version in streaming assets is higher than required. It can cause unexpected "
          "error "
          "in future updates.",
          resource.identifier, VariantPhrase(variant));
    Log::InfoFormat("Loading resource \"{0}\"{1} from streaming assets...", resource.identifier,
                    VariantPhrase(variant));
    const auto path = AssetsCache::Resolve(variant.streamingAssetsPath, TargetDirectory::StreamingAssets);
    Later([this, request, version, path = path->string()] { LoadResourceFromFile(request, path, version); });
    return;
  }
  const std::string cachePath = CachePath(resource, variant);
  AdoptLegacyCopy(resource, variant);
  if (!AssetsCache::IsCachedVersionUpToDate(cachePath, variant.requiredVersion)) {
    const std::string key = Key(resource, variant);
    if (downloads_.contains(key)) {
      request->error_ =
          "Another request is already downloading the resource variant. Check if any request is downloading "
          "the "
          "variant before starting the download. ";
      request->status_ = AssetsRequestStatusCode::AlreadyDownloading;
      Later([request] { request->Finish(false); });
      return;
    }
    Log::InfoFormat("Downloading resource \"{0}\"{1} from remote server...", resource.identifier,
                    VariantPhrase(variant));
    downloads_[key] = request;
    DownloadThenLoad(request, DownloadUrl(variant), cachePath, variant.requiredVersion, key);
    return;
  }
  Log::InfoFormat("Loading resource \"{0}\"{1} from local cache...", resource.identifier,
                  VariantPhrase(variant));
  const auto file = AssetsCache::Resolve(AssetsCache::ResolveItemPath(cachePath));
  Later([this, request, version, path = file ? file->string() : std::string()] {
    LoadResourceFromFile(request, path, version);
  });
}

void AssetsService::DownloadThenLoad(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                                     const std::string& cachePath, std::uint32_t version,
                                     const std::string& variantKey) {
  request->state_ = AssetRequestState::Downloading;
  request->download_ = AssetFileDownloadRequest::Create(url, cachePath, version, Timeout());
  request->download_->StartDownload(
      [request](float p) { request->SetProgress(p); },
      [this, request, variantKey, version](const std::shared_ptr<AssetFileDownloadRequest>& r) {
        if (!variantKey.empty()) downloads_.erase(variantKey);
        if (request->IsDone()) return;
        LoadResourceFromFile(request, r->DestinationPath(), version);
      },
      [this, request, variantKey](const std::shared_ptr<AssetFileDownloadRequest>& r) {
        if (!variantKey.empty()) downloads_.erase(variantKey);
        if (request->IsDone()) return;
        request->error_ = r->Error().empty() ? "Download failed." : r->Error();
        request->status_ = r->StatusCode();
        request->Finish(false);
      });
}

void AssetsService::LoadResourceFromFile(const std::shared_ptr<AssetRequest>& request,
                                         const std::string& absolutePath, std::uint32_t version) {
  if (request->IsDone()) return;
  if (auto* texture = dynamic_cast<TextureRequest*>(request.get())) {
    LoadTextureFromFile(*texture, absolutePath);
  } else if (auto bundle = std::dynamic_pointer_cast<BundleRequest>(request)) {
    LoadBundleFromFile(bundle, absolutePath, version);
  } else {
    const AssetRequest& kind = *request;
    request->error_ = std::string("Unsupported AssetRequest type: ") + typeid(kind).name() + ".";
    request->Finish(false);
  }
}

void AssetsService::LoadTextureFromFile(TextureRequest& request, const std::string& absolutePath) {
  request.state_ = AssetRequestState::Loading;
  const auto bytes = engine::ReadBoundedFile(absolutePath, AssetFileDownloadRequest::kDefaultMaxBytes);
  request.texture_ = bytes ? Decode(*bytes) : std::nullopt;
  if (!request.texture_) {
    request.error_ = "Requested texture cannot be loaded. Make sure it is encoded as jpg or png.";
    request.status_ = AssetsRequestStatusCode::ResourceLoadFailed;
    request.Finish(false);
    return;
  }
  request.status_ = AssetsRequestStatusCode::Success;
  request.Finish(true);
}

void AssetsService::LoadBundleFromFile(const std::shared_ptr<BundleRequest>& request,
                                       const std::string& absolutePath, std::uint32_t version) {
  request->state_ = AssetRequestState::Loading;
  auto load = engine::AssetBundleCreateRequest::LoadFromFileAsync(absolutePath);
  // The load raises its own event, so it is alive while the handler runs; holding it from its own
  // event would keep both for ever.
  load->Completed.Add([request, load = load.get(), absolutePath, version] {
    request->SetProgress(load->Progress());
    auto bundle = load->Bundle();
    if (bundle && core::Core::IsDeinitializing()) {
      // The framework is going away: nothing may keep what was loaded.
      bundle->Unload();
      request->SetProgress(0);
      bundle.reset();
    }
    if (!bundle && !load->Error().empty())
      Log::ErrorFormat("Asset bundle \"{0}\" is refused: {1}", absolutePath, load->Error());
    if (bundle && bundle->Version() < version) {
      Log::ErrorFormat("Asset bundle \"{0}\" is version {1}, below the required {2}; it is not used.",
                       absolutePath, bundle->Version(), version);
      bundle->Unload();
      bundle.reset();
    }
    request->bundle_ = bundle;
    if (!bundle) {
      request->error_ = "Requested asset bundle cannot be loaded. Make sure it has not been loaded already.";
      request->status_ = AssetsRequestStatusCode::ResourceLoadFailed;
    }
    request->Finish(request->status_ == AssetsRequestStatusCode::Success);
  });
}

// [SECTION] Temporary resources

void AssetsService::DownloadTemporaryResource(const std::string& url, std::uint32_t version,
                                              ProgressCallback progress, Callback succeeded, Callback failed,
                                              std::uint64_t maxBytes) {
  if (url.empty()) {
    Log::ErrorFormat("Invalid url `{0}`.", url);
    Later([progress, failed] {
      if (progress) progress(1.0f);
      if (failed) failed(nullptr);
    });
    return;
  }
  bool upToDate = false;
  const auto cached = AssetsCache::GetCachedFilePathForUrl(url, version, upToDate);
  // A copy an earlier run kept under a larger bound (or none) is no better than a new answer of its size.
  if (cached && upToDate && !WithinBytes(*cached, maxBytes)) {
    Log::WarningFormat("The cached copy of \"{0}\" is larger than {1} bytes; it is downloaded again.", url,
                       maxBytes);
    upToDate = false;
  }
  if (cached && upToDate) {
    auto done =
        AssetFileDownloadRequest::Finished(url, *cached, version, true, AssetsRequestStatusCode::Success);
    Later([done, progress, succeeded] {
      if (progress) progress(1.0f);
      if (succeeded) succeeded(done);
    });
    return;
  }
  Log::InfoFormat("Downloading resource \"{0}\" from remote server...", url);
  std::optional<AssetMetadata> meta;
  // An outdated copy goes first, so the new one can take its extension freely.
  if (cached) AssetsCache::DeleteFile(*cached, false);
  const std::string base = AssetsUtility::GetTemporaryCachePathForUrl(url, meta);
  auto download = AssetFileDownloadRequest::Create(url, base, version, Timeout(), maxBytes);
  download->StartDownload(std::move(progress), std::move(succeeded), std::move(failed));
}

bool AssetsService::IsTemporaryResourceUpToDate(const std::string& url, std::uint32_t version) {
  bool upToDate = false;
  // The returned path is not needed; upToDate stays false when nothing is cached. A hit also
  // refreshes the access time, so asking this question extends the item's retention.
  AssetsCache::GetCachedFilePathForUrl(url, version, upToDate);
  return upToDate;
}

void AssetsService::DeleteTemporaryResource(const std::string& url) {
  std::optional<AssetMetadata> meta;
  // While a meta exists the path already includes the extension and names the stored file, so
  // ResolveItemPath is not needed.
  AssetsCache::DeleteFile(AssetsUtility::GetTemporaryCachePathForUrl(url, meta), true);
}

std::optional<std::string> AssetsService::GetCachedTemporaryResourcePath(const std::string& url) {
  std::optional<AssetMetadata> meta;
  const std::string path = AssetsUtility::GetTemporaryCachePathForUrl(url, meta);
  // The meta decides whether the url counts as cached; the version plays no part here.
  if (!meta) return std::nullopt;
  const auto file = AssetsCache::Resolve(path);
  return file ? std::optional<std::string>(file->string()) : std::nullopt;
}

std::shared_ptr<TextureRequest> AssetsService::LoadTemporaryTexture(const std::string& url,
                                                                    std::uint32_t version,
                                                                    TextureCallback finished) {
  auto request = std::make_shared<TextureRequest>();
  if (finished) request->Finished.Add(finished);
  LoadTemporary(request, url, version);
  return request;
}

std::shared_ptr<BundleRequest> AssetsService::LoadTemporaryBundle(const std::string& url,
                                                                  std::uint32_t version,
                                                                  BundleCallback finished) {
  auto request = std::make_shared<BundleRequest>();
  if (finished) request->Finished.Add(finished);
  LoadTemporary(request, url, version);
  return request;
}

void AssetsService::LoadTemporary(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                                  std::uint32_t version) {
  bool upToDate = false;
  const auto cached = AssetsCache::GetCachedFilePathForUrl(url, version, upToDate);
  if (cached && upToDate) {
    const auto file = AssetsCache::Resolve(*cached);
    Log::InfoFormat("Will load resource '{0}' from local cache under path '{1}'.", url, file->string());
    Later([this, request, version, path = file->string()] { LoadResourceFromFile(request, path, version); });
    return;
  }
  Log::InfoFormat("Will download resource '{0}' from remote server.", url);
  std::optional<AssetMetadata> meta;
  if (cached) AssetsCache::DeleteFile(*cached, false);
  DownloadThenLoad(request, url, AssetsUtility::GetTemporaryCachePathForUrl(url, meta), version, {});
}

// [SECTION] Start-up clean

namespace {

// Downloads a killed run left half-written beside where their item would go: nothing else ever
// removes them. Only regular files are taken; the walk enters no linked folder.
void RemoveLeftoverDownloads() {
  const fs::path data = AssetsCache::Root(TargetDirectory::PersistentDataPath);
  for (const std::string_view folder :
       {AssetsUtility::ResourcesRelativePath, AssetsUtility::TemporaryFilesRelativePath}) {
    const auto root = AssetsCache::Resolve(folder);
    std::error_code ec;
    if (!root || fs::symlink_status(*root, ec).type() != fs::file_type::directory) continue;
    std::vector<fs::path> leftovers;
    for (auto it = fs::recursive_directory_iterator(*root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->symlink_status(ec).type() == fs::file_type::regular &&
          engine::WebRequests::IsLeftoverDownload(it->path().filename().string()))
        leftovers.push_back(it->path());
    }
    for (const auto& path : leftovers) {
      if (!fs::remove(path, ec)) continue;
      Log::InfoFormat("Removed an unfinished download from the cache: {0}",
                      path.lexically_relative(data).string());
    }
  }
}

}  // namespace

void AssetsService::ClearCache() {
  RemoveLeftoverDownloads();
  std::vector<std::string> items = AssetsCache::GetFilesInDirectory(AssetsUtility::ResourcesRelativePath);
  if (node_) {
    for (const auto& resource : node_->resources) {
      const auto keep = [&](const AssetsResourceVariant& variant) {
        // Items carry their extension in the listing; compare with the stored name, not the base.
        const std::string base = CachePath(resource, variant);
        const std::string item = AssetsCache::ResolveItemPath(base);
        std::erase_if(items, [&](const std::string& i) { return i == base || i == item; });
      };
      if (resource.HasVariants()) {
        for (const auto& v : resource.variants)
          keep(v);
      } else {
        keep(resource.defaultVariant);
      }
    }
  }
  for (const auto& item : items) {
    AssetsCache::DeleteFile(item, true);
    Log::InfoFormat("Removed undefined assets resource from the cache: {0}", item);
  }
  const auto retention = node_ ? node_->TemporaryResourcesRetentionSpan() : std::chrono::hours(24 * 7);
  const auto now = engine::WallClock::Now();
  for (const auto& item : AssetsCache::GetFilesInDirectory(AssetsUtility::TemporaryFilesRelativePath)) {
    if (now - AssetsCache::GetLastAccessTimeToFile(item) <= retention) continue;
    AssetsCache::DeleteFile(item, false);
    Log::InfoFormat("Removed unused assets temporary file from the cache: {0}", item);
  }
}

}  // namespace framework::assets
