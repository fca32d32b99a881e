#pragma once
// Writes zip archives for tests of asset bundles, hostile ones included: any entry name, a link, a
// stored or compressed file, and a manifest made from the entries.
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = S_IFREG | 0644;  // S_IFLNK | 0777 for a link (its content is the target)
};

// The entries as they are, in order; false when libzip refuses.
inline bool WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 ||
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(e.mode) << 16) != 0) {
      if (source && index < 0) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// The manifest of a bundle of `name` and `version` listing the entries' names.
inline ZipEntry Manifest(const std::string& name, unsigned version, const std::vector<ZipEntry>& files) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : files)
    list.push_back(f.name);
  return {"manifest.json", nlohmann::json{{"name", name}, {"version", version}, {"files", list}}.dump()};
}

// A bundle: its files and a manifest listing them.
inline bool WriteBundle(const std::filesystem::path& path, const std::string& name, unsigned version,
                        std::vector<ZipEntry> files) {
  files.push_back(Manifest(name, version, files));
  return WriteZip(path, files);
}

}  // namespace testing_support
