#include "framework/assets/AssetsCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "engine/Application.h"
#include "engine/BoundedInput.h"
#include "engine/Strings.h"
#include "engine/Time.h"
#include "engine/Utf8.h"
#include "framework/logging/Log.h"

namespace framework::assets {

namespace fs = std::filesystem;
using logging::Log;

namespace {

// Has to hold every value ExtensionForMimeType can return, the empty one included. An extension
// missing here is refused by SaveFileMeta, and a download of that type then fails.
constexpr std::string_view kKnownExtensions[] = {"", ".mp4", ".html", ".png", ".gif", ".jpg"};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A meta is one short line; a file far larger is no meta.
constexpr std::size_t kMaxMetaBytes = 64u << 10;

// A meta's text, when it is a regular file of at most kMaxMetaBytes. O_NOFOLLOW: a link that
// appeared after its path was checked is refused here, not read through; O_NONBLOCK: a FIFO put in
// its place is refused, not waited on.
std::optional<std::string> ReadText(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (text.size() <= kMaxMetaBytes && (n = ::read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
  } else {
    n = -1;
  }
  ::close(fd);
  if (n < 0 || text.size() > kMaxMetaBytes) return std::nullopt;
  return text;
}

// Writes the whole text beside `path` and renames it into place, so a crash leaves the old file or
// the new one, never half of one.
bool WriteAtomically(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  // Whatever is under the temporary name goes first and the file is made anew: a FIFO put there
  // would otherwise hold the writer (and every cache operation waiting for it) for good.
  ::unlink(temp.c_str());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(temp, path, ec);
  if (!ok || ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// Sets the access time of the entry itself (never a link's target) and leaves its change time alone.
void SetAccessTime(const fs::path& path, engine::WallClock::TimePoint when) {
  const auto now = when.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
  timespec times[2];
  times[0].tv_sec = secs.count();
  times[0].tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count();
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The downloads a request hands over, finished in order on one thread of their own: the renames and
// the meta's fsync take a disk's time, which a frame should not wait for. Anything else the cache
// does waits for them first (Finish), so the cache reads as if each had been finished when asked.
class ItemWriter {
 public:
  static ItemWriter& Instance() {
    static ItemWriter writer;
    return writer;
  }

  struct Job {
    fs::path downloaded;  // the file as the download left it
    fs::path file;        // its final name (the same when it keeps its name)
    engine::WallClock::TimePoint used;
    fs::path meta;
    std::string text;
  };

  void Queue(Job job) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    jobs_.push_back(std::move(job));
    pending_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
  }

  // Waits until every meta queued so far is on the disk (or has failed, with a warning).
  void Finish() {
    if (pending_.load(std::memory_order_acquire) == 0) return;
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
  }

  ~ItemWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        if (stop_) return;
        wake_.wait(lock);
        continue;
      }
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      Run(job);
      lock.lock();
      pending_.fetch_sub(1, std::memory_order_release);
      done_.notify_all();
    }
  }

  // The file takes its final name first; the meta, written last and atomically, is what makes the
  // item count as cached, so a crash in between leaves nothing that looks complete.
  static void Run(const Job& job) {
    std::error_code ec;
    if (job.downloaded != job.file) fs::rename(job.downloaded, job.file, ec);
    if (ec) {
      Log::WarningFormat(
          "Could not give the downloaded asset '{0}' its name ({1}); it will be downloaded again.",
          job.file.string(), ec.message());
      return;
    }
    // Retention counts from the last use on the device clock, and a new file is in use.
    SetAccessTime(job.file, job.used);
    if (!WriteAtomically(job.meta, job.text))
      Log::WarningFormat("Could not write the asset meta file '{0}'; the item will be downloaded again.",
                         job.meta.string());
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> jobs_;
  std::atomic<int> pending_{0};  // queued and not yet written
  bool stop_ = false;
  std::thread thread_;
};

std::string MetaText(const AssetMetadata& metadata) {
  const nlohmann::json doc = {
      {"fileVersion", metadata.fileVersion},
      {"mimeType", metadata.mimeType ? nlohmann::json(*metadata.mimeType) : nlohmann::json()},
      {"fileExtension", metadata.fileExtension}};
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The entry itself, never what a link points to.
fs::file_type TypeOf(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

bool Exists(const fs::path& path) {
  return AssetsCache::IsRegularFile(path);
}

bool UsesDataFolder(TargetDirectory target) {
  return target == TargetDirectory::PersistentDataPath || target == TargetDirectory::Cache;
}

// Removes a link met in the cache: the link itself (unlink), never what it points to. Whoever put it
// there, the cache does not follow it; the path then reads as missing, and whatever is written next
// creates a real file or folder in its place.
bool RemoveLink(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  fs::remove(link, ec);
  const std::string shown = link.lexically_relative(root).string();
  if (ec) {
    Log::WarningFormat("Refusing the symbolic link '{0}' in the asset cache: it could not be removed ({1}).",
                       shown, ec.message());
    return false;
  }
  Log::WarningFormat("Removed the symbolic link '{0}' from the asset cache: the cache never follows links.",
                     shown);
  return true;
}

// The data folder itself may not be a link: the cache would read, write and clean wherever it
// points. It is not the cache's to remove, so the cache refuses to work there (said once per folder).
bool RootIsLink(const fs::path& root) {
  if (TypeOf(root) != fs::file_type::symlink) return false;
  static std::string refused;
  if (refused != root.string()) {
    refused = root.string();
    Log::WarningFormat(
        "The asset cache is off: its folder '{0}' is a symbolic link, and the cache never follows "
        "links.",
        refused);
  }
  return true;
}

std::string WithMeta(std::string_view relativePath) {
  return std::string(relativePath) + std::string(AssetsUtility::MetaSuffix);
}

}  // namespace

// Timeout has no request status of its own and ends as UnknownError, so callers cannot tell the
// two apart. FileAlreadyExist is reported as a failed save.
AssetsRequestStatusCode ToRequestStatus(FileDownloaderStatusCode code) {
  switch (code) {
    case FileDownloaderStatusCode::Success:
      return AssetsRequestStatusCode::Success;
    case FileDownloaderStatusCode::FileSaveFailed:
    case FileDownloaderStatusCode::FileAlreadyExist:
      return AssetsRequestStatusCode::ResourceSaveFailed;
    case FileDownloaderStatusCode::NoSpaceOnDisk:
      return AssetsRequestStatusCode::NoSpaceOnDisk;
    case FileDownloaderStatusCode::BadWebRequest:
      return AssetsRequestStatusCode::BadWebRequest;
    case FileDownloaderStatusCode::WebRequestCanceled:
      return AssetsRequestStatusCode::WebRequestCanceled;
    case FileDownloaderStatusCode::ServerError:
      return AssetsRequestStatusCode::ServerError;
    case FileDownloaderStatusCode::UnknownError:
    case FileDownloaderStatusCode::Timeout:
      break;
  }
  return AssetsRequestStatusCode::UnknownError;
}

// [SECTION] Paths

std::string AssetsUtility::CombineUri(std::string_view baseUri, std::string_view relativeUri) {
  if (baseUri.empty()) throw std::invalid_argument("Server url cannot be empty.");
  while (!baseUri.empty() && baseUri.back() == '/')
    baseUri.remove_suffix(1);
  while (!relativeUri.empty() && relativeUri.front() == '/')
    relativeUri.remove_prefix(1);
  return std::string(baseUri) + "/" + std::string(relativeUri);
}

std::string AssetsUtility::GetFilePathInCache(std::string_view relativePath) {
  // Joining an absolute path with fs::path would discard the folder on the left, so leading
  // slashes must go first. Any ".." inside is left for Resolve to judge.
  while (!relativePath.empty() && (relativePath.front() == '/' || relativePath.front() == '\\'))
    relativePath.remove_prefix(1);
  return (fs::path(ResourcesRelativePath) / std::string(relativePath)).string();
}

// A variant is stored one level below its resource, as "resource/variant"; without a variant the
// resource id itself names the file.
std::string AssetsUtility::GetVariantCachePath(std::string_view resourceId, std::string_view variantId) {
  if (variantId.empty()) return GetFilePathInCache(resourceId);
  return GetFilePathInCache((fs::path(std::string(resourceId)) / std::string(variantId)).string());
}

std::int32_t AssetsUtility::StringHash(std::string_view utf8) {
  std::u16string c;
  engine::utf8::ToUtf16(utf8, c);
  std::uint32_t h1 = 5381, h2 = 5381;
  for (std::size_t i = 0; i < c.size() && c[i] != 0; i += 2) {
    h1 = (h1 * 33u) ^ c[i];
    if (i + 1 >= c.size() || c[i + 1] == 0) break;
    h2 = (h2 * 33u) ^ c[i + 1];
  }
  return static_cast<std::int32_t>(h1 + h2 * 1566083941u);
}

std::string AssetsUtility::ExtensionForMimeType(std::string_view contentType) {
  const std::string type = Lower(engine::Trim(contentType.substr(0, contentType.find(';'))));
  if (type == "video/mp4") return ".mp4";
  if (type == "text/html") return ".html";
  if (type == "image/png") return ".png";
  if (type == "image/gif") return ".gif";
  if (type == "image/jpg" || type == "image/jpeg") return ".jpg";
  return "";
}

bool AssetsUtility::IsKnownExtension(std::string_view extension) {
  return std::find(std::begin(kKnownExtensions), std::end(kKnownExtensions), extension) !=
         std::end(kKnownExtensions);
}

std::string AssetsUtility::CleanUrlFileName(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto slash = url.find_last_of('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
  if (const auto dot = url.find_last_of('.'); dot != std::string_view::npos && dot > 0)
    url = url.substr(0, dot);
  std::string name;
  for (char ch : url) {
    const auto u = static_cast<unsigned char>(ch);
    if (std::isalnum(u) || ch == '_' || ch == '-') name.push_back(ch);
    if (name.size() == MaxUrlNameLength) break;
  }
  return name.empty() ? "file" : name;
}

std::string AssetsUtility::GetTemporaryCachePathForUrl(std::string_view url,
                                                       std::optional<AssetMetadata>& metadata) {
  std::int32_t hash = StringHash(url);
  // Plain negation, as the stored names were made: the minimum value stays negative.
  if (hash < 0) hash = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(hash));
  const std::string base =
      std::string(TemporaryFilesRelativePath) + "/" + CleanUrlFileName(url) + "_" + std::to_string(hash);
  metadata = AssetsCache::LoadFileMeta(WithMeta(base));
  return metadata ? base + metadata->fileExtension : base;
}

// [SECTION] The cache

bool AssetsCache::IsRegularFile(const fs::path& path) {
  return TypeOf(path) == fs::file_type::regular;
}

fs::path AssetsCache::Root(TargetDirectory target) {
  // Global has no root and yields an empty path; Resolve returns before asking for it. Cache and
  // PersistentDataPath share one folder.
  switch (target) {
    case TargetDirectory::Global:
      return {};
    case TargetDirectory::DataPath:
    case TargetDirectory::StreamingAssets:
      return engine::Application::ResourcesPath();
    case TargetDirectory::PersistentDataPath:
    case TargetDirectory::Cache:
      break;
  }
  return engine::Application::PersistentDataPath();
}

std::optional<fs::path> AssetsCache::Resolve(std::string_view relativePath, TargetDirectory target) {
  // Every operation on the disk comes through here: none may see the cache without a meta queued.
  FinishWrites();
  const fs::path rel = fs::path(std::string(relativePath)).lexically_normal();
  if (target == TargetDirectory::Global) return rel;
  if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return std::nullopt;
  if (*rel.begin() == ".." || rel == ".") return std::nullopt;
  const fs::path root = Root(target);
  if (root.empty()) return std::nullopt;
  if (!UsesDataFolder(target)) return root / rel;
  if (RootIsLink(root)) return std::nullopt;
  // Every entry on the way that is a link goes, so nothing done with the path reaches through one.
  fs::path path = root;
  for (const fs::path& part : rel) {
    if (part.empty()) continue;  // the trailing "" of "folder/"
    path /= part;
    const fs::file_type type = TypeOf(path);
    if (type == fs::file_type::symlink) {
      if (!RemoveLink(path, root)) return std::nullopt;
      break;
    }
    if (type != fs::file_type::directory) break;
  }
  return root / rel;
}

void AssetsCache::CreateFileMeta(std::string_view relativePath, std::uint32_t version,
                                 std::optional<std::string> mimeType, std::string_view fileExtension) {
  const auto file = Resolve(relativePath);
  if (!file || !Exists(*file))
    throw std::logic_error("Meta file cannot be created for non existing file: \"" +
                           std::string(relativePath) + "\".");
  if (!SaveFileMeta({version, std::move(mimeType), std::string(fileExtension)}, WithMeta(relativePath)))
    throw std::runtime_error("Could not write the meta file of \"" + std::string(relativePath) + "\".");
}

// Both names are built from the given path as it stands. An item saved as "a.png" with its meta at
// "a" is not found under either name; IsCachedVersionUpToDate handles that layout.
bool AssetsCache::ContainsFile(std::string_view relativePath, TargetDirectory target) {
  const auto file = Resolve(relativePath, target);
  const auto meta = Resolve(WithMeta(relativePath), target);
  return file && meta && Exists(*file) && Exists(*meta);
}

std::uint32_t AssetsCache::GetFileVersion(std::string_view relativePath, TargetDirectory target) {
  const auto meta =
      ContainsFile(relativePath, target) ? LoadFileMeta(WithMeta(relativePath), target) : std::nullopt;
  if (!meta)
    throw std::runtime_error("File \"" + std::string(relativePath) + "\" could not be found in cache.");
  return meta->fileVersion;
}

// With ".png" in its meta, "x/1" gives "x/1.png"; without a readable meta the base comes back
// unchanged.
std::string AssetsCache::ResolveItemPath(std::string_view base) {
  const auto meta = LoadFileMeta(WithMeta(base));
  return meta ? std::string(base) + meta->fileExtension : std::string(base);
}

bool AssetsCache::IsCachedVersionUpToDate(std::string_view relativePath, std::uint32_t requiredVersion) {
  // A configured item stored with an extension keeps its meta at the base path.
  const std::string item = ResolveItemPath(relativePath);
  const auto meta = LoadFileMeta(WithMeta(relativePath));
  const auto file = Resolve(item);
  if (!meta || !file || !Exists(*file)) return false;
  if (requiredVersion < meta->fileVersion)
    Log::WarningFormat(
        "Cached resource '{0}' version is higher than required. It can cause unexpected error in future "
        "updates.",
        std::string(relativePath));
  Touch(item);
  return meta->fileVersion >= requiredVersion;
}

std::optional<std::string> AssetsCache::GetCachedFilePathForUrl(std::string_view url, std::uint32_t version,
                                                                bool& isUpToDate) {
  isUpToDate = false;
  std::optional<AssetMetadata> meta;
  const std::string path = AssetsUtility::GetTemporaryCachePathForUrl(url, meta);
  const auto file = Resolve(path);
  if (!meta || !file || !Exists(*file)) return std::nullopt;
  isUpToDate = meta->fileVersion >= version;
  if (meta->fileVersion > version)
    Log::WarningFormat(
        "Cached resource for URL '{0}' version is higher than required. It can cause unexpected error "
        "in future updates.",
        std::string(url));
  Touch(path);
  return path;
}

std::vector<std::string> AssetsCache::GetFilesInDirectory(std::string_view relativePathToSearch) {
  std::vector<std::string> items;
  const auto folder = Resolve(relativePathToSearch);
  std::error_code ec;
  if (!folder || TypeOf(*folder) != fs::file_type::directory) return items;
  const fs::path root = Root(TargetDirectory::PersistentDataPath);
  // The walk does not enter linked folders (no follow_directory_symlink); linked entries go.
  for (auto it = fs::recursive_directory_iterator(*folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) {
      RemoveLink(it->path(), root);
      continue;
    }
    if (TypeOf(it->path()) != fs::file_type::regular) continue;
    const std::string name = it->path().filename().string();
    if (!name.ends_with(AssetsUtility::MetaSuffix)) continue;
    const auto text = ReadText(it->path());
    if (text && text->empty()) continue;
    const std::string relative = it->path().lexically_relative(root).string();
    std::string base = relative.substr(0, relative.size() - AssetsUtility::MetaSuffix.size());
    // A damaged meta (an unreadable or oversized one too) still names its item, so a clean can
    // remove both.
    const auto meta = text ? ParseMeta(*text) : std::nullopt;
    if (!meta) Log::WarningFormat("Ignoring the damaged asset meta file '{0}'.", relative);
    items.push_back(meta ? base + meta->fileExtension : base);
  }
  return items;
}

void AssetsCache::DeleteFile(std::string_view relativePath, bool deleteEmptyParentDirectories) {
  const auto file = Resolve(relativePath);
  if (!file) {
    Log::WarningFormat("Refusing to delete '{0}': it is outside the cache.", std::string(relativePath));
    return;
  }
  // Resolving each path removes a link in its place; fs::remove itself never follows one.
  std::error_code ec;
  const auto meta = Resolve(WithMeta(relativePath));
  if (meta && Exists(*meta)) {
    fs::remove(*meta, ec);
  } else {
    // The meta of an item whose path already carries its extension.
    const fs::path rel(std::string{relativePath});
    const auto fallback =
        Resolve((rel.parent_path() / rel.stem()).string() + std::string(AssetsUtility::MetaSuffix));
    if (fallback && Exists(*fallback)) fs::remove(*fallback, ec);
  }
  if (Exists(*file)) fs::remove(*file, ec);
  if (deleteEmptyParentDirectories)
    RemoveEmptyParentDirectories(fs::path(std::string(relativePath)).parent_path().string());
}

void AssetsCache::RemoveEmptyParentDirectories(std::string_view relativePath, TargetDirectory target) {
  fs::path rel = fs::path(std::string(relativePath)).lexically_normal();
  const fs::path root = Root(target);
  // Ends at the root: a relative path runs out of parents, and nothing at or above the root is touched.
  while (!rel.empty() && rel != "." && rel.has_relative_path()) {
    const auto folder = Resolve(rel.string(), target);
    if (!folder || target == TargetDirectory::Global) break;
    std::error_code ec;
    if (TypeOf(*folder) == fs::file_type::directory && fs::is_empty(*folder, ec)) {
      fs::remove(*folder, ec);
      if (ec) break;  // access denied and the like end the walk quietly
    }
    const fs::path parent = rel.parent_path();
    if (parent == rel) break;
    rel = parent;
  }
}

void AssetsCache::MoveFile(std::string_view oldRelativePath, std::string_view newRelativePath,
                           TargetDirectory target) {
  const auto oldFile = Resolve(oldRelativePath, target);
  const auto oldMeta = Resolve(WithMeta(oldRelativePath), target);
  const auto newFile = Resolve(newRelativePath, target);
  const auto newMeta = Resolve(WithMeta(newRelativePath), target);
  if (!oldFile || !oldMeta || !newFile || !newMeta || !Exists(*oldFile) || !Exists(*oldMeta)) return;
  std::error_code ec;
  fs::create_directories(newFile->parent_path(), ec);
  fs::rename(*oldFile, *newFile, ec);
  if (!ec) fs::rename(*oldMeta, *newMeta, ec);
}

std::optional<AssetMetadata> AssetsCache::ParseMeta(std::string_view text) {
  // Plain values only: anything nested in a meta is damage (and bounded, however deep it goes).
  const auto parsed = engine::ParseFlatJson(text, kMaxMetaBytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& doc = *parsed;
  AssetMetadata meta;
  const auto version = doc.find("fileVersion");
  if (version == doc.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() > UINT32_MAX)
    return std::nullopt;
  meta.fileVersion = version->get<std::uint32_t>();
  if (const auto mime = doc.find("mimeType"); mime != doc.end()) {
    if (mime->is_string())
      meta.mimeType = mime->get<std::string>();
    else if (!mime->is_null())
      return std::nullopt;
  }
  if (const auto ext = doc.find("fileExtension"); ext != doc.end()) {
    if (!ext->is_string() && !ext->is_null()) return std::nullopt;
    if (ext->is_string()) meta.fileExtension = ext->get<std::string>();
  }
  // Only extensions this cache writes itself: anything else could steer a path elsewhere.
  if (!AssetsUtility::IsKnownExtension(meta.fileExtension)) return std::nullopt;
  return meta;
}

std::optional<AssetMetadata> AssetsCache::LoadFileMeta(std::string_view fileMetaPath,
                                                       TargetDirectory target) {
  const auto path = Resolve(fileMetaPath, target);
  if (!path || !Exists(*path)) return std::nullopt;
  const auto text = ReadText(*path);
  if (!text) return std::nullopt;
  auto meta = ParseMeta(*text);
  if (!meta) Log::WarningFormat("Ignoring the damaged asset meta file '{0}'.", std::string(fileMetaPath));
  return meta;
}

bool AssetsCache::SaveFileMeta(const AssetMetadata& metadata, std::string_view fileMetaPath,
                               TargetDirectory target) {
  const auto path = Resolve(fileMetaPath, target);
  if (!path || !AssetsUtility::IsKnownExtension(metadata.fileExtension)) return false;
  return WriteAtomically(*path, MetaText(metadata));
}

engine::Result<> AssetsCache::QueueDownloadedItem(std::string_view downloaded, std::string_view file,
                                                  const AssetMetadata& metadata,
                                                  std::string_view fileMetaPath) {
  const auto from = Resolve(downloaded);
  const auto to = Resolve(file);
  const auto meta = Resolve(fileMetaPath);
  if (!from || !to || !meta) return engine::Fail("invalid cache path");
  if (!IsRegularFile(*from))
    return engine::Fail("Meta file cannot be created for non existing file: \"" + std::string(file) + "\".");
  if (!AssetsUtility::IsKnownExtension(metadata.fileExtension)) return engine::Fail("unknown file extension");
  ItemWriter::Instance().Queue({*from, *to, engine::WallClock::Now(), *meta, MetaText(metadata)});
  return {};
}

void AssetsCache::FinishWrites() {
  ItemWriter::Instance().Finish();
}

std::chrono::system_clock::time_point AssetsCache::GetLastAccessTimeToFile(std::string_view relativePath,
                                                                           TargetDirectory target) {
  const auto path = Resolve(relativePath, target);
  struct stat st {};
  if (!path || ::lstat(path->c_str(), &st) != 0) return {};
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_atim.tv_sec) + std::chrono::nanoseconds(st.st_atim.tv_nsec)));
}

void AssetsCache::Touch(std::string_view relativePath) {
  if (const auto path = Resolve(relativePath)) SetAccessTime(*path, engine::WallClock::Now());
}

}  // namespace framework::assets
