// Cross-promotion and asset cache hot paths: looking a URL up in the file cache (a hit and a miss)
// and the prefetcher's heap with thousands of waiting requests (asking, re-asking, draining).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "framework/assets/AssetsCache.h"
#include "framework/assets/AssetsService.h"
#include "framework/crosspromo/AssetsDownloadManager.h"
#include "tests/support/NullAssets.h"

namespace {

namespace fs = std::filesystem;
using framework::assets::AssetsCache;
using framework::assets::AssetsUtility;

fs::path ScratchData() {
  const fs::path dir = fs::temp_directory_path() / ("roadside-bench-cache-" + std::to_string(::getpid()));
  fs::create_directories(dir / "Temp");
  engine::Application::SetPersistentDataPath(dir);
  engine::Debug::SetSink([](engine::LogType, std::string_view) {});
  return dir;
}

void BM_CacheLookupHit(benchmark::State& state) {
  const fs::path dir = ScratchData();
  const std::string url = "http://127.0.0.1:40000/creatives/diner/video.mp4";
  std::optional<framework::assets::AssetMetadata> meta;
  const std::string base = AssetsUtility::GetTemporaryCachePathForUrl(url, meta);
  std::ofstream(dir / (base + ".mp4")) << "video";
  std::ofstream(dir / (base + ".meta"))
      << R"({"fileVersion":1,"mimeType":"video/mp4","fileExtension":".mp4"})";
  for (auto _ : state) {
    bool upToDate = false;
    benchmark::DoNotOptimize(AssetsCache::GetCachedFilePathForUrl(url, 1, upToDate));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CacheLookupHit);

void BM_CacheLookupMiss(benchmark::State& state) {
  const fs::path dir = ScratchData();
  for (auto _ : state) {
    bool upToDate = false;
    benchmark::DoNotOptimize(AssetsCache::GetCachedFilePathForUrl("http://127.0.0.1/none.mp4", 1, upToDate));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CacheLookupMiss);

// An assets service whose downloads never finish: everything but the first stays in the heap.
using Idle = testing_support::NullAssetsService;

// Asks for N distinct files with one download slot, re-asks every other one (a priority change in
// the heap), then drops the waiting ones.
void BM_PrefetchHeap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  engine::Debug::SetSink([](engine::LogType, std::string_view) {});
  Idle idle;
  std::vector<std::string> urls;
  for (int i = 0; i < n; ++i)
    urls.push_back("http://s/creative/" + std::to_string(i) + ".mp4");
  auto element = std::make_shared<framework::crosspromo::AdData>();
  for (auto _ : state) {
    framework::crosspromo::AssetsDownloadManager prefetcher([&idle] { return &idle; });
    prefetcher.SetMaximumActiveDownloads(1);
    for (const auto& url : urls)
      prefetcher.QueueAssetDownload(url, true, element, 2);
    for (int i = 0; i < n; i += 2)
      prefetcher.QueueAssetDownload(urls[static_cast<std::size_t>(i)], true, element, 2);
    benchmark::DoNotOptimize(prefetcher.WaitingCount());
    prefetcher.StopAllDownloads();
  }
  state.SetItemsProcessed(state.iterations() * n * 3 / 2);
}
BENCHMARK(BM_PrefetchHeap)->Arg(1000)->Arg(10000);

}  // namespace
