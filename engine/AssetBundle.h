#pragma once
// Asset bundles: content that arrives after the build, as a zip archive of resources with a manifest
// at its root:
//
//   manifest.json   {"name": "world6", "version": 3, "files": ["Scenes/Scene6.json", ...]}
//
// A loaded bundle keeps its files in memory under its name; while it is loaded its files are
// resources too: Application::LoadResource finds a name in the resources folder first, then in the
// loaded bundles in the order they were loaded (so a scene a bundle brings can be loaded by number).
// A second bundle of a name already loaded is refused, as is a bundle that is not what it says:
//
// - an archive that is not a zip, is cut off or damaged (a file whose bytes do not match their
//   checksum), or larger than the limits;
// - a file name that is absolute, climbs out ("../"), has a drive or backslash, an empty or "."
//   part, a control character, or is longer than 200 bytes; a name twice; a link; a special file;
// - more files than kMaxFiles, one larger than the limit, all of them larger than theirs, or an
//   archive that claims a size it does not hold;
// - a manifest that is missing, not a JSON object of the three fields, or whose file list differs
//   from the archive's files (one listed that is not there, one there that is not listed).
//
// Every refusal is a reason naming the archive's part ("the entry \"../x\" climbs out of the
// bundle"); nothing is written anywhere. Main thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/Result.h"

namespace engine {

struct BundleLimits {
  std::size_t maxArchiveBytes = 64u << 20;
  std::size_t maxFileBytes = 8u << 20;
  std::size_t maxTotalBytes = 32u << 20;
  std::size_t maxFiles = 256;
};

class AssetBundle {
 public:
  static constexpr const char* ManifestName = "manifest.json";
  static constexpr std::size_t kMaxNameBytes = 200;

  // Reads and checks the archive at `path` and loads it; the bundle is then among the loaded ones.
  static Result<std::shared_ptr<AssetBundle>> LoadFromFile(const std::filesystem::path& path,
                                                           const BundleLimits& limits = {});
  // Checks an archive without loading it.
  static Result<std::shared_ptr<AssetBundle>> Read(const std::filesystem::path& path,
                                                   const BundleLimits& limits = {});

  const std::string& Name() const { return name_; }
  std::uint32_t Version() const { return version_; }
  // The manifest's files, in its order.
  const std::vector<std::string>& FileNames() const { return order_; }
  bool Contains(std::string_view file) const { return files_.find(file) != files_.end(); }
  // A file's bytes, or none when the bundle has no such file.
  std::optional<std::string> ReadFile(std::string_view file) const;

  bool IsLoaded() const { return loaded_; }
  // Leaves the loaded bundles (its files are no resources any more); the object stays readable.
  void Unload();

  static std::shared_ptr<AssetBundle> FindLoaded(std::string_view name);
  static std::vector<std::shared_ptr<AssetBundle>> AllLoaded();
  // The file of the first loaded bundle that has it (Application::LoadResource's second place).
  static std::optional<std::string> FindLoadedFile(std::string_view file);
  // Forgets every loaded bundle (engine shut-down, tests).
  static void UnloadAll();

 private:
  std::string name_;
  std::uint32_t version_ = 0;
  std::vector<std::string> order_;
  std::map<std::string, std::string, std::less<>> files_;
  bool loaded_ = false;
};

// A bundle load that completes on a later main-thread turn, as an engine's asynchronous load does:
// Progress goes from 0 to 1, and Completed is raised once, with Bundle() set, or Error() when the
// archive was refused.
class AssetBundleCreateRequest : public std::enable_shared_from_this<AssetBundleCreateRequest> {
 public:
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::filesystem::path path,
                                                                     BundleLimits limits = {});
  bool IsDone() const { return done_; }
  float Progress() const { return done_ ? 1.0f : 0.0f; }
  const std::shared_ptr<AssetBundle>& Bundle() const { return bundle_; }
  const std::string& Error() const { return error_; }
  Event<> Completed;

 private:
  bool done_ = false;
  std::shared_ptr<AssetBundle> bundle_;
  std::string error_;
};

}  // namespace engine
