/*
 * Turns a zip archive into an in-memory bundle and keeps the list of loaded bundles. Reading goes
 * through bounded bytes, the checks on each entry, and then the manifest, which must agree with
 * what was unpacked; the first problem returns a reason and drops the half-built bundle. Loading
 * adds a finished bundle to the shared list, which resource lookups search in load order. The
 * asynchronous request runs the same load from a posted main-thread task and then raises its
 * event.
 */
#include "engine/AssetBundle.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <set>

#include "engine/BoundedInput.h"
#include "engine/MainThread.h"
#include "engine/Numbers.h"

namespace engine {

namespace {

// The list shares ownership of its bundles and keeps them in load order, which decides whose file
// wins when two bundles hold the same name.
std::vector<std::shared_ptr<AssetBundle>>& Loaded() {
  static std::vector<std::shared_ptr<AssetBundle>> bundles;
  return bundles;
}

// What is wrong with an entry's name, or "" when it is a plain relative path inside the bundle.
std::string NameProblem(std::string_view name) {
  if (name.empty()) return "has no name";
  if (name.size() > AssetBundle::kMaxNameBytes) return "has a name longer than 200 bytes";
  if (name.front() == '/') return "has an absolute name";
  if (name.find('\\') != std::string_view::npos) return "has a backslash in its name";
  if (name.size() >= 2 && name[1] == ':') return "names a drive";
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would otherwise
  // be negative and count as control characters.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "has a control character in its name";
  std::string_view rest = name;
  // Only one slash is taken off, so "a/" is a valid folder while "a//" still has an empty part and
  // is refused. The name cannot be a lone "/" here, as a leading slash was refused above.
  if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
  // Checks the name part by part: "Scenes/../x" passes "Scenes", then fails on "..". The last part
  // has no slash after it, so substr takes the rest and the loop ends.
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return "climbs out of the bundle";
    if (part.empty() || part == ".") return "has an empty or \".\" part in its name";
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {};
}

struct ZipCloser {
  // Discarding closes the archive without trying to write anything back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Explicit ASCII ranges keep the answer independent of the process's locale.
bool IsValidBundleName(const std::string& name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

Result<std::shared_ptr<AssetBundle>> AssetBundle::Read(const std::filesystem::path& path,
                                                       const BundleLimits& limits) {
  // The archive is read whole within its bound first, so a FIFO or a device in its place is never
  // waited on and libzip only ever sees bytes in memory.
  auto bytes = ReadBoundedFile(path, limits.maxArchiveBytes);
  if (!bytes) return Fail("the archive " + bytes.Reason());
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays owned by `bytes`. As `bytes` is
  // declared before `archive`, it is destroyed after it and outlives every read.
  zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &error);
  if (!source) return Fail(std::string("the archive cannot be read: ") + zip_error_strerror(&error));
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this function and must be freed here.
    zip_source_free(source);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail("the archive is no whole zip archive (" + why + ")");
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // The extra one leaves room for the manifest: with the default of 256, an archive of 257 entries
  // passes and one of 258 is refused. Folder entries count as well.
  if (count < 0 || static_cast<std::size_t>(count) > limits.maxFiles + 1)
    return Fail("the archive holds more than " + std::to_string(limits.maxFiles) + " files");
  auto bundle = std::make_shared<AssetBundle>();
  std::size_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return Fail("the entry " + std::to_string(i) + " cannot be read");
    const std::string name = stat.name;
    const std::string entry = "the entry \"" + name + "\" ";
    if (auto problem = NameProblem(name); !problem.empty()) return Fail(entry + problem);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      // Unix archivers keep the file mode in the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF, whose
      // type bits 0xA000 mean a symbolic link. A type of 0 means that none was recorded, and such
      // an entry is accepted.
      const unsigned type = (attributes >> 16) & S_IFMT;
      if (type == S_IFLNK) return Fail(entry + "is a link");
      if (type != 0 && type != S_IFREG && type != S_IFDIR) return Fail(entry + "is a special file");
    }
    // Skipped after the name and type checks but before anything is stored, so the manifest need
    // not list folders.
    if (name.back() == '/') continue;  // folders carry nothing
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return Fail(entry + "is encrypted");
    // The claimed size is bounded before the buffer for the content is allocated from it further
    // down.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > limits.maxFileBytes)
      return Fail(entry + "is larger than " + std::to_string(limits.maxFileBytes) + " bytes");
    // The manifest counts towards this sum too. With the default limits, four files of 8 MiB reach
    // 32 MiB exactly and pass; one more byte is refused.
    total += stat.size;
    if (total > limits.maxTotalBytes)
      return Fail("the files are larger than " + std::to_string(limits.maxTotalBytes) + " bytes together");
    // A zip may hold the same name twice, and emplace would quietly keep the first, so the repeat
    // is refused before it is unpacked.
    if (bundle->files_.contains(name)) return Fail(entry + "is there twice");
    zip_file_t* file = zip_fopen_index(archive.get(), i, 0);
    if (!file) return Fail(entry + "cannot be opened: " + zip_strerror(archive.get()));
    std::string content(stat.size, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
      // One call may deliver less than was asked for, so reading goes on from `got` until the
      // claimed size is filled, or until an end or error stops it.
      const zip_int64_t n = zip_fread(file, content.data() + got, content.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Reading to the end checks the file's checksum; a damaged file fails here.
    char extra = 0;
    // The extra read must return 0: a 1 means more data than claimed, a negative value a failure
    // such as a wrong checksum. An empty file skips the loop and is checked by this read alone.
    const bool whole = got == content.size() && zip_fread(file, &extra, 1) == 0;
    // The error text belongs to the open file, so it is copied before zip_fclose.
    const std::string why = whole ? std::string() : zip_file_strerror(file);
    zip_fclose(file);
    if (!whole) return Fail(entry + "is damaged or shorter than it claims (" + why + ")");
    bundle->files_.emplace(name, std::move(content));
  }

  const auto manifestText = bundle->files_.find(ManifestName);
  if (manifestText == bundle->files_.end()) return Fail("the archive has no manifest.json");
  auto manifest = ParseBoundedJson(manifestText->second, {64u << 10, 2});
  if (!manifest) return Fail("manifest.json " + manifest.Reason());
  const nlohmann::json& m = *manifest;
  if (!m.is_object()) return Fail("manifest.json is not a JSON object");
  // Unknown fields are refused, so a misspelt one is reported by its name.
  for (const auto& key : m.items())
    if (key.key() != "name" && key.key() != "version" && key.key() != "files")
      return Fail("manifest.json: \"" + key.key() + "\" is no field of a manifest");
  const auto name = m.find("name");
  if (name == m.end() || !name->is_string() || !IsValidBundleName(name->get<std::string>()))
    return Fail("manifest.json: \"name\" is not a name of letters, digits, '_' and '-' (at most 64)");
  const auto versionField = m.find("version");
  // A version given as text ("2") is no version: only a JSON number counts.
  const std::optional<std::uint32_t> version = versionField == m.end() || versionField->is_string()
                                                   ? std::nullopt
                                                   : JsonNumber<std::uint32_t>(*versionField);
  if (!version || *version == 0)
    return Fail("manifest.json: \"version\" is not a whole number from 1 to 4294967295");
  const auto files = m.find("files");
  if (files == m.end() || !files->is_array()) return Fail("manifest.json: \"files\" is not a list");
  std::set<std::string> listed;
  for (const auto& file : *files) {
    if (!file.is_string()) return Fail("manifest.json: \"files\" holds something that is not a name");
    const std::string f = file.get<std::string>();
    if (!listed.insert(f).second) return Fail("manifest.json lists \"" + f + "\" twice");
    if (!bundle->files_.contains(f))
      return Fail("manifest.json lists \"" + f + "\", which the archive does not hold");
    bundle->order_.push_back(f);
  }
  // The loop above proved that each listed name is in the archive; this one proves the reverse,
  // with the manifest itself exempt.
  for (const auto& [file, content] : bundle->files_)
    if (file != ManifestName && !listed.contains(file))
      return Fail("the entry \"" + file + "\" is not in manifest.json");
  bundle->name_ = name->get<std::string>();
  bundle->version_ = *version;
  // Removed last, as the comparison above still expects it; afterwards the manifest is not served
  // as a resource of the bundle.
  bundle->files_.erase(ManifestName);
  return bundle;
}

Result<std::shared_ptr<AssetBundle>> AssetBundle::LoadFromFile(const std::filesystem::path& path,
                                                               const BundleLimits& limits) {
  auto bundle = Read(path, limits);
  if (!bundle) return bundle;
  // The name comes from the manifest, so a clash can only be found once the whole archive has been
  // read and checked.
  if (FindLoaded((*bundle)->Name()))
    return Fail("a bundle named \"" + (*bundle)->Name() + "\" is loaded already");
  (*bundle)->loaded_ = true;
  Loaded().push_back(*bundle);
  return bundle;
}

// Hands out a copy, which stays valid after the bundle is gone.
std::optional<std::string> AssetBundle::ReadFile(std::string_view file) const {
  const auto it = files_.find(file);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void AssetBundle::Unload() {
  if (!loaded_) return;
  // Cleared before the erase, because the list may hold the last reference, and erasing it then
  // destroys this object.
  loaded_ = false;
  std::erase_if(Loaded(), [this](const auto& b) { return b.get() == this; });
}

std::shared_ptr<AssetBundle> AssetBundle::FindLoaded(std::string_view name) {
  for (const auto& bundle : Loaded())
    if (bundle->Name() == name) return bundle;
  return nullptr;
}

// Returns a copy of the list, so a caller can unload bundles while going through it.
std::vector<std::shared_ptr<AssetBundle>> AssetBundle::AllLoaded() {
  return Loaded();
}

std::optional<std::string> AssetBundle::FindLoadedFile(std::string_view file) {
  for (const auto& bundle : Loaded())
    if (auto content = bundle->ReadFile(file)) return content;
  return std::nullopt;
}

void AssetBundle::UnloadAll() {
  // Bundles still held elsewhere outlive the list, so their flags are cleared first; a later
  // Unload() on one then does nothing.
  for (const auto& bundle : Loaded())
    bundle->loaded_ = false;
  Loaded().clear();
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundleCreateRequest::LoadFromFileAsync(
    std::filesystem::path path, BundleLimits limits) {
  auto request = std::make_shared<AssetBundleCreateRequest>();
  // The task holds its own reference to the request, so the load completes even if the caller
  // drops theirs.
  MainThread::Post([request, path = std::move(path), limits] {
    auto bundle = AssetBundle::LoadFromFile(path, limits);
    if (bundle) {
      request->bundle_ = *bundle;
    } else {
      request->error_ = bundle.Reason();
    }
    // Set after the bundle or error and before the event, so a Completed handler finds the request
    // done and its outcome in place.
    request->done_ = true;
    request->Completed.Invoke();
  });
  return request;
}

}  // namespace engine
