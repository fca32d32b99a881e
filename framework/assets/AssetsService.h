#pragma once
// The assets service: configured resources (the "CoreAssets" node: resources with variants, each
// with a required version, a server path and optionally a copy shipped with the application) and
// temporary resources addressed by URL (cached under "Temp", dropped after a retention period without
// access). Cross-promotion creatives use the temporary path.
//
// Outcomes never raise: a request fails with an error text and an AssetsRequestStatusCode, and the
// callbacks run on the main thread on a later turn, never inside the call that asked (so a caller
// holding a lock cannot call itself back into it). Configuration lookups of unknown resource or
// variant names throw std::invalid_argument to the caller.
//
// Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/Event.h"
#include "framework/assets/AssetFileDownloadRequest.h"
#include "framework/core/Config.h"
#include "framework/core/CoreService.h"
#include "framework/core/ServiceDeclarations.h"

namespace framework::assets {

// [SECTION] Configuration

struct AssetsServerConfig {
  std::string url;
  void ReadFields(const core::ConfigReader& reader) { reader.Read("url", url); }
};

struct AssetsResourceVariant {
  std::string identifier;
  std::string resourceName;
  std::uint32_t requiredVersion = 1;
  std::string serverRelativePath;
  AssetsServerConfig customServerConfig;
  std::string streamingAssetsPath;
  std::uint32_t versionInStreamingAssets = 1;
  void ReadFields(const core::ConfigReader& reader);
};

struct AssetsResource {
  std::string identifier;
  AssetsResourceVariant defaultVariant;
  std::vector<AssetsResourceVariant> variants;
  bool HasVariants() const { return !variants.empty(); }
  void ReadFields(const core::ConfigReader& reader);
};

class AssetsConfigNode : public core::ConfigNode {
 public:
  static constexpr std::string_view NodeKey = "CoreAssets";
  int timeout = 60000;                  // milliseconds, every download
  int temporaryResourcesRetention = 7;  // days
  AssetsServerConfig serverConfig;
  std::vector<AssetsResource> resources;

  std::chrono::hours TemporaryResourcesRetentionSpan() const {
    return std::chrono::hours(24 * temporaryResourcesRetention);
  }

 protected:
  void ReadFields(const core::ConfigReader& reader) override;
};

// [SECTION] Requests

enum class AssetRequestState { Idle = 0, Downloading = 1, Loading = 2 };

// A decoded image as far as this program needs one: its encoded bytes and format.
struct Texture {
  std::string format;  // "png" or "jpg"
  std::string bytes;
};

class AssetRequest : public std::enable_shared_from_this<AssetRequest> {
 public:
  virtual ~AssetRequest() = default;
  AssetRequestState State() const { return state_; }
  bool IsDone() const { return done_; }
  bool IsSuccessful() const { return successful_; }
  const std::string& Error() const { return error_; }
  AssetsRequestStatusCode StatusCode() const { return status_; }
  float Progress() const { return progress_; }
  const std::shared_ptr<AssetFileDownloadRequest>& FileDownloadRequest() const { return download_; }

  virtual void SetProgress(float progress) { progress_ = progress; }
  virtual void Finish(bool success);
  virtual void CancelDownload();

 protected:
  friend class AssetsService;
  AssetRequestState state_ = AssetRequestState::Idle;
  bool done_ = false, successful_ = false;
  std::string error_;
  AssetsRequestStatusCode status_ = AssetsRequestStatusCode::Success;
  float progress_ = 0;
  std::shared_ptr<AssetFileDownloadRequest> download_;
};

class TextureRequest final : public AssetRequest {
 public:
  const std::optional<Texture>& LoadedTexture() const { return texture_; }
  void SetProgress(float progress) override;
  void Finish(bool success) override;

  engine::Event<const std::shared_ptr<TextureRequest>&> ProgressUpdated;
  engine::Event<const std::shared_ptr<TextureRequest>&> Finished;

 private:
  friend class AssetsService;
  std::optional<Texture> texture_;
};

// A loaded engine asset bundle (engine/AssetBundle.h).
class BundleRequest final : public AssetRequest {
 public:
  const std::shared_ptr<engine::AssetBundle>& Bundle() const { return bundle_; }
  void SetProgress(float progress) override;
  void Finish(bool success) override;

  engine::Event<const std::shared_ptr<BundleRequest>&> ProgressUpdated;
  engine::Event<const std::shared_ptr<BundleRequest>&> Finished;

