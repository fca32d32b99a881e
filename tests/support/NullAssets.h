/*
 * Answers each query with false, null or an empty value and ignores each command, so a derived
 * fake overrides just the calls its test is about. Downloads and loads drop their callbacks
 * without running them: code that waits for a completion or an error hears nothing. No call
 * changes what a later one returns, so order does not matter.
 */
#pragma once
// An assets service that does nothing and has nothing: the base of fakes that only care about a
// call or two (the creative prefetcher's downloads), in tests and benchmarks.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/assets/AssetsService.h"

namespace testing_support {

class NullAssetsService : public framework::assets::IAssetsService {
 public:
  void AddDefaultVariant(const std::string&) override {}
  // Returned by reference, so it needs a member that outlives the call. It stays empty even after
  // AddDefaultVariant.
  const std::vector<std::string>& GetDefaultVariants() const override { return none_; }
  bool IsDownloadingResource(const std::string&, const VariantId&) override { return false; }
  std::shared_ptr<framework::assets::AssetRequest> GetCurrentDownloadRequest(const std::string&,
                                                                             const VariantId&) override {
    return nullptr;
  }
  void CancelDownload(const std::string&, const VariantId&) override {}
  bool IsResourceUpToDate(const std::string&, const VariantId&) override { return false; }
  void DeleteCachedResource(const std::string&, const VariantId&) override {}
  // Neither the progress callback nor the other two are run. A fake whose caller waits for the end
  // has to override this and call them itself.
  void DownloadResource(const std::string&, const VariantId&, ProgressCallback, Callback, Callback) override {
  }
  void DownloadTemporaryResource(const std::string&, std::uint32_t, ProgressCallback, Callback, Callback,
                                 std::uint64_t) override {}
  bool IsTemporaryResourceUpToDate(const std::string&, std::uint32_t) override { return false; }
  void DeleteTemporaryResource(const std::string&) override {}
  // The empty braces make an optional without a value, not one that holds an empty path.
  std::optional<std::string> GetCachedResourcePath(const std::string&, const VariantId&) override {
    return {};
  }
  std::optional<std::string> GetCachedTemporaryResourcePath(const std::string&) override { return {}; }
  // The request is null and the callback is not run, so a caller must not count on either.
  std::shared_ptr<framework::assets::TextureRequest> LoadTexture(const std::string&, const VariantId&,
                                                                 TextureCallback) override {
    return nullptr;
  }
  std::shared_ptr<framework::assets::TextureRequest> LoadTemporaryTexture(const std::string&, std::uint32_t,
                                                                          TextureCallback) override {
    return nullptr;
  }
  bool IsBundleUpToDate(const std::string&, const VariantId&) override { return false; }
  std::shared_ptr<framework::assets::BundleRequest> LoadBundle(const std::string&, const VariantId&,
                                                               BundleCallback) override {
    return nullptr;
  }
  std::shared_ptr<framework::assets::BundleRequest> LoadTemporaryBundle(const std::string&, std::uint32_t,
                                                                        BundleCallback) override {
    return nullptr;
  }
  void DeleteCachedBundle(const std::string&, const VariantId&) override {}
  void DownloadBundle(const std::string&, const VariantId&, ProgressCallback, Callback, Callback) override {}

 private:
  // Nothing here fills it; it exists so that GetDefaultVariants has something to refer to.
  std::vector<std::string> none_;
};

}  // namespace testing_support
