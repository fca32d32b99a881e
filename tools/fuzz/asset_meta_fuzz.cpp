// Fuzzes the asset meta file: any bytes as a stored "<item>.meta", then what the cache does with
// it — parse, resolve the item's path, list the folder and delete the item. Nothing may be touched
// outside the scratch data folder, whatever the meta says.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "framework/assets/AssetsCache.h"

using framework::assets::AssetsCache;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    engine::Debug::SetSink([](engine::LogType, std::string_view) {});
    const fs::path base = fs::temp_directory_path() / ("asset-meta-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(base / "data");
    std::ofstream(base / "outside.txt") << "must survive";
    engine::Application::SetPersistentDataPath(base / "data");
    return base;
  }();
  const fs::path temp = root / "data" / "Temp";
  fs::create_directories(temp);
  std::ofstream(temp / "item_1.meta", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::ofstream(temp / "item_1") << "x";

  (void)AssetsCache::ParseMeta(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string item = AssetsCache::ResolveItemPath("Temp/item_1");
  bool upToDate = false;
  (void)AssetsCache::IsCachedVersionUpToDate("Temp/item_1", 1);
  (void)AssetsCache::GetCachedFilePathForUrl("http://h/item", 1, upToDate);
  for (const auto& listed : AssetsCache::GetFilesInDirectory("Temp"))
    AssetsCache::DeleteFile(listed, true);
  AssetsCache::DeleteFile(item, true);
  if (!fs::exists(root / "outside.txt")) std::abort();
  std::error_code ec;
  fs::remove_all(temp, ec);
  return 0;
}