 private:
  friend class AssetsService;
  std::shared_ptr<engine::AssetBundle> bundle_;
};

// [SECTION] The service

class IAssetsService {
 public:
  static constexpr std::string_view TypeName = "framework.assets.IAssetsService";
  static constexpr core::ServiceTypeKey ServiceTypeKey{"servicesFacade/servicesConfig/assetsServiceType",
                                                       "framework.assets.AssetsService"};
  using Callback = AssetFileDownloadRequest::Callback;
  using ProgressCallback = AssetFileDownloadRequest::ProgressCallback;
  using TextureCallback = std::function<void(const std::shared_ptr<TextureRequest>&)>;
  using BundleCallback = std::function<void(const std::shared_ptr<BundleRequest>&)>;
  using VariantId = std::optional<std::string>;  // nullopt: the selected variant

  virtual ~IAssetsService() = default;
  virtual void AddDefaultVariant(const std::string& variantId) = 0;
  virtual const std::vector<std::string>& GetDefaultVariants() const = 0;
  virtual bool IsDownloadingResource(const std::string& resourceId, const VariantId& variantId = {}) = 0;
  virtual std::shared_ptr<AssetRequest> GetCurrentDownloadRequest(const std::string& resourceId,
                                                                  const VariantId& variantId = {}) = 0;
  virtual void CancelDownload(const std::string& resourceId, const VariantId& variantId = {}) = 0;
  virtual bool IsResourceUpToDate(const std::string& resourceId, const VariantId& variantId = {}) = 0;
  virtual void DeleteCachedResource(const std::string& resourceId, const VariantId& variantId = {}) = 0;
  virtual void DownloadResource(const std::string& resourceId, const VariantId& variantId,
                                ProgressCallback progress, Callback succeeded, Callback failed) = 0;
  // `failed` may receive a null request (an empty URL). An answer larger than `maxBytes` fails, and
  // a cached copy larger than it is not served (it is downloaded again).
  virtual void DownloadTemporaryResource(
      const std::string& url, std::uint32_t version, ProgressCallback progress, Callback succeeded,
      Callback failed, std::uint64_t maxBytes = AssetFileDownloadRequest::kDefaultMaxBytes) = 0;
  virtual bool IsTemporaryResourceUpToDate(const std::string& url, std::uint32_t version) = 0;
  virtual void DeleteTemporaryResource(const std::string& url) = 0;
  virtual std::optional<std::string> GetCachedResourcePath(const std::string& resourceId,
                                                           const VariantId& variantId = {}) = 0;
  virtual std::optional<std::string> GetCachedTemporaryResourcePath(const std::string& url) = 0;
  virtual std::shared_ptr<TextureRequest> LoadTexture(const std::string& resourceId,
                                                      const VariantId& variantId = {},
                                                      TextureCallback finished = {}) = 0;
  virtual std::shared_ptr<TextureRequest> LoadTemporaryTexture(const std::string& url, std::uint32_t version,
                                                               TextureCallback finished = {}) = 0;
  // Bundles: the resource forms where nothing is bundle-specific. A loaded bundle is first looked
  // for in memory by the variant's resourceName; a bundle whose manifest version is below the
  // required one is refused like one the engine cannot load.
  virtual bool IsBundleUpToDate(const std::string& resourceId, const VariantId& variantId = {}) = 0;
  virtual std::shared_ptr<BundleRequest> LoadBundle(const std::string& resourceId,
                                                    const VariantId& variantId = {},
                                                    BundleCallback finished = {}) = 0;
  virtual std::shared_ptr<BundleRequest> LoadTemporaryBundle(const std::string& url, std::uint32_t version,
                                                             BundleCallback finished = {}) = 0;
  virtual void DeleteCachedBundle(const std::string& resourceId, const VariantId& variantId = {}) = 0;
  virtual void DownloadBundle(const std::string& resourceId, const VariantId& variantId,
                              ProgressCallback progress, Callback succeeded, Callback failed) = 0;
};

class AssetsService final : public core::CoreService, public IAssetsService {
 public:
  static constexpr std::string_view TypeName = "framework.assets.AssetsService";

