#pragma once
// The asset file cache: downloaded files under the persistent data folder, each with a JSON "meta"
// file beside it ({"fileVersion", "mimeType", "fileExtension"}). A cached item is the pair
// <base>.meta and <base><fileExtension>; configured resources live under "AssetBundles", files
// addressed by URL under "Temp".
//
// Everything on disk here came from outside (servers, earlier runs, other programs), so nothing of
// it is trusted: meta files are parsed tolerantly (a damaged one reads as absent), an extension is
// used only when it is one this cache writes itself, and no operation touches a path outside the
// cache root (the persistent data folder), whatever a path or a meta file says. Links are never
// followed: one found in the cache is removed (the link, not its target), and a data folder that is
// itself a link turns the cache off.
//
// Static and stateless beyond the disk, but for the downloads handed over to be finished
// (QueueDownloadedItem): they are renamed and their metas written on a thread of their own, in order,
// and every other operation first waits for those still queued. Main thread only (the file download
// delivers there).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"

namespace framework::assets {

enum class TargetDirectory {
  Global = 0,
  DataPath = 1,
  PersistentDataPath = 2,
  Cache = 3,
  StreamingAssets = 4
};

struct AssetMetadata {
  std::uint32_t fileVersion = 0;
  std::optional<std::string> mimeType;
  std::string fileExtension;
};

// Statuses of the framework downloader and of asset requests.
enum class FileDownloaderStatusCode {
  Success = 0,
  UnknownError = 1,
  Timeout = 2,
  FileSaveFailed = 100,
  NoSpaceOnDisk = 101,
  FileAlreadyExist = 102,
  BadWebRequest = 400,
  WebRequestCanceled = 401,
  ServerError = 500,
};
enum class AssetsRequestStatusCode {
  Success = 0,
  UnknownError = 1,
  ResourceSaveFailed = 100,
  NoSpaceOnDisk = 101,
  ResourceLoadFailed = 200,
  BadWebRequest = 400,
  WebRequestCanceled = 401,
  AlreadyDownloading = 402,
  ClientClosedRequest = 499,
  ServerError = 500,
};
AssetsRequestStatusCode ToRequestStatus(FileDownloaderStatusCode code);

class AssetsUtility {
 public:
  static constexpr std::string_view MetaSuffix = ".meta";
  static constexpr std::string_view ResourcesRelativePath = "AssetBundles";
  static constexpr std::string_view TemporaryFilesRelativePath = "Temp";
  // Longest file-name part a URL contributes to its cache path.
  static constexpr std::size_t MaxUrlNameLength = 64;

  // Base with its trailing '/' removed, '/', the relative part without its leading '/'. An empty base
  // throws std::invalid_argument("Server url cannot be empty.").
  static std::string CombineUri(std::string_view baseUri, std::string_view relativeUri);
  static std::string GetFilePathInCache(std::string_view relativePath);
  static std::string GetVariantCachePath(std::string_view resourceId, std::string_view variantId);
  // Temp/<URL file name without extension, cleaned>_<|hash|>, plus the meta's extension when a meta
  // exists (returned through `metadata`).
  static std::string GetTemporaryCachePathForUrl(std::string_view url,
                                                 std::optional<AssetMetadata>& metadata);

  // The string hash of temporary paths (32-bit, two interleaved djb2 accumulators over UTF-16 units).
  static std::int32_t StringHash(std::string_view utf8);
  // The extension a response's Content-Type maps to (".mp4", ".html", ".png", ".gif", ".jpg"), or "".
  // Compares the media type without its parameters, ignoring case.
  static std::string ExtensionForMimeType(std::string_view contentType);
  // True for "" and the extensions ExtensionForMimeType gives.
  static bool IsKnownExtension(std::string_view extension);
  // A URL's last path segment without query, fragment and extension, reduced to [A-Za-z0-9_-] and
  // capped; "file" when nothing is left.
  static std::string CleanUrlFileName(std::string_view url);
};

class AssetsCache {
 public:
  // The folder a relative path is resolved against; Global is "" (the path is absolute already).
  static std::filesystem::path Root(TargetDirectory target);
  // The absolute path of `relativePath` under the root, or nullopt when it would leave the root
  // ("../", absolute paths). Under the data folder links are never followed: a link met on the way
  // (the path's folders or the entry itself) is removed, the link and never its target, with a
  // warning, so the path reads as missing and what is written next is real; and when the data
  // folder itself is a link, every path is refused (warned once).
  static std::optional<std::filesystem::path> Resolve(
      std::string_view relativePath, TargetDirectory target = TargetDirectory::PersistentDataPath);
  // A regular file itself: false for a link, even to one.
  static bool IsRegularFile(const std::filesystem::path& path);

