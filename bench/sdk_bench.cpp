// The SDK in steady play: the facade, both mechanisms, the adapter and the services bridge running
// on a simulated device with the stand-ins, adverts loaded and waiting. A frame between adverts
// should cost the SDK nothing and allocate nothing; with the advert inspector listening and its
// trace open (inspector:1) too.
#include <benchmark/benchmark.h>

#include "app/alloc/AllocationCounter.h"
#include "bench/SdkRun.h"
#include "sdk/inspector/Inspector.h"

namespace {

void BM_SdkSteadyFrame(benchmark::State& state) {
  // Before the run, so it outlives the engine that reports to it.
  sdk::inspector::Inspector inspector;
  bench::SdkRun run("roadside-sdk-bench");
  const bool inspected = state.range(0) == 1;
  if (inspected) {
    if (!inspector.OpenTrace(run.dir / "trace.jsonl")) state.SkipWithError("no trace");
    run.sdk.decisions = &inspector;
  }
  game::services::Services::Create(
      run.ads, inspected ? static_cast<sdk::ads::IDecisionSink&>(inspector) : sdk::ads::NullDecisionSink());
  sdk::QVSDK::StartQVSDK(run.sdk);
  auto step = [&] {
    run.Frame();
    if (inspected) inspector.EndFrame();
  };
  // Warm up: the adapter starts, a video and an interstitial load.
  for (int i = 0; i < 60 * 30; ++i)
    step();
  if (!sdk::QVSDK::InitializationComplete()) state.SkipWithError("the adverts did not start");
  const auto before = app::AllocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(sdk::QVSDK::IsRewardedReady("DEFAULT"));
  }
  const auto allocations = app::AllocationCount() - before;
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  (void)inspector.CloseTrace();
}
BENCHMARK(BM_SdkSteadyFrame)->ArgName("inspector")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