  void AddDefaultVariant(const std::string& variantId) override { defaultVariants_.push_back(variantId); }
  const std::vector<std::string>& GetDefaultVariants() const override { return defaultVariants_; }
  bool IsDownloadingResource(const std::string& resourceId, const VariantId& variantId = {}) override;
  std::shared_ptr<AssetRequest> GetCurrentDownloadRequest(const std::string& resourceId,
                                                          const VariantId& variantId = {}) override;
  void CancelDownload(const std::string& resourceId, const VariantId& variantId = {}) override;
  bool IsResourceUpToDate(const std::string& resourceId, const VariantId& variantId = {}) override;
  void DeleteCachedResource(const std::string& resourceId, const VariantId& variantId = {}) override;
  void DownloadResource(const std::string& resourceId, const VariantId& variantId, ProgressCallback progress,
                        Callback succeeded, Callback failed) override;
  void DownloadTemporaryResource(
      const std::string& url, std::uint32_t version, ProgressCallback progress, Callback succeeded,
      Callback failed, std::uint64_t maxBytes = AssetFileDownloadRequest::kDefaultMaxBytes) override;
  bool IsTemporaryResourceUpToDate(const std::string& url, std::uint32_t version) override;
  void DeleteTemporaryResource(const std::string& url) override;
  std::optional<std::string> GetCachedResourcePath(const std::string& resourceId,
                                                   const VariantId& variantId = {}) override;
  std::optional<std::string> GetCachedTemporaryResourcePath(const std::string& url) override;
  std::shared_ptr<TextureRequest> LoadTexture(const std::string& resourceId, const VariantId& variantId = {},
                                              TextureCallback finished = {}) override;
  std::shared_ptr<TextureRequest> LoadTemporaryTexture(const std::string& url, std::uint32_t version,
                                                       TextureCallback finished = {}) override;
  bool IsBundleUpToDate(const std::string& resourceId, const VariantId& variantId = {}) override {
    return IsResourceUpToDate(resourceId, variantId);
  }
  std::shared_ptr<BundleRequest> LoadBundle(const std::string& resourceId, const VariantId& variantId = {},
                                            BundleCallback finished = {}) override;
  std::shared_ptr<BundleRequest> LoadTemporaryBundle(const std::string& url, std::uint32_t version,
                                                     BundleCallback finished = {}) override;
  void DeleteCachedBundle(const std::string& resourceId, const VariantId& variantId = {}) override {
    DeleteCachedResource(resourceId, variantId);
  }
  void DownloadBundle(const std::string& resourceId, const VariantId& variantId, ProgressCallback progress,
                      Callback succeeded, Callback failed) override {
    DownloadResource(resourceId, variantId, std::move(progress), std::move(succeeded), std::move(failed));
  }

  // The start-up clean: downloads a killed run left unfinished, configured items no longer
  // configured, temporary items unused for longer than the retention period.
  void ClearCache();

 protected:
  void OnInitialize() override;
  void OnDeinitialize() override;

 private:
  struct Selected {
    const AssetsResource* resource;
    const AssetsResourceVariant* variant;
  };
  const AssetsResource& FindResource(const std::string& resourceId) const;
  const AssetsResourceVariant& GetVariant(const AssetsResource& resource, const VariantId& variantId) const;
  Selected Select(const std::string& resourceId, const VariantId& variantId) const;
  std::string DownloadUrl(const AssetsResourceVariant& variant) const;
  bool ShippedCopyQualifies(const AssetsResourceVariant& variant) const;
  // Moves an up-to-date copy at the variant's former path to its cache path; true when it did.
  bool AdoptLegacyCopy(const AssetsResource& resource, const AssetsResourceVariant& variant);
  // The shipped copy, the cache or the server, in that order, then the file's load.
  void LoadResource(const std::shared_ptr<AssetRequest>& request, const std::string& resourceId,
                    const VariantId& variantId);
  void LoadTemporary(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                     std::uint32_t version);
  // Loads the file as the request's kind asks (a texture, a bundle of at least `version`).
  void LoadResourceFromFile(const std::shared_ptr<AssetRequest>& request, const std::string& absolutePath,
                            std::uint32_t version);
  void LoadTextureFromFile(TextureRequest& request, const std::string& absolutePath);
  void LoadBundleFromFile(const std::shared_ptr<BundleRequest>& request, const std::string& absolutePath,
                          std::uint32_t version);
  void DownloadThenLoad(const std::shared_ptr<AssetRequest>& request, const std::string& url,
                        const std::string& cachePath, std::uint32_t version, const std::string& variantKey);
  int Timeout() const;

  std::shared_ptr<AssetsConfigNode> node_;
  std::vector<std::string> defaultVariants_;
  // The request downloading each variant ("resource/variant"); at most one.
  std::map<std::string, std::shared_ptr<AssetRequest>> downloads_;
};

}  // namespace framework::assets