  // Writes <relativePath>.meta atomically. Throws std::logic_error("Meta file cannot be created for
  // non existing file: \"...\".") when the file does not exist, std::runtime_error when the meta
  // cannot be written.
  static void CreateFileMeta(std::string_view relativePath, std::uint32_t version,
                             std::optional<std::string> mimeType, std::string_view fileExtension);
  static bool ContainsFile(std::string_view relativePath,
                           TargetDirectory target = TargetDirectory::PersistentDataPath);
  // Throws std::runtime_error("File \"...\" could not be found in cache.") when not contained.
  static std::uint32_t GetFileVersion(std::string_view relativePath,
                                      TargetDirectory target = TargetDirectory::PersistentDataPath);
  static bool IsCachedVersionUpToDate(std::string_view relativePath, std::uint32_t requiredVersion);
  // The item stored for `base` (a path without extension): base + the meta's extension, when the meta
  // is readable and names a known extension; else `base` itself.
  static std::string ResolveItemPath(std::string_view base);
  // The URL's cached path, or nullopt when its meta or file is missing; a hit refreshes the item's
  // access time (retention must not depend on the mount updating it).
  static std::optional<std::string> GetCachedFilePathForUrl(std::string_view url, std::uint32_t version,
                                                            bool& isUpToDate);
  // Items below the folder: each readable meta's path without its ".meta" suffix, plus its extension.
  static std::vector<std::string> GetFilesInDirectory(std::string_view relativePathToSearch);
  static void DeleteFile(std::string_view relativePath, bool deleteEmptyParentDirectories);
  // Removes empty folders from `relativePath` upwards; never the root or anything above it.
  static void RemoveEmptyParentDirectories(std::string_view relativePath,
                                           TargetDirectory target = TargetDirectory::PersistentDataPath);
  static void MoveFile(std::string_view oldRelativePath, std::string_view newRelativePath,
                       TargetDirectory target = TargetDirectory::PersistentDataPath);
  // Nullopt for a missing, unreadable or malformed meta (with a warning for the last two).
  static std::optional<AssetMetadata> LoadFileMeta(
      std::string_view fileMetaPath, TargetDirectory target = TargetDirectory::PersistentDataPath);
  static bool SaveFileMeta(const AssetMetadata& metadata, std::string_view fileMetaPath,
                           TargetDirectory target = TargetDirectory::PersistentDataPath);
  // Finishes a downloaded file without waiting for the disk: on the cache's writer thread the file
  // `downloaded` takes the name `file` (the same path when it keeps its name), its access time is set
  // to now, and then its meta is written as SaveFileMeta writes it. Fails at once, saying why, when a
  // path would leave the cache, the downloaded file is missing or the extension is not one this
  // cache writes. A step that fails on the disk later leaves the item without its meta (so it is not
  // cached and is downloaded again), with a warning.
  static engine::Result<> QueueDownloadedItem(std::string_view downloaded, std::string_view file,
                                              const AssetMetadata& metadata, std::string_view fileMetaPath);
  // Waits until every queued item is finished on the disk. Every operation here does it first.
  static void FinishWrites();
  // Parses a meta file's text; nullopt when it is not a meta object with the right member types.
  static std::optional<AssetMetadata> ParseMeta(std::string_view text);
  static std::chrono::system_clock::time_point GetLastAccessTimeToFile(
      std::string_view relativePath, TargetDirectory target = TargetDirectory::PersistentDataPath);
  // Sets the item's access time to the device clock's now.
  static void Touch(std::string_view relativePath);
};

}  // namespace framework::assets
