// One advert turn of a warm game, with its allocations counted per turn: an interstitial and a
// rewarded video shown through the SDK and the networks' stand-in until they end, and a banner turn
// (the networks' banner and the cross-promotion strip on a web view, each hidden and shown again).
// The SDK's side of an impression (records, analytics) still allocates; what the device shows
// should not.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/alloc/AllocationCounter.h"
#include "bench/SdkRun.h"
#include "engine/Debug.h"
#include "platform/Java.h"
#include "platform/outside/WebViewStandIn.h"
#include "sdk/ads/AdImpressionTracker.h"

namespace {

enum Turn { kInterstitial, kRewarded, kBanner };

void BM_AdvertTurn(benchmark::State& state) {
  bench::SdkRun run("roadside-alloc2-bench");
  game::services::Services::Create(run.ads, sdk::ads::NullDecisionSink());
  sdk::QVSDK::StartQVSDK(run.sdk);
  platform::outside::InstallWebViewAds();
  const auto seconds = [&](double s) {
    for (int i = 0; i < static_cast<int>(s * 60); ++i)
      run.Frame();
  };
  const auto creatives = std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services" / "creatives";
  const std::string hostPage = (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services" / "pages" / "host.html").string();
  const std::string content = nlohmann::json{{"$asset_path_0$", (creatives / "carwash" / "banner.png").string()}}.dump();
  const platform::JavaValue bannerArgs[] = {std::string("8c1d4c0e-0000-4000-8000-000000000002"), hostPage, content};
  const auto turn = [&] {
    switch (state.range(0)) {
      case kInterstitial:
        sdk::QVSDK::ShowInterstitial("Default");
        seconds(40);
        break;
      case kRewarded:
        sdk::QVSDK::ShowRewarded("DEFAULT");
        seconds(40);
        break;
      default:
        sdk::QVSDK::HideBanner();
        platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewBanner", "ShowBanner", bannerArgs);
        seconds(15);
        platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewBanner", "UnloadBanner", {});
        sdk::QVSDK::ShowBanner();
        seconds(15);
        break;
    }
  };
  // Warm up: the adapter starts and loads; each kind of turn runs twice before it is counted.
  seconds(30);
  if (!sdk::QVSDK::InitializationComplete()) state.SkipWithError("the adverts did not start");
  turn();
  turn();
  const auto before = app::AllocationCount();
  for (auto _ : state)
    turn();
  state.counters["allocs_per_turn"] =
      static_cast<double>(app::AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AdvertTurn)
    ->ArgName("turn")
    ->Arg(kInterstitial)
    ->Arg(kRewarded)
    ->Arg(kBanner)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// The collector's answer to an uploaded impression: its usual exact text, and the same answer
// spaced out, which is read in full.
void BM_CollectorAnswer(benchmark::State& state) {
  const std::string body = state.range(0) == 0 ? R"({"status":"ok"})" : R"({"status": "ok"})";
  const auto console = engine::Debug::SetSink([](engine::LogType, std::string_view) {});
  const auto before = app::AllocationCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(sdk::ads::AdImpressionTracker::TakenByCollector(body));
  state.counters["allocs_per_answer"] =
      static_cast<double>(app::AllocationCount() - before) / static_cast<double>(state.iterations());
  engine::Debug::SetSink(console);
}
BENCHMARK(BM_CollectorAnswer)->ArgName("spaced")->Arg(0)->Arg(1);

}  // namespace
